// Whole-file writes on a real file system: hard links survive, failures
// name the system's reason and leave the old file whole, nothing is left
// behind beside the file.
#include "text/FileWriting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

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
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2) << "no copy is left beside the file";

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
        EXPECT_EQ(written.errorDescription, QStringLiteral("File too large"));
        EXPECT_EQ(readAll(path), old);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), hardLinked ? 2 : 1);
    }
}

TEST(FileWriting, AFolderThatCannotBeWrittenIsNamedAsSuch)
{
    const FileWriteResult written
        = writeFileAtomically(QStringLiteral("/proc/tollvera-no-such-folder/f.txt"), "x");
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.errorDescription, QStringLiteral("No such file or directory"));
}

} // namespace
