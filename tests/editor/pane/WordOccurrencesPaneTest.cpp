// Selecting a word and its occurrences in a real pane, and what typing and
// moving do with the highlighted occurrences.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"

#include <QTest>

namespace
{

using Ranges = QList<TextRange>;
using Cursors = std::vector<qsizetype>;

class WordOccurrencesPaneTest : public EditorPaneTest
{
protected:
    // Each pane opens a new file numbered by fileCount, so several panes in one test never open
    // the same file. The focus lets key clicks reach the text view.
    std::unique_ptr<CodeEditorView> paneWithText(const QString& text, TextRange selection)
    {
        const QString path = writeFile(QStringLiteral("words%1.txt").arg(++fileCount), text.toUtf8());
        auto pane = makePane();
        pane->openFile(urlOf(path));
        pane->textView()->setFocus();
        pane->textView()->setSelectedRange(selection);
        return pane;
    }

    static Ranges selectionsOf(const CodeEditorView& pane) { return pane.textView()->selectedRanges(); }

    int fileCount = 0;
};

TEST_F(WordOccurrencesPaneTest, SelectWordAddsTheNextOccurrenceAndWrapsAround)
{
    // The caret at 1 lies in the "foo" at 0. The first call selects that word, the second adds the
    // "foo" at 8, and the third wraps back to 0, which is already selected, so nothing changes.
    auto pane = paneWithText(QStringLiteral("foo bar foo"), {1, 0});
    pane->occurrences().selectWord();
    EXPECT_EQ(selectionsOf(*pane), (Ranges {{0, 3}}));
    pane->occurrences().selectWord();
    EXPECT_EQ(selectionsOf(*pane), (Ranges {{0, 3}, {8, 3}}));
    pane->occurrences().selectWord();
    EXPECT_EQ(selectionsOf(*pane), (Ranges {{0, 3}, {8, 3}}));
    ASSERT_TRUE(pane->activeTab().selectedWordOccurrences);
    EXPECT_EQ(pane->activeTab().selectedWordOccurrences->word, QStringLiteral("foo"));

    // From the caret at 9, the next occurrence wraps to 0. The wrapped range is appended after {8,
    // 3}, so ranges keep the order in which they were added.
    auto second = paneWithText(QStringLiteral("foo bar foo"), {9, 0});
    second->occurrences().selectWord();
    EXPECT_EQ(selectionsOf(*second), (Ranges {{8, 3}}));
    second->occurrences().selectWord();
    EXPECT_EQ(selectionsOf(*second), (Ranges {{8, 3}, {0, 3}}));
}

TEST_F(WordOccurrencesPaneTest, SelectWordAllTakesOnlyWholeCaseSensitiveWords)
{
    // The caret at 8 is in the "foo" at 7. "foobar" at 0 is not a whole word and "Foo" at 11
    // differs in case, which leaves 7 and 15.
    auto pane = paneWithText(QStringLiteral("foobar foo Foo foo"), {8, 0});
    pane->occurrences().selectWordAll();
    EXPECT_EQ(selectionsOf(*pane), (Ranges {{7, 3}, {15, 3}}));

    // A caret between two blanks selects nothing and changes nothing.
    auto blank = paneWithText(QStringLiteral("a  b"), {2, 0});
    blank->occurrences().selectWord();
    blank->occurrences().selectWordAll();
    EXPECT_EQ(selectionsOf(*blank), (Ranges {{2, 0}}));
    EXPECT_FALSE(blank->activeTab().selectedWordOccurrences);

    // A selected phrase between non-word characters is the word as it is.
    auto phrase = paneWithText(QStringLiteral("(foo bar) foo bar"), {1, 7});
    phrase->occurrences().selectWordAll();
    EXPECT_EQ(selectionsOf(*phrase), (Ranges {{1, 7}, {10, 7}}));
}

TEST_F(WordOccurrencesPaneTest, TypingReplacesEveryOccurrenceInOneUndoStep)
{
    auto pane = paneWithText(QStringLiteral("my_var2 = my_var2 + 1"), {0, 0});
    // Both keys at one moment: within the undo step's second however slowly
    // a loaded machine delivers them.
    pane->activeDocument().undoHistory() = EditorUndoHistory([] { return EditorUndoTime {}; });
    pane->occurrences().selectWordAll();
    ASSERT_EQ(selectionsOf(*pane), (Ranges {{0, 7}, {10, 7}}));
    // X replaces both 7-character ranges, giving "x = x + 1". The primary caret ends at 1, after
    // the first x, and the secondary cursor at 5, after the second.
    QTest::keyClick(pane->textView(), Qt::Key_X);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("x = x + 1"));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {1, 0}));
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, (Cursors {5}));
    EXPECT_FALSE(pane->activeTab().selectedWordOccurrences);
    EXPECT_EQ(pane->activeDocument().undoStack().size(), 1u);

    // Typing goes on at every cursor, in the same undo step.
    QTest::keyClick(pane->textView(), Qt::Key_Y);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("xy = xy + 1"));
    // One undo reverts both keys at both places and restores the first occurrence as the
    // selection.
    pane->undo();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("my_var2 = my_var2 + 1"));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {0, 7}));
}

