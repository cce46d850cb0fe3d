// The user defaults store keeps types across a reopen and reads a broken
// file or a value of the wrong type as absent.
#include "settings/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

namespace
{

QString storePath()
{
    return QDir::tempPath() + QStringLiteral("/defaults-test/UserDefaults.json");
}

TEST(UserDefaultsTest, ValuesKeepTheirTypesAcrossAReopen)
{
    {
        UserDefaults defaults(storePath());
        defaults.setValue(QStringLiteral("TollveraCode.flag"), true);
        defaults.setValue(QStringLiteral("TollveraCode.count"), 3);
        defaults.setValue(QStringLiteral("TollveraCode.one"), QStringList {QStringLiteral("only")});
        defaults.setValue(QStringLiteral("TollveraCode.none"), QStringList {});
        defaults.setStringDictionary(
            QStringLiteral("TollveraCode.map"), {{QStringLiteral("/a"), QStringLiteral("blue")}});
    }
    UserDefaults reopened(storePath());
    EXPECT_EQ(reopened.boolean(QStringLiteral("TollveraCode.flag")), true);
    EXPECT_EQ(reopened.number(QStringLiteral("TollveraCode.count")), 3.0);
    EXPECT_EQ(reopened.stringList(QStringLiteral("TollveraCode.one")), QStringList {QStringLiteral("only")});
    EXPECT_EQ(reopened.stringList(QStringLiteral("TollveraCode.none")), QStringList {});
    EXPECT_EQ(reopened.stringDictionary(QStringLiteral("TollveraCode.map")),
        (QMap<QString, QString> {{QStringLiteral("/a"), QStringLiteral("blue")}}));
    // The wrong type reads as absent.
    EXPECT_EQ(reopened.string(QStringLiteral("TollveraCode.flag")), std::nullopt);
    EXPECT_EQ(reopened.stringDictionary(QStringLiteral("TollveraCode.one")), std::nullopt);
    reopened.remove(QStringLiteral("TollveraCode.flag"));
    EXPECT_FALSE(UserDefaults(storePath()).contains(QStringLiteral("TollveraCode.flag")));
}

TEST(UserDefaultsTest, BrokenFileReadsAsEmptyAndStandardStoreLivesInTheConfigFolder)
{
    testsupport::writeFile(storePath(), "{ not json");
    UserDefaults defaults(storePath());
    EXPECT_FALSE(defaults.contains(QStringLiteral("TollveraCode.flag")));

    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(UserDefaults::standard().fileName().startsWith(config + QStringLiteral("/TollveraCode/")));
}

} // namespace
