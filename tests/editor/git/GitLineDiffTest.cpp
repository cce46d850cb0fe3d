// Git line marks: hunk parsing, the next-change jump, and the marks of real
// files in real temporary repositories.
#include "editor/git/GitLineDiff.h"
#include "text/TempFolder.h"

#include "support/EndWithParent.h"
#include "support/KilledMiddle.h"
#include "support/RunGit.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = GitLineChangeKind;

namespace
{

GitLineDiff makeDiff(std::map<int, Kind> changed, std::set<int> deleted)
{
    return GitLineDiff {std::move(changed), std::move(deleted)};
}

std::map<int, Kind> lines(int first, int last, Kind kind)
{
    std::map<int, Kind> result;
    for (int line = first; line <= last; ++line)
        result[line] = kind;
    return result;
}

} // namespace

TEST(GitLineDiffParseTest, HunkHeaders)
{
    const struct {
        const char* header;
        GitLineDiff expected;
    } cases[] = {
        {"@@ -3 +3 @@", makeDiff({{3, Kind::modified}}, {})}, {"@@ -5,2 +4,0 @@", makeDiff({}, {4})},
        {"@@ -0,0 +1,2 @@", makeDiff(lines(1, 2, Kind::added), {})},
        {"@@ -10,3 +10 @@", makeDiff({{10, Kind::modified}}, {10})}, {"@@ -1,2 +0,0 @@", makeDiff({}, {0})},
        {"@@ -7,2 +7,3 @@ int main()", makeDiff(lines(7, 9, Kind::modified), {})},
        {"@@ broken @@", makeDiff({}, {})},
        {"@@ -1 +99999999999999999999 @@", makeDiff({{1, Kind::modified}}, {})}, // too large: default 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitLineDiff::parseUnifiedDiff(QString::fromLatin1(c.header)), c.expected) << c.header;
}

TEST(GitLineDiffParseTest, LaterHunksWinAndBodyLinesAreIgnored)
{
    const QString output = QStringLiteral("diff --git a/x b/x\n--- a/x\n+++ b/x\n"
                                          "@@ -0,0 +1,3 @@\n+a\n+b\n+c\n\n"
                                          "@@ -2 +2 @@\n-old\n+@@ -9 +9 @@\n");
    EXPECT_EQ(GitLineDiff::parseUnifiedDiff(output),
        makeDiff({{1, Kind::added}, {2, Kind::modified}, {3, Kind::added}}, {}));
}

TEST(GitLineDiffParseTest, LineCount)
{
    EXPECT_EQ(GitLineDiff::lineCount(u""), 1);
    EXPECT_EQ(GitLineDiff::lineCount(u"a"), 1);
    EXPECT_EQ(GitLineDiff::lineCount(u"a\n"), 1);
    EXPECT_EQ(GitLineDiff::lineCount(u"a\nb"), 2);
    EXPECT_EQ(GitLineDiff::lineCount(u"\n\n"), 2);
}

TEST(GitLineDiffParseTest, NextChangeLine)
{
    const GitLineDiff runs
        = makeDiff({{4, Kind::added}, {5, Kind::added}, {6, Kind::modified}, {20, Kind::added}}, {});
    EXPECT_EQ(GitLineDiff::nextChangeLine(runs, 30, 5), 20);
    EXPECT_EQ(GitLineDiff::nextChangeLine(runs, 30, 20), 4); // wraps to the top
    EXPECT_EQ(GitLineDiff::nextChangeLine(runs, 10, 4), 10); // past the end: the last line
    EXPECT_EQ(GitLineDiff::nextChangeLine(makeDiff({}, {0}), 30, 1), 1);
    EXPECT_EQ(GitLineDiff::nextChangeLine(makeDiff({}, {7}), 30, 1), 8);
    EXPECT_EQ(GitLineDiff::nextChangeLine(GitLineDiff {}, 30, 1), std::nullopt);
}

// A git repository in the test's private temporary folder, with one commit.
class GitRepository : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = QDir(dir.path()).canonicalPath();
        git({"init", "-q"});
        git({"config", "user.name", "Test"});
        git({"config", "user.email", "test@example.com"});
        write("tracked.txt", "one\ntwo\nthree\nfour\nfive\n");
        git({"add", "tracked.txt"});
        git({"commit", "-q", "-m", "first"});
    }

    void TearDown() override
    {
        qputenv("PATH", originalPath);
        GitLineDiff::setLimits({});
    }

    // Puts a "git" running `script` first on PATH, until the test ends.
    void fakeGit(const QByteArray& script)
    {
        const QString bin = dir.filePath("bin");
        QDir().mkpath(bin);
        testsupport::writeFile(bin + "/git", "#!/bin/sh\n" + script + "\n");
        ::chmod(QFile::encodeName(bin + "/git").constData(), 0755);
        qputenv("PATH", QFile::encodeName(bin) + ":" + originalPath);
    }

    void git(const QStringList& arguments)
    {
        QString errors;
        ASSERT_TRUE(testsupport::runGit(root, arguments, &errors)) << errors.toStdString();
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = root + QLatin1Char('/') + name;
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }

    QString path(const QString& name) const { return root + QLatin1Char('/') + name; }

    QStringList leftoverGitFiles() const
    {
        const auto folder = tempfolder::privateTemporaryFolder();
        return folder ? QDir(*folder).entryList({"git-*"}, QDir::Files) : QStringList {};
    }

    QTemporaryDir dir;
    QString root;
    const QByteArray originalPath = qgetenv("PATH");
};

