// The find bar: which keys and buttons reach the delegate, the Tab cycle
// over the fields of the visible rows, and the rows and heights per mode.
#include "workspace/FindBar.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace
{

// Records each delegate call as a word, in the order the bar makes them. A test clears `calls`,
// sends a key or click, and compares the list; a call that never comes leaves it empty.
class RecordingFindBarDelegate : public FindBarDelegate
{
public:
    QStringList calls;

    void findBarFindNext(FindBar*) override { calls.append(QStringLiteral("find")); }
    void findBarReplaceNext(FindBar*) override { calls.append(QStringLiteral("replace")); }
    void findBarReplaceAll(FindBar*) override { calls.append(QStringLiteral("replaceAll")); }
    void hideFindBar() override { calls.append(QStringLiteral("hide")); }
};

// Each test gets a fresh active window holding one FindBar in a vertical box, with the recording
// delegate attached, so key clicks and focus land as they would for a user.
class FindBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bar is built from the preferences, so they are loaded before it is made.
        preferences.loadAtLaunch();
        // The bar is a child of `window` and goes with it, so the fixture never deletes it.
        bar = new FindBar(preferences, &window);
        bar->delegate = &delegate;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(bar);
        window.resize(700, 120);
        window.show();
        // Key clicks and `focusWidget()` depend on the window being active; the ASSERT stops the
        // test if it never becomes so.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Mirrors what the workspace does: set the mode, fix the height to `heightForMode`, and put
    // the keyboard in the Find field, so each test starts from the query.
    void showInMode(FindBarMode mode)
    {
        bar->setMode(mode);
        bar->setFixedHeight(bar->heightForMode(mode));
        bar->focusQueryField();
    }

    // `qobject_cast` gives null when focus is on anything but a text view, such as a button, so a
    // comparison with a field then fails.
    TollveraTextView* focusedField() const { return qobject_cast<TollveraTextView*>(window.focusWidget()); }

    PreferencesStore preferences;
    QWidget window;
    FindBar* bar = nullptr;
    RecordingFindBarDelegate delegate;
};

// Project mode shows all three rows, so each field gets every case. Plain Return and keypad Enter
// search, and plain Escape hides. With Shift, Control or Alt, the key reaches no delegate method.
TEST_F(FindBarTest, ReturnSearchesFromEveryFieldAndEscapeHidesButModifiedKeysGoToTheField)
{
    showInMode(FindBarMode::projectFindReplace);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected; // nullptr: the bar leaves the key to the field
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "find"},
        {Qt::Key_Enter, Qt::KeypadModifier, "find"},
        {Qt::Key_Escape, Qt::NoModifier, "hide"},
        {Qt::Key_Return, Qt::ShiftModifier, nullptr},
        {Qt::Key_Escape, Qt::ControlModifier, nullptr},
        {Qt::Key_Return, Qt::AltModifier, nullptr},
    };
    for (CodeEditorView* field : {bar->queryEditor, bar->replacementEditor, bar->locationEditor}) {
        for (const Case& c : cases) {
            // Names the case, such as "Shift+Return", in any failure.
            SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
            // Cleared per key, so each expectation covers only the calls that one key made.
            delegate.calls.clear();
            QTest::keyClick(field->textView(), c.key, c.modifiers);
            EXPECT_EQ(
                delegate.calls, c.expected ? QStringList {QString::fromLatin1(c.expected)} : QStringList());
        }
        // Return never ends up in the field's text.
        EXPECT_EQ(field->textView()->string(), QString());
    }
}

// The bar watches an editor outside itself. Escape there hides the bar only while the bar is
// visible, with no modifier (keypad counts as none), and while no completion list shows.
TEST_F(FindBarTest, EscapeInAWatchedEditorHidesTheBarOnlyWhileItShowsAndNoListTakesIt)
{
    CodeEditorView editor(preferences, false, &window);
    TollveraTextView* view = editor.textView();
    bar->hideOnEscapeIn(view);
    struct Case {
        bool barShown;
        bool listShowing;
        Qt::KeyboardModifiers modifiers;
        bool hides;
    };
    // The cases share one view and run in order. The last one follows a hidden-bar case to show
    // the watch still holds once the bar shows again.
    const Case cases[] = {
        {true, false, Qt::NoModifier, true}, {true, false, Qt::KeypadModifier, true},
        {true, false, Qt::ControlModifier, false}, {true, false, Qt::ShiftModifier, false},
        {true, true, Qt::NoModifier, false}, // the completion list closes first
        {false, false, Qt::NoModifier, false},
        {true, false, Qt::NoModifier, true}, // shown again, watched again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.barShown << c.listShowing << int(c.modifiers));
        bar->setVisible(c.barShown);
        view->setShowingCompletions(c.listShowing);
        delegate.calls.clear();
        QTest::keyClick(view, Qt::Key_Escape, c.modifiers);
        EXPECT_EQ(delegate.calls, c.hides ? QStringList {QStringLiteral("hide")} : QStringList());
    }
    view->setShowingCompletions(false);
}

