// The standard alerts and save panel of an editor pane.
#include "editor/pane/PaneDialogs.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace
{

// Sends every key that reaches a question (and each of its widgets) on to
// where the user was typing, so that none answers it and none is lost.
class KeysToTheText : public QObject
{
public:
    explicit KeysToTheText(QWidget* target)
        : target(target)
    {
    }

    void watch(QWidget* widget)
    {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            if (target)
                QCoreApplication::sendEvent(target, event);
            return true;
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> target;
};

// Where the keys typed while a question is open go: the widget that has
// the keyboard focus in the window the question is about, else `text`.
QWidget* typingTargetIn(QWidget* parent, QWidget* text)
{
    QWidget* focused = QApplication::focusWidget();
    if (focused && parent && focused->window() == parent->window())
        return focused;
    return text ? text : parent;
}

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

    // Not modal: a window blocked by a modal one drops the keys it gets, and
    // the keys typed as the question opens reach the editor's window first.
    // Shown without taking the focus; no button is the default or takes the
    // focus, and a key that reaches the question goes on to the text.
    int askUnpromptedAlert(QWidget* parent, QWidget* typingTarget, const QString& message,
        const QString& informativeText, const QStringList& buttons) override
    {
        KeysToTheText keys(typingTargetIn(parent, typingTarget));
        const QPointer<QMessageBox> box = new QMessageBox(parent);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->setIcon(QMessageBox::Warning);
        box->setText(message);
        box->setInformativeText(informativeText);
        QList<QAbstractButton*> added;
        for (const QString& title : buttons) {
            QPushButton* button = box->addButton(title, QMessageBox::ActionRole);
            button->setAutoDefault(false);
            button->setDefault(false);
            button->setFocusPolicy(Qt::NoFocus);
            added.append(button);
        }
        keys.watch(box);
        int answer = -1;
        QEventLoop loop;
        QObject::connect(box, &QMessageBox::buttonClicked, &loop, [&](QAbstractButton* clicked) {
            answer = int(added.indexOf(clicked));
            loop.quit();
        });
        // Gone with its parent, or closed unanswered.
        QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
        QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
        box->show();
        loop.exec();
        delete box.data();
        return answer < 0 ? 0 : answer;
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