TEST_F(GitRepository, MarksUnsavedChangesAgainstTheCommit)
{
    EXPECT_EQ(GitLineDiff::compute(path("tracked.txt"), "one\ntwo\nthree\nfour\nfive\n"), GitLineDiff {});

    // "two" changed, a line added after "four", "five" deleted.
    const auto diff = GitLineDiff::compute(path("tracked.txt"), "one\nTWO\nthree\nfour\nnew\n");
    ASSERT_TRUE(diff);
    EXPECT_EQ(*diff, makeDiff({{2, Kind::modified}, {5, Kind::modified}}, {}));

    const auto deleted = GitLineDiff::compute(path("tracked.txt"), "two\nthree\nfour\nfive\n");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(*deleted, makeDiff({}, {0}));
    EXPECT_TRUE(leftoverGitFiles().isEmpty());
}

TEST_F(GitRepository, UntrackedFilesAreWhollyAdded)
{
    write("new.txt", "");
    EXPECT_EQ(GitLineDiff::compute(path("new.txt"), "a\nb\nc\n"), makeDiff(lines(1, 3, Kind::added), {}));
    EXPECT_EQ(GitLineDiff::compute(path("new.txt"), ""), makeDiff(lines(1, 1, Kind::added), {}));
    // git cannot even start in a folder that does not exist.
    EXPECT_EQ(GitLineDiff::compute(path("sub/none.txt"), "x"), std::nullopt);
}

TEST_F(GitRepository, CommittedBytesThatAreNotUtf8OnlyMarkTheLinesWhoseBytesDiffer)
{
    const QByteArray committed = "caf\xe9\nsame\n\xff\xfe end\nlast\n";
    write("latin1.txt", committed);
    write("nul.bin", QByteArray("a\0b\nsame\n", 9));
    git({"add", "latin1.txt", "nul.bin"});
    git({"commit", "-q", "-m", "not utf-8"});

    // The text as the editor holds it: a U+FFFD for each invalid sequence,
    // with the file's bytes kept beside it.
    const Utf8DecodedText decoded = decodeUtf8Leniently(committed);
    ASSERT_EQ(decoded.invalidSequences.size(), 3u);
    const GitTextEncoding kept {false, decoded.invalidSequences};
    const QString decodedText = decoded.text.toString();
    QString upper = decodedText;
    upper.replace(QStringLiteral("same"), QStringLiteral("SAME")); // same length: positions hold
    const struct {
        const char* name;
        QString text;
        GitTextEncoding encoding;
        GitLineDiff expected;
    } cases[] = {
        {"untouched, bytes kept", decodedText, kept, GitLineDiff {}},
        {"only a valid line edited", upper, kept, makeDiff({{2, Kind::modified}}, {})},
        // U+FFFD the file never held (typed, or its bytes edited away).
        {"no bytes kept", decodedText, {}, makeDiff({{1, Kind::modified}, {3, Kind::modified}}, {})},
        {"one sequence kept", decodedText, {false, {decoded.invalidSequences[0]}},
            makeDiff({{3, Kind::modified}}, {})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitLineDiff::compute(path("latin1.txt"), c.text, c.encoding), c.expected) << c.name;

    // A NUL byte makes git call the file binary; its lines are compared all the same.
    EXPECT_EQ(GitLineDiff::compute(path("nul.bin"), QString::fromUtf8("a\0B\nsame\n", 9)),
        makeDiff({{1, Kind::modified}}, {}));
    EXPECT_TRUE(leftoverGitFiles().isEmpty());
}

TEST_F(GitRepository, ConfiguredDiffProgramsNeverSeeTheText)
{
    // Hostile settings in the user's git configuration: an external diff
    // program and a text conversion filter that both leave a trace.
    const QString trace = dir.filePath("trace");
    const QString tool
        = write("tool.sh", QStringLiteral("#!/bin/sh\ntouch '%1'\ncat \"$1\"\n").arg(trace).toUtf8());
    ::chmod(QFile::encodeName(tool).constData(), 0755);
    const QString attributes = write("attributes", "* diff=trace\n");
    const QString userConfig = QDir::homePath() + "/.gitconfig";
    testsupport::writeFile(userConfig,
        QStringLiteral("[diff]\n\texternal = %1\n[diff \"trace\"]\n\ttextconv = %1\n"
                       "[core]\n\tattributesFile = %2\n")
            .arg(tool, attributes)
            .toUtf8());
    // Tests run git with no user configuration: this one gives it one.
    const QByteArray noConfig = qgetenv("GIT_CONFIG_GLOBAL");
    qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(userConfig));
    const auto restore = qScopeGuard([&] { qputenv("GIT_CONFIG_GLOBAL", noConfig); });
    const auto diff = GitLineDiff::compute(path("tracked.txt"), "one\ntwo\nTHREE\nfour\nfive\n");
    EXPECT_EQ(diff, makeDiff({{3, Kind::modified}}, {}));
    EXPECT_FALSE(QFile::exists(trace));
}

