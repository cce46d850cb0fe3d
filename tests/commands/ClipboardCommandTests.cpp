// Copy, cut and paste, with whole-line copies when nothing is selected.
#include "CommandTable.h"

namespace
{

void run(FakeEditor& editor, const char* command)
{
    // Clipboard commands here take no arguments.
    CommandExecutor::execute(QString::fromLatin1(command), {}, editor);
}

struct ClipboardCase {
    const char* command;
    const char* before;
    const char* after;
    const char* clipboard;
    // Whether the clipboard holds whole lines rather than the selected text.
    bool isLineCopy;
};

TEST(ClipboardCommands, CopyAndCutTakeTheSelectionOrWholeLines)
{
    // With nothing selected, copy and cut take the caret's whole line with its line break, and
    // empty text gives a lone newline. Cursors on separate lines take every line in order, while
    // cursors on one line take that line once. A CRLF ending is kept. Cut leaves the caret at the
    // start of the following line, or at the end of the line above when the last line is empty.
    const std::vector<ClipboardCase> cases = {
        {"copy", "ab\nc|d", "ab\nc|d", "cd\n", true},
        {"copy", "|", "|", "\n", true},
        {"copy", "a[bc]d", "a[bc]d", "bc", false},
        {"copy", "a^b\nc|d^", "a^b\nc|d^", "ab\ncd\n", true},
        {"copy", "a|\r\nb", "a|\r\nb", "a\r\n", true},
        {"cut", "ab\n|", "ab|", "\n", true},
        {"cut", "a\nb|\nc", "a\n|c", "b\n", true},
        {"cut", "a|b^c\nd", "|d", "abc\n", true},
        {"cut", "a|b\nc^d\ne", "|e", "ab\ncd\n", true},
        {"cut", "a[bc]^d", "a|d", "bc", false},
        {"cut", "|", "|", "\n", true},
    };
    for (const ClipboardCase& row : cases) {
        FakeEditor editor(u8(row.before));
        run(editor, row.command);
        EXPECT_EQ(editor.marked(), u8(row.after)) << row.command << " on " << row.before;
        // The test stops here when no clipboard was set, before the next line reads it.
        ASSERT_TRUE(editor.clipboard.has_value());
        EXPECT_EQ(editor.clipboard->text, u8(row.clipboard)) << row.command << " on " << row.before;
        EXPECT_EQ(editor.clipboard->isLineCopy, row.isLineCopy) << row.command << " on " << row.before;
    }
}

TEST(ClipboardCommands, PasteOfALineCopyGoesAboveTheCaretsLine)
{
    FakeEditor editor(QStringLiteral("one\ntwo|"));
    run(editor, "copy");
    // Replacing the state keeps the clipboard that copy filled.
    editor.state = notation::parse(QStringLiteral("on|e\ntwo"));
    run(editor, "paste");
    // The copied line is inserted above the caret's line, and the caret ends at the start of the
    // original line.
    EXPECT_EQ(editor.marked(), QStringLiteral("two\n|one\ntwo"));
}

TEST(ClipboardCommands, PasteOfALineCopyFromCrLfTextAddsNoEmptyLine)
{
    FakeEditor editor(QStringLiteral("a|\r\nb"));
    run(editor, "copy");
    editor.state = notation::parse(QStringLiteral("a\r\nb|"));
    run(editor, "paste");
    // The copy already ends in "\r\n", so pasting adds no extra line break.
    EXPECT_EQ(editor.marked(), QStringLiteral("a\r\na\r\n|b"));
}

TEST(ClipboardCommands, PlainPastes)
{
    const struct {
        const char* before;
        ClipboardContent clipboard;
        const char* after;
    } cases[] = {
        {"ab|c", {"X", false}, "abX|c"},
        {"a[b]c", {"line", true}, "aline|c"},
        {"a|b^c", {"X", true}, "aX|bX^c"},
        {"a|bc", {"x\n", true}, "x\n|abc"},
    };
    for (const auto& row : cases) {
        FakeEditor editor(u8(row.before));
        editor.clipboard = row.clipboard;
        run(editor, "paste");
        EXPECT_EQ(editor.marked(), u8(row.after)) << row.before;
    }

    FakeEditor empty(QStringLiteral("a|b"));
    // With no clipboard set, paste changes nothing and records no undo step.
    run(empty, "paste");
    EXPECT_EQ(empty.marked(), QStringLiteral("a|b"));
    EXPECT_EQ(empty.undoSteps, 0);
}

TEST(ClipboardCommands, PasteReplacesEveryHighlightedOccurrence)
{
    FakeEditor editor(QStringLiteral("[foo] foo"));
    // Both occurrences are replaced as one edit, counted as a single undo step.
    editor.occurrences = {{0, 3}, {4, 3}};
    editor.clipboard = ClipboardContent {QStringLiteral("bar"), false};
    run(editor, "paste");
    EXPECT_EQ(editor.state.text, QStringLiteral("bar bar"));
    EXPECT_EQ(editor.undoSteps, 1);
}

TEST(ClipboardCommands, CopyBetweenMarkerAndCaretThenDeselect)
{
    FakeEditor editor(QStringLiteral("x@ab|c"));
    // The marker sits before "ab", so the copy is the text between the marker and the caret, not a
    // line copy.
    for (const char* command : {"selectFromMarker", "copy", "deselect"})
        run(editor, command);
    EXPECT_EQ(editor.clipboard->text, QStringLiteral("ab"));
    EXPECT_FALSE(editor.clipboard->isLineCopy);
    EXPECT_EQ(editor.marked(), QStringLiteral("x|abc"));
}

} // namespace
