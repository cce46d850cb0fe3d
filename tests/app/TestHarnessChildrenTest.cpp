// The test harness's children and fonts: what every test program relies on.
#include "support/EndWithParent.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>

namespace
{

constexpr char kMiddleVariable[] = "TOLLVERA_TEST_MIDDLE_CHILD";

// Whether `pid` no longer runs: gone, or a zombie (an orphan waits for
// whoever adopted it to reap it, which in a container may never happen).
bool isGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) == "Z";
}

} // namespace

// Started by the test below: starts a long sleep that should end with this
// process, says its id, and waits to be killed.
TEST(TestHarnessMiddleChild, StartsAGrandchildAndWaits)
{
    if (qgetenv(kMiddleVariable).isEmpty())
        GTEST_SKIP() << "run by TestHarness.ChildrenEndWhenTheProgramThatStartedThemIsKilled only";
    QProcess sleeper;
    testsupport::endWithParent(sleeper);
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(sleeper.waitForStarted());
    std::printf("grandchild %lld\n", static_cast<long long>(sleeper.processId()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

TEST(TestHarness, ChildrenEndWhenTheProgramThatStartedThemIsKilled)
{
    QProcess middle;
    testsupport::endWithParent(middle);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMiddleVariable), QStringLiteral("1"));
    middle.setProcessEnvironment(environment);
    middle.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=TestHarnessMiddleChild.StartsAGrandchildAndWaits")});
    QByteArray said;
    const auto grandchildSaid = [&] {
        middle.waitForReadyRead(100);
        said += middle.readAllStandardOutput();
        return said.contains("grandchild ") && said.indexOf('\n', said.indexOf("grandchild ")) > 0;
    };
    ASSERT_TRUE(QTest::qWaitFor(grandchildSaid, 60000)) << said.constData();
    const qsizetype at = said.indexOf("grandchild ") + 11;
    const pid_t grandchild = pid_t(said.mid(at, said.indexOf('\n', at) - at).toLongLong());
    ASSERT_GT(grandchild, 0);
    ASSERT_FALSE(isGone(grandchild));

    // As a crash would end it: no destructor, no tidying up.
    ::kill(pid_t(middle.processId()), SIGKILL);
    ASSERT_TRUE(middle.waitForFinished(30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isGone(grandchild); }, 30000));
    if (!isGone(grandchild))
        ::kill(grandchild, SIGKILL);
}

TEST(TestHarness, GenericAndLoadedFontsAreTheSameOnEveryMachine)
{
    // The test main's fontconfig file: the generic families are DejaVu.
    EXPECT_EQ(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family(),
        QStringLiteral("DejaVu Sans Mono"));
    const QFont fixed = testsupport::fixedPitchTestFont();
    EXPECT_EQ(QFontInfo(fixed).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(QFontInfo(fixed).pixelSize(), 12);
}
