// Kill tests: a test runs its own program again as a middle process (a
// child entry, support/ChildEntries.h), which starts a child and says the
// child's id; the test kills the middle as a crash would (SIGKILL: no
// destructor, no tidying up) and checks that the child ended with it.
#pragma once

#include "support/ChildEntries.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace testsupport
{

// Whether `pid` no longer runs: gone, or a zombie (an orphan waits for
// whoever adopted it to reap it, which in a container may never happen).
inline bool isGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) == "Z";
}

// In the middle: tells the test the child's id, then waits to be killed.
[[noreturn]] inline void sayChildAndWait(qint64 child)
{
    std::printf("child %lld\n", static_cast<long long>(child));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// In the middle: the body of a stand-in program (a git, a debugger) that
// notes its id in `pidFile` and leaves this program's session and process
// group, so that only its parent-death signal can end it.
inline QByteArray detachedSleeperScript(const QString& pidFile)
{
    return "echo $$ > '" + pidFile.toUtf8() + "'\nexec setsid sleep 600\n";
}

// In the middle, once the stand-in was started: tells the test the id it
// noted, then waits to be killed.
inline void sayDetachedChildAndWait(const QString& pidFile)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readFile(pidFile).isEmpty(); }, kBackgroundWorkWait));
    sayChildAndWait(readFile(pidFile).trimmed().toLongLong());
}

// Runs the test `middleTest` ("Suite.Name") of this program as a middle
// process, kills it once it said its child's id and returns that id, the
// child having had up to 30 s to end; 0 when the middle said none. A child
// still running then is killed here, so that the failing test leaves
// nothing behind.
inline pid_t childOfKilledMiddle(const QString& middleTest, bool& childEnded)
{
    childEnded = false;
    QProcess middle;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    middle.setProcessEnvironment(environment);
    middle.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + middleTest});
    QByteArray said;
    const auto childSaid = [&] {
        middle.waitForReadyRead(100);
        said += middle.readAllStandardOutput();
        return said.contains("child ") && said.indexOf('\n', said.indexOf("child ")) > 0;
    };
    if (!QTest::qWaitFor(childSaid, 60000)) {
        middle.kill();
        middle.waitForFinished(30000);
        return 0;
    }
    const qsizetype at = said.indexOf("child ") + 6;
    const pid_t child = pid_t(said.mid(at, said.indexOf('\n', at) - at).toLongLong());
    if (child <= 0 || isGone(child))
        return child;
    ::kill(pid_t(middle.processId()), SIGKILL);
    middle.waitForFinished(30000);
    childEnded = QTest::qWaitFor([&] { return isGone(child); }, 30000);
    if (!childEnded)
        ::kill(child, SIGKILL);
    return child;
}

// The kill test: runs the child entry `middleTest` as the middle, kills it
// and expects the child it started to have ended with it.
inline void expectChildEndsWithKilledMiddle(const QString& middleTest)
{
    bool ended = false;
    const pid_t child = childOfKilledMiddle(middleTest, ended);
    ASSERT_GT(child, 0) << "the middle said no child";
    EXPECT_TRUE(ended) << "child " << child << " outlived the middle that started it";
}

} // namespace testsupport
