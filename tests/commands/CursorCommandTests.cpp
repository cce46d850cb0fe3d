// Cursor movement and erasing at one caret and at every cursor.
#include "CommandTable.h"

#include <limits>

namespace
{

// Extreme offsets check that movement clamps to the text without overflowing.
constexpr qint64 kHuge = std::numeric_limits<qint64>::max();
constexpr qint64 kTiny = std::numeric_limits<qint64>::min();

TEST(CursorCommands, MovesTheCaretAndEveryCursor)
{
    // With a selection, the offset counts from the selection start, and no offset collapses the
    // selection there. Secondary cursors that meet the caret or each other merge. A double like
    // 1e300 clamps like a huge integer. A string "false" for forward still moves forward.
    // lineBegin goes to the first non-blank and lineEnd stops before trailing blanks and CR LF.
    // setCursor with no cursor goes to 0 and drops the secondary cursors, while -1 goes to the
    // end.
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

TEST(CursorCommands, MovingAndErasingNeverSplitACharacter)
{
    // A surrogate pair; a family joined by zero-width joiners (8 units); a
    // rainbow flag: white flag, VS16, joiner, rainbow (6 units).
    runCommandTable({
        {"moveCursor", {{"offset", -1}}, "a😀|b", "a|😀b"},
        {"moveCursor", {{"offset", 1}}, "a|😀b", "a😀|b"},
        {"moveCursor", {{"offset", 1}}, "|a^😀b", "a|😀^b"},
        {"moveCursor", {{"offset", 1}}, "A|👨‍👩‍👧B🏳️‍🌈C",
            "A👨‍👩‍👧|B🏳️‍🌈C"},
        {"moveCursor", {{"offset", -1}}, "A👨‍👩‍👧B🏳️‍🌈|C",
            "A👨‍👩‍👧B|🏳️‍🌈C"},
        {"moveCursor", {{"offset", 3}}, "|A👨‍👩‍👧B", "A👨‍👩‍👧|B"},
        {"moveCursor", {{"offset", -1}}, "A👨‍👩‍👧|B🏳️‍🌈^C",
            "A|👨‍👩‍👧B^🏳️‍🌈C"},
        {"moveCursor", {{"offset", 1}}, "A[👨‍👩‍👧]B", "A👨‍👩‍👧|B"},
        {"skipWord", {}, "|A👨‍👩‍👧B", "A👨‍👩‍👧|B"},
        {"skipWord", {{"forward", false}}, "A👨‍👩‍👧B🏳️‍🌈|C",
            "A👨‍👩‍👧B|🏳️‍🌈C"},
        {"erase", {}, "A👨‍👩‍👧|B", "A|B"},
        {"erase", {}, "é|x", "|x"},
        {"erase", {}, "A👨‍👩‍👧|B🏳️‍🌈^C", "A|B^C"},
        {"erase", {}, "A👨[‍👩]‍👧B", "A|B"},
    });
}

TEST(CursorCommands, MovesOverJoinedEmojiInTheMiddleOfALongLine)
{
    const QString sample = u8("A👨‍👩‍👧B🏳️‍🌈C");
    const qsizetype lead = 105'000;
    FakeEditor editor;
    // Long runs of plain letters lie on both sides of the sample, so the joined characters sit
    // deep inside one long line.
    editor.state.text = TextBlocks(QString(lead, u'x') + sample + QString(lead, u'y'));
    editor.state.selection = {lead, 0};
    // Positions after the lead run are 1 past "A", 9 past the eight-unit family, 10 past "B", 16
    // past the six-unit flag and 17 past "C"; moving back visits the same stops in reverse.
    for (const qsizetype end : {1, 9, 10, 16, 17}) {
        CommandExecutor::execute(QStringLiteral("moveCursor"), {{"offset", 1}}, editor);
        EXPECT_EQ(editor.state.selection, (TextRange {lead + end, 0}));
    }
    for (const qsizetype end : {16, 10, 9, 1, 0}) {
        CommandExecutor::execute(QStringLiteral("moveCursor"), {{"offset", -1}}, editor);
        EXPECT_EQ(editor.state.selection, (TextRange {lead + end, 0}));
    }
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
    // Nothing is erased before position 0, so no undo step is recorded.
    EXPECT_EQ(editor.undoSteps, 0);
}

TEST(CursorCommands, HighlightedOccurrencesBecomeCursorsBeforeMovingAndErasing)
{
    FakeEditor editor(QStringLiteral("[foo] foo foo"));
    editor.occurrences = {{0, 3}, {4, 3}, {8, 3}};
    CommandExecutor::execute(QStringLiteral("moveCursor"), {{"offset", 1}}, editor);
    // The three occurrences turn into the caret and two secondary cursors at their ends before the
    // move, as the expected text shows.
    EXPECT_EQ(editor.marked(), QStringLiteral("foo| foo^ foo^"));

    CommandExecutor::execute(QStringLiteral("erase"), {}, editor);
    EXPECT_EQ(editor.marked(), QStringLiteral("fo| fo^ fo^"));
    // Erasing at all three cursors counts as one undo step.
    EXPECT_EQ(editor.undoSteps, 1);
}

TEST(CursorCommands, PageAndLineGoToTheTextViewWithoutSecondaryCursors)
{
    FakeEditor editor(QStringLiteral("a|b^c"));
    CommandExecutor::execute(QStringLiteral("page"), {}, editor);
    CommandExecutor::execute(QStringLiteral("page"), {{"down", false}}, editor);
    CommandExecutor::execute(QStringLiteral("line"), {{"down", 0}}, editor);
    CommandExecutor::execute(QStringLiteral("line"), {}, editor);
    // "down" defaults to true, while false and 0 both mean up. Each call goes to the view, and the
    // secondary cursors are dropped.
    EXPECT_EQ(editor.calls, QStringList({"pageDown", "pageUp", "lineUp", "lineDown"}));
    EXPECT_TRUE(editor.state.secondaryCursors.isEmpty());
}

} // namespace
