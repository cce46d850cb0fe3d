// The pane's find and replace, next git change, completion list and
// search-results tabs, driven through a real pane.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"

#include "editor/completion/CompletionController.h"
#include "editor/completion/CompletionPopup.h"
#include "editor/document/EditorUndo.h"
#include "editor/document/HighlightScheduler.h"
#include "editor/find/FindOperations.h"
#include "editor/git/GitLineDiff.h"
#include "editor/view/EditorLineNumberGutterView.h"
#include "support/RunGit.h"
#include "text/TextStorage.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Marks as "2:modified 5:added / deleted after 3" in failure messages.
void PrintTo(const GitLineDiff& diff, std::ostream* out)
{
    for (const auto& [line, kind] : diff.changedLines)
        *out << line << (kind == GitLineChangeKind::added ? ":added " : ":modified ");
    *out << "/ deleted after";
    for (const int line : diff.deletedAfterLines)
        *out << ' ' << line;
}

namespace
{

using PaneServicesTest = EditorPaneTest;

void typeText(CodeEditorView& pane, const QString& text)
{
    pane.textView()->setFocus();
    QTest::keyClicks(pane.textView(), text);
}

// The outcomes of the finds started with callback(), in the order they came.
struct FindReports {
    QList<FindResult> results;
    CodeEditorView::FindDone callback()
    {
        return [this](FindResult result) { results.append(result); };
    }
    bool waitFor(qsizetype count) const
    {
        return QTest::qWaitFor([&] { return results.size() >= count; }, testsupport::kBackgroundWorkWait);
    }
};

// A find next, its match looked for on a worker, waited for.
FindResult findAndWait(CodeEditorView& pane, const QString& query, bool isRegex, bool caseSensitive)
{
    FindReports reports;
    pane.findNext(query, isRegex, caseSensitive, reports.callback());
    EXPECT_TRUE(reports.waitFor(1)) << query.toStdString();
    return reports.results.value(0, FindResult::tooComplex);
}

// A pane whose files lie in a git repository with one commit of a.txt and b.txt.
class PaneGitTest : public EditorPaneTest
{
protected:
    void SetUp() override
    {
        EditorPaneTest::SetUp();
        root = QDir(folder.path()).canonicalPath();
        for (const QStringList& arguments : {QStringList {"init", "-q"}, {"config", "user.name", "T"},
                 {"config", "user.email", "t@example.com"}}) {
            ASSERT_TRUE(testsupport::runGit(root, arguments));
        }
        write("a.txt", "one\ntwo\n");
        write("b.txt", "three\nfour\n");
        ASSERT_TRUE(testsupport::runGit(root, {"add", "a.txt", "b.txt"}));
        ASSERT_TRUE(testsupport::runGit(root, {"commit", "-q", "-m", "first"}));
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = root + QLatin1Char('/') + name;
        testsupport::writeFile(path, bytes);
        return path;
    }

    static bool waitForMarks(const EditorDocument& document)
    {
        return QTest::qWaitFor(
            [&] { return document.gitLineDiff() != nullptr; }, testsupport::kBackgroundWorkWait);
    }

    QString root;
};

} // namespace

