// The byte search behind project find and replace against the way the
// editor's own engine searches decoded text: the same results text, byte for
// byte, over a tree holding every kind of file; and the files the engine
// cannot search are named, never half searched or half replaced.
#include "workspace/ProjectReplace.h"
#include "workspace/ProjectSearch.h"

#include "editor/find/FindOperations.h"
#include "settings/SettingsFileIO.h"

#include "ProjectFilesFixture.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

using namespace projectsearch;

namespace
{

// Project find as the editor's engine does it: each file decoded whole to
// UTF-16 and searched with the find bar's QRegularExpression.
ProjectSearchOutcome searchDecodedText(const QList<QUrl>& files, const FindQuery& query, int limit)
{
    const findreplace::CompiledQuery compiled = findreplace::compileQuery(query);
    ProjectSearchOutcome outcome;
    for (const QUrl& file : files) {
        const QString path = QDir::cleanPath(file.toLocalFile());
        const TextFileRead read = readUtf8File(path, /*keepByteOrderMark=*/true);
        if (!read.ok() || read.text.contains(QChar(0)))
            continue;
        const QString& text = read.text;
        const std::vector<qsizetype> starts = lineStartOffsets(text);
        bool counted = false;
        QRegularExpressionMatchIterator it = compiled.expression.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedLength(0) == 0)
                continue;
            if (outcome.matches.size() >= size_t(limit)) {
                outcome.droppedMatches = true;
                break;
            }
            if (!counted) {
                counted = true;
                ++outcome.fileCount;
            }
            ProjectSearchMatch found;
            found.path = path;
            found.line = int(
                std::upper_bound(starts.begin(), starts.end(), match.capturedStart(0)) - starts.begin());
            const int last = std::min<int>(int(starts.size()), found.line + kContextLines);
            for (int number = std::max(1, found.line - kContextLines); number <= last; ++number)
                found.contextLines.push_back({number, contextLineText(number, starts, text)});
            outcome.matches.push_back(std::move(found));
        }
        if (outcome.droppedMatches)
            break;
    }
    return outcome;
}

QByteArray repeated(const QByteArray& piece, int times)
{
    return piece.repeated(times);
}

} // namespace

