// .gitignore rules, files, the cache and the decision over a chain.
#include "project/GitIgnore.h"

#include "support/EndWithParent.h"
#include "support/TestSupport.h"
#include "text/NativeFileNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace
{

// Tests the .gitignore support at several levels. Single lines are matched against paths, and real
// files are compared with git check-ignore over a repository. The byte matcher is checked against
// each rule's expressions. Further tests cover lines that make no rule, a parsed file's folder and
// rule order, decisions over a chain of files, and GitIgnoreCache's loading, reparsing and walk to
// the repository root. Case rows feed decide, which wraps the lines in one GitIgnoreFile for
// "/repo" built from text, not read from disk. The cache tests make real files in temporary
// folders.
struct Case {
    const char* lines; // the .gitignore text
    const char* path; // relative to the file's folder
    // Whether the path is asked about as a folder, which decides rules ending in "/".
    bool isDirectory;
    // The answer the rules must give.
    bool ignored;
};

// Removes a folder and all in it by the names' bytes when it goes: names
// that are not UTF-8 are out of QTemporaryDir's reach.
struct RemovedByBytes {
    // The root of the tree to remove, itself included.
    QString folder;
    // FTW_DEPTH visits each folder after everything in it, so each folder is empty when its remove
    // runs. FTW_PHYS removes links themselves instead of walking into their targets. nftw keeps at
    // most 16 descriptors open, and a non-zero return from remove ends the walk there.
    ~RemovedByBytes()
    {
        ::nftw(
            nativeFileName(folder).constData(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
};

// The path is made absolute under "/repo", so it lies below the single file's folder.
bool decide(const char* lines, const QString& relativePath, bool isDirectory)
{
    const auto file
        = std::make_shared<const GitIgnoreFile>(QUrl::fromLocalFile("/repo"), QString::fromUtf8(lines));
    return isIgnoredByGitIgnore({file}, QStringLiteral("/repo/") + relativePath, isDirectory);
}

TEST(GitIgnoreRuleTest, GlobLinesDecideAsGitDoes)
{
    const Case cases[] = {
        {"build/", "build", true, true},
        {"build/", "src/build", true, true},
        {"build/", "build", false, false},
        {"/build", "build", false, true},
        {"/build", "src/build", false, false},
        {"docs/*.md", "docs/a.md", false, true},
        {"docs/*.md", "x/docs/a.md", false, false},
        {"docs/*.md", "docs/sub/a.md", false, false},
        {"**/cache", "cache", true, true},
        {"**/cache", "a/b/cache", true, true},
        {"a/**", "a/x/y.txt", false, true},
        {"a/**", "b/x", false, false},
        {"\\#notes", "#notes", false, true},
        {"#notes", "#notes", false, false},
        {"\\!bang", "!bang", false, true},
        {"*.log\n!keep.log", "keep.log", false, false},
        {"*.log\n!keep.log", "other.log", false, true},
        {"!keep.log\n*.log", "keep.log", false, true},
        {"[abc].txt", "a.txt", false, true},
        {"[abc].txt", "d.txt", false, false},
        {"[!abc].txt", "d.txt", false, true},
        {"[!abc].txt", "a.txt", false, false},
        {"[]", "[]", false, true},
        {"[]", "x", false, false},
        {"[x", "[x", false, true},
        {"a?c", "abc", false, true},
        {"a?c", "a/c", false, false},
        {"*.o", "dir/deep/x.o", false, true},
        {"a.b", "axb", false, false},
        {"  *.tmp\t ", "x.tmp", false, true},
        {"*.log\r\n!keep.log\r\n", "keep.log", false, false},
        {"dir\\\\", "dir\\", false, true},
        {"\xF0\x9F\x98\x80.txt", "\xF0\x9F\x98\x80.txt", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide(c.lines, QString::fromUtf8(c.path), c.isDirectory), c.ignored)
            << "lines: " << c.lines << " path: " << c.path;
}

// Each row gets its own folder holding a .gitignore with the row's lines and
// the row's path made on disk (a trailing "/" makes a folder); every decision
// is compared with git's own over a real repository. A path counts as ignored
// when it or one of its folders is, as git and the tree's walk both see it.
TEST(GitIgnoreRuleTest, DecisionsAgreeWithGitCheckIgnore)
{
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    // A missing git fails the test rather than skipping it.
    ASSERT_FALSE(git.isEmpty()) << "git is missing: scripts/install-deps.sh installs it";

    struct Row {
        const char* lines;
        const char* path;
    };
    const Row rows[] = {
        {"q[!x]r", "q/r"},
        {"q[!x]r", "qyr"},
        {"q[!x]r", "qxr"},
        {"q[/]r", "q/r"},
        {"a**z", "a/b/z"},
        {"a**z", "abbz"},
        {"z**/foo", "zfoo"},
        {"z**/foo", "zq/foo"},
        {"z**/foo", "zqfoo"},
        {"z/a**", "z/ab/c"},
        {"z/?a**", "z/xab/c"},
        {"x/**y", "x/a/y"},
        {"x/**y", "x/ay"},
        {"***/deep", "a/b/deep"},
        {"x/***", "x/a/b"},
        {"foo", "foo\n"},
        {"foo", "a\nb/foo"},
        {"*.log", "a\nb.log"},
        {"a?b", "a\nb"},
        {"a*b", "a\nb"},
        {"/top", "top\nx"},
        {"build/", "src/build/"},
        {"build/", "build"},
        {"/build", "src/build"},
        {"/build", "build"},
        {"docs/*.md", "docs/a.md"},
        {"docs/*.md", "x/docs/a.md"},
        {"docs/*.md", "docs/sub/a.md"},
        {"**/cache", "a/b/cache/"},
        {"**/cache", "cache"},
        {"a/**", "a/x/y.txt"},
        {"a/**/b", "a/b"},
        {"a/**/b", "a/x/y/b"},
        {"*.log\n!keep.log", "keep.log"},
        {"!keep.log\n*.log", "keep.log"},
        {"[abc].txt", "b.txt"},
        {"[!abc].txt", "a.txt"},
        {"[a-c]x", "bx"},
        {"\\#notes", "#notes"},
        {"a?c", "a/c"},
        {"logs/\n!logs/keep", "logs/keep"},
        // Names that are not UTF-8: patterns and names match as bytes.
        {"caf?", "caf\xE9"},
        {"caf\xE9", "caf\xE9"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"caf\xEF\xBF\xBD", "caf\xE9"},
        {"*.\xE9", "a.\xE9"},
        {"[\xE9]x", "\xE9x"},
        {"[\xE9]x", "\xC3\xA9x"},
        {"[\xC3\xA9]", "\xC3"},
        {"?", "\xC3"},
        {"\xFF*",
            "\xFF"
            "a"},
        {"d\xC3/", "d\xC3/"},
        {"d\xC3/", "d\xC3"},
        {"x\xFF/*", "x\xFF/a"},
        {"**/\xC3", "deep/\xC3"},
        {"*\xE9*\n!\xE9keep", "\xE9keep"},
        {"\xC3\xA9*", "\xC3\xA9\xFF"},
    };

    QTemporaryDir repository;
    ASSERT_TRUE(repository.isValid());
    const QString root = QDir(repository.path()).canonicalPath();
    // Declared after repository, so it is destroyed first and removes the names that are not UTF-8
    // before QTemporaryDir clears what remains.
    const RemovedByBytes cleanup {root};
    QProcess init;
    testsupport::endWithParent(init);
    // The folder must be a repository for check-ignore to answer.
    init.start(git, {QStringLiteral("init"), QStringLiteral("-q"), root});
    ASSERT_TRUE(init.waitForFinished(30000));
    ASSERT_EQ(init.exitCode(), 0);

    QByteArray query;
    QStringList paths;
    for (size_t i = 0; i < std::size(rows); ++i) {
        // One folder per row, "case0", "case1" and so on, so each row's .gitignore governs only
        // its own path.
        const QString folder = QStringLiteral("case%1").arg(i);
        ASSERT_TRUE(
            testsupport::writeFile(root + u'/' + folder + QStringLiteral("/.gitignore"), rows[i].lines));
        // Names are made by their bytes: Qt's file classes would make
        // other names of those that are not UTF-8.
        const QString relative = fileNameFromNative(rows[i].path);
        QString path = folder + u'/' + relative;
        // A trailing "/" marks a folder and is cut off before the name is made.
        const bool isFolder = path.endsWith(u'/');
        if (isFolder)
            path.chop(1);
        const QByteArray bytes = nativeFileName(root + u'/' + path);
        // The scan starts at index 1 to pass the leading "/" and makes every ancestor folder in
        // turn. mkdir failing on a folder that already exists is ignored.
        for (qsizetype slash = bytes.indexOf('/', 1); slash > 0; slash = bytes.indexOf('/', slash + 1))
            ::mkdir(bytes.left(slash).constData(), 0700);
        if (isFolder) {
            ASSERT_EQ(::mkdir(bytes.constData(), 0700), 0) << rows[i].path;
        } else {
            const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0) << rows[i].path;
            ::close(fd);
        }
        paths << path;
        // A NUL after each name, for -z with --stdin, keeps names that hold line feeds, such as
        // "foo\n", whole.
        query += nativeFileName(path) + '\0';
    }

    QProcess check;
    testsupport::endWithParent(check);
    check.setWorkingDirectory(root);
    // --no-index makes git decide from the ignore rules alone, not from what is tracked.
    check.start(git,
        {QStringLiteral("check-ignore"), QStringLiteral("--no-index"), QStringLiteral("-z"),
            QStringLiteral("--stdin")});
    ASSERT_TRUE(check.waitForStarted(30000));
    check.write(query);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    QSet<QString> ignoredByGit;
    // The output is NUL-separated too, and the empty piece after the last NUL is skipped.
    for (const QByteArray& path : check.readAllStandardOutput().split('\0')) {
        if (!path.isEmpty())
            ignoredByGit.insert(fileNameFromNative(path));
    }

    // One cache serves every row and component.
    GitIgnoreCache cache;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const QStringList parts = paths[int(i)].split(u'/');
        bool ignored = false;
        QString current = root;
        // Each component from the root down is asked about with the chain for its own parent
        // folder. Whether it is a folder comes from stat on disk, so the row "src/build/" asks
        // about "build" as a folder. Once a component is ignored, the || skips the calls for the
        // rest.
        for (const QString& part : parts) {
            const QString parent = current;
            current += u'/' + part;
            struct stat info;
            const bool isDirectory
                = ::stat(nativeFileName(current).constData(), &info) == 0 && S_ISDIR(info.st_mode);
            ignored = ignored
                || isIgnoredByGitIgnore(
                    cache.collectIgnoreFiles(QUrl::fromLocalFile(parent)), current, isDirectory);
        }
        EXPECT_EQ(ignored, ignoredByGit.contains(paths[int(i)]))
            << "lines: " << rows[i].lines << " path: " << rows[i].path;
    }
}

// The rules match a path's bytes without its expression; each answers as
// the expression it translates to would, for names of ASCII, of other UTF-8
// and of bytes that are not UTF-8, with the literal shortcuts, the automaton
// and the classes it leaves to the expression alike.
TEST(GitIgnoreRuleTest, TheByteMatcherAnswersAsTheRulesExpression)
{
    // Rules of ASCII, of other UTF-8 and of bytes that are not UTF-8, with literal, wildcard and
    // class forms, each tried against every path below.
    const char* const lines[]
        = {"build", "/build", "a/b", "*.log", "log*", "*", "a?c", "?", "[a-c]x", "[!a-c]x", "[x-]", "[-x]",
            "[\\\\]", "[a-c-e]", "[[:alpha:]]", "[c-a]", "[!]", "docs/*.md", "**/cache", "a/**", "a/**/b",
            "**", "z**/foo", "x/**y", "***/deep", "a*b*c", "*a*a*a*b", "\\*star", "\\[x", "[x", "\xC3\xA9",
            "*\xC3\xA9*", "caf?", "[\xC3\xA9]x", "[\xC3\xA0-\xC3\xBC]", "\xF0\x9F\x98\x80?", "??", "q[/]r",
            "\xC3\xA9/**", "caf\xE9", "*.\xE9", "\xFF*", "[\xE9]x", "a\nb", "*/x/*"};
    const char* const paths[] = {"build", "src/build", "buildx", "a/b", "x/a/b", "x.log", "a/b.log", ".log",
        "logfile", "abc", "a/c", "a", "ab", "bx", "dx", "-", "x", "\\", "e", "z", "docs/a.md", "x/docs/a.md",
        "cache", "a/b/cache", "a/x/y", "a/x/y/b", "zfoo", "zq/foo", "zqfoo", "x/a/y", "x/ay", "a/b/deep",
        "axbyc", "aaaab", "aaaa", "*star", "xstar", "[x", "caf\xC3\xA9", "caf\xE9", "\xC3\xA9x", "\xE9x",
        "\xC3\xBC", "\xC3\xA9", "x/\xC3\xA9", "\xF0\x9F\x98\x80\xC3\xA9", "\xF0\x9F\x98\x80", "\xC3\xA9/a/b",
        "a.\xE9", "\xFF", "\xFF\xC3\xA9", "a\nb", "a\nb/x.log", "q/r", "q/x/r", "a/x/b"};
    for (const char* line : lines) {
        // Lines that yield no rule are passed over.
        const std::optional<GitIgnoreRule> rule = GitIgnoreRule::fromLine(fileNameFromNative(line));
        if (!rule)
            continue;
        for (const char* path : paths) {
            const QString text = fileNameFromNative(path);
            const bool utf8 = !hasNonUtf8Bytes(text);
            // usesBytesFor chooses which expression is the reference for this path. The byte form
            // is matched on gitIgnoreBytesText of the name, the other on the name itself.
            const bool asBytes = rule->usesBytesFor(!utf8);
            const bool expected = asBytes ? rule->byteRegex.match(gitIgnoreBytesText(text)).hasMatch()
                                          : rule->regex.match(text).hasMatch();
            // matchesBytes gets the path's raw bytes and must agree with the chosen expression for
            // every line and path.
            EXPECT_EQ(rule->matchesBytes(path, utf8), expected) << "line: " << line << " path: " << path;
        }
    }
}

TEST(GitIgnoreRuleTest, LinesWithoutRules)
{
    // Blank and tab-only lines, comments, and lines left empty once "!" or "/" is taken off give
    // no rule.
    for (const char* line : {"", "   ", "# comment", "!", "/", "!/", "\t"})
        EXPECT_FALSE(GitIgnoreRule::fromLine(QString::fromUtf8(line))) << line;

    const auto rule = GitIgnoreRule::fromLine(u"!logs/");
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->negated);
    EXPECT_TRUE(rule->directoryOnly);
    // With "!" and the trailing "/" taken off, the slash-free glob "logs" may follow any folder
    // prefix and must end the path.
    EXPECT_EQ(rule->regex.pattern(), QStringLiteral("^(?:.*/)?logs\\z"));
    EXPECT_EQ(GitIgnoreRule::translateGlob(u""), QString());
}

TEST(GitIgnoreFileTest, KeepsRulesInOrderAndStandardizesItsFolder)
{
    // "/repo/sub/../x/" resolves ".." and drops the trailing slash. Of the lines, the blank one
    // and the comment give no rule, and U+2028 splits "b" from "c", so the rules are "a", "b" and
    // "c".
    const GitIgnoreFile file(QUrl::fromLocalFile("/repo/sub/../x/"), QStringLiteral("a\n\n# c\r\nb\u2028c"));
    EXPECT_EQ(file.baseURL.toLocalFile(), QStringLiteral("/repo/x"));
    ASSERT_EQ(file.rules.size(), 3u);
    EXPECT_TRUE(file.rules[2].matches(QStringLiteral("c")));
}

TEST(GitIgnoreChainTest, DeeperFileOverridesAndForeignFilesAreIgnored)
{
    const auto root
        = std::make_shared<const GitIgnoreFile>(QUrl::fromLocalFile("/repo"), QStringLiteral("*.tmp"));
    const auto sub
        = std::make_shared<const GitIgnoreFile>(QUrl::fromLocalFile("/repo/sub"), QStringLiteral("!x.tmp"));
    const auto silent
        = std::make_shared<const GitIgnoreFile>(QUrl::fromLocalFile("/repo/sub"), QStringLiteral("*.c"));
    const auto foreign
        = std::make_shared<const GitIgnoreFile>(QUrl::fromLocalFile("/other"), QStringLiteral("*"));
    // The deeper file's "!x.tmp" overrides the root's "*.tmp" for x.tmp, while y.tmp in 843 still
    // falls to the root.
    EXPECT_FALSE(isIgnoredByGitIgnore({root, sub}, QStringLiteral("/repo/sub/x.tmp"), false));
    EXPECT_TRUE(isIgnoredByGitIgnore({root, sub}, QStringLiteral("/repo/sub/y.tmp"), false));
    // A deeper file with no matching rule leaves the root's decision standing.
    EXPECT_TRUE(isIgnoredByGitIgnore({root, silent}, QStringLiteral("/repo/sub/x.tmp"), false));
    // A file whose folder is not above the path is passed over, its "*" included.
    EXPECT_FALSE(isIgnoredByGitIgnore({foreign}, QStringLiteral("/repo/a"), false));
    // A folder's own path is not below its file's folder.
    EXPECT_FALSE(isIgnoredByGitIgnore({root}, QStringLiteral("/repo"), true));
}

class GitIgnoreCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    static void setModified(const QString& file, time_t seconds)
    {
        // Sets both the access and modification times to the given second.
        const utimbuf times {seconds, seconds};
        ::utime(QFile::encodeName(file).constData(), &times);
    }
    QTemporaryDir dir;
};

TEST_F(GitIgnoreCacheTest, ReparsesOnlyAChangedFile)
{
    GitIgnoreCache cache;
    ASSERT_TRUE(testsupport::writeFile(path("a/.gitignore"), "*.log\n"));
    setModified(path("a/.gitignore"), 1000000);
    const auto first = cache.loadIgnoreFile(url("a"));
    ASSERT_TRUE(first);
    // "a/" and "a" reach the same entry, and the single parse count shows the second load read
    // nothing.
    EXPECT_EQ(cache.loadIgnoreFile(url("a/")), first);
    EXPECT_EQ(cache.parseCount(), 1);

    // Same time, other content: still picked up.
    ASSERT_TRUE(testsupport::writeFile(path("a/.gitignore"), "*.log\n*.tmp\n"));
    setModified(path("a/.gitignore"), 1000000);
    const auto second = cache.loadIgnoreFile(url("a"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rules.size(), 2u);
    EXPECT_EQ(cache.parseCount(), 2);

    // A folder without a .gitignore gives no file.
    EXPECT_FALSE(cache.loadIgnoreFile(url("missing")));
    // A file that is not UTF-8 still holds rules, its bytes kept as they are.
    ASSERT_TRUE(testsupport::writeFile(path("bytes/.gitignore"), "\xEF\xBB\xBF\xff\xfe*.log\n"));
    const auto bytes = cache.loadIgnoreFile(url("bytes"));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->rules.size(), 1u);
    // The rule matches a name starting with "\xff\xfe" but not "a.log". So the three bytes before
    // "\xff\xfe" were dropped from the pattern, while those two were kept in it.
    EXPECT_TRUE(bytes->rules[0].matches(fileNameFromNative("\xff\xfe"
                                                           "a.log")));
    EXPECT_FALSE(bytes->rules[0].matches(QStringLiteral("a.log")));
}

TEST_F(GitIgnoreCacheTest, OnlyARegularFileHoldsRules)
{
    GitIgnoreCache cache;
    ASSERT_TRUE(QDir().mkpath(path("dir/.gitignore")));
    // A folder named .gitignore gives no file.
    EXPECT_FALSE(cache.loadIgnoreFile(url("dir")));

    // A FIFO must not be opened: that would wait for a writer forever.
    ASSERT_TRUE(QDir().mkpath(path("fifo")));
    const QByteArray fifo = QFile::encodeName(path("fifo/.gitignore"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    std::atomic<bool> returned = false;
    std::shared_ptr<const GitIgnoreFile> loaded;
    // The load runs on its own thread, so a blocking open cannot hang the test's own thread.
    std::thread reader([&] {
        loaded = cache.loadIgnoreFile(url("fifo"));
        returned = true;
    });
    // qWaitFor polls the flag for up to 30 seconds.
    const bool answered = QTest::qWaitFor([&] { return returned.load(); }, 30000);
    if (!answered) // release the blocked open so that the thread can end
        ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
    // The thread captures locals by reference, so it must end before loaded is read or they go.
    reader.join();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(loaded);
}

TEST_F(GitIgnoreCacheTest, ChainStopsAtTheRepositoryRootOutermostFirst)
{
    GitIgnoreCache cache;
    ASSERT_TRUE(testsupport::writeFile(path(".gitignore"), "outside\n"));
    ASSERT_TRUE(testsupport::writeFile(path("repo/.gitignore"), "*.tmp\n"));
    ASSERT_TRUE(QDir().mkpath(path("repo/.git")));
    ASSERT_TRUE(testsupport::writeFile(path("repo/a/b/.gitignore"), "!x.tmp\n"));
    ASSERT_TRUE(QDir().mkpath(path("repo/a/b/c")));

    // repo/a/b/c and repo/a hold no file, so the chain is repo's file, then repo/a/b's. The .git
    // folder ends the walk at repo, which leaves out the outer "outside" file.
    const GitIgnoreChain chain = cache.collectIgnoreFiles(url("repo/a/b/c"));
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0]->baseURL.toLocalFile(), path("repo"));
    EXPECT_EQ(chain[1]->baseURL.toLocalFile(), path("repo/a/b"));

    // A .git file (a worktree) ends the walk too.
    ASSERT_TRUE(testsupport::writeFile(path("wt/.git"), "gitdir: x\n"));
    ASSERT_TRUE(testsupport::writeFile(path("wt/.gitignore"), "a\n"));
    // The walk starts in wt itself and ends there on the .git file, which keeps just wt's own
    // .gitignore.
    EXPECT_EQ(cache.collectIgnoreFiles(url("wt")).size(), 1u);

    // Without a .git the walk goes on up to "/" and picks the outer file.
    ASSERT_TRUE(QDir().mkpath(path("plain/x")));
    const GitIgnoreChain open = cache.collectIgnoreFiles(url("plain/x"));
    ASSERT_FALSE(open.empty());
    // The last entry is the innermost file found, which is the temporary folder's own, since plain
    // and plain/x hold none.
    EXPECT_EQ(open.back()->baseURL.toLocalFile(), dir.path());
}

} // namespace
