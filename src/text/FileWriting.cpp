// Whole-file writes that never leave a partial file; see the header.
//
// Everything goes through the system calls on the file's own bytes (Qt's
// file classes cannot reach a name that is not UTF-8, and lose errno on the
// way: a full disk read "Unknown error"). Each failure keeps the errno it
// came with, taken before any clean-up call can overwrite it.
#include "text/FileWriting.h"

#include "text/NativeFileNames.h"
#include "text/SaveTemporaries.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The same limit the kernel puts on link chains.
constexpr int kMaxSymbolicLinks = 40;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a write to `name` lands in, its symbolic links followed, by
// bytes; empty past the link limit.
QByteArray resolvedNativeTarget(QByteArray name)
{
    for (int hops = 0; hops <= kMaxSymbolicLinks; ++hops) {
        struct stat info;
        if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return name;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(name.constData(), link.data(), link.size());
        if (length < 0)
            return name;
        link.truncate(length);
        if (!link.startsWith('/'))
            link = name.left(name.lastIndexOf('/') + 1) + link;
        name = link;
    }
    return QByteArray();
}

// Writes all of `size` bytes at `offset`; 0 or the errno of the failure.
int writeAllAt(int descriptor, const char* data, qint64 size, qint64 offset)
{
    qint64 written = 0;
    while (written < size) {
        const ssize_t n
            = ::pwrite(descriptor, data + written, size_t(size - written), off_t(offset + written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        written += n;
    }
    return 0;
}

// Copies the first `size` bytes of `from` over the start of `to`; 0 or the
// errno of the failure.
int copyBytes(int from, int to, qint64 size)
{
    std::vector<char> buffer(size_t(1) << 20);
    qint64 copied = 0;
    while (copied < size) {
        const ssize_t n = ::pread(from, buffer.data(),
            size_t(std::min<qint64>(qint64(buffer.size()), size - copied)), off_t(copied));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO; // the file shrank under us
        if (const int error = writeAllAt(to, buffer.data(), n, copied))
            return error;
        copied += n;
    }
    return 0;
}

// Makes a rename or an unlink in the file's folder durable too.
void syncFolderOf(const QByteArray& target)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// A temporary file beside the target, renamed over it: the target holds the
// old bytes or the new ones, never part of either. The temporary stays
// locked until it is renamed, so that another save's clean-up leaves it be.
FileWriteResult writeByRename(const QByteArray& target, const QByteArray& bytes, const BeforeReplacing& beforeReplacing)
{
    FileWriteResult result;
    struct stat before;
    const bool existed = ::stat(target.constData(), &before) == 0;
    QByteArray temporary = saveTemporaryTemplate(target);
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        result.errorDescription = errorText(errno);
        return result;
    }
    ::flock(descriptor, LOCK_EX);
    int error = writeAllAt(descriptor, bytes.constData(), bytes.size(), 0);
    if (error == 0 && ::fsync(descriptor) != 0)
        error = errno;
    if (error != 0) {
        result.errorDescription = errorText(error);
        ::close(descriptor);
        ::unlink(temporary.constData());
        return result;
    }
    // The new file takes the old one's mode bits (setuid and the like
    // included), and its owner and group where the system lets us (a file of
    // a shared group stays in that group).
    if (existed) {
        if (::fchown(descriptor, before.st_uid, before.st_gid) != 0) {
            // Not permitted for another user's file: it stays ours.
        }
        ::fchmod(descriptor, before.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
    }
    if (beforeReplacing)
        beforeReplacing();
    if (::rename(temporary.constData(), target.constData()) != 0) {
        result.errorDescription = errorText(errno);
        ::unlink(temporary.constData());
        ::close(descriptor);
        return result;
    }
    // Taken after the rename, which keeps the file's inode, size and time
    // but sets its status-change time.
    result.stamp = fileStampOfDescriptor(descriptor);
    ::close(descriptor);
    syncFolderOf(target);
    result.ok = true;
    return result;
}

// A file with more than one name: a rename would give this name a new file
// and leave the others on the old one. Its old bytes are copied beside it
// first and made durable; then the file itself is written over and cut to
// the new length. When that fails the old bytes are put back; when even
// that fails the copy stays and the message names it.
FileWriteResult writeInPlace(
    const QByteArray& target, const QByteArray& bytes, qint64 oldSize, const BeforeReplacing& beforeReplacing)
{
    FileWriteResult result;
    const int file = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    if (file < 0) {
        result.errorDescription = errorText(errno);
        return result;
    }
    QByteArray backup = inPlaceBackupTemplate(target);
    const int copy = ::mkostemp(backup.data(), O_CLOEXEC);
    if (copy < 0) {
        result.errorDescription = errorText(errno);
        ::close(file);
        return result;
    }
    ::fchmod(copy, 0600);
    int error = copyBytes(file, copy, oldSize);
    if (error == 0 && ::fsync(copy) != 0)
        error = errno;
    if (error != 0) {
        // The file was not touched yet.
        result.errorDescription = errorText(error);
        ::close(copy);
        ::unlink(backup.constData());
        ::close(file);
        return result;
    }
    syncFolderOf(target);

    if (beforeReplacing)
        beforeReplacing();
    error = writeAllAt(file, bytes.constData(), bytes.size(), 0);
    if (error == 0 && ::ftruncate(file, off_t(bytes.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(file) != 0)
        error = errno;
    if (error != 0) {
        result.errorDescription = errorText(error);
        const bool restored = copyBytes(copy, file, oldSize) == 0 && ::ftruncate(file, off_t(oldSize)) == 0
            && ::fsync(file) == 0;
        ::close(copy);
        ::close(file);
        if (restored)
            ::unlink(backup.constData());
        else
            result.errorDescription
                += QStringLiteral("; the old text is kept in ") + displayFileName(fileNameFromNative(backup));
        return result;
    }
    result.stamp = fileStampOfDescriptor(file);
    ::close(copy);
    ::close(file);
    ::unlink(backup.constData());
    syncFolderOf(target);
    result.ok = true;
    return result;
}

} // namespace

QString resolvedWriteTarget(const QString& path)
{
    QString target = path;
    for (int hops = 0; hops <= kMaxSymbolicLinks; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
    }
    return QString();
}

FileWriteResult writeFileAtomically(
    const QString& path, const QByteArray& bytes, const BeforeReplacing& beforeReplacing)
{
    const QByteArray target = resolvedNativeTarget(nativeFileName(path));
    if (target.isEmpty()) {
        FileWriteResult result;
        result.errorDescription = errorText(ELOOP);
        return result;
    }
    // What earlier saves of this file left when they were killed goes first,
    // freeing its space for this one.
    removeLeftoverSaveTemporaries(target);
    struct stat info;
    if (::stat(target.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1)
        return writeInPlace(target, bytes, qint64(info.st_size), beforeReplacing);
    return writeByRename(target, bytes, beforeReplacing);
}
