// Kill tests: a test runs its own program again as a middle process, which
// starts a child and says the child's id; the test kills the middle as a
// crash would (SIGKILL: no destructor, no tidying up) and checks that the
// child ended with it.
#pragma once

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

inline constexpr char kMiddleVariable[] = "TOLLVERA_TEST_MIDDLE_CHILD";

// Whether this program runs as such a middle process; the middle's own
// test is skipped otherwise.
inline bool isMiddleProcess()
{
    return !qgetenv(kMiddleVariable).isEmpty();
}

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
    environment.insert(QString::fromLatin1(kMiddleVariable), QStringLiteral("1"));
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

} // namespace testsupport
