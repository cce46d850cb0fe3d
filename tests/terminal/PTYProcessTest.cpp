// The pseudo-terminal child: start, output, input, exit, tear-down and the
// process helpers, with /bin/sh on a real pseudo-terminal.
#include "terminal/PTYProcess.h"
#include "terminal/ProcessHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace
{

// Milliseconds a test polls for a child's output, termination or disappearance before failing.
constexpr int kProcessWait = 20000;

// A process whose output and terminations are recorded.
struct RecordedProcess {
    // The process under test. Its callbacks are set once in the constructor and write to the two
    // fields below.
    PTYProcess process;
    QByteArray output;
    // Counts onTermination calls. Tests use it both to wait for the end and to check that the end
    // is reported once.
    int terminations = 0;

    RecordedProcess()
    {
        process.onOutput = [this](const QByteArray& bytes) { output += bytes; };
        process.onTermination = [this] { ++terminations; };
    }

    // Runs the script with /bin/sh -c in the given folder and window size. An empty optional means
    // the start succeeded, which is why tests wrap the call in ASSERT_FALSE.
    std::optional<PTYProcess::StartError> startShell(
        const QString& script, const QString& directory = QDir::homePath(), int columns = 80, int rows = 24)
    {
        return process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script},
            QProcessEnvironment::systemEnvironment(), directory, columns, rows);
    }

    bool waitForTermination()
    {
        return QTest::qWaitFor([&] { return terminations > 0; }, kProcessWait);
    }
};

// Signal 0 sends nothing, and a zombie still answers it, so ESRCH means the child has also been
// reaped.
bool isGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

TEST(PTYProcessTest, RunsTheChildOnATerminalAndStopsOnceWhenItExits)
{
    RecordedProcess run;
    // test -t checks that standard input and output are terminals; exit 3 then ends the shell by
    // itself.
    ASSERT_FALSE(run.startShell(QStringLiteral("test -t 0 && test -t 1 && echo on-a-tty; exit 3")));
    EXPECT_TRUE(run.process.isRunning());
    EXPECT_GE(run.process.masterFD(), 0);
    EXPECT_GE(run.process.slaveFD(), 0);
    const pid_t pid = run.process.childPID();
    EXPECT_GE(pid, 1);

    ASSERT_TRUE(run.waitForTermination());
    EXPECT_TRUE(run.output.contains("on-a-tty")) << run.output.constData();
    EXPECT_FALSE(run.process.isRunning());
    // After termination the descriptors and the child id read -1, not their old values.
    EXPECT_EQ(run.process.masterFD(), -1);
    EXPECT_EQ(run.process.slaveFD(), -1);
    EXPECT_EQ(run.process.childPID(), -1);
    EXPECT_TRUE(isGone(pid)) << "the exited child was reaped";

    // Stopping an already ended process must not report termination again. The short wait gives
    // any late callback time to arrive.
    run.process.stop();
    QTest::qWait(50);
    EXPECT_EQ(run.terminations, 1);
}

TEST(PTYProcessTest, StartingARunningProcessChangesNothing)
{
    RecordedProcess run;
    ASSERT_FALSE(run.startShell(QStringLiteral("sleep 30")));
    const pid_t pid = run.process.childPID();
    const int master = run.process.masterFD();
    // The second start reports no error, but the running child and its terminal are kept.
    EXPECT_FALSE(run.startShell(QStringLiteral("echo second")));
    EXPECT_EQ(run.process.childPID(), pid);
    EXPECT_EQ(run.process.masterFD(), master);
}

TEST(PTYProcessTest, WindowSizeIsKeptWithinTerminalLimits)
{
    struct Case {
        int columns;
        int rows;
        QByteArray expected; // stty prints rows, then columns
    };
    // Sizes are clamped to 1..65535: 0 and -5 become 1, while 70000 and 65536 become 65535. stty
    // prints "rows columns".
    const Case cases[] = {
        {100, 30, "30 100"},
        {0, -5, "1 1"},
        {70000, 65536, "65535 65535"},
    };
    for (const Case& c : cases) {
        RecordedProcess run;
        ASSERT_FALSE(run.startShell(QStringLiteral("stty size"), QDir::homePath(), c.columns, c.rows));
        ASSERT_TRUE(run.waitForTermination());
        EXPECT_TRUE(run.output.contains(c.expected))
            << c.columns << "x" << c.rows << ": " << run.output.constData();
    }
}

// A program that cannot be executed is not a start error: the child starts, fails, and its
// termination is reported.
TEST(PTYProcessTest, MissingProgramStartsAndTerminates)
{
    RecordedProcess run;
    const auto error = run.process.start(QStringLiteral("/nonexistent/program"), {},
        QProcessEnvironment::systemEnvironment(), QDir::homePath(), 80, 24);
    ASSERT_FALSE(error);
    EXPECT_TRUE(run.waitForTermination());
    EXPECT_FALSE(run.process.isRunning());
}

TEST(PTYProcessTest, WorkingFolderAndEnvironmentReachTheChild)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // pwd -P prints the folder with symlinks resolved, so the expected text is the canonical path.
    const QString canonical = QDir(folder.path()).canonicalPath();

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TOLLVERA_PROBE"), QStringLiteral("a b=c"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    RecordedProcess run;
    ASSERT_FALSE(run.process.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo \"[$TOLLVERA_PROBE]\"; pwd -P")}, environment,
        folder.path(), 80, 24));
    ASSERT_TRUE(run.waitForTermination());
    EXPECT_TRUE(run.output.contains("[a b=c]")) << run.output.constData();
    EXPECT_TRUE(run.output.contains(canonical.toUtf8())) << run.output.constData();

    RecordedProcess elsewhere;
    // The folder does not exist, yet the start succeeds.
    ASSERT_FALSE(elsewhere.startShell(QStringLiteral("pwd -P"), QStringLiteral("/nonexistent/folder")));
    ASSERT_TRUE(elsewhere.waitForTermination());
    EXPECT_TRUE(elsewhere.output.contains(QDir(QDir::currentPath()).canonicalPath().toUtf8()))
        << "a missing folder leaves the child in the inherited one: " << elsewhere.output.constData();
}

