// The main menu: its items, the shortcuts taken from the key bindings, and
// the two menus filled each time they open (Open Recent, Language Mode).
// The menus are built once and shared by the menu bar of every window.
#include "app/MainMenu.h"

#include "app/AppDelegate.h"
#include "app/MainWindowController.h"
#include "commands/KeyTranslator.h"
#include "settings/LanguageMode.h"
#include "settings/PreferencesStore.h"
#include "settings/UserDefaults.h"
#include "workspace/RecentItems.h"
#include "workspace/WorkspaceViewController.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

// The result is empty when the command has no binding or its binding parses to more than one
// chord, because a menu item here shows a single key combination.
QKeySequence menuShortcutForCommand(const PreferencesStore& preferences, const QString& commandName)
{
    const std::optional<QString> key = preferences.keyBindingForCommand(commandName);
    if (!key)
        return QKeySequence();
    const QStringList chords = KeyTranslator::parseKeySequence(*key);
    if (chords.size() != 1)
        return QKeySequence();
    return KeyTranslator::menuKeySequence(chords.first());
}

namespace
{

// A file or mode name as a menu item's text: an "&" in it is shown, not
// taken as the item's mnemonic.
QString literalMenuText(QString name)
{
    // For example, "R&D.txt" becomes "R&&D.txt", which the menu displays as "R&D.txt" with no
    // mnemonic.
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Adds an item whose action runs `slot` on the delegate.
template <typename Slot>
QAction* addItem(QMenu* menu, const QString& title, AppDelegate* delegate, Slot slot,
    const QKeySequence& shortcut = QKeySequence())
{
    QAction* action = menu->addAction(title);
    // The delegate is the connection's context, so the action stops calling the slot once the
    // delegate is destroyed.
    QObject::connect(action, &QAction::triggered, delegate, slot);
    // The default empty sequence leaves the item without a shortcut.
    action->setShortcut(shortcut);
    return action;
}

} // namespace

void AppDelegate::buildMainMenu()
{
    // This helper turns a modifier-plus-key combination into the one-chord sequence that addItem
    // takes.
    const auto key = [](QKeyCombination combination) { return QKeySequence(combination); };
    const Qt::KeyboardModifiers cmd = Qt::ControlModifier;
    const Qt::KeyboardModifiers cmdShift = Qt::ControlModifier | Qt::ShiftModifier;

    // The application's menu, titled with its name: there is no global menu
    // bar here to title it. Services, Hide, Hide Others and Show All have no
    // counterpart on this desktop and are left out.
    auto* app = new QMenu(QStringLiteral("&Tollvera Code"));
    addItem(app, QStringLiteral("&About Tollvera Code"), this, [this] { showAboutPanel(); });
    addItem(app, QStringLiteral("Check for &Updates..."), this, [this] { checkForUpdates(); });
    addItem(
        app, QStringLiteral("&Settings..."), this, [this] { openSettings(); }, key(cmd | Qt::Key_Comma));
    modesMenu = app->addMenu(QStringLiteral("&Modes"));
    // The Modes menu gets one item per entry of the mode table. Each item carries the mode's id as
    // data and opens that mode's settings.
    for (const LanguageMode::TableEntry& mode : LanguageMode::modeTable()) {
        QAction* item = addItem(modesMenu, literalMenuText(mode.displayName), this,
            [this, id = mode.id] { openModeSettings(id); });
        item->setData(mode.id);
    }
    app->addSeparator();
    addItem(
        app, QStringLiteral("&Quit Tollvera Code"), this, [this] { terminate(); }, key(cmd | Qt::Key_Q));

    auto* file = new QMenu(QStringLiteral("&File"));
    addItem(
        file, QStringLiteral("New &Window"), this, [this] { newWindow(); }, key(cmdShift | Qt::Key_N));
    addItem(
        file, QStringLiteral("&New File..."), this, [this] { newFile(); }, key(cmd | Qt::Key_N));
    addItem(
        file, QStringLiteral("&Open File..."), this, [this] { openFile(); }, key(cmd | Qt::Key_O));
    addItem(
        file, QStringLiteral("Open &Folder..."), this, [this] { openFolder(); }, key(cmdShift | Qt::Key_O));
    openRecentMenu = file->addMenu(QStringLiteral("Open &Recent"));
    connect(openRecentMenu, &QMenu::aboutToShow, this, &AppDelegate::rebuildOpenRecentMenu);
    // These items get no fixed key here. applyMenuKeyEquivalents gives them the user's key
    // bindings through commandBoundMenuItems.
    closeFileMenuItem = addItem(file, QStringLiteral("&Close File"), this, [this] { closeFile(); });
    closeAllFilesMenuItem
        = addItem(file, QStringLiteral("Close &All Files"), this, [this] { closeAllFiles(); });
    closeWindowMenuItem = addItem(file, QStringLiteral("Close Win&dow"), this, [this] { closeWindow(); });
    file->addSeparator();
    addItem(
        file, QStringLiteral("&Save"), this, [this] { saveFile(); }, key(cmd | Qt::Key_S));
    addItem(
        file, QStringLiteral("Sa&ve As..."), this, [this] { saveFileAs(); }, key(cmdShift | Qt::Key_S));
    file->addSeparator();
    addItem(
        file, QStringLiteral("Open &Project..."), this, [this] { openProject(); },
        key(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::Key_O));
    addItem(
        file, QStringLiteral("Save Pro&ject..."), this, [this] { saveProject(); }, key(cmdShift | Qt::Key_P));

    auto* edit = new QMenu(QStringLiteral("&Edit"));
    addItem(
        edit, QStringLiteral("&Undo"), this, [this] { runEditAction("undo"); }, key(cmd | Qt::Key_Z));
    addItem(
        edit, QStringLiteral("&Redo"), this, [this] { runEditAction("redo"); }, key(cmd | Qt::Key_Y));
    edit->addSeparator();
    addItem(
        edit, QStringLiteral("Cu&t"), this, [this] { runEditAction("cut"); }, key(cmd | Qt::Key_X));
    addItem(
        edit, QStringLiteral("&Copy"), this, [this] { runEditAction("copy"); }, key(cmd | Qt::Key_C));
    addItem(
        edit, QStringLiteral("&Paste"), this, [this] { runEditAction("paste"); }, key(cmd | Qt::Key_V));
    addItem(
        edit, QStringLiteral("Select &All"), this, [this] { runEditAction("selectAll"); },
        key(cmd | Qt::Key_A));
    edit->addSeparator();
    // Find, Find Again, Replace and Go to Line also take their keys from the bindings, so a user
    // can rebind them.
    findMenuItem = addItem(edit, QStringLiteral("&Find"), this, [this] { showFind(); });
    findAgainMenuItem = addItem(edit, QStringLiteral("Find A&gain"), this, [this] { findAgain(); });
    replaceMenuItem = addItem(edit, QStringLiteral("R&eplace"), this, [this] { showReplace(); });
    gotoMenuItem = addItem(edit, QStringLiteral("Go to &Line"), this, [this] { showGotoLine(); });
    addItem(
        edit, QStringLiteral("&Quick Open"), this, [this] { showQuickOpen(); }, key(cmd | Qt::Key_P));
    edit->addSeparator();
    sortLinesMenuItem = addItem(edit, QStringLiteral("&Sort Lines"), this, [this] { sortLines(); });
    edit->addSeparator();
    // "&&" shows a literal ampersand, and "y" is the mnemonic.
    addItem(
        edit, QStringLiteral("Emoji && S&ymbols"), this, [this] { orderFrontCharacterPalette(); },
        key(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_Space));

    auto* view = new QMenu(QStringLiteral("&View"));
    addItem(
        view, QStringLiteral("Toggle &Terminal"), this, [this] { toggleTerminal(); },
        key(cmd | Qt::Key_QuoteLeft));
    newTerminalTabMenuItem
        = addItem(view, QStringLiteral("New Terminal Ta&b"), this, [this] { newTerminalTab(); });
    toggleTreeMenuItem = addItem(view, QStringLiteral("Toggle T&ree"), this, [this] { toggleTree(); });
    refreshTreeMenuItem = addItem(view, QStringLiteral("Re&fresh Tree"), this, [this] { refreshTree(); });
    view->addSeparator();
    newViewMenuItem = addItem(view, QStringLiteral("New &View of File"), this, [this] { newViewOfFile(); });
    view->addSeparator();
    // The Language Mode submenu is refilled each time it opens, so its checks follow whichever
    // editor is active at that moment.
    view->addMenu(languageModeMenu);
    connect(languageModeMenu, &QMenu::aboutToShow, this, &AppDelegate::rebuildLanguageModeMenu);

    // Window handling goes to the active window, whichever it is.
    auto* window = new QMenu(QStringLiteral("&Window"));
    addItem(
        window, QStringLiteral("&Minimize"), this,
        [] {
            // activeWindow is null when no window of the application is active, and then the item
            // does nothing.
            if (QWidget* active = QApplication::activeWindow())
                active->showMinimized();
        },
        key(cmd | Qt::Key_M));
    addItem(window, QStringLiteral("&Zoom"), this, [] {
        if (QWidget* active = QApplication::activeWindow())
            active->isMaximized() ? active->showNormal() : active->showMaximized();
    });
    window->addSeparator();
    addItem(window, QStringLiteral("&Bring All to Front"), this, [this] {
        // Other visible windows are raised first and the current one is shown last, so the current
        // window ends on top.
        MainWindowController* current = currentWindowController();
        for (const auto& controller : mainWindowControllers) {
            if (controller.get() != current && controller->window()->isVisible())
                controller->window()->raise();
        }
        if (current)
            current->showWindow();
    });

    auto* help = new QMenu(QStringLiteral("&Help"));
    addItem(
        help, QStringLiteral("Tollvera Code &Help"), this, [this] { showHelp(); },
        key(Qt::ControlModifier | Qt::Key_Question));
    addItem(help, QStringLiteral("&Website"), this, [this] { openWebsite(); });

    // This list is the order in which installMainMenu adds the menus. Windows that already exist
    // get their bar filled right away.
    mainMenu = {app, file, edit, view, window, help};
    for (const auto& controller : mainWindowControllers)
        installMainMenu(controller->window()->menuBar());
    // This runs after every item exists, so the command-bound items receive their keys and the
    // workspaces learn the full key set.
    applyMenuKeyEquivalents();
}

void AppDelegate::installMainMenu(QMenuBar* bar) const
{
    // The same QMenu objects go on every bar, so a change to an item shows in all windows.
    for (QMenu* menu : mainMenu)
        bar->addMenu(menu);
}

QList<std::pair<QAction*, QString>> AppDelegate::commandBoundMenuItems() const
{
    // Each item is paired with its command name in the key bindings, twelve in all. An item that
    // is still null is skipped by the caller.
    return {
        {findMenuItem, QStringLiteral("find")},
        {findAgainMenuItem, QStringLiteral("findAgain")},
        {replaceMenuItem, QStringLiteral("replace")},
        {gotoMenuItem, QStringLiteral("goto")},
        {sortLinesMenuItem, QStringLiteral("sortLines")},
        {refreshTreeMenuItem, QStringLiteral("refreshTree")},
        {newTerminalTabMenuItem, QStringLiteral("newTerminalTab")},
        {newViewMenuItem, QStringLiteral("newView")},
        {toggleTreeMenuItem, QStringLiteral("toggleTree")},
        {closeFileMenuItem, QStringLiteral("closeFile")},
        {closeAllFilesMenuItem, QStringLiteral("closeAllFiles")},
        {closeWindowMenuItem, QStringLiteral("closeWindow")},
    };
}

void AppDelegate::applyMenuKeyEquivalents()
{
    for (const auto& [item, command] : commandBoundMenuItems()) {
        // An unbound command gets an empty sequence, which also clears a key left from an earlier
        // binding.
        if (item)
            item->setShortcut(menuShortcutForCommand(PreferencesStore::shared(), command));
    }
    // The set is taken after the shortcuts above are set, so each workspace learns which keys the
    // menu currently owns.
    const QSet<QKeyCombination> shortcuts = menuShortcutKeys();
    for (const auto& controller : mainWindowControllers)
        controller->workspaceViewController->setWindowShortcuts(shortcuts);
}

QSet<QKeyCombination> AppDelegate::menuShortcutKeys() const
{
    QSet<QKeyCombination> keys;
    QList<QMenu*> menus = mainMenu;
    // The loop runs by index because submenus are appended while walking, so they are visited too,
    // breadth first.
    for (qsizetype i = 0; i < menus.size(); ++i) {
        for (const QAction* action : menus.at(i)->actions()) {
            if (QMenu* submenu = action->menu())
                menus.append(submenu);
            // Disabled items add no keys, but their submenus were already queued above and are
            // still walked.
            if (!action->isEnabled())
                continue;
            for (const QKeySequence& sequence : action->shortcuts()) {
                // Only single-chord shortcuts are collected, since a QKeyCombination holds one
                // chord.
                if (sequence.count() == 1)
                    keys.insert(sequence[0]);
            }
        }
    }
    return keys;
}

void AppDelegate::rebuildLanguageModeMenu()
{
    // The menu is rebuilt on every open, so its items follow the current preferences and the
    // active editor.
    languageModeMenu->clear();
    std::optional<QString> languageID;
    std::optional<QString> overrideID;
    if (WorkspaceViewController* workspace = currentWorkspace())
        std::tie(languageID, overrideID) = workspace->activeLanguageModeIDs();

    QAction* automatic = languageModeMenu->addAction(QStringLiteral("Automatic"));
    connect(automatic, &QAction::triggered, this, [this] { setLanguageMode(std::nullopt); });
    automatic->setCheckable(true);
    // Automatic is checked when no editor is active or no override is set. For example, a detected
    // language with no override checks both Automatic and that language's item.
    automatic->setChecked(!languageID || !overrideID);
    // With no active workspace editor, every item is still listed but disabled.
    automatic->setEnabled(languageID.has_value());
    languageModeMenu->addSeparator();

    QList<std::pair<QString, QString>> modes; // (id, name)
    for (const LanguageMode& mode : PreferencesStore::shared().languageModes)
        modes.append({mode.id, mode.name});
    // Plain text joins the user's modes and is sorted with them rather than pinned to an end.
    modes.append({LanguageMode::plainText().id, LanguageMode::plainText().name});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The collator sorts names case-insensitively in the locale's order. Because the sort is
    // stable, names that compare equal keep the order in which they were appended.
    std::stable_sort(modes.begin(), modes.end(),
        [&collator](const auto& a, const auto& b) { return collator.compare(a.second, b.second) < 0; });
    for (const auto& [id, name] : modes) {
        QAction* item = languageModeMenu->addAction(literalMenuText(name));
        connect(item, &QAction::triggered, this, [this, id = id] { setLanguageMode(id); });
        item->setData(id);
        item->setCheckable(true);
        // Comparing the optional with an id is false when there is no language, so no item is
        // checked then.
        item->setChecked(languageID == id);
        item->setEnabled(languageID.has_value());
    }
}

void AppDelegate::rebuildOpenRecentMenu()
{
    openRecentMenu->clear();
    const UserDefaults& defaults = UserDefaults::standard();
    const QStringList projects = existingRecentPaths(recentProjectsKey(), defaults);
    const QStringList files = existingRecentPaths(recentFilesKey(), defaults);
    if (projects.isEmpty() && files.isEmpty()) {
        // With nothing to list, the menu holds a single disabled placeholder.
        openRecentMenu->addAction(QStringLiteral("No Recent Items"))->setEnabled(false);
        return;
    }
    if (!projects.isEmpty()) {
        openRecentMenu->addSection(QStringLiteral("Projects"));
        for (const QString& path : projects) {
            const QFileInfo info(path);
            const QString name
                = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
            QAction* item = openRecentMenu->addAction(literalMenuText(name));
            connect(item, &QAction::triggered, this, [this, path] { openRecentProject(path); });
            // The full path, kept as data and shown as the tooltip, tells apart items that share a
            // name.
            item->setData(path);
            item->setToolTip(path);
        }
    }
    if (!files.isEmpty()) {
        openRecentMenu->addSection(QStringLiteral("Files"));
        for (const QString& path : files) {
            QAction* item = openRecentMenu->addAction(literalMenuText(QFileInfo(path).fileName()));
            connect(item, &QAction::triggered, this, [this, path] { openRecentFile(path); });
            item->setData(path);
            item->setToolTip(path);
        }
    }
    openRecentMenu->addSeparator();
    QAction* clear = openRecentMenu->addAction(QStringLiteral("Clear Menu"));
    // "Clear Menu" is added after both sections and a separator, and only when at least one item
    // is listed.
    connect(clear, &QAction::triggered, this, &AppDelegate::clearRecentOpens);
}
