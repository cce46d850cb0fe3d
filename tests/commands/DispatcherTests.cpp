// Chords and multi-chord sequences reaching their commands.
#include "FakeEditor.h"
#include "commands/CommandDispatcher.h"

#include <gtest/gtest.h>

namespace
{

// A key press as a synthetic event gives it: no scan code.
KeyPress press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
{
    // The first field is the scan code; zero sends the translator to its key-code fallback, the
    // same path a synthetic event takes.
    return {0, key, text, modifiers};
}

// Qt's MetaModifier reads as the chord's ctrl, so in keymap terms these two presses are ctrl+x and
// ctrl+s.
const KeyPress kSuperX = press(Qt::Key_X, Qt::MetaModifier);
const KeyPress kSuperS = press(Qt::Key_S, Qt::MetaModifier);
// Plain letters carry their typed text, so an unbound press of one is left to typing.
const KeyPress kA = press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
const KeyPress kB = press(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));

// Builds a single-command binding as a map: the "#" key holds the command name and every other key
// is an argument, so ("moveCursor", "offset", 2) gives {"#": "moveCursor", "offset": 2}.
QVariantMap commandWithArgument(const char* name, const char* argument, qint64 value)
{
    return {{QStringLiteral("#"), QString::fromLatin1(name)}, {QString::fromLatin1(argument), value}};
}

TEST(CommandDispatcher, EmptyKeymapLeavesEveryKeyToTyping)
{
    CommandDispatcher dispatcher;
    FakeEditor editor;
    // With nothing loaded, handleKeyEvent returns false for a plain letter and for a modified
    // chord alike, so the caller types both, and nothing beeps.
    EXPECT_FALSE(dispatcher.handleKeyEvent(kA, editor));
    EXPECT_FALSE(dispatcher.handleKeyEvent(kSuperX, editor));
    EXPECT_EQ(editor.beeps, 0);
}

TEST(CommandDispatcher, SequencesWaitRunAndBeepWhenBroken)
{
    CommandDispatcher dispatcher;
    dispatcher.loadKeymap({{QStringLiteral("ctrl+x,ctrl+s"), QStringLiteral("findAgain")},
        {QStringLiteral("a"), QStringLiteral("toggleTree")}});
    FakeEditor editor;

    // ctrl+x is only a prefix, so it is reported as handled but runs nothing, and pendingSequence
    // shows the chords typed so far.
    EXPECT_TRUE(dispatcher.handleKeyEvent(kSuperX, editor));
    EXPECT_EQ(dispatcher.pendingSequence(), QStringLiteral("ctrl+x"));
    // The second chord completes the sequence and runs its command once.
    EXPECT_TRUE(dispatcher.handleKeyEvent(kSuperS, editor));
    EXPECT_EQ(editor.calls, QStringList {"findAgain"});

    // A bound chord that breaks the sequence runs on its own.
    EXPECT_TRUE(dispatcher.handleKeyEvent(kSuperX, editor));
    EXPECT_TRUE(dispatcher.handleKeyEvent(kA, editor));
    // calls accumulates across the whole test, so the earlier findAgain stays first.
    EXPECT_EQ(editor.calls, QStringList({"findAgain", "toggleTree"}));
    EXPECT_TRUE(dispatcher.pendingSequence().isEmpty());

    // An unbound chord that breaks it beeps and is never typed.
    EXPECT_TRUE(dispatcher.handleKeyEvent(kSuperX, editor));
    EXPECT_TRUE(dispatcher.handleKeyEvent(kB, editor));
    EXPECT_EQ(editor.beeps, 1);
    EXPECT_TRUE(dispatcher.pendingSequence().isEmpty());
    // Once the broken wait is gone, the same unbound b is no longer claimed and goes to typing.
    EXPECT_FALSE(dispatcher.handleKeyEvent(kB, editor));

    // A chord that starts another sequence becomes the new wait.
    EXPECT_TRUE(dispatcher.handleKeyEvent(kSuperX, editor));
    EXPECT_TRUE(dispatcher.handleKeyEvent(kSuperX, editor));
    EXPECT_EQ(dispatcher.pendingSequence(), QStringLiteral("ctrl+x"));
    // Restarting a wait is not a break, so the beep count is still the one from b.
    EXPECT_EQ(editor.beeps, 1);
}