TEST(GitLineDiffTest, OutsideAWorkTreeGivesNothingAndStaysQuiet)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("loose.txt");
    testsupport::writeFile(file, "text\n");

    // git's complaint ("not a git repository") must not reach our standard error.
    const QString capture = dir.filePath("stderr");
    const int saved = ::dup(2);
    const int sink = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(sink, 2);
    const auto diff = GitLineDiff::compute(file, "text\n");
    ::dup2(saved, 2);
    ::close(sink);
    ::close(saved);
    EXPECT_EQ(diff, std::nullopt);
    EXPECT_TRUE(testsupport::readFile(capture).isEmpty());
}

TEST_F(GitRepository, BackgroundResultsArriveInOrderOnTheGuiThread)
{
    QObject context;
    std::vector<std::optional<GitLineDiff>> results;
    QThread* const gui = QThread::currentThread();
    bool allOnGui = true;
    bool anyFailed = false;
    const auto collect = [&](GitLineDiffResult result) {
        allOnGui = allOnGui && QThread::currentThread() == gui;
        anyFailed = anyFailed || result.failed;
        results.push_back(std::move(result.marks));
    };
    GitLineDiff::computeInBackground(path("tracked.txt"), "one\n", &context, collect);
    GitLineDiff::computeInBackground(path("tracked.txt"), "one\ntwo\nthree\nfour\nfive\n", &context, collect);
    {
        // A pane that goes away before its result arrives gets nothing.
        QObject gone;
        GitLineDiff::computeInBackground(path("tracked.txt"), "x\n", &gone, collect);
    }
    GitLineDiff::computeInBackground(dir.filePath("../nowhere/x.txt"), "x", &context, collect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() >= 3; }, testsupport::kBackgroundWorkWait));
    QTest::qWait(50);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(allOnGui);
    EXPECT_FALSE(anyFailed); // a file in no work tree has no marks; nothing failed
    EXPECT_EQ(results[0], makeDiff({}, {1}));
    EXPECT_EQ(results[1], GitLineDiff {});
    EXPECT_EQ(results[2], std::nullopt);
}

TEST_F(GitRepository, AGitIsKilledForTheCpuItUsesNotForBeingStarved)
{
    // A git that waits uses no CPU, as one starved by a busy machine: it runs
    // past its CPU limit and is heard out. One that loops is killed at it.
    GitLineDiff::setLimits({1, testsupport::kBackgroundWorkWait});
    const struct {
        const char* name;
        QByteArray script;
        GitLineDiff::GitEnding ending;
        QByteArray output;
    } cases[] = {
        {"sleeps", "sleep 3\necho answered", GitLineDiff::GitEnding::exited, "answered\n"},
        {"spins", "while :; do :; done", GitLineDiff::GitEnding::overCpuLimit, ""},
    };
    for (const auto& c : cases) {
        fakeGit(c.script);
        const GitLineDiff::GitRun run = GitLineDiff::runGit({"--version"});
        EXPECT_EQ(run.ending, c.ending) << c.name;
        EXPECT_EQ(run.standardOutput, c.output) << c.name;
    }
}