class ProjectSearchEngineTest : public ProjectFilesFixture
{
protected:
    // Text of every shape the search meets: line ends of each kind (and
    // characters sharing their lead bytes), a byte-order mark, binary and
    // ill-formed files, letters whose case partners lie outside ASCII, long
    // lines of combining marks.
    void writeTree()
    {
        write("t/lf.c", "int needle_t = 1;\n#define A_SUSPEND 2\nimport x\n  needle needle\n");
        write("t/crlf.txt", "one\r\nneedle two\r\n\r\nNEEDLE\r\n");
        write("t/cr.txt", "needle\rsecond\r\rthird needle\r");
        write("t/separators.txt",
            "a needle\xc2\x85"
            "b \xc2\xa9 \xe2\x84\xa2\xe2\x80\xa8"
            "c needle\xe2\x80\xa9"
            "d\x0b"
            "e\x0c"
            "f needle");
        write("t/bom.py", "\xef\xbb\xbfimport os\nneedle = os\n");
        write("t/binary.bin", QByteArray("needle\0needle", 13));
        write("t/latin1.txt", "caf\xe9 needle\n");
        write("t/surrogate.txt", "needle \xed\xa0\x80\n");
        write("t/overlong.txt", "needle \xc0\xaf\n");
        write("t/cut.txt", "needle \xe2\x82");
        write("t/empty.txt", "");
        write("t/letters.txt",
            "\xe2\x84\xaa kelvin, \xc5\xbf long s, Stra\xc3\x9f"
            "e, \xce\xa3\xce\x91\xce\xa3 \xcf\x83\xce\xb1\xcf\x82\n"
            "nonchar \xef\xbf\xbe \xf4\x8f\xbf\xbf \xf0\x9f\x98\x80 needle\n");
        write("t/long.txt",
            "short\n" + QByteArray(300, 'y') + " needle\n" + "needle " + repeated("e\xcc\x81", 40000) + "\n"
                + repeated("e" + repeated("\xcc\x81", 200), 210) + " needle\n");
        write("t/trail.txt", "needle\r");
        write("t/kelvin-latin1.txt", "\xe2\x84\xaa needle caf\xe9\n");
        for (int i = 0; i < 30; ++i)
            write(QStringLiteral("t/many/f%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                repeated("line\n", i % 7) + "needle " + QByteArray::number(i) + "\n"
                    + repeated("needle\n", i % 3));
    }
};

namespace
{

// Queries of every kind the matcher treats apart: plain and caseless text,
// expressions over the whole text (anchors, look-around, line breaks) and
// expressions searched line by line for a text every match holds.
const std::vector<FindQuery>& everyKindOfQuery()
{
    static const std::vector<FindQuery> queries = {
        {"needle", false, false},
        {"needle", false, true},
        {"NEEDLE", false, true},
        {"k", false, false},
        {"S", false, false},
        {"stra\u00dfe", false, false},
        {"\u03c3", false, false},
        {"\u00e9", false, true},
        {"^import", true, false},
        {"\\w+_t\\b", true, true},
        {"[A-Z]+_SUSPEND", true, true},
        {"needle$", true, false},
        {".+", true, false},
        {"x*", true, false},
        {"$", true, false},
        {"\\r", true, false},
        {"\\n\\n", true, false},
        {"\\s+needle", true, false},
        {"\\p{Lu}+", true, true},
        {"(?m)^n", true, false},
        {"e\\x{301}(?=\\n)", true, false},
        {"\\x{2028}|\\x{85}", true, false},
        {"(?<=needle )\\d", true, false},
        {"\\x{301} needle", true, false},
        // Expressions searched line by line for a text every match holds.
        {"needle \\d", true, false},
        {"[a-z]+dle\\b", true, true},
        {"NE(ed)le", true, false},
        {"(?<w>e)dle.", true, false},
        {"needl?e", true, false},
        {"e{2}dle", true, true},
        {"\\w+ ne\\w+", true, false},
    };
    return queries;
}

} // namespace

TEST_F(ProjectSearchEngineTest, ResultsMatchTheEditorsEngineOnEveryKindOfFile)
{
    writeTree();
    const QList<QUrl> files = searchableProjectFiles({url("t")}, {});
    ASSERT_EQ(files.size(), 45);
    for (const FindQuery& query : everyKindOfQuery()) {
        const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query);
        ASSERT_TRUE(matcher) << query.query.toStdString();
        for (const int limit : {kMatchLimit, 7, 1}) {
            const QString expected
                = formatSearchResults(searchDecodedText(files, query, limit), query.query, "t");
            const QString actual
                = formatSearchResults(searchProjectFiles(files, *matcher, limit), query.query, "t");
            EXPECT_EQ(actual, expected) << query.query.toStdString() << " limit " << limit;
            // The find bar's run, searching as it walks, writes the same text.
            const ProjectSearchReport report
                = runProjectSearch({{url("t")}, {}}, *matcher, query.query, "t", limit);
            EXPECT_EQ(QString::fromUtf8(report.text), expected)
                << query.query.toStdString() << " limit " << limit;
        }
        // Replace's count, searching as it walks, agrees with the count
        // over the listed files.
        const projectreplace::MatchCount listed = projectreplace::countProjectMatches(files, query);
        const projectreplace::MatchCount walked = projectreplace::countProjectMatches({url("t")}, {}, query);
        EXPECT_EQ(walked.total, listed.total) << query.query.toStdString();
        EXPECT_EQ(walked.matchedFiles, listed.matchedFiles) << query.query.toStdString();
        EXPECT_EQ(walked.unsearchedFiles, listed.unsearchedFiles) << query.query.toStdString();
    }
}

