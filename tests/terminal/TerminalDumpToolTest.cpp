// terminal-dump, the tool screen comparisons rely on: each cell's character
// is printed as text, marks and joiners included, a wide character once.
#include "support/EndWithParent.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

TEST(TerminalDumpTool, PrintsClustersAndWideCharactersAsTheirText)
{
    // "e" with a combining acute, a wide CJK character, a thumbs-up with a
    // skin tone, a family joined by zero-width joiners, then plain text.
    const QString row = QString::fromUtf8(
        "e\xcc\x81|\xe4\xb8\xad|\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd|"
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7|end");
    QProcess tool;
    testsupport::endWithParent(tool);
    tool.start(QStringLiteral(TERMINAL_DUMP_PATH), {"--cols", "40", "--rows", "3", "--scrollback", "-"});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write(row.toUtf8() + "\r\nnext\r\nlast\r\nbottom");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const QJsonObject result = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    EXPECT_EQ(result["scrollback"].toArray().at(0).toString(), row);
    EXPECT_EQ(result["screen"].toArray().at(0).toString(), "next");
}
