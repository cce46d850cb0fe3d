// Secondary cursors and word occurrences driven by the default keys on a
// real pane: the commands reach the pane's multi-cursor operations.
#include "BoundPaneFixture.h"
#include "commands/PaneKeyDispatcher.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"

#include <gtest/gtest.h>

#include <QTest>

namespace
{

using Cursors = std::vector<qsizetype>;

// Drives a real pane through simulated key clicks; the helpers read back its text, the main
// selection and the active tab's secondary cursors.
class MultiCursorKeyTest : public BoundPaneTest
{
protected:
    void setText(const QString& text)
    {
        pane->textView()->insertText(text);
        // Let the insertion's undo step close, so later keys start their own.
        pane->activeDocument().undoHistory().clear();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(pane->textView(), key, modifiers);
    }
    QString text() const { return pane->textView()->string(); }
    TextRange selection() const { return pane->textView()->selectedRange(); }
    Cursors cursors() const { return pane->activeTab().secondaryCursorLocations; }
};

TEST_F(MultiCursorKeyTest, BackspaceAndArrowsAtEveryCursorKeepSurrogatePairsWhole)
{
    // "a", U+1F600, "b", U+1F600, "c".
    const QString original = QStringLiteral("a\U0001F600b\U0001F600c");
    setText(original);
    // Each emoji takes two UTF-16 units, so the caret at 6 sits just before c and the secondary
    // cursor at 3 just before b.
    pane->textView()->setSelectedRange({6, 0});
    pane->setSecondaryCursorLocations({3});

    // Left steps over a whole surrogate pair at each cursor: 6 becomes 4 and 3 becomes 1.
    key(Qt::Key_Left);
    EXPECT_EQ(selection(), (TextRange {4, 0}));
    EXPECT_EQ(cursors(), (Cursors {1}));
    key(Qt::Key_Right);
    EXPECT_EQ(selection(), (TextRange {6, 0}));
    EXPECT_EQ(cursors(), (Cursors {3}));

    // Backspace removes a whole emoji at each cursor in one undo step; the text shrinks to abc,
    // leaving the caret at 2 and the cursor at 1.
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("abc"));
    EXPECT_EQ(selection(), (TextRange {2, 0}));
    EXPECT_EQ(cursors(), (Cursors {1}));
    ASSERT_EQ(pane->activeDocument().undoStack().size(), 1u);

    // ctrl+z in Qt terms reads as cmd+z, and one undo restores the text and both cursors.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), original);
    EXPECT_EQ(selection(), (TextRange {6, 0}));
    EXPECT_EQ(cursors(), (Cursors {3}));
}

TEST_F(MultiCursorKeyTest, F8KeysSelectOccurrencesThatTypingThenReplaces)
{
    setText(QStringLiteral("foo bar foo foo"));
    pane->textView()->setSelectedRange({1, 0});
    key(Qt::Key_F8);
    key(Qt::Key_F8);
    // Two F8 presses select the first foo and the one at 8; Shift+F8 then adds the last one at 12.
    EXPECT_EQ(pane->textView()->selectedRanges(), (QList<TextRange> {{0, 3}, {8, 3}}));
    key(Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(pane->textView()->selectedRanges(), (QList<TextRange> {{0, 3}, {8, 3}, {12, 3}}));

    // Typing replaces all three occurrences at once, leaving the caret at 2 and cursors at 9 and
    // 12 after each go, all in a single undo step.
    QTest::keyClicks(pane->textView(), QStringLiteral("go"));
    EXPECT_EQ(text(), QStringLiteral("go bar go go"));
    EXPECT_EQ(selection(), (TextRange {2, 0}));
    EXPECT_EQ(cursors(), (Cursors {9, 12}));
    EXPECT_EQ(pane->activeDocument().undoStack().size(), 1u);
}

} // namespace