TEST_F(PaneGitTest, MarksFollowTheTabThatAskedAndClearOnUntitledAndResultsTabs)
{
    auto pane = makePane();
    pane->openFile(urlOf(write("a.txt", "one\nTWO\n")));
    EditorDocument& a = pane->activeDocument();
    ASSERT_TRUE(waitForMarks(a));
    EXPECT_EQ(*a.gitLineDiff(), modifiedLine(2));
    EXPECT_EQ(pane->lineNumberGutterView()->lineDiff, a.gitLineDiff());

    // A result that arrives after its tab stopped being the active one is
    // still stored in that tab's document, and leaves the gutter alone.
    a.setGitLineDiff(nullptr);
    pane->gitMarks().refreshGitLineDiff();
    pane->openFile(urlOf(write("b.txt", "three\nFOUR\n")));
    EditorDocument& b = pane->activeDocument();
    ASSERT_NE(&a, &b);
    ASSERT_TRUE(waitForMarks(a));
    EXPECT_EQ(*a.gitLineDiff(), modifiedLine(2));
    ASSERT_TRUE(waitForMarks(b));
    EXPECT_EQ(pane->lineNumberGutterView()->lineDiff, b.gitLineDiff());

    // Results for a tab index that is gone, or whose tab now shows another
    // file, are dropped.
    const auto stale = std::make_shared<const GitLineDiff>(modifiedLine(9));
    pane->gitMarks().applyGitLineDiff(stale, int(pane->tabs().size()), urlOf(root + "/a.txt"));
    pane->gitMarks().applyGitLineDiff(stale, pane->activeTabIndex(), urlOf(root + "/a.txt"));
    EXPECT_NE(a.gitLineDiff(), stale);
    EXPECT_NE(b.gitLineDiff(), stale);
    EXPECT_NE(pane->lineNumberGutterView()->lineDiff, stale);

    // An untitled tab and a results tab lose any marks they carry.
    pane->addTab(makeUntitledEditorTab());
    EditorDocument& untitled = pane->activeDocument();
    const auto leftover = std::make_shared<const GitLineDiff>(modifiedLine(1));
    untitled.setGitLineDiff(leftover);
    pane->lineNumberGutterView()->setLineDiff(leftover);
    pane->gitMarks().refreshGitLineDiff();
    EXPECT_EQ(untitled.gitLineDiff(), nullptr);
    EXPECT_EQ(pane->lineNumberGutterView()->lineDiff, nullptr);

    pane->openSearchResults(urlOf(write("find-results-1.txt", "=== 0 matches\n")));
    ASSERT_TRUE(pane->activeTab().isSearchResults);
    pane->activeDocument().setGitLineDiff(leftover);
    pane->lineNumberGutterView()->setLineDiff(leftover);
    pane->gitMarks().refreshGitLineDiff();
    EXPECT_EQ(pane->activeDocument().gitLineDiff(), nullptr);
    EXPECT_EQ(pane->lineNumberGutterView()->lineDiff, nullptr);
}

TEST_F(PaneGitTest, OnlyMarksThatChangeAreToldToThePanes)
{
    auto pane = makePane();
    const QUrl url = urlOf(write("a.txt", "one\nTWO\n"));
    pane->openFile(url);
    EditorDocument& document = pane->activeDocument();
    ASSERT_TRUE(waitForMarks(document));
    QSignalSpy told(&document, &EditorDocument::didChange);
    const int tab = pane->activeTabIndex();

    // A refresh that finds the marks shown, or none again, tells nobody.
    pane->gitMarks().applyGitLineDiff(std::make_shared<const GitLineDiff>(modifiedLine(2)), tab, url);
    EXPECT_EQ(told.size(), 0);
    pane->gitMarks().applyGitLineDiff(std::make_shared<const GitLineDiff>(modifiedLine(1)), tab, url);
    EXPECT_EQ(told.size(), 1);
    pane->gitMarks().applyGitLineDiff(nullptr, tab, url);
    pane->gitMarks().applyGitLineDiff(nullptr, tab, url);
    EXPECT_EQ(told.size(), 2);
    EXPECT_EQ(pane->lineNumberGutterView()->lineDiff, nullptr);
}

