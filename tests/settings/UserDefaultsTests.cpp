// The user defaults store keeps types across a reopen and reads a broken
// file or a value of the wrong type as absent.
#include "settings/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace
{

QString storePath()
{
    // The temporary folder is not among those cleaned after each test, so this file carries over
    // from one test to the next within a run.
    return QDir::tempPath() + QStringLiteral("/defaults-test/UserDefaults.json");
}

TEST(UserDefaultsTest, ValuesKeepTheirTypesAcrossAReopen)
{
    {
        // The inner scope ends this store before a second one opens the same file, so every read
        // below comes from disk.
        UserDefaults defaults(storePath());
        defaults.setValue(QStringLiteral("TollveraCode.flag"), true);
        defaults.setValue(QStringLiteral("TollveraCode.count"), 3);
        defaults.setValue(QStringLiteral("TollveraCode.one"), QStringList {QStringLiteral("only")});
        // An empty list is stored as a value of its own and reads back as an empty list, not as
        // absent.
        defaults.setValue(QStringLiteral("TollveraCode.none"), QStringList {});
        defaults.setStringDictionary(
            QStringLiteral("TollveraCode.map"), {{QStringLiteral("/a"), QStringLiteral("blue")}});
    }
    UserDefaults reopened(storePath());
    EXPECT_EQ(reopened.boolean(QStringLiteral("TollveraCode.flag")), true);
    // Numbers read back as doubles, so the int 3 compares as 3.0.
    EXPECT_EQ(reopened.number(QStringLiteral("TollveraCode.count")), 3.0);
    EXPECT_EQ(reopened.stringList(QStringLiteral("TollveraCode.one")), QStringList {QStringLiteral("only")});
    EXPECT_EQ(reopened.stringList(QStringLiteral("TollveraCode.none")), QStringList {});
    EXPECT_EQ(reopened.stringDictionary(QStringLiteral("TollveraCode.map")),
        (QMap<QString, QString> {{QStringLiteral("/a"), QStringLiteral("blue")}}));
    // The wrong type reads as absent.
    EXPECT_EQ(reopened.string(QStringLiteral("TollveraCode.flag")), std::nullopt);
    // A string list is not a dictionary, so this key reads as absent too.
    EXPECT_EQ(reopened.stringDictionary(QStringLiteral("TollveraCode.one")), std::nullopt);
    reopened.remove(QStringLiteral("TollveraCode.flag"));
    // A fresh store on the same file shows that the removal reached the disk.
    EXPECT_FALSE(UserDefaults(storePath()).contains(QStringLiteral("TollveraCode.flag")));
}

TEST(UserDefaultsTest, HeldWritesReachTheFileTogetherOnceWritten)
{
    // Starts from no file, so nothing left by the previous test shows up in the checks below.
    QFile::remove(storePath());
    // Reads the raw file, or an empty array when it cannot be opened.
    const auto onDisk = [] {
        QFile file(storePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    UserDefaults defaults(storePath());
    defaults.setValue(QStringLiteral("TollveraCode.first"), 1);
    EXPECT_TRUE(onDisk().contains("TollveraCode.first"));
    // From here on, changes live only in memory until writeHeld.
    defaults.holdWrites();
    defaults.setValue(QStringLiteral("TollveraCode.second"), 2);
    defaults.remove(QStringLiteral("TollveraCode.first"));
    EXPECT_EQ(defaults.number(QStringLiteral("TollveraCode.second")), 2.0) << "the store has it at once";
    // The held removal has not reached the file yet either.
    EXPECT_TRUE(onDisk().contains("TollveraCode.first"));
    EXPECT_FALSE(onDisk().contains("TollveraCode.second"));
    defaults.writeHeld();
    EXPECT_FALSE(onDisk().contains("TollveraCode.first"));
    EXPECT_TRUE(onDisk().contains("TollveraCode.second"));
    // After writeHeld, each write goes straight to the file again.
    defaults.setValue(QStringLiteral("TollveraCode.third"), 3);
    EXPECT_TRUE(onDisk().contains("TollveraCode.third")) << "written at once again";
}

TEST(UserDefaultsTest, BrokenFileReadsAsEmptyAndStandardStoreLivesInTheConfigFolder)
{
    testsupport::writeFile(storePath(), "{ not json");
    UserDefaults defaults(storePath());
    EXPECT_FALSE(defaults.contains(QStringLiteral("TollveraCode.flag")));

    // The test main points XDG_CONFIG_HOME at its private folder, so this is that folder, not the
    // user's.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(UserDefaults::standard().fileName().startsWith(config + QStringLiteral("/TollveraCode/")));
}

} // namespace
