// Keys typed in a column's terminal inside the window: the control keys go
// to the shell even where a window shortcut names the same keys, while the
// window keeps its own chords.
#include "WorkspaceFixture.h"

#include "terminal/TerminalViewController.h"

TEST_F(WorkspaceTest, controlKeysTypedInATerminalReachTheShellBeforeTheWindowsShortcuts)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    const Qt::KeyboardModifiers control = Qt::ControlModifier;
    const Qt::KeyboardModifiers controlShift = Qt::ControlModifier | Qt::ShiftModifier;
    workspace.setWindowShortcuts({QKeyCombination(control, Qt::Key_Space),
        QKeyCombination(control, Qt::Key_BracketLeft), QKeyCombination(controlShift, Qt::Key_AsciiCircum),
        QKeyCombination(controlShift, Qt::Key_At), QKeyCombination(control, Qt::Key_P)});
    workspace.editorColumns().focusTerminal(0);
    TerminalGridView* grid = workspace.editorColumns().terminalControllers()[0]->gridView();
    ASSERT_EQ(QApplication::focusWidget(), grid);
    QByteArray sent;
    grid->onInput = [&](const QByteArray& bytes) { sent += bytes; };

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QByteArray bytes;
    } keys[] = {
        {Qt::Key_Space, control, QByteArray(1, '\0')},
        {Qt::Key_BracketLeft, control, "\x1b"},
        {Qt::Key_AsciiCircum, controlShift, "\x1e"},
        {Qt::Key_At, controlShift, QByteArray(1, '\0')},
        {Qt::Key_Underscore, controlShift, "\x1f"},
        // The window's own: Quick Open, and the move to column 2 ("cmd+2").
        {Qt::Key_P, control, ""},
        {Qt::Key_2, control, ""},
    };
    for (const auto& key : keys) {
        sent.clear();
        QTest::keyClick(grid, key.key, key.modifiers);
        EXPECT_EQ(sent.toHex(' ').toStdString(), key.bytes.toHex(' ').toStdString()) << key.key;
    }
}