// In Find and Replace mode, the four buttons give four calls in click order. Without a delegate, a
// button, Escape and Return must pass without a call and without failing.
TEST_F(FindBarTest, ButtonsCallTheDelegateAndDoNothingWithoutOne)
{
    showInMode(FindBarMode::findReplace);
    QTest::mouseClick(bar->findButton, Qt::LeftButton);
    QTest::mouseClick(bar->replaceButton, Qt::LeftButton);
    QTest::mouseClick(bar->replaceAllButton, Qt::LeftButton);
    QTest::mouseClick(bar->closeButton, Qt::LeftButton);
    EXPECT_EQ(delegate.calls,
        (QStringList {QStringLiteral("find"), QStringLiteral("replace"), QStringLiteral("replaceAll"),
            QStringLiteral("hide")}));

    bar->delegate = nullptr;
    QTest::mouseClick(bar->findButton, Qt::LeftButton);
    QTest::keyClick(bar->queryEditor->textView(), Qt::Key_Escape);
    QTest::keyClick(bar->queryEditor->textView(), Qt::Key_Return);
    // Still the four calls from the first half: nothing after the delegate was cleared reached the
    // recorder.
    EXPECT_EQ(delegate.calls.size(), 4);
}

TEST_F(FindBarTest, TabCyclesThroughTheFieldsOfTheVisibleRowsAndSelectsTheirText)
{
    // "with" and "/src" are four characters each, so a field whose whole text Tab selects reads as
    // TextRange {0, 4}.
    bar->replacementEditor->textView()->setString(QStringLiteral("with"));
    bar->locationEditor->textView()->setString(QStringLiteral("/src"));

    // With only the query row showing, Tab has no other field to go to.
    showInMode(FindBarMode::find);
    QTest::keyClick(focusedField(), Qt::Key_Tab);
    EXPECT_EQ(focusedField(), bar->queryEditor->textView()) << "one row: Tab stays in the Find field";

    // Two rows: Tab goes from query to replacement, then wraps to query; Backtab goes back.
    showInMode(FindBarMode::findReplace);
    QTest::keyClick(focusedField(), Qt::Key_Tab);
    EXPECT_EQ(focusedField(), bar->replacementEditor->textView());
    EXPECT_EQ(bar->replacementEditor->textView()->selectedRange(), (TextRange {0, 4}));
    QTest::keyClick(focusedField(), Qt::Key_Tab);
    EXPECT_EQ(focusedField(), bar->queryEditor->textView());
    QTest::keyClick(focusedField(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedField(), bar->replacementEditor->textView());

    showInMode(FindBarMode::projectFindReplace);
    // Tab with Shift from the first row wraps backward to the last visible one, the location
    // field.
    QTest::keyClick(focusedField(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedField(), bar->locationEditor->textView());
    EXPECT_EQ(bar->locationEditor->textView()->selectedRange(), (TextRange {0, 4}));
    QTest::keyClick(focusedField(), Qt::Key_Tab);
    EXPECT_EQ(focusedField(), bar->queryEditor->textView());
    QTest::keyClick(focusedField(), Qt::Key_Tab);
    EXPECT_EQ(focusedField(), bar->replacementEditor->textView());
    // Tab and Backtab never search or hide.
    EXPECT_TRUE(delegate.calls.isEmpty());
}

// The heights fit rows × 26 + 4 between rows + 12. For example, 3 × 26 + 2 × 4 + 12 = 98. The
// two-row form of this is checked at a large font below.
TEST_F(FindBarTest, EachModeShowsItsRowsAtItsHeightWithTheLabelsLinedUp)
{
    struct Case {
        FindBarMode mode;
        int height;
        bool replaceRow;
        bool locationRow;
        bool replaceButton;
    };
    // Going back to Find after project mode checks that the rows hide again.
    const Case cases[] = {
        {FindBarMode::find, 38, false, false, true},
        {FindBarMode::findReplace, 68, true, false, true},
        {FindBarMode::projectFindReplace, 98, true, true, false},
        {FindBarMode::find, 38, false, false, true},
    };
    // A font small enough for 24-point fields gives the nominal heights.
    preferences.editorFontSize = 8;
    bar->applyTheme(preferences);
    // Read once and compared in every mode: the Find and Replace labels keep the same width as the
    // location label, which fits its own text.
    const int labelWidth = bar->locationLabel->width();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        showInMode(c.mode);
        EXPECT_EQ(bar->mode(), c.mode);
        EXPECT_EQ(bar->heightForMode(c.mode), c.height);
        // The rows fill exactly the height the workspace gives the bar.
        EXPECT_EQ(bar->layout()->sizeHint().height(), c.height);
        EXPECT_EQ(bar->replaceRow->isVisible(), c.replaceRow);
        EXPECT_EQ(bar->locationRow->isVisible(), c.locationRow);
        // `isHidden` reads the button's own hide flag, whatever its parents show. Project mode
        // takes the Replace button away, while Replace All follows the replace row.
        EXPECT_EQ(!bar->replaceButton->isHidden(), c.replaceButton);
        EXPECT_EQ(bar->replaceAllButton->isVisible(), c.replaceRow);
        EXPECT_EQ(bar->findLabel->width(), labelWidth);
        EXPECT_EQ(bar->replaceLabel->width(), labelWidth);
        EXPECT_GE(labelWidth, bar->locationLabel->sizeHint().width());
    }
}

// At 30 points, each field grows to at least one line plus 6, and the row grows past 26. The
// height is still 2 rows + 4 + 12, and the layout fills exactly that.
TEST_F(FindBarTest, ALargeFontMakesTheRowsTallEnoughToShowAWholeLine)
{
    preferences.editorFontSize = 30;
    bar->applyTheme(preferences);
    for (CodeEditorView* field : {bar->queryEditor, bar->replacementEditor, bar->locationEditor})
        EXPECT_GE(field->height(), field->textView()->defaultLineHeight() + 6);
    EXPECT_GT(bar->rowHeight(), 26);
    showInMode(FindBarMode::findReplace);
    EXPECT_EQ(bar->heightForMode(FindBarMode::findReplace), 2 * bar->rowHeight() + 4 + 12);
    EXPECT_EQ(bar->layout()->sizeHint().height(), bar->heightForMode(FindBarMode::findReplace));
}

TEST_F(FindBarTest, TheDelegateReadsTheFieldsAndTogglesAsTheyAreNow)
{
    showInMode(FindBarMode::projectFindReplace);
    // Taken after `showInMode` put the keyboard in the Find field, before any click.
    QWidget* focused = window.focusWidget();
    // `keyClicks` goes straight to each view, so no focus change is needed.
    QTest::keyClicks(bar->queryEditor->textView(), QStringLiteral("a+b"));
    QTest::keyClicks(bar->replacementEditor->textView(), QStringLiteral("c"));
    bar->setLocation(QStringLiteral("/tmp/project"));
    EXPECT_EQ(bar->query(), QStringLiteral("a+b"));
    EXPECT_EQ(bar->replacement(), QStringLiteral("c"));
    EXPECT_EQ(bar->location(), QStringLiteral("/tmp/project"));
    EXPECT_FALSE(bar->isRegularExpression());
    EXPECT_FALSE(bar->isCaseSensitive());
    // The two toggles start off, and one click turns each on.
    QTest::mouseClick(bar->regexButton, Qt::LeftButton);
    QTest::mouseClick(bar->caseButton, Qt::LeftButton);
    EXPECT_TRUE(bar->isRegularExpression());
    EXPECT_TRUE(bar->isCaseSensitive());
    // Clicking a toggle leaves the keyboard in the field.
    EXPECT_EQ(window.focusWidget(), focused);
}

// Typing and `setLocation` are separate undo steps. A repeat of the same text adds none, so one
// undo after it goes straight back to the typed text.
TEST_F(FindBarTest, ALocationSetByTheProgramIsOneUndoStepOfItsField)
{
    showInMode(FindBarMode::projectFindReplace);
    TollveraTextView* field = bar->locationEditor->textView();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abcd"));
    EXPECT_EQ(bar->location(), QStringLiteral("abcd"));
    bar->setLocation(QStringLiteral("/home/user/project"));
    EXPECT_EQ(bar->location(), QStringLiteral("/home/user/project"));
    // "/home/user/project" is 18 characters, so after `setLocation` the caret sits at its end with
    // nothing selected.
    EXPECT_EQ(field->selectedRange(), (TextRange {18, 0}));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bar->location(), QStringLiteral("abcd"));
    // The second undo takes all four typed letters at once.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bar->location(), QString());
    bar->locationEditor->redo();
    bar->locationEditor->redo();
    EXPECT_EQ(bar->location(), QStringLiteral("/home/user/project"));
    // The same text again is no change.
    bar->setLocation(QStringLiteral("/home/user/project"));
    bar->locationEditor->undo();
    EXPECT_EQ(bar->location(), QStringLiteral("abcd"));
}

// Each colour goes to its own place: the panel background to the bar's window, the foreground to
// the labels' text, and the background to every field's view.
TEST_F(FindBarTest, ApplyThemeRecoloursTheBarAndItsFields)
{
    preferences.theme.panelBackground = QColor(0x10, 0x20, 0x30);
    preferences.theme.foreground = QColor(0xEE, 0xDD, 0xCC);
    preferences.theme.background = QColor(0x01, 0x02, 0x03);
    bar->applyTheme(preferences);
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(bar->locationLabel->palette().color(QPalette::WindowText), QColor(0xEE, 0xDD, 0xCC));
    for (CodeEditorView* field : {bar->queryEditor, bar->replacementEditor, bar->locationEditor})
        EXPECT_EQ(field->textView()->backgroundColor(), QColor(0x01, 0x02, 0x03));
}

} // namespace
