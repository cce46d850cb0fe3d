// The "Line:" prompt: what counts as a line number, and the jump it makes.
#include "app/EditorMainWindow.h"
#include "app/GotoLineBar.h"
#include "editor/CodeEditorView.h"
#include "editor/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace
{

TEST(GotoLine, ParsesSignedDecimalNumbersOfAtLeastOne)
{
    // Whitespace around the number and one leading "+" are accepted, and qint64's maximum is
    // accepted while one more overflows; zero, a minus sign, exponents, inner spaces, non-ASCII
    // digits and empty text all give nullopt.
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {QStringLiteral(" +12 "), 12},
        {QStringLiteral("12 "), 12},
        {QStringLiteral("\t12\n"), 12},
        {QStringLiteral("1"), 1},
        {QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("-3"), std::nullopt},
        {QStringLiteral("1e3"), std::nullopt},
        {QStringLiteral("12a"), std::nullopt},
        {QStringLiteral("1 2"), std::nullopt},
        {QStringLiteral("+"), std::nullopt},
        {QStringLiteral("+-1"), std::nullopt},
        {QStringLiteral("\u0661\u0662"), std::nullopt}, // non-ASCII digits
        {QString(), std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GotoLineBar::parseLineNumber(text), expected) << text.toStdString();
}

TEST(GotoLine, ReturnMovesTheCaretToTheLineAndBadInputKeepsThePromptOpen)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("lines.txt"));
    testsupport::writeFile(path, "one\ntwo\r\nthree\nfour");
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    EditorMainWindow window(preferences);
    window.openPaths({path});
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    CodeEditorView* editor = window.editor();
    GotoLineBar* prompt = window.gotoLineBar();

    QTest::keyClick(editor->textView, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(prompt->isVisible());
    QTest::keyClicks(prompt->lineField, QStringLiteral("12a"));
    QTest::keyClick(prompt->lineField, Qt::Key_Return);
    // Text that is not a line number keeps the prompt open and leaves the typed text in place for
    // correcting.
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->lineField->text(), QStringLiteral("12a"));

    prompt->lineField->setText(QStringLiteral(" +3 "));
    QTest::keyClick(prompt->lineField, Qt::Key_Return);
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(editor->textView->selectedRange(), (TextRange {9, 0}));
    EXPECT_TRUE(editor->textView->hasFocus());

    // Past the end: the last line. Reopening selects the previous number.
    window.showGotoLine();
    // When it is shown again, the prompt selects the previous entry, so the next keys typed
    // replace it.
    EXPECT_EQ(prompt->lineField->selectedText(), QStringLiteral(" +3 "));
    QTest::keyClicks(prompt->lineField, QStringLiteral("99999999999"));
    QTest::keyClick(prompt->lineField, Qt::Key_Return);
    // A number past the last of the 4 lines puts the caret at the start of the last line, offset
    // 15.
    EXPECT_EQ(editor->textView->selectedRange(), (TextRange {15, 0}));

    window.showGotoLine();
    QTest::keyClick(prompt->lineField, Qt::Key_Escape);
    EXPECT_FALSE(prompt->isVisible());
    // Escape closes the prompt without moving the caret.
    EXPECT_EQ(editor->textView->selectedRange(), (TextRange {15, 0}));
}

} // namespace