TEST_F(ProjectSearchEngineTest, AScanThatCanBeStoppedFindsTheSameMatchesWhateverItsWindow)
{
    writeTree();
    // Windows as small as a byte put a window's end at every place of
    // every text, between CR and LF, inside a line and within a match.
    for (const QString& name : QDir(path("t")).entryList(QDir::Files)) {
        const QByteArray bytes = read("t/" + name);
        const std::string_view text(bytes.constData(), size_t(bytes.size()));
        if (!isValidUtf8(text))
            continue;
        for (const FindQuery& query : everyKindOfQuery()) {
            const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query);
            ASSERT_TRUE(matcher);
            ProjectMatcher::Scratch scratch(*matcher);
            const auto matchesWith = [&](const std::atomic<bool>* flag, size_t window) {
                std::vector<std::pair<size_t, size_t>> found;
                const ProjectMatcher::Scan scan = matcher->forEachMatch(
                    text, scratch,
                    [&](const ProjectMatcher::Match& match) {
                        found.emplace_back(match.start(), match.end());
                        return true;
                    },
                    flag, window);
                EXPECT_EQ(scan, ProjectMatcher::Scan::complete);
                return found;
            };
            const auto whole = matchesWith(nullptr, ProjectMatcher::kCancelCheckBytes);
            const std::atomic<bool> unset {false};
            for (const size_t window : {1, 2, 3, 5, 64}) {
                EXPECT_EQ(matchesWith(&unset, window), whole)
                    << name.toStdString() << " " << query.query.toStdString() << " window " << window;
            }
        }
    }
}

TEST_F(ProjectSearchEngineTest, ReplacementsMatchTheEditorsReplaceAll)
{
    writeTree();
    struct Case {
        FindQuery query;
        QString replacement;
    };
    const Case cases[] = {
        {{"needle", false, false}, "$1\\pin"},
        {{"(ne)(?<rest>edle)", true, false}, "${rest}$2$1$3${none}\\$"},
        {{"\\r\\n|\\r", true, false}, "\n"},
        {{"(\\p{L})(\\p{Mn}+)", true, false}, "$2$1"},
        {{"\u03c3", false, false}, "s"},
    };
    for (const QString& name : QDir(path("t")).entryList(QDir::Files)) {
        const TextFileRead read = readUtf8File(path("t/" + name), true);
        if (!read.ok())
            continue;
        for (const Case& c : cases) {
            const findreplace::ReplaceAllOutcome old
                = findreplace::replaceAll(read.text, c.query, c.replacement);
            const std::optional<projectreplace::ReplacedText> replaced
                = projectreplace::replacingAllMatches(read.text, c.query, c.replacement);
            ASSERT_EQ(replaced.has_value(), !old.edits.isEmpty())
                << name.toStdString() << " " << c.query.query.toStdString();
            if (replaced) {
                EXPECT_EQ(replaced->text, findreplace::applyEdits(read.text, old.edits))
                    << name.toStdString();
                EXPECT_EQ(replaced->replacements, old.edits.size()) << name.toStdString();
            }
        }
    }
}

