// The window's find bar: Return finds and wraps,
// Replace and Replace All edit the active document with the bar's toggles,
// and the outcomes show on the status line.
#include "app/FindBar.h"
#include "app/EditorMainWindow.h"
#include "editor/CodeEditorView.h"
#include "editor/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace
{

class FindBarTest : public ::testing::Test
{
protected:
    // Each call writes the file and builds a new window; assigning to the unique_ptr destroys the
    // previous window, so each case of a loop starts clean.
    void open(const QByteArray& text)
    {
        const QString path = QDir(folder.path()).filePath(QStringLiteral("notes.txt"));
        testsupport::writeFile(path, text);
        preferences.loadAtLaunch();
        window = std::make_unique<EditorMainWindow>(preferences);
        window->openPaths({path});
        window->show();
        QApplication::setActiveWindow(window.get());
        // ASSERT_TRUE in a void helper only returns from the helper; the calling test keeps
        // running after a failure here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QAction* editMenuItem(const QString& title) const
    {
        for (QAction* menu : window->menuBar()->actions()) {
            // Menu titles are compared with their '&' mnemonic markers removed, but item titles
            // must match exactly.
            if (!menu->menu() || menu->text().remove(QLatin1Char('&')) != QStringLiteral("Edit"))
                continue;
            for (QAction* action : menu->menu()->actions()) {
                if (action->text() == title)
                    return action;
            }
        }
        // Null when the menu bar has no Edit menu or that menu has no item with this title.
        return nullptr;
    }

    void typeQuery(const QString& query)
    {
        FindBar* bar = window->findBar();
        // Selecting the whole field first makes the typed query replace the previous one instead
        // of being appended to it.
        bar->queryField->selectAll();
        QTest::keyClicks(bar->queryField, query);
    }

    TextRange selection() const { return window->editor()->textView->selectedRange(); }
    QString text() const { return window->editor()->textView->string(); }

    QTemporaryDir folder;
    PreferencesStore preferences;
    std::unique_ptr<EditorMainWindow> window;
};

TEST_F(FindBarTest, FindMenuShowsTheBarAndReturnSelectsTheNextMatchWrapping)
{
    // In "one two one\nthree One\n", "one" starts at offsets 0 and 8, and "One" at 18 (the second
    // line starts at 12, and "three " is 6 characters).
    open("one two one\nthree One\n");
    QAction* find = editMenuItem(QStringLiteral("Find"));
    ASSERT_TRUE(find);
    EXPECT_EQ(find->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    find->trigger();
    FindBar* bar = window->findBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->queryField->hasFocus());
    EXPECT_FALSE(bar->replacementField->isVisible());

    typeQuery(QStringLiteral("one"));
    QTest::keyClick(bar->queryField, Qt::Key_Return);
    EXPECT_EQ(selection(), (TextRange {0, 3}));
    // Keypad Enter searches just as Return does.
    QTest::keyClick(bar->queryField, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(selection(), (TextRange {8, 3}));
    // Case-insensitive by default, and the search wraps.
    QTest::mouseClick(bar->findButton, Qt::LeftButton);
    EXPECT_EQ(selection(), (TextRange {18, 3}));
    QTest::mouseClick(bar->findButton, Qt::LeftButton);
    // From the last match at 18 the search wraps around to the first one at 0.
    EXPECT_EQ(selection(), (TextRange {0, 3}));

    bar->caseButton->setChecked(true);
    typeQuery(QStringLiteral("One"));
    QTest::keyClick(bar->queryField, Qt::Key_Return);
    // With case matching on, only the capitalised "One" at 18 matches.
    EXPECT_EQ(selection(), (TextRange {18, 3}));

    typeQuery(QStringLiteral("absent"));
    QTest::keyClick(bar->queryField, Qt::Key_Return);
    EXPECT_EQ(window->statusLineText(), QStringLiteral("No match for \"absent\""));
    // A failed search leaves the previous selection in place.
    EXPECT_EQ(selection(), (TextRange {18, 3}));

    bar->regexButton->setChecked(true);
    typeQuery(QStringLiteral("(unclosed"));
    QTest::mouseClick(bar->findButton, Qt::LeftButton);
    EXPECT_EQ(window->statusLineText(), QStringLiteral("Invalid regular expression"));

    // Find Again repeats the bar's search after it is hidden with Escape.
    QTest::keyClick(bar->queryField, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(window->editor()->textView->hasFocus());
    bar->regexButton->setChecked(false);
    bar->queryField->setText(QStringLiteral("two"));
    // Find Again takes the query from the hidden bar's field: "two" is found at offset 4.
    window->findAgain();
    EXPECT_EQ(selection(), (TextRange {4, 3}));
}

TEST_F(FindBarTest, FindAgainWithoutAQuerySaysSo)
{
    open("text\n");
    window->findAgain();
    EXPECT_EQ(window->statusLineText(), QStringLiteral("No previous search"));
}

TEST_F(FindBarTest, ReplaceAllIsOneUndoStepAndReportsTheCount)
{
    struct Case {
        const char* text;
        QString query;
        QString replacement;
        bool regex;
        const char* expected;
        int count;
    };
    // The cases check that a plain search treats both "." and "$1" literally (so "axb" stays),
    // that a regular expression's "$2:$1" swaps captured groups, and that a plain replacement's
    // "\$0" is inserted as written.
    const Case cases[] = {
        {"a.b a.b axb\n", QStringLiteral("a.b"), QStringLiteral("$1"), false, "$1 $1 axb\n", 2},
        {"key=1 id=22\n", QStringLiteral("(\\w+)=(\\d+)"), QStringLiteral("$2:$1"), true, "1:key 22:id\n", 2},
        {"cat concat\n", QStringLiteral("cat"), QStringLiteral("\\$0"), false, "\\$0 con\\$0\n", 2},
        {"one\n", QStringLiteral("one"), QStringLiteral("1"), false, "1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        open(c.text);
        window->showFindBar(FindBarMode::findReplace);
        FindBar* bar = window->findBar();
        EXPECT_TRUE(bar->replacementField->isVisible());
        bar->regexButton->setChecked(c.regex);
        typeQuery(c.query);
        bar->replacementField->setText(c.replacement);
        QTest::mouseClick(bar->replaceAllButton, Qt::LeftButton);
        EXPECT_EQ(text(), QString::fromUtf8(c.expected));
        EXPECT_EQ(window->statusLineText(),
            QStringLiteral("Replaced ") + QString::number(c.count) + QStringLiteral(" matches"));
        EXPECT_TRUE(window->editor()->activeDocument().isModified());
        // A single undo has to bring back the whole original text, which shows that all the
        // replacements form one step.
        window->editor()->undo();
        EXPECT_EQ(text(), QString::fromUtf8(c.text));
    }
}

TEST_F(FindBarTest, ReplaceAllOfEmptyMatchesLeavesTheDocumentUnmodified)
{
    open("abc\n");
    window->showFindBar(FindBarMode::findReplace);
    FindBar* bar = window->findBar();
    bar->regexButton->setChecked(true);
    // "x*" only matches empty text in "abc\n"; such matches count as no match, so nothing is
    // replaced and the document stays unmodified.
    typeQuery(QStringLiteral("x*"));
    bar->replacementField->setText(QStringLiteral("y"));
    QTest::mouseClick(bar->replaceAllButton, Qt::LeftButton);
    EXPECT_EQ(window->statusLineText(), QStringLiteral("No match for \"x*\""));
    EXPECT_EQ(text(), QStringLiteral("abc\n"));
    EXPECT_FALSE(window->editor()->activeDocument().isModified());
}

TEST_F(FindBarTest, ReplaceReplacesTheSelectedMatchAndReturnInTheReplaceFieldOnlySearches)
{
    open("red red red\n");
    window->showFindBar(FindBarMode::findReplace);
    FindBar* bar = window->findBar();
    typeQuery(QStringLiteral("red"));
    // Tab moves to the Replace field, and wraps back.
    QTest::keyClick(bar->queryField, Qt::Key_Tab);
    EXPECT_TRUE(bar->replacementField->hasFocus());
    QTest::keyClicks(bar->replacementField, QStringLiteral("blue"));
    // Return in the Replace field only searches: the text is unchanged and the first "red" at 0 is
    // selected.
    QTest::keyClick(bar->replacementField, Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("red red red\n"));
    EXPECT_EQ(selection(), (TextRange {0, 3}));

    // Replace swaps the selected match and then selects the next one; after "blue " (5 characters)
    // the next "red" starts at 5.
    QTest::mouseClick(bar->replaceButton, Qt::LeftButton);
    EXPECT_EQ(text(), QStringLiteral("blue red red\n"));
    EXPECT_EQ(selection(), (TextRange {5, 3}));
    // Tab from the Replace field wraps focus back to the query field.
    QTest::keyClick(bar->replacementField, Qt::Key_Tab);
    EXPECT_TRUE(bar->queryField->hasFocus());
}

} // namespace