TEST_F(GitRepository, AStuckGitIsKilledAndTheQueueGoesOnKeepingTheMarks)
{
    // A "git" first on PATH that never finishes, nor uses any CPU.
    fakeGit("exec sleep 600");
    GitLineDiff::setLimits({GitLineDiff::Limits().cpuSeconds, 300});
    EXPECT_EQ(GitLineDiff::runGit({"--version"}).ending, GitLineDiff::GitEnding::overWallLimit);

    // Each computation ends as failed, not as a file without marks, so the
    // caller keeps the marks it shows.
    std::vector<GitLineDiffResult> results;
    QObject context;
    const auto collect = [&](GitLineDiffResult result) { results.push_back(std::move(result)); };
    GitLineDiff::computeInBackground(path("tracked.txt"), "one\n", &context, collect);
    GitLineDiff::computeInBackground(path("tracked.txt"), "two\n", &context, collect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, testsupport::kBackgroundWorkWait));
    for (const GitLineDiffResult& result : results) {
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.marks, std::nullopt);
    }

    qputenv("PATH", originalPath);
    GitLineDiff::setLimits({});
    EXPECT_EQ(GitLineDiff::compute(path("tracked.txt"), "one\ntwo\nthree\nfour\nfive\n"), GitLineDiff {});
}

// Started by the test below: runs a "git" that leaves this program's session
// and process group, so that only its parent-death signal can end it, says
// its id and waits to be killed.
using GitRepositoryChild = GitRepository;
TEST_F(GitRepositoryChild, RunsAGitAndWaits)
{
    const QString pidFile = dir.filePath("git.pid");
    fakeGit(testsupport::detachedSleeperScript(pidFile));
    GitLineDiff::setLimits({GitLineDiff::Limits().cpuSeconds, 3600 * 1000});
    QObject context;
    GitLineDiff::computeInBackground(path("tracked.txt"), "one\n", &context, [](GitLineDiffResult) {});
    testsupport::sayDetachedChildAndWait(pidFile);
}

TEST(GitLineDiffTest, AGitEndsWithTheEditorThatStartedIt)
{
    testsupport::expectChildEndsWithKilledMiddle(QStringLiteral("GitRepositoryChild.RunsAGitAndWaits"));
}

TEST_F(GitRepository, AStoppedGitEndsItsComputationAsFailed)
{
    // What the exit does to a git that would otherwise hold it up: one that
    // waits far beyond this test's patience.
    const QString started = dir.filePath("started");
    fakeGit(QStringLiteral("touch '%1'\nexec sleep 600").arg(started).toUtf8());
    GitLineDiff::setLimits({GitLineDiff::Limits().cpuSeconds, 3600 * 1000});
    std::optional<GitLineDiffResult> result;
    QObject context;
    GitLineDiff::computeInBackground(path("tracked.txt"), "one\n", &context,
        [&](GitLineDiffResult delivered) { result = std::move(delivered); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, testsupport::kBackgroundWorkWait));
    GitLineDiff::stopRunningGit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, testsupport::kBackgroundWorkWait));
    EXPECT_TRUE(result->failed);

    // A stop asked for before a git starts does not touch it.
    qputenv("PATH", originalPath);
    EXPECT_EQ(GitLineDiff::compute(path("tracked.txt"), "one\ntwo\nthree\nfour\nfive\n"), GitLineDiff {});
}

TEST_F(GitRepository, GitRunsOnAThreadOfItsOwnAtALowerPriority)
{
    // A "git" first on PATH that notes its nice value and runs the real one.
    const QString realGit = GitLineDiff::gitExecutable();
    const QString noted = dir.filePath("nice");
    fakeGit(QStringLiteral("cut -d' ' -f19 /proc/$$/stat >> '%1'\nexec '%2' \"$@\"")
                .arg(noted, realGit)
                .toUtf8());

    QObject context;
    std::optional<GitLineDiffResult> result;
    GitLineDiff::computeInBackground(path("tracked.txt"), "one\n", &context,
        [&](GitLineDiffResult delivered) { result = std::move(delivered); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, testsupport::kBackgroundWorkWait));
    EXPECT_NE(result->marks, std::nullopt);

    // The OS's view: one thread named for the queue, nicer than this one,
    // and every git it ran as nice as it.
    const int gui = getpriority(PRIO_PROCESS, 0);
    std::vector<int> queueThreads;
    for (const QString& task :
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (testsupport::readFile("/proc/self/task/" + task + "/comm").trimmed() == "GitLineDiff")
            queueThreads.push_back(getpriority(PRIO_PROCESS, id_t(task.toInt())));
    }
    ASSERT_EQ(queueThreads.size(), 1u);
    EXPECT_GT(queueThreads[0], gui);
    const QList<QByteArray> gitNice = testsupport::readFile(noted).trimmed().split('\n');
    ASSERT_FALSE(gitNice.isEmpty());
    for (const QByteArray& nice : gitNice)
        EXPECT_EQ(nice.toInt(), queueThreads[0]);
}