TEST(ProjectMatcherTest, ALongScanStopsBetweenWindowsOnceCancelledAndFindsMatchesAcrossTheirEdges)
{
    const size_t window = ProjectMatcher::kCancelCheckBytes;
    std::string text;
    while (text.size() < 3 * window)
        text += "abc def ghi jkl\n";
    // One match across the first window's end, one in the last bytes.
    const size_t first = window - 3;
    const size_t second = text.size() - 9;
    text.replace(first - 1, 8, " needle ");
    text.replace(second - 1, 8, " needle ");
    struct Case {
        const char* name;
        FindQuery query;
    };
    const Case cases[] = {
        {"literal", {"needle", false, true}},
        {"caseless literal", {"NEEDLE", false, false}},
        {"expression searched by its lines", {"ne+dle\\b", true, true}},
        {"expression over the whole text", {"needle|\\bzzz\\b", true, true}},
        {"expression that may span lines", {"ne+dle\\s", true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(c.query);
        ASSERT_TRUE(matcher);
        ProjectMatcher::Scratch scratch(*matcher);
        std::atomic<bool> cancelled {false};
        std::vector<size_t> starts;
        EXPECT_EQ(matcher->forEachMatch(
                      text, scratch,
                      [&](const ProjectMatcher::Match& match) {
                          starts.push_back(match.start());
                          return true;
                      },
                      &cancelled),
            ProjectMatcher::Scan::complete);
        EXPECT_EQ(starts, (std::vector<size_t> {first, second}));
        // Cancelled at the first match, the scan stops short of the second
        // though the visitor goes on.
        starts.clear();
        EXPECT_EQ(matcher->forEachMatch(
                      text, scratch,
                      [&](const ProjectMatcher::Match& match) {
                          starts.push_back(match.start());
                          cancelled = true;
                          return true;
                      },
                      &cancelled),
            ProjectMatcher::Scan::stopped);
        EXPECT_EQ(starts, (std::vector<size_t> {first}));
    }
}

namespace
{

// A text whose pages cannot be read until first touched: the fault handler
// makes each page readable as a scan reaches it, counts it, and sets the
// flag at a chosen one, so that a test counts the pages a scan still
// touches once it has been told to stop (one thread at a time).
class PagesReadOnDemand
{
public:
    PagesReadOnDemand(const std::string& text, int cancelAtPage)
        : pageSize(size_t(::sysconf(_SC_PAGESIZE)))
        , pages((text.size() + pageSize - 1) / pageSize)
        , size(text.size())
        , cancelAt(cancelAtPage)
    {
        void* mapped
            = ::mmap(nullptr, pages * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(mapped, MAP_FAILED);
        base = static_cast<char*>(mapped);
        std::memcpy(base, text.data(), text.size());
        ::mprotect(base + pageSize, (pages - 1) * pageSize, PROT_NONE); // the first page is read at once
        instance = this;
        struct sigaction action {
        };
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, &previous);
    }
    ~PagesReadOnDemand()
    {
        ::sigaction(SIGSEGV, &previous, nullptr);
        instance = nullptr;
        ::munmap(base, pages * pageSize);
    }
    PagesReadOnDemand(const PagesReadOnDemand&) = delete;
    PagesReadOnDemand& operator=(const PagesReadOnDemand&) = delete;

    std::string_view text() const { return {base, size}; }
    int pagesRead() const { return touched.load(); }
    int pageCount() const { return int(pages); }
    int pagesReadOnceCancelled() const { return pagesRead() - cancelAt; }
    std::atomic<bool> cancelled {false};

private:
    static void onFault(int, siginfo_t* info, void*)
    {
        PagesReadOnDemand* self = instance;
        char* at = static_cast<char*>(info->si_addr);
        if (!self || at < self->base || at >= self->base + self->pages * self->pageSize) {
            // Not one of ours: the fault happens again under the handler
            // that was there before.
            ::sigaction(SIGSEGV, self ? &self->previous : nullptr, nullptr);
            return;
        }
        ::mprotect(self->base + size_t(at - self->base) / self->pageSize * self->pageSize, self->pageSize,
            PROT_READ);
        if (++self->touched == self->cancelAt)
            self->cancelled = true;
    }

    static inline PagesReadOnDemand* instance = nullptr;
    const size_t pageSize;
    const size_t pages;
    const size_t size;
    const int cancelAt;
    char* base = nullptr;
    std::atomic<int> touched {1};
    struct sigaction previous {
    };
};

} // namespace

TEST(ProjectMatcherTest, AScanToldToStopMidWindowReadsNoFurtherThanThatWindow)
{
    // The flag is set while a window is being searched, as a new search or
    // Escape does: the scan ends that window and stops, however far the
    // text goes on without a match.
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    constexpr int kPages = 64;
    constexpr int kCancelAtPage = 8;
    std::string lines;
    while (lines.size() < kPages * page)
        lines += "abc def ghi jkl\n";
    std::string oneLine;
    while (oneLine.size() < kPages * page)
        oneLine += "abc_SUSPEND def ";
    struct Case {
        const char* name;
        FindQuery query;
        const std::string& text;
    };
    const Case cases[] = {
        {"literal", {"zqxjv", false, true}, lines},
        {"caseless literal", {"ZQXJV", false, false}, lines},
        {"expression over the whole text", {"\\d{3}x|zq", true, true}, lines},
        {"expression that may span lines", {"c\\s+q", true, true}, lines},
        {"expression searched by its lines, on one long line", {"[A-Z]+_SUSPEND", true, true}, oneLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(c.query);
        ASSERT_TRUE(matcher);
        ProjectMatcher::Scratch scratch(*matcher);
        PagesReadOnDemand text(c.text, kCancelAtPage);
        const ProjectMatcher::Scan scan = matcher->forEachMatch(
            text.text(), scratch, [](const ProjectMatcher::Match&) { return true; }, &text.cancelled, page);
        EXPECT_EQ(scan, ProjectMatcher::Scan::stopped);
        EXPECT_GE(text.pagesRead(), kCancelAtPage);
        // The window being searched and the look for where the next ends.
        EXPECT_LE(text.pagesReadOnceCancelled(), 2) << "of " << text.pageCount();
    }
}

TEST_F(ProjectSearchEngineTest, FilesTheEngineGivesUpOnAreNamedAndNeverHalfReplaced)
{
    // Exponential backtracking: the engine stops at its match limit on the
    // text between the two x.
    const QByteArray hard = "x" + QByteArray(30000, 'a') + "x\n";
    write("e/a.txt", "x first\n");
    write("e/hard.txt", hard);
    write("e/z.txt", "x last\n");
    const QList<QUrl> files = searchableProjectFiles({url("e")}, {});
    const FindQuery query {"(a*)*b|x", true, true};

    const ProjectSearchOutcome outcome = searchProjectFiles(files, *ProjectMatcher::compile(query));
    EXPECT_EQ(outcome.unsearchedFiles,
        (std::vector<UnsearchedFile> {{path("e/hard.txt"), UnsearchedReason::tooComplex}}));
    const QString text = formatSearchResults(outcome, query.query, "");
    EXPECT_TRUE(text.contains(
        "\n=== Not searched (the expression is too complex for this text): " + path("e/hard.txt") + "\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(path("e/z.txt") + ":1:")); // the files after it are searched

    for (const projectreplace::MatchCount& count : {projectreplace::countProjectMatches(files, query),
             projectreplace::countProjectMatches({url("e")}, {}, query)}) {
        EXPECT_EQ(count.matchedFiles, (QList<QUrl> {url("e/a.txt"), url("e/z.txt")}));
        EXPECT_EQ(count.unsearchedFiles, 1);
        EXPECT_EQ(count.tooComplexFiles, 1);
    }
    const projectreplace::ReplaceOutcome replaced = projectreplace::replaceInFiles(files, query, "y");
    EXPECT_EQ(replaced.changedPaths, (std::set<QString> {path("e/a.txt"), path("e/z.txt")}));
    EXPECT_EQ(replaced.unsearchedFiles, 1);
    EXPECT_EQ(read("e/hard.txt"), hard);
}

TEST_F(ProjectSearchEngineTest, FilesPastTheSizeLimitAreNamedNotRead)
{
    write("big/huge.log", "needle\n");
    ASSERT_EQ(::truncate(QFile::encodeName(path("big/huge.log")).constData(), kLargestSearchedFile + 1), 0);
    write("big/small.txt", "needle\n");
    const QList<QUrl> files = searchableProjectFiles({url("big")}, {});
    const FindQuery query {"needle", false, false};

    const ProjectSearchOutcome outcome = searchProjectFiles(files, *ProjectMatcher::compile(query));
    EXPECT_EQ(outcome.matches.size(), 1u);
    EXPECT_TRUE(formatSearchResults(outcome, "needle", "")
                    .contains("\n=== Not searched (larger than 64 MB): " + path("big/huge.log") + "\n"));
    const projectreplace::ReplaceOutcome replaced = projectreplace::replaceInFiles(files, query, "pin");
    EXPECT_EQ(replaced.changedPaths, (std::set<QString> {path("big/small.txt")}));
    EXPECT_EQ(replaced.unsearchedFiles, 1);
    EXPECT_EQ(QFileInfo(path("big/huge.log")).size(), kLargestSearchedFile + 1);
}