TEST_F(PaneGitTest, FilesThatAreNotUtf8OrStartWithAMarkAreMarkedOnlyWhereEdited)
{
    ASSERT_TRUE(!GitLineDiff::gitExecutable().isEmpty() && testsupport::runGit(root, {"--version"}))
        << "git is missing: scripts/install-deps.sh installs it";
    write("latin1.txt", "caf\xe9\nplain\n\xff end\n");
    write("bom.txt",
        "\xEF\xBB\xBF"
        "first\nsecond\n");
    ASSERT_TRUE(testsupport::runGit(root, {"add", "latin1.txt", "bom.txt"}));
    ASSERT_TRUE(testsupport::runGit(root, {"commit", "-q", "-m", "encodings"}));
    auto pane = makePane();

    // The marks of the active document computed afresh. Git runs one job at
    // a time in order: once a job posted now has answered, every result for
    // an older text has arrived.
    const auto marksNow = [&]() -> std::optional<GitLineDiff> {
        QObject context;
        bool drained = false;
        GitLineDiff::computeInBackground(
            root + "/none/x.txt", QString(), &context, [&](GitLineDiffResult) { drained = true; });
        if (!QTest::qWaitFor([&] { return drained; }, testsupport::kBackgroundWorkWait))
            return std::nullopt;
        EditorDocument& document = pane->activeDocument();
        document.setGitLineDiff(nullptr);
        pane->gitMarks().refreshGitLineDiff();
        if (!waitForMarks(document))
            return std::nullopt;
        return *document.gitLineDiff();
    };

    pane->openFile(urlOf(root + "/latin1.txt"));
    ASSERT_EQ(pane->textView()->string(), QStringLiteral("caf\uFFFD\nplain\n\uFFFD end\n"));
    EXPECT_EQ(marksNow(), GitLineDiff {});
    // Typing on a valid line marks that line alone; typing beside a kept
    // sequence marks its line, and the other line with one stays unmarked.
    pane->textView()->setSelectedRange({5, 0});
    typeText(*pane, QStringLiteral("x"));
    EXPECT_EQ(marksNow(), modifiedLine(2));
    pane->textView()->setSelectedRange({0, 0});
    typeText(*pane, QStringLiteral("y"));
    GitLineDiff both = modifiedLine(1);
    both.changedLines[2] = GitLineChangeKind::modified;
    EXPECT_EQ(marksNow(), both);
    // Undo brings the text and its bytes back: nothing is marked.
    pane->undo();
    pane->undo();
    EXPECT_EQ(marksNow(), GitLineDiff {});

    pane->openFile(urlOf(root + "/bom.txt"));
    ASSERT_TRUE(pane->activeDocument().hasByteOrderMark());
    EXPECT_EQ(marksNow(), GitLineDiff {});
    pane->textView()->setSelectedRange({pane->textView()->length(), 0});
    typeText(*pane, QStringLiteral("third"));
    GitLineDiff added;
    added.changedLines[3] = GitLineChangeKind::added;
    EXPECT_EQ(marksNow(), added);
}

TEST_F(PaneGitTest, AGitThatFailsLeavesTheMarksShownUntilARefreshGetsAnAnswer)
{
    auto pane = makePane();
    const QUrl url = urlOf(write("a.txt", "one\nTWO\n"));
    pane->openFile(url);
    EditorDocument& a = pane->activeDocument();
    ASSERT_TRUE(waitForMarks(a));
    // Marks other than git's, so that an answer shows as a change.
    pane->gitMarks().applyGitLineDiff(
        std::make_shared<const GitLineDiff>(modifiedLine(1)), pane->activeTabIndex(), url);
    const std::shared_ptr<const GitLineDiff> shown = a.gitLineDiff();

    // A "git" first on PATH that crashes. Git runs one job at a time in
    // order: once a job posted after the refresh has answered, so has it.
    QTemporaryDir bin;
    testsupport::writeFile(bin.filePath("git"), "#!/bin/sh\nkill -SEGV $$\n");
    ::chmod(QFile::encodeName(bin.filePath("git")).constData(), 0755);
    const QByteArray originalPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + originalPath);
    pane->gitMarks().refreshGitLineDiff();
    QObject context;
    bool drained = false;
    GitLineDiff::computeInBackground(
        root + "/a.txt", QString(), &context, [&](GitLineDiffResult) { drained = true; });
    const bool answered = QTest::qWaitFor([&] { return drained; }, testsupport::kBackgroundWorkWait);
    qputenv("PATH", originalPath);
    ASSERT_TRUE(answered);
    EXPECT_EQ(a.gitLineDiff(), shown);
    EXPECT_EQ(pane->lineNumberGutterView()->lineDiff, shown);

    // With git back, the next refresh replaces them.
    pane->gitMarks().refreshGitLineDiff();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.gitLineDiff() != shown; }, testsupport::kBackgroundWorkWait));
    EXPECT_EQ(*a.gitLineDiff(), modifiedLine(2));
}