TEST_F(GitRepository, AShowOrDiffThatFailsIsAFailureNotAnAnswer)
{
    // A "git" first on PATH that answers like git but fails one command:
    // the file must come out neither as wholly added nor as without marks.
    const QString realGit = GitLineDiff::gitExecutable();
    GitLineDiff::setLimits({1, testsupport::kBackgroundWorkWait});
    const struct {
        const char* command;
        const char* failure;
    } cases[] = {
        {"show", "while :; do :; done"}, // killed at its CPU limit
        {"show", "kill -SEGV $$"},
        {"diff", "exit 128"},
    };
    for (const auto& c : cases) {
        fakeGit(QStringLiteral("for a in \"$@\"; do [ \"$a\" = %1 ] && { %2; }; done\nexec '%3' \"$@\"")
                    .arg(QLatin1String(c.command), QLatin1String(c.failure), realGit)
                    .toUtf8());
        std::optional<GitLineDiffResult> result;
        QObject context;
        GitLineDiff::computeInBackground(path("tracked.txt"), "one\n", &context,
            [&](GitLineDiffResult delivered) { result = std::move(delivered); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, testsupport::kBackgroundWorkWait));
        EXPECT_TRUE(result->failed) << c.command << ": " << c.failure;
        EXPECT_EQ(result->marks, std::nullopt) << c.command << ": " << c.failure;
    }
    EXPECT_TRUE(leftoverGitFiles().isEmpty());
}

TEST(TempFolderTest, CreatesAPrivateFolderAndFallsBackFromUnsafeOnes)
{
    const QString base = QDir::tempPath();
    const QString preferred = base + "/TollveraCode";
    const QString fallback = base + "/TollveraCode-" + QString::number(::getuid());

    EXPECT_EQ(tempfolder::privateTemporaryFolder(), preferred);
    struct stat info {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(preferred).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A folder of ours with wider rights is narrowed.
    ::chmod(QFile::encodeName(preferred).constData(), 0755);
    EXPECT_EQ(tempfolder::privateTemporaryFolder(), preferred);
    ::lstat(QFile::encodeName(preferred).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link (someone else's folder, perhaps) is never followed.
    QDir(preferred).removeRecursively();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), preferred));
    EXPECT_EQ(tempfolder::privateTemporaryFolder(), fallback);
    QFile::remove(preferred);

    // Nor is a plain file in its place used.
    testsupport::writeFile(preferred, "x");
    EXPECT_EQ(tempfolder::privateTemporaryFolder(), fallback);
}

TEST(TempFolderTest, FilesAreCreatedExclusively)
{
    const auto written = tempfolder::writeExclusiveFile("git-current-test", "unsaved text");
    ASSERT_TRUE(written);
    EXPECT_EQ(testsupport::readFile(*written), "unsaved text");
    struct stat info {
    };
    ::lstat(QFile::encodeName(*written).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // An existing file or a planted link is refused, never overwritten.
    EXPECT_EQ(tempfolder::writeExclusiveFile("git-current-test", "other"), std::nullopt);
    EXPECT_EQ(testsupport::readFile(*written), "unsaved text");
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("target");
    const QString folder = *tempfolder::privateTemporaryFolder();
    ASSERT_TRUE(QFile::link(target, folder + "/git-base-test"));
    EXPECT_EQ(tempfolder::writeExclusiveFile("git-base-test", "secret"), std::nullopt);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(tempfolder::writeExclusiveFile("../escape", "x"), std::nullopt);
}

TEST(TempFolderTest, NumberedFilesSkipTakenNames)
{
    int counter = 0;
    const auto first = tempfolder::writeNumberedFile("find-results-", ".txt", "one", counter);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *tempfolder::privateTemporaryFolder() + "/find-results-1.txt");
    EXPECT_EQ(counter, 1);
    // A name left by an earlier run is never overwritten.
    testsupport::writeFile(*tempfolder::privateTemporaryFolder() + "/find-results-2.txt", "old");
    const auto third = tempfolder::writeNumberedFile("find-results-", ".txt", "three", counter);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->endsWith("/find-results-3.txt"));
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(testsupport::readFile(*tempfolder::privateTemporaryFolder() + "/find-results-2.txt"), "old");
}
