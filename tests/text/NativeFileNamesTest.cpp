// File names kept byte for byte in path strings.
#include "text/NativeFileNames.h"

#include "text/FileReading.h"
#include "text/FileWriting.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A file whose name is not UTF-8 is saved under that very name: in place,
// with its mode kept, and through a link to it; nothing is left beside it.
TEST(NativeFileNames, AFileNamedByBytesIsWrittenAtomicallyUnderItsOwnName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray root = QFile::encodeName(folder.path());
    const QByteArray name = root + "/bad\xff.txt";
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "old", 3), 3);
    ::close(descriptor);
    ASSERT_EQ(::symlink("bad\xff.txt", (root + "/link\xfe").constData()), 0);

    for (const QByteArray& written : {name, root + "/link\xfe"}) {
        const QString path = fileNameFromNative(written);
        const QByteArray text = "new text for " + written.toHex();
        const FileWriteResult result = writeFileAtomically(path, text);
        ASSERT_TRUE(result.ok) << result.errorDescription.toStdString();
        const FileReadResult read = readDocumentText(path);
        ASSERT_TRUE(read.contents.has_value()) << read.errorDescription.toStdString();
        EXPECT_EQ(read.contents->text.toString().toUtf8(), text);
        struct stat info;
        ASSERT_EQ(::stat(name.constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        ASSERT_TRUE(result.stamp.has_value());
        EXPECT_EQ(result.stamp->inode, quint64(info.st_ino));
        struct stat link;
        ASSERT_EQ(::lstat((root + "/link\xfe").constData(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
    }
    // Qt's listing skips such names; the system's does not.
    int entries = 0;
    if (DIR* listing = ::opendir(root.constData())) {
        while (const dirent* entry = ::readdir(listing))
            entries += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
        ::closedir(listing);
    }
    EXPECT_EQ(entries, 2);
    ::unlink((root + "/link\xfe").constData());
    ::unlink(name.constData());
}

} // namespace