TEST_F(PaneServicesTest, FindReplaceAndReplaceAllUndoAsSteps)
{
    auto pane = makePane();
    pane->openFile(urlOf(writeFile("a.txt", "ab cd ab\nab\n")));
    TollveraTextView& view = *pane->textView();

    EXPECT_EQ(findAndWait(*pane, "", false, false), FindResult::noMatch);
    EXPECT_EQ(findAndWait(*pane, "(", true, false), FindResult::invalidExpression);
    EXPECT_EQ(findAndWait(*pane, "AB", false, false), FindResult::found);
    EXPECT_EQ(view.selectedRange(), (TextRange {0, 2}));

    // The selected "ab" becomes "ba" and the next match is selected.
    FindReports replaced;
    pane->replaceSelectedMatch("(a)(b)", "$2$1", true, true, replaced.callback());
    ASSERT_TRUE(replaced.waitFor(1));
    EXPECT_EQ(replaced.results, QList<FindResult> {FindResult::found});
    EXPECT_EQ(view.string(), "ba cd ab\nab\n");
    EXPECT_EQ(view.selectedRange(), (TextRange {6, 2}));
    EXPECT_TRUE(pane->activeDocument().isModified());

    int count = 0;
    EXPECT_EQ(pane->replaceAllMatches("ab", "$0!", false, true, &count), FindResult::found);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(view.string(), "ba cd $0!\n$0!\n");
    EXPECT_EQ(view.selectedRange(), (TextRange {6, 2}));

    pane->undo(); // the whole replace-all
    EXPECT_EQ(view.string(), "ba cd ab\nab\n");
    EXPECT_EQ(view.selectedRange(), (TextRange {6, 2}));
    pane->undo(); // the single replace
    EXPECT_EQ(view.string(), "ab cd ab\nab\n");

    view.setSelectedRange({9, 3});
    pane->replaceEntireText("short");
    EXPECT_EQ(view.string(), "short");
    EXPECT_EQ(view.selectedRange(), (TextRange {5, 0})); // the old selection, clamped
    pane->undo();
    EXPECT_EQ(view.string(), "ab cd ab\nab\n");
    EXPECT_EQ(view.selectedRange(), (TextRange {9, 3}));

    EXPECT_EQ(pane->rangeOfLine(2), (TextRange {9, 3}));
    pane->selectLine(2);
    EXPECT_EQ(view.selectedRange(), (TextRange {9, 2}));
}

TEST_F(PaneServicesTest, FindNextSelectsOnlyWhatItFoundInTheTextStillShown)
{
    auto pane = makePane();
    pane->openFile(urlOf(writeFile("a.txt", "ab cd ab\nab\n")));
    TollveraTextView& view = *pane->textView();
    view.setSelectedRange({0, 0});

    // The match is selected when the worker's answer arrives, not before.
    FindReports first;
    pane->findNext("cd", false, true, first.callback());
    EXPECT_TRUE(pane->isFinding());
    EXPECT_EQ(view.selectedRange(), (TextRange {0, 0}));
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_FALSE(pane->isFinding());
    EXPECT_EQ(view.selectedRange(), (TextRange {3, 2}));

    // Asked again while it runs, it goes on once for each time it was asked.
    FindReports held;
    for (int i = 0; i < 3; ++i)
        pane->findNext("ab", false, true, held.callback());
    ASSERT_TRUE(held.waitFor(3));
    EXPECT_EQ(held.results, QList<FindResult>(3, FindResult::found));
    EXPECT_EQ(view.selectedRange(), (TextRange {0, 2})) << "after 6 and 9, wrapped to the top";

    // A search for another query overtakes the running one; so does an edit.
    FindReports overtaken;
    FindReports newer;
    pane->findNext("cd", false, true, overtaken.callback());
    pane->findNext("ab", false, true, newer.callback());
    ASSERT_TRUE(newer.waitFor(1));
    EXPECT_EQ(view.selectedRange(), (TextRange {6, 2}));
    pane->findNext("cd", false, true, overtaken.callback());
    view.setSelectedRange({12, 0});
    view.insertText("x");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->isFinding(); }, testsupport::kBackgroundWorkWait));
    EXPECT_TRUE(overtaken.results.isEmpty());
    EXPECT_EQ(view.selectedRange(), (TextRange {13, 0}));

    // A query that matches nowhere leaves the selection alone.
    EXPECT_EQ(findAndWait(*pane, "zz", false, true), FindResult::noMatch);
    EXPECT_EQ(view.selectedRange(), (TextRange {13, 0}));
}

