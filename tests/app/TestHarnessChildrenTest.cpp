// The test harness's children and fonts: what every test program relies on.
#include "support/EndWithParent.h"
#include "support/KilledMiddle.h"
#include "support/TestSupport.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>

// Started by the test below: starts a long sleep that is not asked to end
// with this process (as a git's own children are not), says its id, and
// waits to be killed.
TEST(TestHarnessMiddleChild, StartsAGrandchildAndWaits)
{
    if (!testsupport::isMiddleProcess())
        GTEST_SKIP() << "run by TestHarness.ChildrenEndWhenTheProgramThatStartedThemIsKilled only";
    QProcess plain;
    plain.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(plain.waitForStarted());
    testsupport::sayChildAndWait(plain.processId());
}

// The test main ends what is left in its process group as it ends, killed
// or not.
TEST(TestHarness, ChildrenEndWhenTheProgramThatStartedThemIsKilled)
{
    bool ended = false;
    const pid_t plain = testsupport::childOfKilledMiddle(
        QStringLiteral("TestHarnessMiddleChild.StartsAGrandchildAndWaits"), ended);
    ASSERT_GT(plain, 0);
    EXPECT_TRUE(ended);
}

// Git reads no configuration but what a test names: neither the machine's
// nor a user's, wherever git would look for one.
TEST(TestHarness, GitReadsNoConfigurationATestDidNotName)
{
    const QByteArray config = "[user]\n\tname = Someone\n";
    ASSERT_TRUE(testsupport::writeFile(QDir::homePath() + QStringLiteral("/.gitconfig"), config));
    ASSERT_TRUE(testsupport::writeFile(
        QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/git/config"), config));
    QProcess git;
    testsupport::endWithParent(git);
    git.setWorkingDirectory(QDir::homePath()); // in no repository
    git.start(QStringLiteral("git"), {QStringLiteral("config"), QStringLiteral("--list")});
    ASSERT_TRUE(git.waitForFinished(30000)) << "git is missing: scripts/install-deps.sh installs it";
    EXPECT_EQ(git.readAllStandardOutput(), QByteArray());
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
