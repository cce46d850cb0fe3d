// How a Replace All run on a worker ends: with the replacement of the text
// as it is when the run ends, or with nothing when its tab stopped showing
// that document; a run destroyed first never reports.
#include "editor/pane/ReplaceAllRun.h"
#include "editor/document/EditorDocument.h"
#include "editor/find/FindReplaceEditing.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/EditorTabList.h"
#include "support/DocumentEdits.h"
#include "support/TestSupport.h"
#include "text/TextStorage.h"
#include "text/Workers.h"

#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace
{

struct Report {
    bool called = false;
    std::shared_ptr<findreplace::PreparedReplaceAll> prepared;
};

TEST(ReplaceAllRun, ReportsTheReplacementOfTheTextItEndsOnOrNothingWhenItsTabWentAway)
{
    struct Case {
        const char* name;
        // Done right after the run started, before its pass can report.
        std::function<void(std::shared_ptr<EditorTab>& tab, bool& shown)> meanwhile;
        std::optional<QString> expectedText; // none: the run gave up
    };
    const Case cases[] = {
        {"untouched", [](auto&, bool&) {}, QStringLiteral("omega beta omega")},
        {"typed into",
            [](std::shared_ptr<EditorTab>& tab, bool&) {
                testsupport::editText(*tab->document(), {0, 0}, QStringLiteral("alpha "));
            },
            QStringLiteral("omega omega beta omega")},
        {"left", [](auto&, bool& shown) { shown = false; }, std::nullopt},
        {"closed", [](std::shared_ptr<EditorTab>& tab, bool&) { tab.reset(); }, std::nullopt},
        {"showing another document",
            [](std::shared_ptr<EditorTab>& tab, bool&) {
                EditorTabList list; // the pane's, which alone changes a tab's document
                list.append(tab);
                list.replaceDocument(0, std::make_shared<EditorDocument>(QUrl(), QStringLiteral("alpha")));
            },
            std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto tab = makeEditorTab(std::make_shared<EditorDocument>(QUrl(), QStringLiteral("alpha beta alpha")),
            LanguageMode::plainText());
        const std::shared_ptr<EditorDocument> document = tab->document();
        bool shown = true;
        Report report;
        int reports = 0;
        ReplaceAllRun run(
            tab, {QStringLiteral("alpha"), false, true}, QStringLiteral("omega"),
            [&](const EditorTab&) { return shown; },
            [&](std::shared_ptr<findreplace::PreparedReplaceAll> prepared) {
                ++reports;
                report = {true, std::move(prepared)};
            });
        test.meanwhile(tab, shown);
        ASSERT_TRUE(QTest::qWaitFor([&] { return report.called; }, testsupport::kBackgroundWorkWait));
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, 1);
        if (!test.expectedText) {
            EXPECT_EQ(report.prepared, nullptr);
            continue;
        }
        ASSERT_NE(report.prepared, nullptr);
        EXPECT_EQ(report.prepared->result, FindResult::found);
        EXPECT_EQ(report.prepared->newText.toString(), *test.expectedText);
        // Prepared from the text the document holds now.
        const TextBlocks text = document->textStorage().text().edited(report.prepared->edits);
        EXPECT_EQ(text.toString(), *test.expectedText);
    }
}

TEST(ReplaceAllRun, ARunDestroyedBeforeItsResultNeverReports)
{
    auto tab = makeEditorTab(
        std::make_shared<EditorDocument>(QUrl(), QStringLiteral("alpha")), LanguageMode::plainText());
    bool called = false;
    {
        ReplaceAllRun run(
            tab, {QStringLiteral("alpha"), false, true}, QStringLiteral("omega"),
            [](const EditorTab&) { return true; },
            [&](std::shared_ptr<findreplace::PreparedReplaceAll>) { called = true; });
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    workers::releasePool()->waitForDone(); // the result let go on the release thread
    EXPECT_FALSE(called);
    EXPECT_EQ(tab->document()->textStorage().text().toString(), QStringLiteral("alpha"));
    EXPECT_TRUE(tab->document()->undoStack().empty());
}

} // namespace
