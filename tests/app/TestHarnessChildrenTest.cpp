// The test harness: its children, its child entries and its fonts: what
// every test program relies on.
#include "support/ChildEntries.h"
#include "support/EndWithParent.h"
#include "support/KilledMiddle.h"
#include "support/TestFonts.h"
#include "support/TestSupport.h"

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
    QProcess plain;
    plain.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(plain.waitForStarted());
    testsupport::sayChildAndWait(plain.processId());
}

// The test main ends what is left in its process group as it ends, killed
// or not.
TEST(TestHarness, ChildrenEndWhenTheProgramThatStartedThemIsKilled)
{
    testsupport::expectChildEndsWithKilledMiddle(
        QStringLiteral("TestHarnessMiddleChild.StartsAGrandchildAndWaits"));
}

// Child entries are no tests: a run neither lists nor runs them, whatever
// filter it is given, while a process started for one finds it.
TEST(TestHarness, ChildEntriesAreListedOnlyInAProcessStartedForOne)
{
    const auto listed = [](const QString& filter, bool asChild) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QString::fromLatin1(testsupport::kChildVariable));
        if (asChild)
            environment.insert(QString::fromLatin1(testsupport::kChildVariable), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        testsupport::endWithParent(program);
        program.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_list_tests"), QStringLiteral("--gtest_filter=") + filter});
        EXPECT_TRUE(program.waitForFinished(120000));
        return QString::fromLocal8Bit(program.readAllStandardOutput());
    };
    const QString middle = QStringLiteral("TestHarnessMiddleChild.");
    for (const QString& filter : {QStringLiteral("*"), QStringLiteral("TestHarness*"),
             QStringLiteral("*-TestHarness.*"), QStringLiteral("TestHarnessMiddleChild.*")}) {
        SCOPED_TRACE(filter.toStdString());
        const QString list = listed(filter, false);
        EXPECT_FALSE(list.contains(middle)) << list.toStdString();
        if (filter == QStringLiteral("*")) {
            EXPECT_TRUE(list.contains(QStringLiteral("TestHarness.\n"))) << list.toStdString();
        }
    }
    EXPECT_TRUE(listed(QStringLiteral("TestHarnessMiddleChild.*"), true).contains(middle));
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
