// New lines with auto-indent, indent, unindent, duplicate, comment toggling
// and line sorting.
#include "CommandTable.h"

namespace
{

// Switches the fake from its default text language to cpp, which the code-mode newline cases need.
void codeMode(FakeEditor& editor)
{
    editor.language = QStringLiteral("cpp");
}

TEST(LineCommands, NewLineIndentsInCodeModes)
{
    // In code mode a new line keeps the line's indentation and adds the tab width of 2 after an
    // opening bracket or a colon; a selection is replaced by the line break, and a secondary
    // cursor gets its own new line with its line's indentation.
    runCommandTable(
        {
            {"newLine", {}, "    if (x) {|", "    if (x) {\n      |"},
            {"newLine", {}, "    x = 1|", "    x = 1\n    |"},
            {"newLine", {}, "  (  |", "  (  \n    |"},
            {"newLine", {}, "  |  abc", "  \n    |  abc"},
            {"newLine", {}, "a[bc]d", "a\n|d"},
            {"newLine", {}, "a:|\n  b^", "a:\n  |\n  b\n  ^"},
        },
        codeMode);
}

TEST(LineCommands, NewLineInPlainTextTakesTheNearestNonBlankIndentation)
{
    // In plain text the new line takes the indentation of the nearest line above that is not
    // blank, and an opening brace adds nothing.
    runCommandTable({
        {"newLine", {}, "  para\n\n|", "  para\n\n\n  |"},
        {"newLine", {}, "\n  \n|", "\n  \n\n|"},
        {"newLine", {}, "a {|", "a {\n|"},
    });
}

TEST(LineCommands, IndentAndUnindent)
{
    // Indent adds the tab width at the start of each selected line, empty ones included, and keeps
    // CRLF endings; a selection ending just after a line break leaves the next line alone.
    // Unindent removes up to the tab width of leading blanks, a leading tab on its own, and
    // nothing from a line without them.
    runCommandTable({
        {"indent", {}, "ab|c", "  ab|c"},
        {"indent", {}, "[a\n\nb]", "[  a\n  \n  b]"},
        {"indent", {}, "[a\r\nb\r\n]c", "[  a\r\n  b\r\n]c"},
        {"indent", {}, "a|b^\nc^d", "  a|b^\n  c^d"},
        {"unindent", {}, "   |abc", " |abc"},
        {"unindent", {}, " ab|c", "ab|c"},
        {"unindent", {}, "\t  a|", "  a|"},
        {"unindent", {}, "ab|c", "ab|c"},
        {"unindent", {}, " |  x", "| x"},
        {"unindent", {}, "[   a\n\tb\n c]", "[ a\nb\nc]"},
        {"unindent", {}, "  a|\n b^\nc^", "a|\nb^\nc^"},
    });
}

TEST(LineCommands, IndentWidthComesFromTheSettingsAndStaysBounded)
{
    // The width follows tabWidth: 4 gives four spaces, while -7 indents by a single space.
    runCommandTable({{"indent", {}, "|a", "    |a"}}, [](FakeEditor& editor) { editor.tab = 4; });
    runCommandTable({{"indent", {}, "|a", " |a"}}, [](FakeEditor& editor) { editor.tab = -7; });

    FakeEditor editor(QStringLiteral("|a"));
    editor.tab = std::numeric_limits<qint64>::max();
    CommandExecutor::execute(QStringLiteral("indent"), {}, editor);
    // A huge tab width is capped at 256 spaces.
    EXPECT_EQ(editor.state.text, QString(256, QLatin1Char(' ')) + QLatin1Char('a'));
}

TEST(LineCommands, UnindentWithNothingToRemoveRecordsNoStep)
{
    FakeEditor editor(QStringLiteral("ab|c"));
    CommandExecutor::execute(QStringLiteral("unindent"), {}, editor);
    // With nothing to remove, unindent makes no edit, so no empty undo step is recorded.
    EXPECT_EQ(editor.undoSteps, 0);
}

TEST(LineCommands, Duplicate)
{
    // Duplicate puts a copy of the caret's line above it and keeps the caret at its column in the
    // lower copy; a selection is copied in place just before itself and stays selected. The copy
    // carries its line's CRLF ending, and a last line without an ending gets a line feed.
    runCommandTable({
        {"duplicate", {}, "ab|c", "abc\nab|c"},
        {"duplicate", {}, "abc\n|", "abc\n\n|"},
        {"duplicate", {}, "a[bc]d", "abc[bc]d"},
        {"duplicate", {}, "a|b^c", "abc\na|b^c"},
        {"duplicate", {}, "a\r\n|b", "a\r\nb\n|b"},
        {"duplicate", {}, "x|\r\ny", "x\r\nx|\r\ny"},
    });
}

TEST(LineCommands, CommentToggle)
{
    const auto hashComments = [](FakeEditor& editor) { editor.comments = {QStringLiteral("#")}; };
    // When every commented line starts with the token, the tokens and one following space are
    // removed; otherwise each line gets the token and a space. A caret ends up with its whole line
    // selected, and CRLF endings and blank lines between commented ones are kept.
    runCommandTable(
        {
            {"comment", {}, "[a\nb\nc]", "[# a\n# b\n# c]"},
            {"comment", {}, "[# a\n# b\n# c]", "[a\nb\nc]"},
            {"comment", {}, "[# a\nb]", "[# # a\n# b]"},
            {"comment", {}, "  # x|", "[  x]"},
            {"comment", {}, "#\tx|", "[\tx]"},
            {"comment", {}, "[  \n]", "[#   \n]"},
            {"comment", {}, "[# a\r\n\r\n# b\r\n]c", "[a\r\n\r\nb\r\n]c"},
            {"comment", {}, "[a\r\nb\r\n]c", "[# a\r\n# b\r\n]c"},
            {"comment", {}, "a|^\nb", "[# a\n]b"},
        },
        hashComments);
    // With no line comments set, the toggle uses //.
    runCommandTable({{"comment", {}, "ab|c", "[// abc]"}});
    // With the tokens ;; and ; both listed, ";; a" loses its ;; prefix as a whole.
    runCommandTable({{"comment", {}, ";; a|", "[a]"}}, [](FakeEditor& editor) {
        editor.comments = {QStringLiteral(";;"), QStringLiteral(";")};
    });
}

TEST(LineCommands, SortLinesComparesCodePoints)
{
    // Comparison is by code point, so C sorts before a and ！ before the emoji, although UTF-16
    // units would put the emoji's surrogate first; a selection ending after a line break sorts
    // only the lines before it.
    runCommandTable({
        {"sortLines", {}, "[b\na\nC]", "[C\na\nb]"},
        {"sortLines", {}, "[b\r\na\r\n]x", "[a\r\nb\r\n]x"},
        {"sortLines", {}, "x\r\n[c\r\nb\r\na]", "x\r\n[a\r\nb\r\nc]"},
        {"sortLines", {}, "b|", "b|"},
        {"sortLines", {}, "[😀\n！]", "[！\n😀]"},
        {"sortLines", {}, "[b\na\n]c", "[a\nb\n]c"},
    });
}

TEST(LineCommands, SortingSortedLinesLeavesNothingToUndo)
{
    FakeEditor editor(QStringLiteral("[a\nb]"));
    // Already-sorted lines produce no edit, so there is nothing to undo.
    CommandExecutor::execute(QStringLiteral("sortLines"), {}, editor);
    EXPECT_EQ(editor.marked(), QStringLiteral("[a\nb]"));
    EXPECT_EQ(editor.undoSteps, 0);
}

} // namespace
