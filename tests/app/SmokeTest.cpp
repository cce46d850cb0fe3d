// The test harness itself: every test process runs with a private home.
#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

TEST(TestHarness, RunsWithAPrivateHomeAndConfigFolder)
{
    EXPECT_TRUE(QDir::homePath().contains(QStringLiteral("tollvera-test-")));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    .startsWith(QDir::homePath().section(QLatin1Char('/'), 0, -2)));
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
}
