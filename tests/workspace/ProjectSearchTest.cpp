// Project-wide find: the Location field, the matches with their context, and
// the results text the editor's results tab reads back.
#include "workspace/ProjectSearch.h"

#include "editor/find/FindOperations.h"
#include "editor/pane/SearchResults.h"

#include "ByteNamedProject.h"
#include "ProjectFilesFixture.h"

#include "text/Workers.h"

#include <QFileInfo>

#include <mutex>
#include <set>
#include <string>

#include <pthread.h>

using namespace projectsearch;

namespace
{

// Compiles the query with the regex and case flags in that order; if it fails to compile, the test
// is marked failed and a literal "?" matcher is returned so the test can go on running instead of
// reading an empty optional.
ProjectMatcher matcherFor(const QString& query, bool isRegex = false, bool caseSensitive = false)
{
    const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile({query, isRegex, caseSensitive});
    EXPECT_TRUE(matcher) << query.toStdString();
    return matcher ? *matcher : *ProjectMatcher::compile({"?", false, false});
}

// Keeps only the line numbers of the context lines, in order, so expectations can be written as
// short integer lists.
std::vector<int> lineNumbers(const std::vector<ProjectSearchContextLine>& lines)
{
    std::vector<int> numbers;
    for (const ProjectSearchContextLine& line : lines)
        numbers.push_back(line.number);
    return numbers;
}

} // namespace

// Adds nothing to the fixture; tests use its write, path, url and relative helpers on a scratch
// folder.
class ProjectSearchTest : public ProjectFilesFixture
{
};

// The Location text is split at commas, each entry trimmed and empty ones dropped. Entries
// starting with "/" or "~" become roots and the rest become patterns, so "src/" stays a pattern.
// When no root is given, the tree's roots are used.
TEST(ProjectSearchLocation, RootsPatternsAndTreeRoots)
{
    const QList<QUrl> tree {QUrl::fromLocalFile("/tree/one"), QUrl::fromLocalFile("/tree/two")};
    const QString home = QDir::homePath();
    struct Case {
        QString text;
        QList<QUrl> roots;
        QStringList patterns;
    };
    // "~" and "~root" expand to home folders, an unknown user's "~name" is kept as written, and a
    // space inside "/a b" survives the trim.
    const Case cases[] = {
        {"", tree, {}},
        {" , ,\t", tree, {}},
        {"src/, *.txt", tree, {"src/", "*.txt"}},
        {"~/notes, *.md", {QUrl::fromLocalFile(home + "/notes")}, {"*.md"}},
        {"~", {QUrl::fromLocalFile(home)}, {}},
        {"~root/x", {QUrl::fromLocalFile("/root/x")}, {}},
        {"~no-such-user-here/x", {QUrl::fromLocalFile("~no-such-user-here/x")}, {}},
        {"\t/a b ,*.c,/d", {QUrl::fromLocalFile("/a b"), QUrl::fromLocalFile("/d")}, {"*.c"}},
    };
    // Each case checks roots and patterns separately and prints the Location text when either
    // differs.
    for (const Case& c : cases) {
        const SearchLocation location = parseSearchLocation(c.text, tree);
        EXPECT_EQ(location.roots, c.roots) << c.text.toStdString();
        EXPECT_EQ(location.patterns, c.patterns) << c.text.toStdString();
    }
}

// An empty list admits every name. Matching is case-sensitive and uses wildcards ("[ab].?" takes
// "b.c" but not "d.c"). A pattern naming a folder such as "src/" never matches a file name.
TEST(ProjectSearchLocation, PatternsMatchTheFileNameOnly)
{
    EXPECT_TRUE(fileNameMatchesPatterns("a.TXT", {}));
    EXPECT_TRUE(fileNameMatchesPatterns("a.txt", {"*.md", "*.txt"}));
    EXPECT_FALSE(fileNameMatchesPatterns("a.TXT", {"*.txt"}));
    EXPECT_FALSE(fileNameMatchesPatterns("a.txt", {"src/"}));
    EXPECT_TRUE(fileNameMatchesPatterns("b.c", {"[ab].?"}));
    EXPECT_FALSE(fileNameMatchesPatterns("d.c", {"[ab].?"}));
}

