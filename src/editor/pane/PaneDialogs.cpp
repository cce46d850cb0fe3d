// The standard alerts and save panel of an editor pane.
#include "editor/pane/PaneDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace
{

class StandardPaneDialogs : public PaneDialogs
{
public:
    int askAlert(QWidget* parent, const QString& message, const QString& informativeText,
        const QStringList& buttons) override
    {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Warning);
        box.setText(message);
        box.setInformativeText(informativeText);
        QList<QAbstractButton*> added;
        for (const QString& title : buttons)
            added.append(
                box.addButton(title, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        if (!added.isEmpty())
            box.setDefaultButton(static_cast<QPushButton*>(added.first()));
        box.exec();
        const int index = int(added.indexOf(box.clickedButton()));
        // Closing the box without a button counts as the default answer.
        return index < 0 ? 0 : index;
    }

    std::optional<QUrl> askSaveURL(
        QWidget* parent, const QString& suggestedName, const QUrl& current) override
    {
        const QString folder
            = current.isLocalFile() ? QFileInfo(current.toLocalFile()).absolutePath() : QDir::homePath();
        const QString path
            = QFileDialog::getSaveFileName(parent, QString(), QDir(folder).filePath(suggestedName));
        if (path.isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(path);
    }
};

} // namespace

std::shared_ptr<PaneDialogs> standardPaneDialogs()
{
    return std::make_shared<StandardPaneDialogs>();
}
