// Whole-file writes on a real file system: hard links survive, failures
// name the system's reason and leave the old file whole, nothing is left
// behind beside the file, names as long as the system allows are written,
// and what a killed save left behind goes at the next save (nothing else).
#include "text/FileWriting.h"
#include "support/TestSupport.h"
#include "text/SaveTemporaries.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every name in the folder, hidden ones included.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct stat statOf(const QString& path)
{
    struct stat info {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Files larger than `bytes` cannot be written while it lives: writes past
// the limit fail with EFBIG, as a full disk fails with ENOSPC.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(FileWriting, AFileWithTwoNamesIsWrittenInPlaceAndBothNamesSeeTheNewText)
{
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("first.txt"));
    const QString second = folder.filePath(QStringLiteral("second.txt"));
    ASSERT_TRUE(writeRaw(first, "old text that is longer than the new one\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(first).constData(), 0640), 0);
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);
    const ino_t inode = statOf(first).st_ino;

    const FileWriteResult written = writeFileAtomically(first, "new\n");
    ASSERT_TRUE(written.ok) << written.errorDescription.toStdString();
    EXPECT_EQ(readAll(second), QByteArray("new\n"));
    EXPECT_EQ(statOf(first).st_ino, inode);
    EXPECT_EQ(statOf(second).st_nlink, 2u);
    EXPECT_EQ(statOf(first).st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(folder.path()).size(), 2) << "no copy is left beside the file";

    // A file with one name still gets a new inode by rename.
    ASSERT_EQ(::unlink(QFile::encodeName(second).constData()), 0);
    ASSERT_TRUE(writeFileAtomically(first, "alone\n").ok);
    EXPECT_NE(statOf(first).st_ino, inode);
    EXPECT_EQ(readAll(first), QByteArray("alone\n"));
    EXPECT_EQ(statOf(first).st_mode & 07777, 0640u);
}

TEST(FileWriting, AFailedWriteNamesTheSystemsReasonAndLeavesTheOldBytesWhole)
{
    const QByteArray old(1000, 'o');
    const QByteArray large(64 * 1024, 'n');
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "written in place" : "written by rename");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("f.txt"));
        ASSERT_TRUE(writeRaw(path, old));
        if (hardLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                          QFile::encodeName(folder.filePath(QStringLiteral("g.txt"))).constData()),
                0);
        }
        FileWriteResult written;
        {
            const FileSizeLimit limit(16 * 1024);
            written = writeFileAtomically(path, large);
        }
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.errorDescription, testsupport::systemReason(EFBIG));
        EXPECT_EQ(readAll(path), old);
        EXPECT_EQ(namesIn(folder.path()).size(), hardLinked ? 2 : 1);
    }
}

TEST(FileWriting, AFolderThatCannotBeWrittenIsNamedAsSuch)
{
    const FileWriteResult written
        = writeFileAtomically(QStringLiteral("/proc/tollvera-no-such-folder/f.txt"), "x");
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.errorDescription, testsupport::systemReason(ENOENT));
}

// ext4 and most Linux file systems allow 255 bytes; the temporary beside
// the file must fit too, whatever the file's name.
TEST(FileWriting, NamesUpToTheSystemsLimitAreWrittenByRenameAndInPlace)
{
    for (int length = 249; length <= 255; ++length) {
        for (const bool hardLinked : {false, true}) {
            SCOPED_TRACE(
                testing::Message() << length << " bytes, " << (hardLinked ? "in place" : "by rename"));
            QTemporaryDir folder;
            // Two-byte characters too: the limit counts bytes.
            const QString name = QString(length % 2, u'a') + QString((length - length % 2) / 2, QChar(0xE9));
            ASSERT_EQ(name.toUtf8().size(), length);
            const QString path = folder.filePath(name);
            FileWriteResult written = writeFileAtomically(path, "new\n");
            ASSERT_TRUE(written.ok) << written.errorDescription.toStdString();
            if (hardLinked) {
                ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                              QFile::encodeName(folder.filePath(QStringLiteral("other"))).constData()),
                    0);
            }
            written = writeFileAtomically(path, "newer\n");
            ASSERT_TRUE(written.ok) << written.errorDescription.toStdString();
            EXPECT_EQ(readAll(path), QByteArray("newer\n"));
            EXPECT_EQ(namesIn(folder.path()).size(), hardLinked ? 2 : 1)
                << namesIn(folder.path()).join(u' ').toStdString();
        }
    }
}

// A save killed half-way leaves its temporary; the next save of that file
// removes it, and only it: not another file's, not one a running save
// holds, not a name that merely looks alike, nor the copy kept by a write
// in place whose old text could not be put back.
TEST(FileWriting, TheNextSaveRemovesWhatAKilledSaveOfThatFileLeftAndNothingElse)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.cpp"));
    ASSERT_TRUE(writeRaw(path, "old\n"));
    const QByteArray ours = saveTemporaryTemplate(QFile::encodeName(path));
    const auto named
        = [&](const QByteArray& suffix) { return QFile::decodeName(ours.left(ours.size() - 6) + suffix); };
    const QString leftover = named("aB3xY9");
    const QString secondLeftover = named("000000");
    ASSERT_TRUE(writeRaw(leftover, QByteArray(1 << 20, 'h')));
    ASSERT_TRUE(writeRaw(secondLeftover, "half"));

    const QString held = named("HeLd01");
    ASSERT_TRUE(writeRaw(held, "a save still writing"));
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto closeHolder = qScopeGuard([holder] { ::close(holder); });

    const QString folderLike = named("dir001");
    ASSERT_TRUE(QDir().mkdir(folderLike));
    const QString linkLike = named("lnk001");
    ASSERT_EQ(::symlink("big.cpp", QFile::encodeName(linkLike).constData()), 0);
    const QStringList notOurs {
        named("aB3xY"), // one character short
        named("aB3xY9z"), // one too many
        named("aB3-Y9"), // not a letter or digit
        QFile::decodeName(
            saveTemporaryTemplate(QFile::encodeName(folder.filePath(QStringLiteral("other.cpp")))))
            .replace(QStringLiteral("XXXXXX"), QStringLiteral("aB3xY9")), // another file's
        QFile::decodeName(inPlaceBackupTemplate(QFile::encodeName(path)))
            .replace(QStringLiteral("XXXXXX"), QStringLiteral("aB3xY9")), // the old text of a write in place
        folder.filePath(QStringLiteral("big.cpp.aB3xY9")), // the user's own
    };
    for (const QString& name : notOurs)
        ASSERT_TRUE(writeRaw(name, "keep me"));

    const FileWriteResult written = writeFileAtomically(path, "new\n");
    ASSERT_TRUE(written.ok) << written.errorDescription.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("new\n"));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_FALSE(QFileInfo::exists(secondLeftover));
    EXPECT_EQ(readAll(held), QByteArray("a save still writing"));
    EXPECT_TRUE(QFileInfo(folderLike).isDir());
    EXPECT_TRUE(QFileInfo(linkLike).isSymLink());
    for (const QString& name : notOurs)
        EXPECT_EQ(readAll(name), QByteArray("keep me")) << name.toStdString();
    EXPECT_EQ(namesIn(folder.path()).size(), 4 + notOurs.size());
}

} // namespace