// Each line break kind starts a new line. "\r\n" counts once (offset 3 after "a\r\n"), while a
// lone "\r", U+2028 and U+0085 each count. A break at the very end adds no empty line, so "a\n"
// gives {0} and "\n\n" gives {0, 1}; empty text still has one line at 0.
TEST(ProjectSearchLines, LineStartsAndContextText)
{
    const std::pair<QString, std::vector<qsizetype>> starts[] = {
        {"", {0}},
        {"a", {0}},
        {"a\n", {0}},
        {"a\nb", {0, 2}},
        {"\n\n", {0, 1}},
        {QString("a\r\nb\rc") + QChar(0x2028) + "d" + QChar(0x85) + "e", {0, 3, 5, 7, 9}},
    };
    // The text is printed on failure so the failing case can be identified.
    for (const auto& [text, expected] : starts)
        EXPECT_EQ(lineStartOffsets(text), expected) << text.toStdString();

    // The returned line text leaves out its terminator, so both characters of "\r\n" are dropped.
    const QString crlf = "one\r\ntwo\r\n";
    EXPECT_EQ(contextLineText(1, lineStartOffsets(crlf), crlf), "one");
    EXPECT_EQ(contextLineText(2, lineStartOffsets(crlf), crlf), "two");
    const QString separated = QString("one") + QChar(0x2028) + "two";
    EXPECT_EQ(contextLineText(1, lineStartOffsets(separated), separated), "one");

    // A line of exactly 200 characters is kept whole. A longer one is cut to 200 and gets an
    // ellipsis, U+2026.
    const QString exact(200, 'x');
    EXPECT_EQ(contextLineText(1, {0}, exact), exact);
    const QString longLine = QString(300, 'y') + "\n";
    EXPECT_EQ(contextLineText(1, {0}, longLine), QString(200, 'y') + QChar(0x2026));
    // User-perceived characters: a letter with a combining accent is one.
    QString accented;
    for (int i = 0; i < 150; ++i)
        accented += QString("e") + QChar(0x301);
    EXPECT_EQ(contextLineText(1, {0}, accented), accented); // 300 units, 150 characters
    const QString longAccented = accented + accented;
    // 300 accented characters are cut to 200: the first 150 plus 50 more (100 code units), then
    // the ellipsis.
    EXPECT_EQ(contextLineText(1, {0}, longAccented), (accented + accented.left(100)) + QChar(0x2026));
}