TEST(CommandDispatcher, AKeyWithoutAChordKeepsTheWait)
{
    CommandDispatcher dispatcher;
    dispatcher.loadKeymap({{QStringLiteral("ctrl+x,ctrl+s"), QStringLiteral("findAgain")}});
    FakeEditor editor;
    dispatcher.handleKeyEvent(kSuperX, editor);
    // A dead key translates to no chord, so the dispatcher returns false and the waiting ctrl+x
    // stays in place for the following ctrl+s.
    EXPECT_FALSE(dispatcher.handleKeyEvent(press(Qt::Key_Dead_Acute), editor));
    EXPECT_TRUE(dispatcher.handleKeyEvent(kSuperS, editor));
    EXPECT_EQ(editor.calls, QStringList {"findAgain"});
}

TEST(CommandDispatcher, ABoundChordThatIsAlsoAPrefixRunsAtOnce)
{
    CommandDispatcher dispatcher;
    dispatcher.loadKeymap({{QStringLiteral("ctrl+x"), QStringLiteral("goto")},
        {QStringLiteral("ctrl+x,ctrl+s"), QStringLiteral("findAgain")}});
    FakeEditor editor;
    EXPECT_TRUE(dispatcher.handleKeyEvent(kSuperX, editor));
    // Because ctrl+x is bound on its own, each press runs goto at once instead of waiting for
    // ctrl+s, so the second press runs it again; goto reaches the pane as showGotoLine.
    EXPECT_TRUE(dispatcher.handleKeyEvent(kSuperX, editor));
    EXPECT_EQ(editor.calls, QStringList({"showGotoLine", "showGotoLine"}));
}

TEST(CommandDispatcher, ReloadingForgetsAHalfTypedSequence)
{
    CommandDispatcher dispatcher;
    const QVariantMap keymap = {{QStringLiteral("ctrl+x,ctrl+s"), QStringLiteral("findAgain")}};
    dispatcher.loadKeymap(keymap);
    FakeEditor editor;
    dispatcher.handleKeyEvent(kSuperX, editor);
    // Loading a keymap, even the same one, drops the pending ctrl+x, so ctrl+s alone is neither
    // bound nor a prefix and is reported unhandled.
    dispatcher.loadKeymap(keymap);
    EXPECT_TRUE(dispatcher.pendingSequence().isEmpty());
    EXPECT_FALSE(dispatcher.handleKeyEvent(kSuperS, editor));
}

TEST(CommandDispatcher, KeyTextsAreNormalisedAndListsRunInOrder)
{
    CommandDispatcher dispatcher;
    // A list binding may mix a command map with plain names; its entries run in list order.
    const QVariantList list = {QVariantMap {{QStringLiteral("#"), QStringLiteral("selectFromMarker")}},
        QStringLiteral("copy"), QStringLiteral("deselect")};
    // The key Shift+Ctrl+F6 is stored under its canonical form ctrl+shift+f6, while the binding
    // written under an empty key is not reported as bound.
    dispatcher.loadKeymap({{QStringLiteral("Shift+Ctrl+F6"), list},
        {QStringLiteral("cmd+1"), commandWithArgument("moveCursor", "offset", 2)},
        {QStringLiteral("cmd+2"), QVariantList()}, {QString(), QStringLiteral("goto")}});
    EXPECT_TRUE(dispatcher.isBound(QStringLiteral("ctrl+shift+f6")));
    EXPECT_FALSE(dispatcher.isBound(QString()));

    // "x@ab|c" gives the text xabc with the marker at 1 and the caret at 3, so selectFromMarker
    // selects ab, copy puts it on the clipboard, and deselect leaves a caret at 1 with the marker
    // no longer shown.
    FakeEditor editor(QStringLiteral("x@ab|c"));
    EXPECT_TRUE(dispatcher.handleKeyEvent(press(Qt::Key_F6, Qt::MetaModifier | Qt::ShiftModifier), editor));
    EXPECT_EQ(editor.clipboard->text, QStringLiteral("ab"));
    EXPECT_EQ(editor.marked(), QStringLiteral("x|abc"));

    // Qt's ControlModifier reads as cmd, so this is cmd+1: moveCursor with offset 2 moves the
    // caret from 1 to 3.
    EXPECT_TRUE(dispatcher.handleKeyEvent(press(Qt::Key_1, Qt::ControlModifier), editor));
    EXPECT_EQ(editor.marked(), QStringLiteral("xab|c"));

    // A binding to no command still takes its key.
    EXPECT_TRUE(dispatcher.handleKeyEvent(press(Qt::Key_2, Qt::ControlModifier), editor));
    // The empty command list runs nothing, so text and caret stay where the previous step left
    // them.
    EXPECT_EQ(editor.marked(), QStringLiteral("xab|c"));
}

