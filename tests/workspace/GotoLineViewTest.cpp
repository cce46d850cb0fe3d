// The "Line:" prompt: what counts as a line number, what reaches the
// delegate, and that reopening selects the previous number.
#include "workspace/GotoLineView.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <limits>

namespace
{

// Keeps each line number handed on, in order, and counts hides. Tests check both which numbers
// came and how many times the prompt was told to hide.
class RecordingGotoLineDelegate : public GotoLineViewDelegate
{
public:
    std::vector<qint64> lines;
    int hides = 0;

    void goToLine(GotoLineView*, qint64 line) override { lines.push_back(line); }
    void hideGotoLine(GotoLineView*) override { ++hides; }
};

// The view is hidden before the window shows, so the tests' own `show()` is what opens the prompt
// and must put the keyboard in the field.
class GotoLineViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        preferences.loadAtLaunch();
        view = new GotoLineView(preferences, &window);
        view->delegate = &delegate;
        view->hide();
        window.resize(400, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Keys and text go to the text view inside the line editor.
    TollveraTextView* field() const { return view->lineEditor->textView(); }

    // Selecting everything first makes the typed text replace the field's contents, not add to
    // them.
    void type(const QString& text)
    {
        field()->selectAll();
        QTest::keyClicks(field(), text);
    }

    PreferencesStore preferences;
    QWidget window;
    GotoLineView* view = nullptr;
    RecordingGotoLineDelegate delegate;
};

// Surrounding spaces, tab or newline, one leading "+" and leading zeros are accepted. The largest
// qint64 parses, and one more is refused. Zero, negatives, an exponent, an inner space, a bare or
// doubled sign, blanks and non-ASCII digits give no number.
TEST(GotoLineNumber, ParsesSignedDecimalNumbersOfAtLeastOne)
{
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {QStringLiteral(" +12 "), 12},
        {QStringLiteral("12 "), 12},
        {QStringLiteral(" 12"), 12},
        {QStringLiteral("\t12\n"), 12},
        {QStringLiteral("007"), 7},
        {QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("-3"), std::nullopt},
        {QStringLiteral("1e3"), std::nullopt},
        {QStringLiteral("12a"), std::nullopt},
        {QStringLiteral("1 2"), std::nullopt},
        {QStringLiteral("+"), std::nullopt},
        {QStringLiteral("+-1"), std::nullopt},
        {QStringLiteral("\u0661\u0662"), std::nullopt}, // digits, but not ASCII ones
        {QStringLiteral("  "), std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GotoLineView::parseLineNumber(text), expected) << text.toStdString();
}

// Text that does not parse stays as typed, and Return sends nothing. A number that parses goes to
// the delegate, which alone decides whether to hide.
TEST_F(GotoLineViewTest, ReturnHandsAValidNumberOnAndLeavesAnythingElseAsTyped)
{
    view->show();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(window.focusWidget(), field());

    type(QStringLiteral("12a"));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(delegate.lines.empty());
    EXPECT_EQ(field()->string(), QStringLiteral("12a"));
    EXPECT_TRUE(view->isVisible()) << "only the delegate hides the prompt";

    // A number past the last line goes to the delegate unchanged.
    type(QStringLiteral(" +120000 "));
    QTest::keyClick(field(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(delegate.lines, (std::vector<qint64> {120000}));

    // Modified keys are the field's: no jump, no hiding.
    QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(field(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(delegate.lines.size(), 1u);
    EXPECT_EQ(delegate.hides, 0);

    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_EQ(delegate.hides, 1);
    // With no delegate, Return and Escape do nothing, and the field keeps its text.
    view->delegate = nullptr;
    QTest::keyClick(field(), Qt::Key_Return);
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_EQ(field()->string(), QStringLiteral(" +120000 "));
}

// Reopening selects the whole previous number, "42" as {0, 2}, even after the caret was moved to
// 1. Typing "7" then replaces it, and Return sends 7.
TEST_F(GotoLineViewTest, ReopeningSelectsThePreviousNumberSoTypingReplacesIt)
{
    view->show();
    type(QStringLiteral("42"));
    view->hide();
    field()->setSelectedRange({1, 0});
    view->show();
    EXPECT_EQ(field()->selectedRange(), (TextRange {0, 2}));
    QTest::keyClicks(field(), QStringLiteral("7"));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(delegate.lines, (std::vector<qint64> {7}));
}

} // namespace
