// Secondary cursors in a real pane: Ctrl-click adds and removes them, typing
// and erasing act at every cursor as one undo step, moves merge cursors.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/MultiCursorEditing.h"

#include <QTest>

namespace
{

using Cursors = std::vector<qsizetype>;

// Tests open plain-text files through paneWithText and read cursors both from the tab and from the
// text view to check that the two agree.
class MultiCursorPaneTest : public EditorPaneTest
{
protected:
    // A pane on a plain-text file holding `text`, caret at `caret`.
    std::unique_ptr<CodeEditorView> paneWithText(const QString& text, qsizetype caret = 0)
    {
        // The counter gives each file its own name, so two panes made in one test never open the
        // same file.
        const QString name = QStringLiteral("notes%1.txt").arg(++fileCount);
        const QString path = writeFile(name, text.toUtf8());
        auto pane = makePane();
        pane->openFile(urlOf(path));
        pane->textView()->setFocus();
        pane->textView()->setSelectedRange({caret, 0});
        return pane;
    }

    static QPoint pointAt(CodeEditorView& pane, qsizetype index)
    {
        const QRectF rect = *pane.textView()->cursorRect(index);
        // The vertical scroll offset is subtracted, so the point stays on the right line after the
        // 200-line text scrolls.
        return QPoint(int(rect.left()) + 1, int(rect.center().y() - pane.textView()->scrollY()));
    }

    static void ctrlClick(CodeEditorView& pane, qsizetype index)
    {
        QTest::mouseClick(
            pane.textView()->viewport(), Qt::LeftButton, Qt::ControlModifier, pointAt(pane, index));
    }

    int fileCount = 0;

    static Cursors cursorsOf(const CodeEditorView& pane) { return pane.activeTab().secondaryCursorLocations; }
    static TextRange selectionOf(const CodeEditorView& pane) { return pane.textView()->selectedRange(); }
};

TEST_F(MultiCursorPaneTest, CtrlClickAddsAndRemovesCursorsAndAPlainClickEndsThem)
{
    auto pane = paneWithText(QStringLiteral("abcdef"), 0);
    ctrlClick(*pane, 4);
    ctrlClick(*pane, 2);
    // Cursors added out of order are kept sorted.
    EXPECT_EQ(cursorsOf(*pane), (Cursors {2, 4}));
    EXPECT_EQ(pane->textView()->secondaryCursorLocations(), (Cursors {2, 4}));
    ctrlClick(*pane, 4); // on an existing cursor: removed
    EXPECT_EQ(cursorsOf(*pane), (Cursors {2}));
    ctrlClick(*pane, 0); // on the caret: nothing
    EXPECT_EQ(cursorsOf(*pane), (Cursors {2}));

    // With a selection the click collapses it to its start first.
    pane->textView()->setSelectedRange({1, 3});
    ctrlClick(*pane, 5);
    // The selection {1, 3} collapses to {1, 0}; the earlier cursor at 2 stays and 5 is added.
    EXPECT_EQ(selectionOf(*pane), (TextRange {1, 0}));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {2, 5}));

    QTest::mouseClick(pane->textView()->viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(*pane, 3));
    EXPECT_TRUE(cursorsOf(*pane).empty());
    EXPECT_TRUE(pane->textView()->secondaryCursorLocations().empty());
}

TEST_F(MultiCursorPaneTest, TypingAtThreeCursorsIsOneUndoStepThatRestoresTheCursors)
{
    auto pane = paneWithText(QStringLiteral("abcdef"), 0);
    // This uses the same setup as the first planning case: caret 0 and cursors at 2 and 4, given
    // out of order.
    pane->setSecondaryCursorLocations({4, 2});
    QTest::keyClick(pane->textView(), Qt::Key_X);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("xabxcdxef"));
    EXPECT_EQ(selectionOf(*pane), (TextRange {1, 0}));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {4, 7}));
    EXPECT_EQ(pane->textView()->secondaryCursorLocations(), (Cursors {4, 7}));
    ASSERT_EQ(pane->activeDocument().undoStack().size(), 1u);
    // The single undo entry holds three snapshots, one for each insertion.
    EXPECT_EQ(pane->activeDocument().undoStack().back().snapshots.size(), 3u);
    EXPECT_TRUE(pane->activeDocument().isModified());

    // Undo restores the text, the caret, the sorted cursors and the unmodified state.
    pane->undo();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("abcdef"));
    EXPECT_EQ(selectionOf(*pane), (TextRange {0, 0}));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {2, 4}));
    EXPECT_FALSE(pane->activeDocument().isModified());
    pane->redo();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("xabxcdxef"));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {4, 7}));
}