TEST_F(PaneServicesTest, GoingToALineFindsTheLineTheTextHasThere)
{
    // The pane finds lines in its line index; they are the lines counted
    // through the text, whatever the breaks and however far out the number.
    auto pane = makePane();
    int file = 0;
    for (const char* text :
        {"one\r\ntwo\rthree\nfour", "a\nb\n", "", "\r\n\r\n", "x\xe2\x80\xa9y\xc2\x85z"}) {
        pane->openFile(urlOf(writeFile(QStringLiteral("lines%1.txt").arg(++file), text)));
        const QString& string = pane->textView()->string();
        for (int number : {-3, 0, 1, 2, 3, 4, 5, 99}) {
            EXPECT_EQ(pane->rangeOfLine(number), findreplace::rangeOfLine(string, number))
                << text << " " << number;
            pane->selectLine(number);
            EXPECT_EQ(pane->textView()->selectedRange(), findreplace::rangeOfLineWithoutBreak(string, number))
                << text << " " << number;
        }
    }
}

// A text long enough for Replace All to run on a worker.
QByteArray largeTextBytes(const QByteArray& line)
{
    QByteArray text;
    while (text.size() <= CodeEditorView::kSynchronousReplaceAllLimit)
        text += line;
    return text;
}

struct ReplaceAllReport {
    bool called = false;
    std::optional<FindResult> result;
    int count = -1;
    CodeEditorView::ReplaceAllDone callback()
    {
        return [this](std::optional<FindResult> found, int replaced) {
            called = true;
            result = found;
            count = replaced;
        };
    }
};

TEST_F(PaneServicesTest, LargeReplaceAllRunsInTheBackgroundAndKeepsWhatIsTypedMeanwhile)
{
    const QByteArray line = "alpha beta\n";
    const QByteArray bytes = largeTextBytes(line);
    auto pane = makePane();
    pane->openFile(urlOf(writeFile("large.txt", bytes)));
    // Every keystroke at one moment: the typing below is one undo step
    // however slowly a sanitized build types it.
    pane->activeDocument().undoHistory() = EditorUndoHistory([] { return EditorUndoTime {}; });
    TollveraTextView& view = *pane->textView();
    view.setSelectedRange({0, 0});

    ReplaceAllReport report;
    pane->replaceAllMatchesInBackground("beta", "gamma!", false, true, report.callback());
    EXPECT_FALSE(report.called);
    EXPECT_TRUE(pane->isReplacingAll());
    // Typed while the worker runs: kept, and its match replaced too.
    typeText(*pane, "beta ");
    const QString typed = view.string();
    EXPECT_EQ(typed, "beta " + QString::fromLatin1(bytes));

    ASSERT_TRUE(QTest::qWaitFor([&] { return report.called; }, testsupport::kBackgroundWorkWait));
    EXPECT_FALSE(pane->isReplacingAll());
    EXPECT_EQ(report.result, FindResult::found);
    EXPECT_EQ(report.count, bytes.size() / line.size() + 1);
    EXPECT_EQ(view.string(), QString(typed).replace("beta", "gamma!"));
    EXPECT_EQ(view.selectedRange(), (TextRange {5, 0}));
    EXPECT_EQ(view.lineCount(), int(bytes.count('\n')) + 1);
    EXPECT_TRUE(pane->activeDocument().isModified());
    // The lines are those of the new text: the caret goes down line by line.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.selectedRange().location, 20 + 5);

    pane->undo(); // the caret move is no edit: this undoes the whole replace
    EXPECT_EQ(view.string(), typed);
    EXPECT_EQ(view.selectedRange(), (TextRange {5, 0}));
    pane->undo(); // the typing
    EXPECT_EQ(view.string(), QString::fromLatin1(bytes));
}

