// File names kept byte for byte in path strings.
#include "editor/NativeFileNames.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace
{

TEST(NativeFileNames, EveryByteStringComesBackAndShowsWithReplacementCharacters)
{
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"plain.txt", QStringLiteral("plain.txt")},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", QStringLiteral("caf\u00e9 \U0001F600")},
        {"bad\xff.txt", QStringLiteral("bad\uFFFD.txt")},
        {"cut\xe2\x82", QStringLiteral("cut\uFFFD\uFFFD")}, // a sequence cut short
        {"\xc0\xaf", QStringLiteral("\uFFFD\uFFFD")}, // overlong "/"
        {"\xed\xa0\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD")}, // an encoded surrogate
        {"\xf4\x90\x80\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD")}, // above U+10FFFF
        {"\x80\xc3\xa9\x80", QStringLiteral("\uFFFD\u00e9\uFFFD")},
    };
    for (const auto& c : cases) {
        const QString name = fileNameFromNative(c.bytes);
        EXPECT_EQ(nativeFileName(name), c.bytes) << c.bytes.toHex().constData();
        EXPECT_EQ(displayFileName(name), c.shown) << c.bytes.toHex().constData();
        EXPECT_EQ(hasNonUtf8Bytes(name), c.shown.contains(QChar(QChar::ReplacementCharacter)));
        // A path travels through a file URL unchanged.
        const QString path = QStringLiteral("/tmp/") + name;
        EXPECT_EQ(QUrl::fromLocalFile(path).toLocalFile(), path) << c.bytes.toHex().constData();
    }
}

} // namespace