TEST_F(MultiCursorPaneTest, TypingAtManyCursorsUndoesInOneStep)
{
    const QString line = QStringLiteral("item\n");
    const QString original = line.repeated(200);
    auto pane = paneWithText(original, 0);
    Cursors starts;
    for (qsizetype at = line.size(); at < original.size(); at += line.size())
        starts.push_back(at);
    pane->setSecondaryCursorLocations(starts);
    QTest::keyClick(pane->textView(), Qt::Key_Minus);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("-item\n").repeated(200));
    EXPECT_EQ(cursorsOf(*pane).size(), 199u);
    EXPECT_EQ(cursorsOf(*pane).back(), 199 * 6 + 1);

    pane->undo();
    EXPECT_EQ(pane->textView()->string(), original);
    EXPECT_EQ(selectionOf(*pane), (TextRange {0, 0}));
    EXPECT_EQ(cursorsOf(*pane), starts);
    pane->redo();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("-item\n").repeated(200));
    EXPECT_EQ(cursorsOf(*pane).size(), 199u);
}

TEST_F(MultiCursorPaneTest, TypingOverASelectionDropsTheCursors)
{
    auto pane = paneWithText(QStringLiteral("abcdef"), 0);
    pane->setSecondaryCursorLocations({5});
    pane->textView()->setSelectedRange({1, 2});
    // The "z" replaces "bc", and because a selection was present every secondary cursor is
    // dropped.
    QTest::keyClick(pane->textView(), Qt::Key_Z);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("azdef"));
    EXPECT_TRUE(cursorsOf(*pane).empty());
}

TEST_F(MultiCursorPaneTest, ErasingAtEveryCursorKeepsSurrogatePairsWhole)
{
    auto pane = paneWithText(QStringLiteral("abcdef"), 5);
    // The caret at 5 erases "e" at 4. The cursor at 0 has nothing before it and stays at 0.
    pane->setSecondaryCursorLocations({0});
    ASSERT_TRUE(pane->eraseAtAllCursors());
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("abcdf"));
    EXPECT_EQ(selectionOf(*pane), (TextRange {4, 0}));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {0}));

    // "a", U+1F600, "b", U+1F600: the cursors stand after each emoji.
    auto emoji = paneWithText(QStringLiteral("a\U0001F600b\U0001F600"), 6);
    emoji->setSecondaryCursorLocations({3});
    ASSERT_TRUE(emoji->eraseAtAllCursors());
    EXPECT_EQ(emoji->textView()->string(), QStringLiteral("ab"));
    EXPECT_EQ(selectionOf(*emoji), (TextRange {2, 0}));
    EXPECT_EQ(cursorsOf(*emoji), (Cursors {1}));
    emoji->undo();
    EXPECT_EQ(emoji->textView()->string(), QStringLiteral("a\U0001F600b\U0001F600"));
}

