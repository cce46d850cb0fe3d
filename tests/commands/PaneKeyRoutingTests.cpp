// Keys of the default settings reaching a real editor pane: the text view
// hands them to the pane's dispatcher, which edits through the pane.
#include "BoundPaneFixture.h"
#include "commands/PaneKeyDispatcher.h"
#include "commands/SystemClipboard.h"
#include "editor/document/EditorDocument.h"
#include "editor/find/SelectedWordOccurrences.h"
#include "editor/git/GitLineDiff.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

namespace
{

// Sends key clicks to a real pane's text view, with helpers for the caret, typing in several lines
// and a hand-driven undo clock.
class PaneKeyRoutingTest : public BoundPaneTest
{
protected:
    // The undo history's clock stands still unless a test moves it: keys are
    // joined into one step however slowly a loaded machine delivers them.
    void SetUp() override
    {
        BoundPaneTest::SetUp();
        pane->activeDocument().undoHistory() = EditorUndoHistory([this] { return undoTime; });
    }

    // A pause long enough to close the undo step being typed.
    void pause() { undoTime += EditorUndoHistory::kJoinInterval + std::chrono::milliseconds(1); }

    TollveraTextView* view() const { return pane->textView(); }
    QString text() const { return view()->string(); }
    qsizetype caret() const { return view()->selectedRange().location; }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(view(), key, modifiers);
    }

    // Types text; each line feed is a press of Return.
    void type(const QString& text)
    {
        // Pressing Return between parts sends each line break through the pane's key handling, so
        // auto-indent applies as when a person types.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                key(Qt::Key_Return);
            QTest::keyClicks(view(), lines.at(i));
        }
    }

    // Stays at its default value until pause() moves it forward.
    EditorUndoTime undoTime {};
};

TEST_F(PaneKeyRoutingTest, BoundKeysRunCommandsAndOtherKeysType)
{
    QTest::keyClicks(view(), QStringLiteral("hello"));
    ASSERT_EQ(text(), QStringLiteral("hello"));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(caret(), 3);

    // Edits within a second join one undo step: let the typing's step close.
    pause();
    key(Qt::Key_D, Qt::ControlModifier); // duplicate
    EXPECT_EQ(text(), QStringLiteral("hello\nhello"));
    // The copy goes above, so the caret moves from 3 to 9: six characters of the first hello and
    // its line break, then 3 into the second.
    EXPECT_EQ(caret(), 9);

    key(Qt::Key_Z, Qt::ControlModifier); // undo, one step
    EXPECT_EQ(text(), QStringLiteral("hello"));

    // Qt's MetaModifier reads as ctrl, so this press is ctrl+e.
    key(Qt::Key_E, Qt::MetaModifier); // lineEnd
    EXPECT_EQ(caret(), 5);
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("hell"));
}

TEST_F(PaneKeyRoutingTest, ReturnIndentsAndTabIndentsWithoutCompletion)
{
    QTest::keyClicks(view(), QStringLiteral("  a"));
    // Return copies the two-space indentation; Tab then runs autocomplete, which indents by two
    // more because no completion shows.
    key(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("  a\n  "));
    key(Qt::Key_Tab);
    EXPECT_EQ(text(), QStringLiteral("  a\n    "));
}

TEST_F(PaneKeyRoutingTest, WholeLineCopyPastesAboveTheCaretsLine)
{
    QTest::keyClicks(view(), QStringLiteral("one"));
    key(Qt::Key_Return);
    QTest::keyClicks(view(), QStringLiteral("two"));
    // With no selection, cmd+c copies the caret's whole line plus a line break.
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(SystemClipboard::read()->text, QStringLiteral("two\n"));
    key(Qt::Key_Home, Qt::ControlModifier);
    // A whole-line copy is pasted above the caret's line, so one moves down and the caret, still
    // at its start, is now at 4.
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("two\none\ntwo"));
    EXPECT_EQ(caret(), 4);
}

TEST_F(PaneKeyRoutingTest, MarkerSequenceCopiesBetweenMarkerAndCaret)
{
    QTest::keyClicks(view(), QStringLiteral("abcdef"));
    key(Qt::Key_Home);
    key(Qt::Key_Right);
    key(Qt::Key_F5); // setMarker
    // F5 sets the marker at the caret, which is at 1 after Home and Right.
    EXPECT_EQ(pane->activeTab().marker, 1);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_F6, Qt::MetaModifier | Qt::ShiftModifier); // selectFromMarker, copy, deselect
    // Marker 1 and caret 3 select bc; deselect then leaves a caret at 1 and the marker is gone.
    EXPECT_EQ(SystemClipboard::read()->text, QStringLiteral("bc"));
    EXPECT_FALSE(pane->activeTab().marker.has_value());
    EXPECT_EQ(view()->selectedRange(), (TextRange {1, 0}));
}