// What undo and redo must restore of a text: the text, its line index and
// its colours (one entry per stretch of one colour, the default colour
// named, however the storage keeps it).
struct TextState {
    QString text;
    std::vector<qsizetype> lineStarts;
    std::vector<std::pair<qsizetype, QRgb>> colours; // (end, colour)

    static TextState of(const TextStorage& storage, const QColor& defaultColour)
    {
        TextState state {storage.text().toString(), {}, {}};
        for (qsizetype line = 0; line < storage.lineCount(); ++line)
            state.lineStarts.push_back(storage.lineStart(line));
        for (const TextAttributeRun& run : storage.attributeRuns({0, storage.length()})) {
            const QRgb colour = (run.foreground.isValid() ? run.foreground : defaultColour).rgba();
            if (!state.colours.empty() && state.colours.back().second == colour)
                state.colours.back().first = run.range.end();
            else
                state.colours.push_back({run.range.end(), colour});
        }
        return state;
    }
};

TEST_F(PaneServicesTest, LargeReplaceAllUndoesAndRedoesWithItsLinesAndColoursAndNeverCopiesTheText)
{
    // Comments and strings, so that colours span lines and depend on the text.
    const QByteArray bytes = largeTextBytes("int alpha = 1; /* beta\n */ const char* s = \"beta\";\r\n");
    auto pane = makePane();
    pane->highlightScheduler().refreshDelay = 0;
    pane->openFile(urlOf(writeFile("large.cpp", bytes)));
    TollveraTextView& view = *pane->textView();
    const TextStorage& storage = pane->activeDocument().textStorage();
    const auto settled = [&] {
        return QTest::qWaitFor(
            [&] {
                return pane->highlightScheduler().backgroundPassesInFlight() == 0
                    && !pane->highlightScheduler().isRefreshScheduled();
            },
            60000);
    };
    // Typing changes only the block it types into. The edit near the start
    // also leaves the line index with positions still to be moved when
    // Replace All takes it.
    ASSERT_TRUE(settled());
    const auto lastBlock = [&] { return storage.text().blockData(storage.length() - 1); };
    const void* opened = lastBlock();
    view.setSelectedRange({0, 0});
    typeText(*pane, "/*x*/");
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(lastBlock(), opened);
    view.setSelectedRange({30, 4});
    ASSERT_TRUE(settled());
    const TextState before = TextState::of(storage, view.textColor());

    ReplaceAllReport report;
    pane->replaceAllMatchesInBackground("beta", "gamma\n", false, true, report.callback());
    ASSERT_TRUE(QTest::qWaitFor([&] { return report.called; }, testsupport::kBackgroundWorkWait));
    ASSERT_EQ(report.result, FindResult::found);
    ASSERT_TRUE(settled());
    const TextState after = TextState::of(storage, view.textColor());
    EXPECT_EQ(after.text, QString(before.text).replace("beta", "gamma\n"));
    EXPECT_EQ(after.lineStarts, TextStorage::lineStartsOf(after.text));
    EXPECT_EQ(view.selectedRange(), (TextRange {30, 4}));

    for (int round = 0; round < 2; ++round) {
        pane->undo();
        EXPECT_EQ(view.selectedRange(), (TextRange {30, 4}));
        ASSERT_TRUE(settled());
        const TextState undone = TextState::of(storage, view.textColor());
        EXPECT_TRUE(undone.text == before.text);
        EXPECT_EQ(undone.lineStarts, before.lineStarts);
        EXPECT_EQ(undone.colours, before.colours);
        EXPECT_EQ(storage.lineForPosition(before.lineStarts[2] + 3), 2);

        pane->redo();
        EXPECT_EQ(view.selectedRange(), (TextRange {30, 4}));
        ASSERT_TRUE(settled());
        const TextState redone = TextState::of(storage, view.textColor());
        EXPECT_TRUE(redone.text == after.text);
        EXPECT_EQ(redone.lineStarts, after.lineStarts);
        EXPECT_EQ(redone.colours, after.colours);
    }

    // Typing after the redo changes one block of the new text and joins
    // nothing; undoing it and Replace All leaves the text as first typed.
    const void* replaced = storage.text().blockData(0);
    view.setSelectedRange({storage.length() - 2, 0});
    typeText(*pane, "z");
    EXPECT_EQ(storage.text().blockData(0), replaced);
    pane->undo();
    EXPECT_TRUE(storage.text().equals(after.text));
    pane->undo();
    EXPECT_TRUE(storage.text().equals(before.text));
    EXPECT_EQ(TextState::of(storage, view.textColor()).lineStarts, before.lineStarts);
}

