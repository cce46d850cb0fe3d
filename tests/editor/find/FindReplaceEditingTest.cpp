// Replace-all applied to a document undoes and redoes in one step.
#include "editor/find/FindReplaceEditing.h"
#include "editor/document/EditorDocument.h"
#include "text/TextStorage.h"

#include <gtest/gtest.h>

using namespace findreplace;

TEST(FindReplaceEditingTest, CombinedEditCoversFirstToLast)
{
    const QString text = QStringLiteral("a1 b22 c333 d");
    const auto edits = replaceAll(text, {QStringLiteral("[0-9]+"), true, false}, QStringLiteral("#")).edits;
    const auto combined = combinedEdit(TextBlocks(text), edits);
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->range, (TextRange {1, 10}));
    EXPECT_EQ(combined->text, "# b# c#");
    EXPECT_EQ(combinedEdit(TextBlocks(text), {}), std::nullopt);
}

TEST(FindReplaceEditingTest, ReplaceAllIsOneUndoStep)
{
    EditorDocument document(QUrl::fromLocalFile("/tmp/x.txt"), QStringLiteral("cat hat cat bat cat"));
    const auto edits = replaceAll(
        document.textStorage().text().toString(), {QStringLiteral("cat"), false, true}, QStringLiteral("dog"))
                           .edits;
    ASSERT_EQ(edits.size(), 3);
    const auto applied = applyReplaceAll(document, edits, {16, 3}, {4}, {4});
    ASSERT_TRUE(applied);
    EXPECT_EQ(document.textStorage().text().toString(), "dog hat dog bat dog");
    EXPECT_EQ(applied->selection, (TextRange {16, 3}));
    EXPECT_TRUE(document.isModified());
    ASSERT_EQ(document.undoStack().size(), 1u);

    const auto undone = document.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(document.textStorage().text().toString(), "cat hat cat bat cat");
    EXPECT_EQ(undone->selection, (TextRange {16, 3}));
    EXPECT_EQ(undone->secondaryCursorLocations, std::vector<qsizetype> {4});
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
    EXPECT_EQ(applied->selection, (TextRange {3, 0}));
    EXPECT_EQ(applyReplaceAll(document, {}, {}, {}, {}), std::nullopt);
}

TEST(FindReplaceEditingTest, PreparedFromBlocksIsWhatTheWholeTextGives)
{
    // Several pieces of new text, and lines of every kind: the new text is
    // made without a whole copy of the old one (line by line) or from one
    // (a match that may span lines, an invalid expression).
    QString lines;
    for (int i = 0; i < 1000; ++i)
        lines += QStringLiteral("const int a%1 = %1;%2").arg(i).arg(i % 3 ? u"\n" : u"\r\n");
    // More than one piece of new text (4 Mi units each).
    const QString text = lines.repeated(int((qsizetype(5) << 20) / lines.size()));
    const TextBlocks blocks(text);
    const FindQuery queries[] = {{QStringLiteral("const"), false, true},
        {QStringLiteral("A(\\d)"), true, false}, {QStringLiteral(";\\s+const"), true, true},
        {QStringLiteral("("), true, true}, {QStringLiteral("absent"), false, true}};
    for (const FindQuery& query : queries) {
        PreparedReplaceAll whole = prepareReplaceAll(text, query, QStringLiteral("$1\n"));
        PreparedReplaceAll made = prepareReplaceAll(blocks, query, QStringLiteral("$1\n"));
        EXPECT_EQ(made.result, whole.result) << query.query.toStdString();
        EXPECT_EQ(made.edits, whole.edits) << query.query.toStdString();
        EXPECT_TRUE(made.newText.equals(whole.newText)) << query.query.toStdString();
        EXPECT_EQ(made.lineStarts.take(), whole.lineStarts.take()) << query.query.toStdString();
    }
}