TEST_F(PaneKeyRoutingTest, UpAndDownUseTheTextViewsOwnMotion)
{
    QTest::keyClicks(view(), QStringLiteral("abc"));
    key(Qt::Key_Return);
    QTest::keyClicks(view(), QStringLiteral("d"));
    // The caret starts at 5, after d; Up goes to column 1 of abc and Down returns to 5, the end of
    // the shorter second line.
    key(Qt::Key_Up);
    EXPECT_EQ(caret(), 1);
    key(Qt::Key_Down);
    EXPECT_EQ(caret(), 5);
}

TEST_F(PaneKeyRoutingTest, EditsAtEveryCursorAreOneUndoStep)
{
    type(QStringLiteral("ab\ncd"));
    pause();
    pane->activeTab().secondaryCursorLocations = {2};
    // The tab and the view are both given the secondary cursor at 2, just after ab.
    view()->setSecondaryCursorLocations({2});
    // Backspace at 5 and 2 deletes d and b, shifting the caret to 3 and the cursor to 1.
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("a\nc"));
    EXPECT_EQ(caret(), 3);
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, std::vector<qsizetype> {1});

    key(Qt::Key_Left); // every cursor moves
    EXPECT_EQ(caret(), 2);
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, std::vector<qsizetype> {0});

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("ab\ncd"));
    // Undo brings the cursors back to where they stood before the edit.
    EXPECT_EQ(caret(), 5);
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, std::vector<qsizetype> {2});
    // cmd+y redoes the edit and brings back the cursors as they stood after it.
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("a\nc"));
    EXPECT_EQ(caret(), 3);
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, std::vector<qsizetype> {1});
}

TEST_F(PaneKeyRoutingTest, CaseCommandAtThreeCursorsUndoesInOneStep)
{
    type(QStringLiteral("ab cd\nef gh\nij kl"));
    pause();
    pane->activeTab().secondaryCursorLocations = {5, 11};
    view()->setSecondaryCursorLocations({5, 11});
    key(Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier); // typeCase words 2
    EXPECT_EQ(text(), QStringLiteral("AbCd\nEfGh\nIjKl"));
    // Each line loses one character, so the caret at 17 moves to 14 and the cursors at 5 and 11
    // move to 4 and 9.
    EXPECT_EQ(caret(), 14);
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, (std::vector<qsizetype> {4, 9}));

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), QStringLiteral("ab cd\nef gh\nij kl"));
    EXPECT_EQ(caret(), 17);
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, (std::vector<qsizetype> {5, 11}));
}

TEST_F(PaneKeyRoutingTest, HighlightedOccurrencesBecomeCursorsOnlyWhileCurrent)
{
    QTest::keyClicks(view(), QStringLiteral("foo foo"));
    pane->activeTab().selectedWordOccurrences
        = SelectedWordOccurrences {QStringLiteral("foo"), {{0, 3}, {4, 3}}};
    // The stored occurrences match the selected ranges, so Right turns them into cursors at each
    // occurrence's end: caret 3 and cursor 7.
    pane->selectRanges({{0, 3}, {4, 3}});
    key(Qt::Key_Right);
    EXPECT_EQ(caret(), 3);
    EXPECT_EQ(pane->activeTab().secondaryCursorLocations, std::vector<qsizetype> {7});

    // A value the selection no longer matches is stale and is dropped.
    pane->clearSecondaryCursors();
    pane->activeTab().selectedWordOccurrences
        = SelectedWordOccurrences {QStringLiteral("foo"), {{0, 3}, {4, 3}}};
    view()->setSelectedRange({1, 0});
    key(Qt::Key_Right);
    // With only a caret at 1, Right moves it to 2 and makes no cursors.
    EXPECT_EQ(caret(), 2);
    EXPECT_TRUE(pane->activeTab().secondaryCursorLocations.empty());
    EXPECT_FALSE(pane->activeTab().selectedWordOccurrences.has_value());
}

TEST_F(PaneKeyRoutingTest, F7GoesToTheNextChangedLine)
{
    type(QStringLiteral("a\nb\nc"));
    auto diff = std::make_shared<GitLineDiff>();
    diff->changedLines = {{3, GitLineChangeKind::added}};
    pane->activeDocument().setGitLineDiff(diff);
    key(Qt::Key_Home);
    key(Qt::Key_F7);
    EXPECT_EQ(caret(), 4);
}

