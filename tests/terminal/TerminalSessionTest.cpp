// A terminal tab's record: its emulator's scroll-back limit and whether a
// command owns the terminal's foreground.
#include "terminal/TerminalSession.h"

#include "settings/PreferencesStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

TEST(TerminalSession, StartsUnstartedWithTheHistorySetting)
{
    // The session takes its scroll-back limit from the shared preferences store when it is made,
    // so the setting is changed before construction.
    PreferencesStore::shared().terminalHistoryLines = 7;
    TerminalSession session(90, 30);
    EXPECT_EQ(session.emulator.columns(), 90);
    EXPECT_EQ(session.emulator.rows(), 30);
    EXPECT_EQ(session.emulator.scrollbackLimit(), 7);
    EXPECT_FALSE(session.started);
    // No process runs until start is called, so no command can be reported before that.
    EXPECT_FALSE(session.process->isRunning());
    EXPECT_TRUE(session.name.isEmpty());
    EXPECT_FALSE(session.isRunningCommand());
}

TEST(TerminalSession, RunningCommandMeansAnotherProgramOwnsTheForeground)
{
    TerminalSession session(80, 24);
    QByteArray output;
    session.process->onOutput = [&](const QByteArray& bytes) { output += bytes; };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A distinct PS1 gives the interactive shell a prompt that can be waited for in the output
    // before anything is checked.
    environment.insert(QStringLiteral("PS1"), QStringLiteral("ready> "));
    ASSERT_FALSE(session.process->start(
        QStringLiteral("/bin/sh"), {QStringLiteral("-i")}, environment, QDir::homePath(), 80, 24));
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("ready> "); }, 20000));
    EXPECT_FALSE(session.isRunningCommand()) << "the shell itself is in the foreground";

    // While sleep runs, it holds the terminal's foreground in place of the shell, and
    // isRunningCommand must report this within the wait.
    session.process->write("sleep 30\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.isRunningCommand(); }, 20000));

    // After stop, no command is reported, and no wait is needed.
    session.process->stop();
    EXPECT_FALSE(session.isRunningCommand());
}
