// The terminal pane's own key commands: tab navigation, new and close tab,
// the focus of another column's terminal, and the word commands that edit
// the shell's input line by typing into it.
#include "settings/PreferencesStore.h"
#include "terminal/TerminalKeyCommands.h"
#include "terminal/TerminalViewController.h"

// Returns true when the key was used: a tab command, a column focus, or a word command the shell
// recognises. It also returns true for a word command whose active shell has not started. False
// lets the key go on, as for an editor name whose number does not parse.
bool TerminalViewController::handleKeyCommand(const KeyPress& press)
{
    const std::optional<EditorCommand> command
        = terminalCommandForKey(press, PreferencesStore::shared().keymap);
    if (!command)
        return false;
    const QString& name = command->name;
    if (name == QLatin1String("nextView")) {
        selectNextTab();
        return true;
    }
    if (name == QLatin1String("previousView")) {
        selectPreviousTab();
        return true;
    }
    if (name == QLatin1String("newTerminalTab")) {
        newTab();
        return true;
    }
    if (name == QLatin1String("closeFile")) {
        requestCloseTab(activeIndex);
        return true;
    }
    if (name.startsWith(QLatin1String("editor"))) {
        bool parsed = false;
        // "editor3" gives mid(6) = "3", so column 3, and the delegate is told 2 because it counts
        // from 0. "editorX" fails to parse and the key is not used.
        const int column = name.mid(6).toInt(&parsed, 10);
        if (!parsed)
            return false;
        // With no delegate set, the key is still taken as used.
        if (delegate)
            delegate->focusTerminal(column - 1);
        return true;
    }
    return performWordCommand(name, command->arguments);
}

bool TerminalViewController::performWordCommand(const QString& name, const QVariantMap& arguments)
{
    if (!isTerminalWordCommand(name))
        return false;
    TerminalSession* session = activeSession();
    // A word command for a shell that has not started is swallowed rather than handed on.
    if (!session || !session->started)
        return true;
    const std::optional<ShellLineKeystrokes> keys
        = shellLineKeystrokes(name, arguments, shellInputLine(session->emulator));
    if (!keys)
        return false;
    if (keys->kind == ShellLineKeystrokes::Kind::MoveCursor)
        sendCursorMoves(keys->count, keys->forward, *session);
    else
        sendBackspacesAndText(keys->count, keys->text, *session);
    return true;
}

void TerminalViewController::sendBackspacesAndText(int count, const QString& text, TerminalSession& session)
{
    const QByteArray bytes = backspacesAndTextBytes(count, text);
    if (bytes.isEmpty())
        return;
    // Only this edit path sets followOutput; cursor moves leave it as it was.
    followOutput = true;
    session.process->write(bytes);
}

void TerminalViewController::sendCursorMoves(int count, bool forward, TerminalSession& session)
{
    // The same move is encoded differently depending on the emulator's application cursor-key
    // mode. That is why the mode is read from the session's emulator at send time.
    const QByteArray bytes = cursorMoveBytes(count, forward, session.emulator.applicationCursorKeys());
    if (!bytes.isEmpty())
        session.process->write(bytes);
}