TEST_F(PaneKeyRoutingTest, MovesKeepTheCaretInSight)
{
    QString lines;
    for (int i = 0; i < 200; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    // Two hundred lines are inserted in one call, leaving the caret at 0 and the view at the top.
    pane->replaceText({0, 0}, lines, TextRange {0, 0});
    view()->setScrollY(0);
    key(Qt::Key_End, Qt::ControlModifier); // setCursor -1 scrolls by itself
    const qreal bottom = view()->scrollY();
    EXPECT_GT(bottom, 0);
    view()->setScrollY(0);
    key(Qt::Key_Right); // clamped at the end, yet brought into view
    // Right at the end does not move the caret, yet the view scrolls back to the same bottom
    // position.
    EXPECT_EQ(view()->scrollY(), bottom);
}

TEST_F(PaneKeyRoutingTest, TabKeysStepThroughAndCloseTabs)
{
    QTemporaryDir folder;
    for (const char* name : {"a.txt", "b.txt"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(testsupport::writeFile(path, name));
        // Each file opens in a new tab that becomes active, so b.txt is shown last.
        pane->openFile(QUrl::fromLocalFile(path));
    }
    const auto shownFile = [&] { return pane->activeDocument().fileName(); };
    const int count = int(pane->tabs().size());
    ASSERT_GE(count, 2);
    ASSERT_EQ(shownFile(), QStringLiteral("b.txt"));

    // Each pair steps forward (wrapping to the first tab) and back; Qt sends
    // Shift+Tab as Backtab.
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        Qt::Key next;
        Qt::KeyboardModifiers nextModifiers;
        Qt::Key previous;
        Qt::KeyboardModifiers previousModifiers;
    } steps[] = {
        {Qt::Key_BracketRight, ctrlShift, Qt::Key_BracketLeft, ctrlShift},
        {Qt::Key_Tab, ctrl, Qt::Key_Backtab, ctrlShift},
        {Qt::Key_PageDown, ctrl, Qt::Key_PageUp, ctrl},
    };
    for (const auto& step : steps) {
        key(step.next, step.nextModifiers);
        // Going forward from b.txt wraps to the first tab, index 0.
        EXPECT_EQ(pane->activeTabIndex(), 0) << step.next;
        key(step.previous, step.previousModifiers);
        EXPECT_EQ(shownFile(), QStringLiteral("b.txt")) << step.previous;
    }
    // The files' contents are their own names, so a typed tab would show up here.
    EXPECT_EQ(text(), QStringLiteral("b.txt")) << "no chord typed a tab";

    key(Qt::Key_W, Qt::ControlModifier); // closeFile
    EXPECT_EQ(int(pane->tabs().size()), count - 1);
    // No remaining tab shows b.txt, so the active tab was the one closed.
    for (const auto& tab : pane->tabs())
        EXPECT_NE(tab->document()->fileName(), QStringLiteral("b.txt"));
}

TEST_F(PaneKeyRoutingTest, HomeAndEndStayOnTheLineAndControlReachesTheDocumentEnds)
{
    pane->replaceText({0, 0}, QStringLiteral("first\n    second line\nlast"), TextRange {0, 0});
    const qsizetype secondStart = text().indexOf(QStringLiteral("second"));
    const qsizetype secondEnd = text().indexOf(QStringLiteral("\nlast"));
    // The caret starts three characters into second, past the four-space indent.
    view()->setSelectedRange({secondStart + 3, 0});

    key(Qt::Key_Home);
    EXPECT_EQ(caret(), secondStart) << "to the line's first non-blank";
    key(Qt::Key_End);
    EXPECT_EQ(caret(), secondEnd);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(caret(), 0);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(caret(), text().size());

    // Shift extends the selection, as the view does for every move.
    view()->setSelectedRange({secondEnd, 0});
    // Shift+Home from the line's end selects back toward its start, so the range ends at the old
    // caret.
    key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(view()->selectedRange().end(), secondEnd);
    EXPECT_LT(view()->selectedRange().location, secondEnd);
}

TEST_F(PaneKeyRoutingTest, UnboundChordsWithControlOrAltNeverType)
{
    type(QStringLiteral("one\ntwo"));
    // With everything selected, any typed character would replace the whole text.
    view()->selectAll();
    // Alt+E, Ctrl+Alt+E, Super+E and Ctrl+Tab-like chords nothing binds.
    QTest::keyClick(view(), Qt::Key_E, Qt::AltModifier);
    QTest::keyClick(view(), Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(view(), Qt::Key_Q, Qt::MetaModifier);
    QTest::keyClick(view(), Qt::Key_Tab, Qt::AltModifier);
    // Text and selection are unchanged, so none of the unbound chords reached typing.
    EXPECT_EQ(text(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(view()->selectedRange().length, text().size()) << "the selection is untouched";
}

TEST_F(PaneKeyRoutingTest, SuperBindingsAlsoAnswerToControlKFirst)
{
    type(QStringLiteral("word"));
    key(Qt::Key_K, Qt::ControlModifier); // waits for the second chord
    EXPECT_EQ(text(), QStringLiteral("word"));
    key(Qt::Key_J, Qt::ShiftModifier); // allUpperWord, like Super+Shift+J
    EXPECT_EQ(text(), QStringLiteral("WORD"));
}

TEST_F(PaneKeyRoutingTest, BoundChordsAreClaimedBeforeShortcuts)
{
    // ShortcutOverride arrives before shortcuts are matched, and accepting it keeps the key for
    // the view.
    QKeyEvent bound(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(view(), &bound);
    EXPECT_TRUE(bound.isAccepted());

    QKeyEvent unbound(QEvent::ShortcutOverride, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // A new event starts out accepted, so it is ignored first; otherwise the check below could not
    // show that the view left an unbound chord alone.
    unbound.ignore();
    QCoreApplication::sendEvent(view(), &unbound);
    EXPECT_FALSE(unbound.isAccepted());
}

} // namespace
