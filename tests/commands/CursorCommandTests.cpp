// Cursor movement and erasing at one caret and at every cursor.
#include "CommandTable.h"

#include <limits>

namespace
{

constexpr qint64 kHuge = std::numeric_limits<qint64>::max();
constexpr qint64 kTiny = std::numeric_limits<qint64>::min();

TEST(CursorCommands, MovesTheCaretAndEveryCursor)
{
    runCommandTable({
        {"moveCursor", {{"offset", -1}}, "|abc", "|abc"},
        {"moveCursor", {{"offset", 1}}, "abc|", "abc|"},
        {"moveCursor", {}, "a[bc]d", "a|bcd"},
        {"moveCursor", {{"offset", 1}}, "a[bc]d", "ab|cd"},
        {"moveCursor", {{"offset", -1}}, "|a^b^c", "|a^bc"},
        {"moveCursor", {{"offset", 1}}, "a[b]^c", "ab|c"},
        {"moveCursor", {{"offset", kHuge}}, "a|bc", "abc|"},
        {"moveCursor", {{"offset", kTiny}}, "ab|c", "|abc"},
        {"moveCursor", {{"offset", kHuge}}, "|a^bc", "abc|"},
        {"moveCursor", {{"offset", 1e300}}, "a|bc", "abc|"},
        {"skipWord", {}, "fo|o bar", "foo| bar"},
        {"skipWord", {{"forward", false}}, "foo ba|r", "foo |bar"},
        {"skipWord", {{"forward", false}}, "|foo", "|foo"},
        {"skipWord", {{"forward", "false"}}, "|foo bar", "foo| bar"},
        {"skipWord", {{"forward", false}}, "a|b c^d", "|ab ^cd"},
        {"lineBegin", {}, "x\n  ab|c", "x\n  |abc"},
        {"lineBegin", {}, "  |abc", "  |abc"},
        {"lineEnd", {}, "a|bc  \nx", "abc|  \nx"},
        {"lineEnd", {}, "|ab\r\nc^d", "ab|\r\ncd^"},
        {"lineBegin", {}, "  a[b]c\n  d^e", "  |abc\n  ^de"},
        {"lineEnd", {}, "[a]b \nc^d", "ab| \ncd^"},
        {"setCursor", {{"cursor", 5}}, "a|bc", "abc|"},
        {"setCursor", {{"cursor", -1}}, "|abc", "abc|"},
        {"setCursor", {}, "a^b|c", "|abc"},
        {"setCursor", {{"cursor", kHuge}}, "|abc", "abc|"},
        {"selectAll", {}, "a^b|c", "[abc]"},
    });
}

TEST(CursorCommands, MovingNeverStopsInsideASurrogatePair)
{
    runCommandTable({
        {"moveCursor", {{"offset", -1}}, "a😀|b", "a|😀b"},
        {"moveCursor", {{"offset", 1}}, "a|😀b", "a😀|b"},
        {"moveCursor", {{"offset", 1}}, "|a^😀b", "a|😀^b"},
    });
}

TEST(CursorCommands, ErasesBackwards)
{
    runCommandTable({
        {"erase", {}, "|abc", "|abc"},
        {"erase", {}, "ab|c", "a|c"},
        {"erase", {}, "a[bc]d", "a|d"},
        {"erase", {}, "|ab^cd^", "|a^c^"},
        {"erase", {}, "a[b]c^d", "a|cd"},
        {"erase", {}, "a😀|b", "a|b"},
        {"erase", {}, "😀|x😀^", "|x^"},
        {"erase", {}, "a[😀]b", "a|b"},
        {"eraseWord", {}, "fooBar|", "foo|"},
        {"eraseWord", {}, "ABCDef|", "ABC|"},
        {"eraseWord", {}, "|abc", "|abc"},
        {"eraseWord", {}, "x foo   |", "x |"},
        {"eraseWord", {}, "ab [cd]", "|cd"},
        {"eraseWord", {}, "fooBar|\nx_y^", "foo|\nx_^"},
        {"eraseWord", {}, "a😀😀|", "|"},
        {"eraseFullWord", {}, "foo.bar|", "foo.|"},
        {"eraseFullWord", {}, "foo.|", "|"},
    });
}

TEST(CursorCommands, EraseAtThePrimaryCaretAtZeroRecordsNothing)
{
    FakeEditor editor(QStringLiteral("|abc"));
    CommandExecutor::execute(QStringLiteral("erase"), {}, editor);
    EXPECT_EQ(editor.undoSteps, 0);
}

TEST(CursorCommands, HighlightedOccurrencesBecomeCursorsBeforeMovingAndErasing)
{
    FakeEditor editor(QStringLiteral("[foo] foo foo"));
    editor.occurrences = {{0, 3}, {4, 3}, {8, 3}};
    CommandExecutor::execute(QStringLiteral("moveCursor"), {{"offset", 1}}, editor);
    EXPECT_EQ(editor.marked(), QStringLiteral("foo| foo^ foo^"));

    CommandExecutor::execute(QStringLiteral("erase"), {}, editor);
    EXPECT_EQ(editor.marked(), QStringLiteral("fo| fo^ fo^"));
    EXPECT_EQ(editor.undoSteps, 1);
}

TEST(CursorCommands, PageAndLineGoToTheTextViewWithoutSecondaryCursors)
{
    FakeEditor editor(QStringLiteral("a|b^c"));
    CommandExecutor::execute(QStringLiteral("page"), {}, editor);
    CommandExecutor::execute(QStringLiteral("page"), {{"down", false}}, editor);
    CommandExecutor::execute(QStringLiteral("line"), {{"down", 0}}, editor);
    CommandExecutor::execute(QStringLiteral("line"), {}, editor);
    EXPECT_EQ(editor.calls, QStringList({"pageDown", "pageUp", "lineUp", "lineDown"}));
    EXPECT_TRUE(editor.state.secondaryCursors.isEmpty());
}

} // namespace