TEST(CommandDispatcher, TwoSpellingsOfOneSequenceShareOneEntry)
{
    CommandDispatcher dispatcher;
    dispatcher.loadKeymap({{QStringLiteral("shift+ctrl+f6"), QStringLiteral("goto")},
        {QStringLiteral("ctrl+shift+f6"), QStringLiteral("goto")}});
    FakeEditor editor;
    // Both spellings normalise to ctrl+shift+f6, and one press records goto exactly once, so the
    // two bindings ended up as one entry.
    EXPECT_TRUE(dispatcher.handleKeyEvent(press(Qt::Key_F6, Qt::MetaModifier | Qt::ShiftModifier), editor));
    EXPECT_EQ(editor.calls, QStringList {"showGotoLine"});
}

TEST(CommandDispatcher, ClaimsExactlyTheKeysItWouldConsume)
{
    CommandDispatcher dispatcher;
    dispatcher.loadKeymap({{QStringLiteral("ctrl+x,ctrl+s"), QStringLiteral("findAgain")},
        {QStringLiteral("cmd+c"), QStringLiteral("copy")}});
    FakeEditor editor;
    // wouldConsume answers without running anything: true for a bound chord and for the first
    // chord of a sequence.
    EXPECT_TRUE(dispatcher.wouldConsume(press(Qt::Key_C, Qt::ControlModifier)));
    EXPECT_TRUE(dispatcher.wouldConsume(kSuperX));
    // An unbound plain letter with no sequence waiting is left to typing.
    EXPECT_FALSE(dispatcher.wouldConsume(kA));
    dispatcher.handleKeyEvent(kSuperX, editor);
    // With ctrl+x waiting even the plain a is claimed, since a chord that breaks the wait is taken
    // rather than typed.
    EXPECT_TRUE(dispatcher.wouldConsume(kA));
}

TEST(CommandDispatcher, NamesTheCommandsAKeyWouldRunWithoutRunningThem)
{
    CommandDispatcher dispatcher;
    dispatcher.loadKeymap({{QStringLiteral("ctrl+x,ctrl+s"), QStringLiteral("findAgain")},
        {QStringLiteral("cmd+c"), QVariantList {QStringLiteral("undo"), QStringLiteral("toggleTree")}}});
    FakeEditor editor;
    // For a list binding the names come back in list order.
    EXPECT_EQ(dispatcher.commandNamesFor(press(Qt::Key_C, Qt::ControlModifier)),
        (QStringList {QStringLiteral("undo"), QStringLiteral("toggleTree")}));
    EXPECT_EQ(dispatcher.commandNamesFor(kSuperX), QStringList()); // a sequence starts
    EXPECT_EQ(dispatcher.commandNamesFor(kA), std::nullopt); // typing
    // With a sequence waiting: its end, a broken one, and a bound chord alone.
    dispatcher.handleKeyEvent(kSuperX, editor);
    EXPECT_EQ(dispatcher.commandNamesFor(kSuperS), QStringList {QStringLiteral("findAgain")});
    // An empty list means the key is taken but runs nothing, unlike the nullopt above, which means
    // the key goes to typing.
    EXPECT_EQ(dispatcher.commandNamesFor(kA), QStringList());
    EXPECT_EQ(dispatcher.commandNamesFor(press(Qt::Key_C, Qt::ControlModifier)),
        (QStringList {QStringLiteral("undo"), QStringLiteral("toggleTree")}));
    // None of the queries ran a command or cleared the pending ctrl+x.
    EXPECT_TRUE(editor.calls.isEmpty());
    EXPECT_EQ(dispatcher.pendingSequence(), QStringLiteral("ctrl+x"));
}