TEST_F(PaneServicesTest, ReplaceAllReportsEveryEnding)
{
    const QByteArray bytes = largeTextBytes("alpha beta\n");
    auto pane = makePane();
    pane->openFile(urlOf(writeFile("large.txt", bytes)));
    pane->openFile(urlOf(writeFile("small.txt", "ab ab\n")));
    TollveraTextView& view = *pane->textView();

    // A small text, or a query that does not compile: settled at once.
    ReplaceAllReport small;
    pane->replaceAllMatchesInBackground("ab", "c", false, true, small.callback());
    EXPECT_TRUE(small.called);
    EXPECT_EQ(small.result, FindResult::found);
    EXPECT_EQ(small.count, 2);
    EXPECT_EQ(view.string(), "c c\n");

    pane->selectTab(0);
    ReplaceAllReport invalid;
    pane->replaceAllMatchesInBackground("(", "c", true, true, invalid.callback());
    EXPECT_TRUE(invalid.called);
    EXPECT_EQ(invalid.result, FindResult::invalidExpression);

    // No match in a large text: nothing changes, the document stays unmodified.
    ReplaceAllReport none;
    pane->replaceAllMatchesInBackground("omega", "c", false, true, none.callback());
    ASSERT_TRUE(QTest::qWaitFor([&] { return none.called; }, testsupport::kBackgroundWorkWait));
    EXPECT_EQ(none.result, FindResult::noMatch);
    EXPECT_EQ(none.count, 0);
    EXPECT_FALSE(pane->activeDocument().isModified());

    // The tab left before the result came: nothing replaced anywhere.
    ReplaceAllReport left;
    pane->replaceAllMatchesInBackground("alpha", "c", false, true, left.callback());
    pane->selectTab(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.called; }, testsupport::kBackgroundWorkWait));
    EXPECT_EQ(left.result, std::nullopt);
    EXPECT_EQ(view.string(), "c c\n");
    pane->selectTab(0);
    EXPECT_EQ(view.string(), QString::fromLatin1(bytes));

    // A newer run takes the place of the one before.
    ReplaceAllReport older;
    ReplaceAllReport newer;
    pane->replaceAllMatchesInBackground("alpha", "c", false, true, older.callback());
    pane->replaceAllMatchesInBackground("beta", "d", false, true, newer.callback());
    ASSERT_TRUE(QTest::qWaitFor([&] { return newer.called; }, testsupport::kBackgroundWorkWait));
    QTest::qWait(50);
    EXPECT_FALSE(older.called);
    EXPECT_EQ(view.string(), QString::fromLatin1(bytes).replace("beta", "d"));
}

TEST_F(PaneServicesTest, NextGitChangeWalksTheMarksAndWraps)
{
    auto pane = makePane();
    pane->openFile(urlOf(writeFile("b.txt", "1\n2\n3\n4\n5\n6\n")));
    pane->gitMarks().nextGitChange(); // no marks: nothing moves
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {0, 0}));

    GitLineDiff diff;
    diff.changedLines = {{3, GitLineChangeKind::added}, {4, GitLineChangeKind::added}};
    diff.deletedAfterLines = {5};
    pane->activeDocument().setGitLineDiff(std::make_shared<const GitLineDiff>(diff));
    pane->gitMarks().nextGitChange();
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {4, 0})); // line 3
    pane->gitMarks().nextGitChange();
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {10, 0})); // line 6, after the deletion
    pane->gitMarks().nextGitChange();
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {4, 0})); // wrapped
}

