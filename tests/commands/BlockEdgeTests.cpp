// A command reads the text across block edges as if it were one run: its
// plan near an edge of a large text equals its plan on the same lines alone.
#include "EditorNotation.h"
#include "commands/EditingCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Failure messages show a plan's ranges and texts.
void PrintTo(const EditPlan& plan, std::ostream* out)
{
    // Each plan prints as its kind as a number, its range as location+length and its replacement
    // in quotes, so a failing EXPECT_EQ on two plans shows where they differ.
    QString text = QStringLiteral("kind %1 range %2+%3 \"%4\"")
                       .arg(int(plan.kind))
                       .arg(plan.range.location)
                       .arg(plan.range.length)
                       .arg(plan.replacement);
    // The selection that follows the edit is printed only when the plan has one.
    if (plan.selectionAfter)
        text += QStringLiteral(" then %1+%2")
                    .arg(plan.selectionAfter->location)
                    .arg(plan.selectionAfter->length);
    for (const CursorEdit& edit : plan.edits) {
        // Each cursor edit adds its range, its replacement and the caret location after it; an
        // edit with no caret location prints -1 there.
        text += QStringLiteral(" [%1+%2 \"%3\" -> %4]")
                    .arg(edit.range.location)
                    .arg(edit.range.length)
                    .arg(edit.replacement)
                    .arg(edit.cursorAfterLocation.value_or(-1));
    }
    if (plan.clipboard)
        text += QStringLiteral(" clipboard \"%1\"").arg(plan.clipboard->text);
    *out << text.toStdString();
}

namespace
{

// Every large text is padded to this total, so it runs well past the block edge that each window
// is placed across.
constexpr qsizetype kLargeText = 200 * 1000;

// Whole lines of filler, `length` units in all.
QString fillerLines(qsizetype length)
{
    static const QString kLine = QStringLiteral("filler words here\n");
    QString text;
    // Whole lines are added while more than a line plus one unit is left, and the rest becomes one
    // line of 'f's ending in a newline. For length 40 with the 18-unit line, two lines give 36,
    // then 3 'f's and a newline make exactly 40. The result is `length` units only for a length of
    // at least 1.
    while (length - text.size() > kLine.size() + 1)
        text += kLine;
    text += QString(length - text.size() - 1, QLatin1Char('f')) + QLatin1Char('\n');
    return text;
}

// The plan on a text that starts `by` units later.
EditPlan shifted(EditPlan plan, qsizetype by)
{
    // Only Select and Replace plans have their range moved; the range of any other kind is left as
    // it was.
    if (plan.kind == EditPlan::Kind::Select || plan.kind == EditPlan::Kind::Replace)
        plan.range.location += by;
    if (plan.selectionAfter)
        plan.selectionAfter->location += by;
    // Each cursor edit moves its range and, when it has one, its caret location after the edit.
    for (CursorEdit& edit : plan.edits) {
        edit.range.location += by;
        if (edit.cursorAfterLocation)
            *edit.cursorAfterLocation += by;
    }
    // Only CursorEdits plans have their primary location moved.
    if (plan.kind == EditPlan::Kind::CursorEdits)
        plan.primaryLocation += by;
    return plan;
}

TEST(CommandsAtBlockEdges, PlanTheSameAsOnTheLinesAlone)
{
    // In each window "@" marks where a block edge of the large text falls.
    const struct {
        const char* what;
        const char* window;
        std::function<EditPlan(const EditorState&)> command;
    } cases[] = {
        {"word move forward", "alpha| beta_ga@mma_delta epsilon\n",
            [](const EditorState& s) { return editing::skipWord(s, true); }},
        {"word move backward", "alpha beta_ga@mma_delta| epsilon\n",
            [](const EditorState& s) { return editing::skipWord(s, false); }},
        {"sub-word erase", "fooBarB@az|\n", [](const EditorState& s) { return editing::eraseWord(s); }},
        {"line duplicate", "first\nsec|ond li@ne\nthird\n",
            [](const EditorState& s) { return editing::duplicate(s); }},
        {"line duplicate at cursors on both sides", "ab|c\nd@ef^\n",
            [](const EditorState& s) { return editing::duplicate(s); }},
        {"line delete", "first\nsec|ond li@ne\nthird\n",
            [](const EditorState& s) { return editing::cut(s); }},
        {"new line after an opener", "    if (x) {@   |\n",
            [](const EditorState& s) { return editing::newLine(s, QStringLiteral("cpp"), 4); }},
        {"new line inside the indentation", "  @  code|\n",
            [](const EditorState& s) { return editing::newLine(s, QStringLiteral("text"), 4); }},
        {"new line below blank lines", "\tcontent\n@\n   \n|\n",
            [](const EditorState& s) { return editing::newLine(s, QStringLiteral("text"), 4); }},
    };
    for (const auto& row : cases) {
        EditorState window = notation::parse(QString::fromUtf8(row.window));
        // The '@' marker gives the window offset that must land on the edge. In "alpha|
        // beta_ga@mma_delta epsilon" the text before '@' is "alpha beta_ga", so the edge is 13.
        const qsizetype edge = *window.marker;
        // The marker is cleared so that neither run of the command sees it; the large state never
        // gets one either.
        window.marker.reset();
        // The window alone must be one block, so the reference plan reads it as one run.
        ASSERT_EQ(window.text.blockCount(), 1) << row.what;

        // The head filler is exactly long enough that the window's '@' unit sits at kTargetBlock.
        const qsizetype offset = TextBlocks::kTargetBlock - edge;
        const QString head = fillerLines(offset);
        const QString body = head + window.text.toString();
        EditorState large;
        // The trailing filler brings the text up to kLargeText, so the body must be shorter than
        // that.
        large.text = TextBlocks(body + fillerLines(kLargeText - body.size()));
        // The caret and every secondary cursor keep their places relative to the window text.
        large.selection = {window.selection.location + offset, window.selection.length};
        for (const qsizetype cursor : window.secondaryCursors)
            large.secondaryCursors.append(cursor + offset);
        // Block data must differ between kTargetBlock - 1 and kTargetBlock, so the large text
        // really has an edge where '@' was placed. Without this the comparison could pass without
        // crossing any edge.
        ASSERT_NE(large.text.blockData(TextBlocks::kTargetBlock - 1),
            large.text.blockData(TextBlocks::kTargetBlock))
            << row.what;

        // The reference plan is moved into the large text's coordinates before the two plans are
        // compared.
        const EditPlan alone = shifted(row.command(window), offset);
        const EditPlan acrossEdge = row.command(large);
        EXPECT_EQ(acrossEdge, alone) << row.what;
    }
}

} // namespace
