// The debugger front end, run against small stand-in programs: no test
// needs lldb itself.
#include "terminal/LLDBService.h"

#include "../support/KilledMiddle.h"
#include "../support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

namespace
{

constexpr int kServiceWait = 20000;

class LLDBServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Every text the service reports is appended to `output`: start lines, debugger output and
        // errors alike. Tests check it by substring and clear it between steps.
        service.outputHandler = [this](const QString& text) { output += text; };
    }

    // A stand-in debugger running `body` under /bin/sh.
    QString makeProgram(const QString& name, const QByteArray& body)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(testsupport::writeFile(path, "#!/bin/sh\n" + body));
        // The owner execute bit lets the service start the script as a program, and its shebang
        // line runs the body under /bin/sh.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    bool waitForOutput(const QString& text)
    {
        // qWaitFor processes events while it polls, so output the service delivers through the
        // event loop can reach `output` before the deadline.
        return QTest::qWaitFor([&] { return output.contains(text); }, kServiceWait);
    }

    QTemporaryDir folder;
    LLDBService service;
    QString output;
};

} // namespace

TEST_F(LLDBServiceTest, ShowsTheStartLineThenEverythingTheDebuggerPrints)
{
    // The script reports its argument count and first argument, and writes one line to stderr. It
    // then execs sleep so the debugger stays running.
    service.debuggerProgram = makeProgram("lldb", "echo \"args:$#:$1\"; echo to-stderr >&2; exec sleep 30\n");

    service.start();
    // "args:0:" shows that a start without a program passes the debugger no arguments.
    ASSERT_TRUE(waitForOutput("args:0:"));
    EXPECT_TRUE(output.startsWith("LLDB started\n")) << output.toStdString();
    ASSERT_TRUE(waitForOutput("to-stderr"));
    EXPECT_TRUE(service.isRunning());

    output.clear();
    // Started again while running. The path with a space must arrive as one argument, printed as
    // "args:1:/work/my program".
    service.start(QStringLiteral("/work/my program"));
    ASSERT_TRUE(waitForOutput("args:1:/work/my program"));
    EXPECT_TRUE(output.startsWith("LLDB started for /work/my program\n")) << output.toStdString();
}

TEST_F(LLDBServiceTest, ANewStartEndsTheEarlierDebugger)
{
    const QString pidFile = folder.filePath("pids");
    // Each started script appends its shell pid. exec keeps that pid for sleep, so the number
    // names the running debugger.
    service.debuggerProgram = makeProgram("lldb", "echo $$ >> '" + pidFile.toUtf8() + "'; exec sleep 30\n");
    service.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !testsupport::readFile(pidFile).isEmpty(); }, kServiceWait));
    const pid_t first = pid_t(testsupport::readFile(pidFile).trimmed().toInt());
    ASSERT_GT(first, 0);

    service.start();
    // Signal 0 only probes. ESRCH means the earlier debugger no longer exists, not even as an
    // unreaped zombie.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(first, 0) != 0 && errno == ESRCH; }, kServiceWait));
    EXPECT_TRUE(service.isRunning());

    service.stop();
    EXPECT_FALSE(service.isRunning());
    output.clear();
    service.stop();
    EXPECT_TRUE(output.isEmpty()) << "stopping prints nothing";
}

TEST_F(LLDBServiceTest, AMissingOrBrokenDebuggerIsReported)
{
    service.debuggerProgram = folder.filePath("no-such-lldb");
    service.start(QStringLiteral("/tmp/a.out"));
    // Checked without waiting: for a program that does not exist, the failure is already reported
    // when start returns.
    EXPECT_TRUE(output.startsWith("Unable to start LLDB: ")) << output.toStdString();
    EXPECT_TRUE(output.contains(service.debuggerProgram));
    EXPECT_TRUE(output.endsWith('\n'));
    EXPECT_FALSE(service.isRunning());

    output.clear();
    const QString broken = folder.filePath("broken-lldb");
    // The literal is split so the hex escape ends at 7f instead of taking the E. The file begins
    // with the ELF magic bytes but cannot be executed.
    ASSERT_TRUE(testsupport::writeFile(broken,
        QByteArray("\x7f"
                   "ELF not really",
            14)));
    QFile::setPermissions(broken, QFile::permissions(broken) | QFileDevice::ExeOwner);
    service.debuggerProgram = broken;
    service.start();
    ASSERT_TRUE(waitForOutput("\n"));
    EXPECT_TRUE(output.startsWith("Unable to start LLDB: ")) << output.toStdString();
    EXPECT_FALSE(output.contains("LLDB started"));
    EXPECT_FALSE(service.isRunning());
}

TEST_F(LLDBServiceTest, OutputIsDecodedAcrossReadsAndBadBytesCostOnlyThemselves)
{
    // The two halves of "é" arrive in two reads when the pause lets them.
    service.debuggerProgram
        = makeProgram("lldb", "printf 'caf\\303'; sleep 0.2; printf '\\251 a\\377b\\n'\n");
    service.start();
    ASSERT_TRUE(waitForOutput("b\n"));
    // \303 and \251 are the two UTF-8 bytes of é sent apart, so the decoder must keep the first
    // across reads. The lone \377 becomes one U+FFFD (EF BF BD), and the b after it survives.
    EXPECT_TRUE(output.endsWith(QString::fromUtf8("café a\xEF\xBF\xBD"
                                                  "b\n")))
        << output.toStdString();
}

TEST(LLDBServiceDefaults, DebuggerIsFoundOnPathElseAtTheUsualPlace)
{
    const QByteArray savedPath = qgetenv("PATH");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // With PATH set to an empty folder no lldb is found, so the default falls back to
    // /usr/bin/lldb.
    qputenv("PATH", folder.path().toUtf8());
    EXPECT_EQ(LLDBService::defaultDebuggerProgram(), QStringLiteral("/usr/bin/lldb"));

    const QString fake = folder.filePath("lldb");
    ASSERT_TRUE(testsupport::writeFile(fake, "#!/bin/sh\n"));
    QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
    EXPECT_EQ(LLDBService::defaultDebuggerProgram(), fake);
    qputenv("PATH", savedPath);
}

// Started by the test below: starts a debugger that leaves this program's
// session and process group, so that only its parent-death signal can end
// it, says its id and waits to be killed.
using LLDBServiceChild = LLDBServiceTest;
// Run only as a child process by the test below, which names it in gtest's Suite.Test form.
TEST_F(LLDBServiceChild, RunsADebuggerAndWaits)
{
    const QString pidFile = folder.filePath(QStringLiteral("lldb.pid"));
    service.debuggerProgram = makeProgram("lldb", testsupport::detachedSleeperScript(pidFile));
    service.start();
    testsupport::sayDetachedChildAndWait(pidFile);
}

TEST(LLDBServiceKillTest, TheDebuggerEndsWithTheEditorThatStartedIt)
{
    testsupport::expectChildEndsWithKilledMiddle(QStringLiteral("LLDBServiceChild.RunsADebuggerAndWaits"));
}
