// A keystroke while one of the pane's workers reads a snapshot of the whole
// text: the keystroke copies only the block it changes, and the worker's job
// ends right on the new text.
#include "EditorPaneFixture.h"
#include "editor/find/FindOperations.h"

#include "editor/git/GitLineDiff.h"
#include "editor/view/EditorLineNumberGutterView.h"
#include "support/DocumentEdits.h"
#include "support/RunGit.h"
#include "text/TextStorage.h"

#include <QTest>

#include <functional>

namespace
{

using testsupport::runGit;

// Over a million units, so that every worker below runs off the GUI thread;
// each line holds a separator, which does not start a numbered line.
QString largeText(const char* word)
{
    return (QStringLiteral("int ") + QLatin1String(word) + QStringLiteral(" = 1;\u2028// tail\n"))
        .repeated(52000);
}

class WorkerSnapshotPaneTest : public EditorPaneTest
{
protected:
    void SetUp() override
    {
        EditorPaneTest::SetUp();
        root = QDir(folder.path()).canonicalPath();
        for (const QStringList& arguments : {QStringList {"init", "-q"}, {"config", "user.name", "T"},
                 {"config", "user.email", "t@example.com"}, {"add", "."}, {"commit", "-q", "-m", "first"}}) {
            if (arguments.front() == QLatin1String("add"))
                testsupport::writeFile(root + QStringLiteral("/large.txt"), largeText("note").toUtf8());
            ASSERT_TRUE(runGit(root, arguments));
        }
    }

    QString root;
};

} // namespace

TEST_F(WorkerSnapshotPaneTest, AKeystrokeWhileAWorkerReadsTheTextCopiesNoneOfItAndTheWorkEndsRight)
{
    ASSERT_TRUE(!GitLineDiff::gitExecutable().isEmpty() && runGit(root, {"--version"}))
        << "git is missing: scripts/install-deps.sh installs it";
    struct Worker {
        const char* name;
        // Sets the worker going.
        std::function<void(CodeEditorView&)> start;
        // Its job is done, on the text as typed into.
        std::function<bool(CodeEditorView&)> done;
        std::function<void(CodeEditorView&)> check;
    };
    std::optional<FindResult> replaced;
    int replacedCount = 0;
    const Worker workers[] = {
        {"separators of a whole new text",
            [](CodeEditorView& pane) {
                // With room to grow, as a text read from a file has.
                QString text;
                text.reserve(largeText("mark").size() + 1024);
                text.append(largeText("mark"));
                const std::vector<qsizetype> starts = TextStorage::lineStartsOf(text);
                testsupport::changeText(
                    pane.activeDocument(),
                    [&](TextStorage& storage) { storage.setText(std::exchange(text, QString()), starts); },
                    EditorDocument::UndoRecording::byCaller);
            },
            [](CodeEditorView&) { return true; },
            [](CodeEditorView& pane) {
                EditorLineNumberGutterView& gutter = *pane.lineNumberGutterView();
                gutter.rebuildLineStarts();
                const std::vector<qsizetype> starts = gutter.lineStarts();
                ASSERT_EQ(starts.size(), 52001u);
                for (qsizetype at = 0; at <= pane.textView()->length(); at += at < 100 ? 1 : 997)
                    ASSERT_EQ(gutter.lineNumberAt(at).number,
                        EditorLineNumberGutterView::lineNumberForLocation(at, starts))
                        << at;
            }},
        {"Replace All",
            [&](CodeEditorView& pane) {
                pane.replaceAllMatchesInBackground(QStringLiteral("note"), QStringLiteral("mark"), false,
                    true, [&](std::optional<FindResult> result, int count) {
                        replaced = result;
                        replacedCount = count;
                    });
            },
            [&](CodeEditorView&) { return replaced.has_value(); },
            [&](CodeEditorView& pane) {
                EXPECT_EQ(replaced, FindResult::found);
                EXPECT_EQ(replacedCount, 51999); // not the typed-over "nxte"
                EXPECT_EQ(pane.textView()->string(),
                    QString(largeText("mark")).replace(4, 4, QStringLiteral("nxte")));
            }},
        {"git marks",
            [](CodeEditorView& pane) {
                pane.activeDocument().setGitLineDiff(nullptr);
                pane.gitMarks().refreshGitLineDiff();
            },
            [](CodeEditorView& pane) { return pane.activeDocument().gitLineDiff() != nullptr; },
            [](CodeEditorView& pane) { EXPECT_EQ(*pane.activeDocument().gitLineDiff(), modifiedLine(1)); }},
    };
    for (const Worker& worker : workers) {
        SCOPED_TRACE(worker.name);
        auto pane = makePane();
        pane->openFile(urlOf(root + QStringLiteral("/large.txt")));
        EditorDocument& document = pane->activeDocument();
        const TextStorage& storage = document.textStorage();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return document.gitLineDiff() != nullptr; }, testsupport::kBackgroundWorkWait));
        pane->lineNumberGutterView()->lineNumberAt(0); // follows the text from here on

        worker.start(*pane);
        const void* farBlock = storage.text().blockData(storage.length() - 1);
        pane->textView()->setFocus();
        // Over one unit, so that no position after it moves.
        pane->textView()->setSelectedRange({5, 1});
        QTest::keyClicks(pane->textView(), QStringLiteral("x"));
        EXPECT_EQ(storage.text().blockData(storage.length() - 1), farBlock)
            << "the keystroke copied the text";
        ASSERT_EQ(storage.text().at(5), u'x');

        ASSERT_TRUE(QTest::qWaitFor([&] { return worker.done(*pane); }, testsupport::kBackgroundWorkWait));
        worker.check(*pane);
        delegate.editors.clear();
    }
}