TEST(PTYProcessTest, InputIsWrittenOnlyWhileRunning)
{
    RecordedProcess run;
    // Written before start, so it is dropped and never reaches the shell's read.
    run.process.write("dropped before start\n");
    ASSERT_FALSE(run.startShell(QStringLiteral("read line; echo \"got:$line\"")));
    // An empty write must not disturb the child.
    run.process.write(QByteArray());
    run.process.write("typed\n");
    ASSERT_TRUE(run.waitForTermination());
    EXPECT_TRUE(run.output.contains("got:typed")) << run.output.constData();
    EXPECT_FALSE(run.output.contains("dropped"));
    run.process.write("after stop\n"); // dropped without a report
}

TEST(PTYProcessTest, WritingMoreThanTheTerminalTakesNeverBlocks)
{
    RecordedProcess run;
    ASSERT_FALSE(run.startShell(QStringLiteral("stty -echo; sleep 30")));
    // The child reads nothing, so most of this waits in the process.
    run.process.write(QByteArray(512 * 1024, 'x'));
    // The child never reads, so these calls return only if writes queue instead of blocking. The
    // isRunning check runs only once they have come back.
    run.process.write("more");
    EXPECT_TRUE(run.process.isRunning());
}

TEST(PTYProcessTest, LargeInputAndOutputArriveWhole)
{
    // 256 lines of 1 KiB: far more than the terminal's input queue holds,
    // so most of it waits in the process until the child reads it.
    RecordedProcess reader;
    ASSERT_FALSE(reader.startShell(QStringLiteral("stty -echo; wc -c")));
    // 256 lines of 1023 x's and a newline make 262144 bytes. With echo off, the output holds only
    // wc's count.
    reader.process.write(QByteArray(1023, 'x').append('\n').repeated(256));
    reader.process.write("\x04"); // end of input for wc
    ASSERT_TRUE(reader.waitForTermination());
    EXPECT_TRUE(reader.output.contains("262144")) << reader.output.right(200).constData();

    // What the child printed just before it exited is still read.
    RecordedProcess writer;
    // 300000 NUL bytes are turned into y's, then the shell exits at once. All of it must be read
    // before termination is reported.
    ASSERT_FALSE(writer.startShell(QStringLiteral("head -c 300000 /dev/zero | tr '\\0' y; exit 0")));
    ASSERT_TRUE(writer.waitForTermination());
    EXPECT_EQ(writer.output.count('y'), 300000);
}

TEST(PTYProcessTest, TearDownHangsUpAndReapsTheChild)
{
    pid_t pid = -1;
    int terminations = 0;
    {
        // Destroyed at the end of this block while its child still sleeps.
        auto process = std::make_unique<PTYProcess>();
        process->onTermination = [&] { ++terminations; };
        ASSERT_FALSE(
            process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")},
                QProcessEnvironment::systemEnvironment(), QDir::homePath(), 80, 24));
        pid = process->childPID();
    }
    // Destruction alone reports termination, exactly once.
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return isGone(pid); }, kProcessWait)) << "no zombie is left behind";
}

TEST(PTYProcessTest, CurrentDirectoryOfAProcess)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    RecordedProcess run;
    ASSERT_FALSE(run.startShell(QStringLiteral("sleep 30"), folder.path()));
    const pid_t pid = run.process.childPID();
    const QString canonical = QDir(folder.path()).canonicalPath();
    // Polled because the child may not yet be in the folder when checked. The result is compared
    // with the canonical path, symlinks resolved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return processCurrentDirectory(pid) == canonical; }, kProcessWait));

    char small[5];
    std::memset(small, 'z', sizeof small);
    // A 5-byte buffer holds 4 characters and the terminator: the path is cut, yet the call returns
    // 0.
    EXPECT_EQ(copyProcessCurrentDirectory(pid, small, sizeof small), 0);
    EXPECT_EQ(std::strlen(small), 4u) << "cut to the buffer";

    run.process.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return isGone(pid); }, kProcessWait));
    char buffer[4096];
    std::memset(buffer, 0, sizeof buffer);
    buffer[0] = 'k';
    // Once the child is gone the call returns -1 and leaves the buffer as it was, "k" included.
    EXPECT_EQ(copyProcessCurrentDirectory(pid, buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "k");
    EXPECT_TRUE(processCurrentDirectory(pid).isEmpty());
}

TEST(PTYProcessTest, EnvironmentStringsAreKeyEqualsValue)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("A"), QStringLiteral("1"));
    // A null value still yields "EMPTY=".
    environment.insert(QStringLiteral("EMPTY"), QString());
    environment.insert(QStringLiteral("U"), QStringLiteral("\u00e9=x"));
    // The strings are heap copies that the caller frees with std::free, as the loop below does.
    std::vector<char*> strings = makeEnvironmentCStrings(environment);
    ASSERT_EQ(strings.size(), 3u);
    QStringList texts;
    for (char* string : strings) {
        texts << QString::fromUtf8(string);
        std::free(string);
    }
    // Sorted because the order of the returned strings is not relied on.
    texts.sort();
    EXPECT_EQ(texts, (QStringList {"A=1", "EMPTY=", "U=\u00e9=x"}));
}
