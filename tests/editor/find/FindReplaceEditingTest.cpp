// Replace-all applied to a document undoes and redoes in one step.
#include "editor/find/FindReplaceEditing.h"
#include "editor/document/EditorDocument.h"
#include "text/TextStorage.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace findreplace;

// The three digit runs sit at 1, 4 and 8, the last ending at 11, so one edit from 1 to 11 replaces
// them all and keeps the text between them.
TEST(FindReplaceEditingTest, CombinedEditCoversFirstToLast)
{
    const QString text = QStringLiteral("a1 b22 c333 d");
    // Regex, case ignored; only the edits of the outcome are kept.
    const auto edits = replaceAll(text, {QStringLiteral("[0-9]+"), true, false}, QStringLiteral("#")).edits;
    const auto combined = combinedEdit(TextBlocks(text), edits);
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->range, (TextRange {1, 10}));
    // "#", then " b", "#", " c", "#": the replacement of each match joined to the untouched text
    // between the matches.
    EXPECT_EQ(combined->text, "# b# c#");
    // No edits give no combined edit, not an empty one.
    EXPECT_EQ(combinedEdit(TextBlocks(text), {}), std::nullopt);
}

TEST(FindReplaceEditingTest, ReplaceAllIsOneUndoStep)
{
    EditorDocument document(QUrl::fromLocalFile("/tmp/x.txt"), QStringLiteral("cat hat cat bat cat"));
    const auto edits = replaceAll(
        document.textStorage().text().toString(), {QStringLiteral("cat"), false, true}, QStringLiteral("dog"))
                           .edits;
    // "cat" stands at 0, 8 and 16; it is a case-sensitive literal.
    ASSERT_EQ(edits.size(), 3);
    // "dog" is as long as "cat", so the selection on the last "cat" ends up at the same place.
    const auto applied = applyReplaceAll(document, edits, {16, 3}, {4}, {4});
    ASSERT_TRUE(applied);
    EXPECT_EQ(document.textStorage().text().toString(), "dog hat dog bat dog");
    EXPECT_EQ(applied->selection, (TextRange {16, 3}));
    EXPECT_TRUE(document.isModified());
    // All three replacements form a single undo entry.
    ASSERT_EQ(document.undoStack().size(), 1u);

    const auto undone = document.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(document.textStorage().text().toString(), "cat hat cat bat cat");
    EXPECT_EQ(undone->selection, (TextRange {16, 3}));
    EXPECT_EQ(undone->secondaryCursorLocations, std::vector<qsizetype> {4});
    // The document was unmodified before the replace, so undoing it returns to that state.
    EXPECT_FALSE(document.isModified());
    ASSERT_TRUE(document.redo());
    EXPECT_EQ(document.textStorage().text().toString(), "dog hat dog bat dog");
}

TEST(FindReplaceEditingTest, ShorterTextClampsTheSelection)
{
    EditorDocument document(QUrl(), QStringLiteral("aaaa bbbb"));
    const auto edits = replaceAll(
        document.textStorage().text().toString(), {QStringLiteral("[ab]+"), true, true}, QStringLiteral("x"))
                           .edits;
    const auto applied = applyReplaceAll(document, edits, {6, 3}, {}, {});
    ASSERT_TRUE(applied);
    EXPECT_EQ(document.textStorage().text().toString(), "x x");
    // The new text is 3 units long, so a selection starting at 6 is moved to the end and emptied.
    EXPECT_EQ(applied->selection, (TextRange {3, 0}));
    EXPECT_EQ(applyReplaceAll(document, {}, {}, {}, {}), std::nullopt);
}

namespace
{

// The edits in order, as values to compare.
std::vector<std::tuple<qsizetype, qsizetype, QString>> listed(const ScatteredEdits& edits)
{
    std::vector<std::tuple<qsizetype, qsizetype, QString>> list;
    ScatteredEdits::Reader reader(edits);
    ScatteredEdits::Edit edit;
    while (reader.next(edit))
        list.emplace_back(edit.location, edit.removed, edit.inserted.toString());
    return list;
}

// `text` with the edits made.
QString editedText(const QString& text, const ScatteredEdits& edits)
{
    QString edited;
    qsizetype kept = 0;
    // Takes the edits in ascending, non-overlapping order: kept only moves forward, past each
    // removed span.
    for (const auto& [location, removed, inserted] : listed(edits)) {
        edited += QStringView(text).sliced(kept, location - kept);
        edited += inserted;
        kept = location + removed;
    }
    // The tail after the last edit, or the whole text when there are none.
    edited += QStringView(text).sliced(kept);
    return edited;
}

} // namespace

TEST(FindReplaceEditingTest, PreparedFromBlocksIsWhatTheWholeTextGives)
{
    // Several windows of lines, and lines of every kind: the edits are found
    // without a whole copy of the old text (line by line) or from one (a
    // match that may span lines, an invalid expression).
    QString lines;
    // Every third line, from the first, ends in CR LF and the rest in LF.
    for (int i = 0; i < 1000; ++i)
        lines += QStringLiteral("const int a%1 = %1;%2").arg(i).arg(i % 3 ? u"\n" : u"\r\n");
    // Repeats the thousand lines as often as fits in about 5 Mi units.
    const QString text = lines.repeated(int((qsizetype(5) << 20) / lines.size()));
    const TextBlocks blocks(text);
    // A case-ignored literal, a capture used by "$1", a match across line breaks, an invalid
    // expression and a literal with no match.
    const FindQuery queries[] = {{QStringLiteral("const"), false, true},
        {QStringLiteral("A(\\d)"), true, false}, {QStringLiteral(";\\s+const"), true, true},
        {QStringLiteral("("), true, true}, {QStringLiteral("absent"), false, true}};
    for (const FindQuery& query : queries) {
        SCOPED_TRACE(query.query.toStdString());
        const ReplaceAllOutcome outcome = replaceAll(text, query, QStringLiteral("$1\n"));
        PreparedReplaceAll whole = prepareReplaceAll(text, query, QStringLiteral("$1\n"));
        // The same preparation is done from the blocks and from the whole string, and both must
        // agree with replaceAll.
        PreparedReplaceAll made = prepareReplaceAll(blocks, query, QStringLiteral("$1\n"));
        EXPECT_EQ(made.result, outcome.result);
        EXPECT_EQ(whole.result, outcome.result);
        EXPECT_EQ(listed(made.edits), listed(whole.edits));
        // Any result other than found must leave no edits at all.
        ASSERT_EQ(made.edits.count(), outcome.result == FindResult::found ? outcome.edits.size() : 0);
        if (made.edits.isEmpty())
            continue;
        // The line starts are those of the new text, found without making it.
        const QString newText = applyEdits(text, outcome.edits);
        EXPECT_EQ(editedText(text, made.edits), newText);
        EXPECT_TRUE(made.newText.equals(newText));
        EXPECT_TRUE(whole.newText.equals(newText));
        // The line starts computed during preparation must equal those found by scanning the text
        // that was actually produced.
        EXPECT_EQ(made.lineStarts.take(), TextStorage::lineStartsOf(newText));
        EXPECT_EQ(whole.lineStarts.take(), TextStorage::lineStartsOf(newText));
    }
}