TEST_F(PaneServicesTest, CompletionListOwnsKeysAndInsertsTheChoice)
{
    auto pane = makePane();
    pane->openFile(urlOf(writeFile("c.txt", "alphabet alpine alpha\n")));
    TollveraTextView& view = *pane->textView();
    view.setSelectedRange({view.length(), 0});
    typeText(*pane, "al");
    ASSERT_TRUE(pane->textView()->lastActionWasTyping());
    ASSERT_TRUE(pane->autocomplete());
    CompletionPopup* popup = pane->completionController()->popup();
    ASSERT_TRUE(popup->isShowing());
    EXPECT_TRUE(view.isShowingCompletions());
    EXPECT_EQ(popup->words(), (QStringList {"alpha", "alphabet", "alpine"}));

    // Typing narrows the list; the arrows move in it; Return inserts.
    QTest::keyClick(&view, Qt::Key_P);
    QCoreApplication::processEvents();
    EXPECT_EQ(popup->words(), (QStringList {"alpha", "alphabet", "alpine"}));
    QTest::keyClick(&view, Qt::Key_I);
    QCoreApplication::processEvents();
    EXPECT_EQ(popup->words(), QStringList {"alpine"});
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(popup->isShowing());
    EXPECT_FALSE(view.isShowingCompletions());
    EXPECT_EQ(view.string(), "alphabet alpine alpha\nalpine");

    // Escape closes without inserting; a selection or no partial word refuses.
    typeText(*pane, " alph");
    ASSERT_TRUE(pane->autocomplete());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(popup->isShowing());
    EXPECT_TRUE(view.string().endsWith(" alph"));
    // A click closes the list.
    ASSERT_TRUE(pane->autocomplete());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(popup->isShowing());
    EXPECT_FALSE(view.isShowingCompletions());
    view.setSelectedRange({0, 3});
    EXPECT_FALSE(pane->autocomplete());
    view.setSelectedRange({view.length(), 0});
    typeText(*pane, ".");
    EXPECT_FALSE(pane->autocomplete());
}

TEST_F(PaneServicesTest, SearchResultsTabOpensFilesAtTheirLines)
{
    const QString source = writeFile("code.py", "import os\nname = 'value'\n");
    const QString results = QStringLiteral("=== 1 matches in 1 files for \"name\"\n=== Location: %1\n\n"
                                           "%2:2:\n      1: import os\n>     2: name = 'value'\n\n")
                                .arg(folder.path(), source);
    auto pane = makePane();
    pane->openSearchResults(urlOf(writeFile("find-results-1.txt", results.toUtf8())));
    ASSERT_TRUE(pane->activeTab().isSearchResults);
    TollveraTextView& view = *pane->textView();

    // The quoted Python string is coloured as a string, by a pass off the
    // GUI thread.
    const HighlightScheduler& colouring = pane->highlightScheduler();
    const qsizetype quote = view.string().indexOf("'value'");
    ASSERT_TRUE(QTest::qWaitFor([&] { return colouring.backgroundPassesInFlight() == 0; }, 60000));
    EXPECT_EQ(view.textStorage()->foregroundColorAt(quote + 1), preferences.theme.string);

    // Editing the tab colours it again, per language too.
    view.insertText(QStringLiteral("x"), TextRange {0, 0});
    EXPECT_EQ(colouring.backgroundPassesInFlight(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colouring.backgroundPassesInFlight() == 0; }, 60000));
    EXPECT_EQ(view.textStorage()->foregroundColorAt(quote + 2), preferences.theme.string);
    pane->undo();

    // A click on the context line opens its file at that line.
    const qsizetype context = view.string().indexOf("      1: import");
    EXPECT_TRUE(pane->openSearchResult(context + 3));
    ASSERT_EQ(delegate.openedFiles.size(), 1);
    EXPECT_EQ(delegate.openedFiles[0], urlOf(source));
    // (The fake window's active editor is this pane: line 1 of its text.)
    EXPECT_EQ(view.selectedRange(), (TextRange {0, view.string().indexOf('\n')}));

    // Summary lines and results whose file is gone are ordinary clicks.
    EXPECT_FALSE(pane->openSearchResult(2));
    QFile::remove(source);
    EXPECT_FALSE(pane->openSearchResult(context + 3));
}