TEST_F(ProjectSearchTest, FindsMatchesWithTheirContext)
{
    write("p/a.c", "one\ntwo\nneedle three\nfour\n");
    write("p/b.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\nneedle needle\n11\n12\n13\n14\n15\n16\n");
    write("p/c.txt", "x needle");
    // Written as raw bytes; the file is listed but its content is not valid UTF-8.
    write("p/d.txt", "caf\xe9 needle\n"); // not UTF-8: skipped
    write("p/e.txt", "no match here\r\nneedle\r\n");
    // All five files are listed, including d.txt; only the search itself skips it.
    const QList<QUrl> files = searchableProjectFiles({url("p")}, {});
    ASSERT_EQ(files.size(), 5);

    // The search finds 4 files and 5 matches: one in a.c, two in b.txt, one in c.txt and one in
    // e.txt.
    const ProjectSearchOutcome outcome = searchProjectFiles(files, matcherFor("needle"));
    EXPECT_EQ(outcome.fileCount, 4);
    EXPECT_FALSE(outcome.droppedMatches);
    ASSERT_EQ(outcome.matches.size(), 5u);
    const ProjectSearchMatch& first = outcome.matches[0];
    EXPECT_EQ(first.path, path("p/a.c"));
    EXPECT_EQ(first.line, 3);
    EXPECT_EQ(lineNumbers(first.contextLines), (std::vector<int> {1, 2, 3, 4}));
    EXPECT_EQ(first.contextLines[2].text, "needle three");
    // Two matches on one line: two entries with the same context, lines 5 to 15.
    EXPECT_EQ(outcome.matches[1], outcome.matches[2]);
    EXPECT_EQ(outcome.matches[1].line, 10);
    EXPECT_EQ(lineNumbers(outcome.matches[1].contextLines),
        (std::vector<int> {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // c.txt has no final newline, so its single line is the whole context.
    EXPECT_EQ(lineNumbers(outcome.matches[3].contextLines), (std::vector<int> {1}));
    // The line before the match in e.txt shows without its "\r".
    EXPECT_EQ(outcome.matches[4].contextLines[0].text, "no match here");
    EXPECT_EQ(outcome.matches[4].line, 2);

    // Patterns filter by file name; the order stays sorted.
    EXPECT_EQ(relative(searchableProjectFiles({url("p")}, {"*.txt", "a.?"})),
        (QStringList {"p/a.c", "p/b.txt", "p/c.txt", "p/d.txt", "p/e.txt"}));
    // A pattern holding a slash can never equal a bare file name, so nothing is admitted.
    EXPECT_EQ(relative(searchableProjectFiles({url("p")}, {"p/*.txt"})), QStringList {});
}

TEST_F(ProjectSearchTest, ExpressionsMatchAsTheFindBarBuildsThem)
{
    write("f/imports.py", "import os\nimport sys\n");
    write("f/dots.txt", "a.*b and a.b and axxb\n");
    write("f/plain.txt", "nothing to see\n");
    const QList<QUrl> files = searchableProjectFiles({url("f")}, {});
    struct Case {
        const char* query;
        bool isRegex;
        size_t matches;
    };
    // Each case counts all matches across imports.py, dots.txt and plain.txt.
    const Case cases[] = {
        {".*", false, 1}, // literal: only the two characters
        {"^import", true, 1}, // start of the file, not of every line
        {"x*", true, 1}, // empty matches are dropped; "xx" remains
        {"q*", true, 0}, {"IMPORT", false, 2}, // case-insensitive unless asked
    };
    // Every query is compiled case-insensitively here; the failure message names the query.
    for (const Case& c : cases)
        EXPECT_EQ(searchProjectFiles(files, matcherFor(c.query, c.isRegex)).matches.size(), c.matches)
            << c.query;
    // The same query with case sensitivity on finds nothing, because the file has only lowercase
    // "import".
    EXPECT_EQ(searchProjectFiles(files, matcherFor("IMPORT", false, true)).matches.size(), 0u);
}

// a.txt holds three hits and b.txt one. The limit decides how many are kept and whether the
// outcome reports dropped matches.
TEST_F(ProjectSearchTest, TheLimitStopsTheSearchAndSaysSo)
{
    write("l/a.txt", "hit hit\nhit\n");
    write("l/b.txt", "hit\n");
    write("l/c.txt", "none\n");
    const QList<QUrl> files = searchableProjectFiles({url("l")}, {});
    const ProjectMatcher hit = matcherFor("hit");

    // With a limit of 2, both kept matches come from a.txt, so only one file is counted.
    const ProjectSearchOutcome cut = searchProjectFiles(files, hit, 2);
    EXPECT_EQ(cut.matches.size(), 2u);
    EXPECT_EQ(cut.fileCount, 1);
    EXPECT_TRUE(cut.droppedMatches);

    // Reaching the limit at the end of a file still notices the next file's match.
    const ProjectSearchOutcome atFileEnd = searchProjectFiles(files, hit, 3);
    EXPECT_EQ(atFileEnd.matches.size(), 3u);
    EXPECT_TRUE(atFileEnd.droppedMatches);

    // A limit equal to the total of four keeps everything and reports nothing dropped.
    const ProjectSearchOutcome all = searchProjectFiles(files, hit, 4);
    EXPECT_EQ(all.matches.size(), 4u);
    EXPECT_EQ(all.fileCount, 2);
    EXPECT_FALSE(all.droppedMatches);
    // The summary gets a line naming the limit only when matches were dropped.
    EXPECT_TRUE(formatSearchResults(cut, "hit", "").contains("\n=== Stopped after the first 2 matches\n\n"));
    EXPECT_FALSE(formatSearchResults(all, "hit", "").contains("Stopped"));
}

// Each match is written as a "path:line:" header followed by its context lines. Each line has a
// six-column prefix, ">" on the match line and the number right-aligned in five columns, then ": "
// and the text. An empty line separates blocks.
TEST_F(ProjectSearchTest, ResultsTextLeadsTheEditorToEachMatch)
{
    write("p/src/a.c", "int a;\nint b;\nneedle();\nint d;\n");
    write("p/src/z.txt", QByteArray("x\n").repeated(11) + "  needle\n");
    const ProjectSearchOutcome outcome
        = searchProjectFiles(searchableProjectFiles({url("p/src")}, {}), matcherFor("needle"));
    const QString text = formatSearchResults(outcome, "needle", "~/p/src");
    const QString a = path("p/src/a.c");
    const QString z = path("p/src/z.txt");
    const QString expected = "=== 2 matches in 2 files for \"needle\"\n"
                             "=== Location: ~/p/src\n"
                             "\n"
        + a + ":3:\n"
        + "      1: int a;\n"
          "      2: int b;\n"
          ">     3: needle();\n"
          "      4: int d;\n"
          "\n"
        + z + ":12:\n"
        + "      7: x\n      8: x\n      9: x\n     10: x\n     11: x\n"
          ">    12:   needle\n";
    EXPECT_EQ(text, expected);
    // Without matches the text ends after the summary's empty line.
    EXPECT_EQ(formatSearchResults({}, "none", ""), "=== 0 matches in 0 files for \"none\"\n=== Location: \n");

    // A click on a header, a context line or the match line each leads to the file and that line's
    // number.
    const std::pair<QString, searchresults::SearchResultLocation> clicks[] = {
        {a + ":3:", {a, 3}},
        {"      2: int b;", {a, 2}},
        {">    12:   needle", {z, 12}},
    };
    // The position one past the line's start lies inside it. The click is mapped to the block it
    // falls in.
    for (const auto& [line, location] : clicks) {
        const qsizetype at = text.indexOf(line);
        ASSERT_GE(at, 0) << line.toStdString();
        EXPECT_EQ(searchresults::searchResultLocationAt(TextBlocks(text), at + 1), location)
            << line.toStdString();
    }
}

TEST_F(ProjectSearchTest, ResultsFilesAreNumberedAndPrivate)
{
    // Two results files are written in a row to check that the second gets the next number.
    const std::optional<QString> first = writeSearchResultsFile("first\n");
    const std::optional<QString> second = writeSearchResultsFile("second ü\n");
    ASSERT_TRUE(first && second);
    const QFileInfo firstInfo(*first);
    // "find-results-" is 13 characters long; dropping ".txt" leaves the number.
    const int number = firstInfo.fileName().mid(13).chopped(4).toInt();
    EXPECT_TRUE(firstInfo.fileName().startsWith("find-results-")) << first->toStdString();
    EXPECT_EQ(QFileInfo(*second).fileName(), QStringLiteral("find-results-%1.txt").arg(number + 1));
    // The text is stored as UTF-8, so "ü" becomes two bytes.
    EXPECT_EQ(testsupport::readFile(*second), QByteArray("second \xc3\xbc\n"));
    // Neither group nor others may read a results file.
    EXPECT_EQ(firstInfo.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions {});
}

TEST_F(ProjectSearchTest, FilesNamedInBytesThatAreNotUtf8AreFoundAndNamedByLinksToThem)
{
    bytenames::Project project;
    bytenames::makeProject(path("p"), project);
    // The pattern matches a name whose bytes are not UTF-8; the listed URL keeps those bytes.
    EXPECT_EQ(searchableProjectFiles({url("p")}, {"caf*"}),
        QList<QUrl> {QUrl::fromLocalFile(bytenames::named(project.root, "caf\xE9.txt"))});

    ProjectSearchOutcome outcome
        = searchProjectFiles(searchableProjectFiles({url("p")}, {}), matcherFor("needle"));
    QStringList found;
    for (const ProjectSearchMatch& match : outcome.matches)
        found.append(match.path);
    found.sort();
    // The found paths are sorted before comparing, so they must equal the project's listed files
    // whatever order the search found them in.
    QStringList listed = project.listed;
    listed.sort();
    ASSERT_EQ(found, listed);

    // The results name each file by a link to it under the path it shows
    // as; the editor's reader takes the link from the header, and the link
    // leads back to the file.
    const std::vector<ProjectSearchMatch> before = outcome.matches;
    nameFilesForResults(outcome);
    const QString text = formatSearchResults(outcome, "needle", "");
    for (size_t i = 0; i < before.size(); ++i) {
        const QString link = outcome.matches[i].path;
        EXPECT_FALSE(hasNonUtf8Bytes(link));
        // The link's name ends with the name the original file is shown as.
        EXPECT_TRUE(link.endsWith(displayFileName(before[i].path))) << link.toStdString();
        EXPECT_TRUE(QFileInfo::exists(link)) << link.toStdString();
        EXPECT_EQ(searchResultLinkTarget(link), before[i].path);
        // The header is searched with newlines on both sides, so it must match a whole line of the
        // text.
        const QString header = link + u':' + QString::number(before[i].line) + u':';
        const qsizetype at = text.indexOf(u'\n' + header + u'\n');
        ASSERT_GE(at, 0) << header.toStdString();
        EXPECT_EQ(searchresults::searchResultLocationAt(TextBlocks(text), at + 1),
            (searchresults::SearchResultLocation {link, before[i].line}));
    }
    // Only such links lead elsewhere.
    EXPECT_EQ(searchResultLinkTarget(project.listed[0]), std::nullopt);
    EXPECT_EQ(searchResultLinkTarget(path("p/.gitignore")), std::nullopt);
}

TEST_F(ProjectSearchTest, FilesShownAlikeGetLinksOfTheirOwn)
{
    // "caf\xE9" and "caf\xE8" show alike; so do the file "x\xFE" and the
    // folder "x\xFF" on the way to another file.
    const bytenames::RemovedOnExit cleanup {path("p")};
    QStringList files;
    // The last name puts a file under a folder whose name is not UTF-8.
    for (const char* name : {"caf\xE9", "caf\xE8", "x\xFE", "x\xFF/a"}) {
        files.append(bytenames::named(path("p"), name));
        ASSERT_TRUE(bytenames::write(files.last(), "needle\n"));
    }
    ProjectSearchOutcome outcome;
    for (const QString& file : files)
        outcome.matches.push_back({file, 1, {}});
    // The first file appears again, to check that a repeated path reuses its link.
    outcome.matches.push_back({files[0], 1, {}});
    nameFilesForResults(outcome);

    QSet<QString> links;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString link = outcome.matches[size_t(i)].path;
        links.insert(link);
        EXPECT_EQ(searchResultLinkTarget(link), files[i]) << link.toStdString();
        EXPECT_TRUE(QFileInfo::exists(link)) << link.toStdString();
    }
    // Names that show alike still get one distinct link per file.
    EXPECT_EQ(links.size(), files.size());
    EXPECT_EQ(outcome.matches.back().path, outcome.matches.front().path);
}

TEST_F(ProjectSearchTest, ACancelledSearchStopsWithinAFileOnEachOfItsOwnThreads)
{
    // The names are zero-padded (f000 to f299), so walk order follows the numbers.
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("c/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "needle\n");
    // The walk searching files as it lists them, and the search of a project
    // holding more files than the limit, whose first files are listed in
    // walk order before any is searched.
    for (const qsizetype fileLimit : {kProjectFileLimit, qsizetype(100)}) {
        SCOPED_TRACE(fileLimit);
        // The callback below sets the cancel flag; the search reads the flag and counts started
        // files in filesStarted.
        SearchControl control;
        std::mutex lock;
        std::set<std::string> helperNames; // of the threads besides the caller's
        // Threads are told apart from the caller by comparing against this handle.
        const pthread_t caller = pthread_self();
        constexpr qsizetype kCancelAt = 20;
        // Counted once the flag is set: the thread that sets it may be held
        // up before doing so, while the others go on starting files.
        std::atomic<qsizetype> startedWhenFlagged {-1};
        // Runs each time a file is started, with the running count. It records the names of
        // threads other than the caller. At the twentieth start it sets the cancel flag and takes
        // a snapshot of the shared count.
        control.onFileStarted = [&](qsizetype started) {
            if (!pthread_equal(pthread_self(), caller)) {
                // Thread names on Linux hold at most 16 bytes, terminator included.
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                const std::lock_guard<std::mutex> guard(lock);
                helperNames.insert(name);
            }
            if (started == kCancelAt) {
                control.cancelled = true;
                startedWhenFlagged = control.filesStarted.load();
            }
        };
        // The search is run with the match limit and this control, over folder c with no patterns,
        // and capped at fileLimit files.
        const ProjectSearchReport report = runProjectSearch(
            {{url("c")}, {}}, matcherFor("needle"), "needle", "c", kMatchLimit, &control, fileLimit);
        EXPECT_TRUE(report.cancelled);
        // A cancelled search writes no report text.
        EXPECT_TRUE(report.text.isEmpty());
        // Each thread begins at most one file after the flag is set.
        ASSERT_GE(startedWhenFlagged.load(), kCancelAt);
        // After the flag is set, each core's thread starts at most one more file, so the count
        // stays below the snapshot plus the core count.
        EXPECT_LT(control.filesStarted.load(), startedWhenFlagged.load() + workers::coreCount());
        char own[16] = {};
        pthread_getname_np(caller, own, sizeof own);
        // At most one helper thread is seen. It must not carry the caller's name or the name
        // "Thread (pooled)".
        EXPECT_LE(helperNames.size(), 1u);
        for (const std::string& name : helperNames) {
            EXPECT_NE(name, own);
            EXPECT_NE(name, "Thread (pooled)");
        }
    }
    // Left to run, the search past the limit shows its first files' matches.
    const ProjectSearchReport whole
        = runProjectSearch({{url("c")}, {}}, matcherFor("needle"), "needle", "c", kMatchLimit, nullptr, 100);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.matchCount, 100);
    EXPECT_EQ(whole.fileCount, 100);
}