TEST_F(WordOccurrencesPaneTest, OccurrencesBecomeCursorsAtTheirEndsOrStarts)
{
    auto pane = paneWithText(QStringLiteral("ab x ab x ab"), {0, 0});
    // Occurrences of "ab" sit at 0, 5 and 10. Passing 2 is refused, 1 puts cursors at the ends (2,
    // 7, 12) and -1 at the starts (0, 5, 10).
    pane->occurrences().selectWordAll();
    EXPECT_FALSE(pane->occurrences().convertOccurrencesToCursors(2));
    ASSERT_TRUE(pane->occurrences().convertOccurrencesToCursors(1));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {2, 0}));
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, (Cursors {7, 12}));
    EXPECT_FALSE(pane->occurrences().convertOccurrencesToCursors(1)); // nothing highlighted any more

    pane->clearSecondaryCursors();
    pane->textView()->setSelectedRange({5, 0});
    pane->occurrences().selectWordAll();
    ASSERT_TRUE(pane->occurrences().convertOccurrencesToCursors(-1));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {0, 0}));
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, (Cursors {5, 10}));
}

TEST_F(WordOccurrencesPaneTest, ASelectionChangedByHandMakesTheOccurrencesStale)
{
    auto pane = paneWithText(QStringLiteral("foo bar foo"), {0, 0});
    pane->occurrences().selectWordAll();
    // Double-clicking at position 5 selects "bar" {4, 3} by hand, so Z replaces only that word and
    // drops both the occurrences and the secondary cursors.
    QTest::mouseDClick(pane->textView()->viewport(), Qt::LeftButton, Qt::NoModifier,
        pane->textView()->cursorRect(5)->center().toPoint());
    ASSERT_EQ(pane->textView()->selectedRange(), (TextRange {4, 3}));
    QTest::keyClick(pane->textView(), Qt::Key_Z);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("foo z foo"));
    EXPECT_FALSE(pane->activeTab().selectedWordOccurrences);
    EXPECT_TRUE(pane->activeTab().secondaryCursorLocations.empty());
}

TEST_F(WordOccurrencesPaneTest, OccurrencesTravelWithTheTabOnlyWhileCurrent)
{
    auto pane = paneWithText(QStringLiteral("ab ab ab"), {0, 0});
    // With a second tab open, the occurrences selected in tab 0 come back when tab 0 is selected
    // again.
    pane->openFile(urlOf(writeFile(QStringLiteral("other.txt"), "other\n")));
    pane->selectTab(0);
    pane->occurrences().selectWordAll();
    pane->selectTab(1);
    pane->selectTab(0);
    EXPECT_EQ(selectionsOf(*pane), (Ranges {{0, 2}, {3, 2}, {6, 2}}));
    ASSERT_TRUE(pane->activeTab().selectedWordOccurrences);

    // A selection changed by hand leaves no occurrences to restore.
    pane->textView()->setSelectedRange({4, 0});
    pane->selectTab(1);
    // The caret moved by hand while tab 0 was current drops its occurrences when it is left, so
    // returning restores only the caret.
    EXPECT_FALSE(pane->tabs()[0]->selectedWordOccurrences);
    pane->selectTab(0);
    EXPECT_EQ(selectionsOf(*pane), (Ranges {{4, 0}}));
}

} // namespace