TEST(CommandExecutor, WindowCommandsReachTheWorkspace)
{
    // Each row names a command, its arguments and the one call the fake should record; column
    // numbers are one-based in names and arguments and zero-based in calls, so editor4 gives 3 and
    // an editor argument of 3 gives 2, no argument gives 0, and out-of-range values end at the int
    // limits: -2147483648 for the smallest qint64 and 2147483647 for 1e300.
    const struct {
        const char* command;
        QVariantMap arguments;
        const char* call;
    } cases[] = {
        {"find", {}, "showFindBar find"},
        {"replace", {}, "showFindBar findReplace"},
        {"goto", {}, "showGotoLine"},
        {"findAgain", {}, "findAgain"},
        {"toggleTree", {}, "toggleTree"},
        {"newView", {}, "newViewOfFile"},
        {"refreshTree", {}, "refreshTree"},
        {"newTerminalTab", {}, "newTerminalTab"},
        {"closeWindow", {}, "closeWindow"},
        {"closeAllFiles", {}, "closeAllFiles"},
        {"closeFile", {}, "closeActiveTab"},
        {"nextView", {}, "selectTabByOffset 1"},
        {"previousView", {}, "selectTabByOffset -1"},
        {"editor1", {}, "focusEditor 0"},
        {"editor4", {}, "focusEditor 3"},
        {"moveToEditor", {}, "moveActiveTabToEditor 0"},
        {"moveToEditor", {{"editor", 3}}, "moveActiveTabToEditor 2"},
        {"moveToEditor", {{"editor", std::numeric_limits<qint64>::min()}},
            "moveActiveTabToEditor -2147483648"},
        {"moveToEditor", {{"editor", 1e300}}, "moveActiveTabToEditor 2147483647"},
        {"undo", {}, "undo"},
        {"redo", {}, "redo"},
        {"selectWord", {}, "selectWord"},
        {"selectWordAll", {}, "selectWordAll"},
        {"nextGitChange", {}, "nextGitChange"},
    };
    // A fresh editor per row keeps calls to that row alone, so a command that issued two calls
    // would fail the comparison.
    for (const auto& row : cases) {
        FakeEditor editor;
        // executeCommand is static and runs a command by name without any keymap.
        CommandDispatcher::executeCommand(QString::fromLatin1(row.command), row.arguments, editor);
        EXPECT_EQ(editor.calls, QStringList {QString::fromLatin1(row.call)}) << row.command;
    }
}

TEST(CommandExecutor, UnknownNamesDoNothing)
{
    FakeEditor editor(QStringLiteral("a|b"));
    // Names match exactly: a trailing space, another case, an empty name or an extra suffix runs
    // nothing.
    for (const char* name : {"copy ", "Copy", "", "moveCursor2"})
        CommandDispatcher::executeCommand(QString::fromLatin1(name), {}, editor);
    EXPECT_TRUE(editor.calls.isEmpty());
    // The clipboard was never written, so not even a copy ran.
    EXPECT_FALSE(editor.clipboard.has_value());
    EXPECT_EQ(editor.marked(), QStringLiteral("a|b"));
}

TEST(CommandExecutor, AutocompleteIndentsWhenNoCompletionShows)
{
    FakeEditor editor(QStringLiteral("a|"));
    // showCompletion reports false by default, so autocomplete indents the line by the tab width
    // of 2 and the caret moves with the text.
    CommandDispatcher::executeCommand(QStringLiteral("autocomplete"), {}, editor);
    EXPECT_EQ(editor.marked(), QStringLiteral("  a|"));

    editor.completionShows = true;
    CommandDispatcher::executeCommand(QStringLiteral("autocomplete"), {}, editor);
    // When a completion shows, autocomplete stops there and the line is not indented a second
    // time.
    EXPECT_EQ(editor.marked(), QStringLiteral("  a|"));
}

} // namespace
