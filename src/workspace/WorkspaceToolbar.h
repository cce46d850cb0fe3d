// The toolbar row at the top of each window: one symbol button per id of the
// `toolbarItems` setting, in its order, drawn in the theme's toolbar colour.
// A button calls its action on the delegate, the window's workspace.
#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

class PreferencesStore;
class QHBoxLayout;
class QToolButton;

class WorkspaceToolbarDelegate
{
public:
    virtual ~WorkspaceToolbarDelegate() = default;

    virtual void openFolderAction() = 0;
    virtual void openFileAction() = 0;
    virtual void saveAction() = 0;
    virtual void quickOpenAction() = 0;
    virtual void findAction() = 0;
    virtual void terminalAction() = 0;
    virtual void newViewAction() = 0;
    virtual void gotoAction() = 0;
    virtual void emojiAction() = 0;
    virtual void toggleTreeAction() = 0;
    virtual void refreshTreeAction() = 0;
};

using ToolbarAction = void (WorkspaceToolbarDelegate::*)();

// One row of the fixed item table.
struct ToolbarItem {
    QString id;
    QString symbol;
    QString toolTip;
    ToolbarAction action;
};

// The eleven items, in the order of the default `toolbarItems`.
const std::vector<ToolbarItem>& toolbarItemTable();

class WorkspaceToolbar : public QWidget
{
    Q_OBJECT

public:
    explicit WorkspaceToolbar(QWidget* parent = nullptr);

    // Not owned; the workspace outlives its toolbar (or clears this first).
    WorkspaceToolbarDelegate* delegate = nullptr;

    // Replaces the buttons with those of the store's `toolbarItems` (ids not
    // in the table are skipped, a repeated id gives a second button) and
    // takes the theme's panel and toolbar colours. Run at every settings
    // application.
    void rebuildToolbar(const PreferencesStore& preferences);
    // A 32 by 28 button with the symbol in `color` (no image for a symbol
    // this system does not know) that calls `action` on the delegate.
    QToolButton* makeToolbarButton(
        const QString& symbol, const QString& toolTip, ToolbarAction action, const QColor& color);
    QList<QToolButton*> buttons() const { return toolbarButtons; }

    // The symbol as a one-colour icon; a null icon for an unknown name.
    static QIcon symbolImage(const QString& symbol, const QColor& color);

private:
    QHBoxLayout* const row;
    QList<QToolButton*> toolbarButtons;
};