TEST_F(MultiCursorPaneTest, MovesStepOverSurrogatePairsAndMergeCursors)
{
    // "a" is at 0, a pair at 1 and 2, "b" at 3, a pair at 4 and 5, and "c" at 6. Moving by one
    // character takes the cursors from 1 to 3 and from 4 to 6.
    auto pane = paneWithText(QStringLiteral("a\U0001F600b\U0001F600c"), 6);
    pane->setSecondaryCursorLocations({1, 4});
    ASSERT_TRUE(pane->moveAllCursors(1));
    EXPECT_EQ(selectionOf(*pane), (TextRange {7, 0}));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {3, 6}));
    ASSERT_TRUE(pane->moveAllCursors(-1));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {1, 4}));
    // Both secondary cursors run onto 0 and merge; the caret stays apart.
    ASSERT_TRUE(pane->moveAllCursors(-5));
    EXPECT_EQ(selectionOf(*pane), (TextRange {1, 0}));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {0}));
    // A secondary cursor that reaches the caret disappears.
    ASSERT_TRUE(pane->moveAllCursors(-1));
    EXPECT_TRUE(cursorsOf(*pane).empty());
    // No cursors left: the caller moves the caret itself.
    EXPECT_FALSE(pane->moveAllCursors(1));
    EXPECT_FALSE(pane->textView()->string().isEmpty());
}

TEST_F(MultiCursorPaneTest, LineBoundaryMovesAndASelectionEndingTheMode)
{
    // Indexes: spaces at 0 and 1, "ab" at 2 and 3, spaces at 4 and 5, newline at 6, tab at 7, "cd"
    // at 8 and 9, newline at 10.
    auto pane = paneWithText(QStringLiteral("  ab  \n\tcd\n"), 3);
    pane->setSecondaryCursorLocations({8});
    // Moving to the end puts the caret before the trailing blanks at 4 and the cursor at 10.
    // Moving to the start puts the caret at 2 and the cursor past the tab at 8.
    ASSERT_TRUE(pane->moveAllCursorsToLineBoundary(false));
    EXPECT_EQ(selectionOf(*pane), (TextRange {4, 0}));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {10}));
    ASSERT_TRUE(pane->moveAllCursorsToLineBoundary(true));
    EXPECT_EQ(selectionOf(*pane), (TextRange {2, 0}));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {8}));

    pane->textView()->setSelectedRange({0, 2});
    // A selection ends multi-cursor mode: erasing returns false and clears the cursors.
    EXPECT_FALSE(pane->eraseAtAllCursors());
    EXPECT_TRUE(cursorsOf(*pane).empty());
}

TEST_F(MultiCursorPaneTest, EditsThatChangeNothingOnlyPlaceCursors)
{
    auto pane = paneWithText(QStringLiteral("abcdef"), 0);
    // Both edits have empty ranges and empty text, so they only set the caret to 3 and the cursor
    // to 5; nothing is written and no undo entry is made.
    pane->applyMultiCursorEdits({{{1, 0}, QString(), 3, true}, {{2, 0}, QString(), 5, false}}, 0, 0);
    EXPECT_EQ(selectionOf(*pane), (TextRange {3, 0}));
    EXPECT_EQ(cursorsOf(*pane), (Cursors {5}));
    EXPECT_FALSE(pane->activeDocument().isModified());
    EXPECT_TRUE(pane->activeDocument().undoStack().empty());

    // Overlapping ranges: only the first in location order applies.
    pane->applyMultiCursorEdits(
        {{{2, 3}, QStringLiteral("Y"), {}, false}, {{1, 3}, QStringLiteral("X"), {}, true}}, 3, 0);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("aXef"));
    EXPECT_EQ(selectionOf(*pane), (TextRange {2, 0}));
    EXPECT_TRUE(cursorsOf(*pane).empty());
}

TEST_F(MultiCursorPaneTest, AnotherPaneOnTheDocumentSeesTheChange)
{
    // The second pane opens the same URL and is expected to share one document. The cursor at 4 is
    // the start of "two", so the edit reaches both lines.
    auto pane = paneWithText(QStringLiteral("one\ntwo\n"), 0);
    auto other = makePane();
    other->openFile(pane->activeDocument().url());
    pane->setSecondaryCursorLocations({4});
    pane->textView()->setFocus();
    QTest::keyClick(pane->textView(), Qt::Key_Minus);
    EXPECT_EQ(other->textView()->string(), QStringLiteral("-one\n-two\n"));
    EXPECT_EQ(other->activeTab().document(), pane->activeTab().document());
}

} // namespace
