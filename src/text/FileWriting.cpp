// Atomic whole-file writes; see the header.
#include "text/FileWriting.h"

#include "text/NativeFileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The same limit the kernel puts on link chains.
constexpr int kMaxSymbolicLinks = 40;

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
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

bool writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// The same atomic write for a path whose name is not UTF-8, which Qt's save
// file cannot reach: a temporary file beside the target, renamed over it.
FileWriteResult writeNativeNamedFileAtomically(const QString& path, const QByteArray& bytes)
{
    FileWriteResult result;
    const QByteArray target = resolvedNativeTarget(nativeFileName(path));
    if (target.isEmpty()) {
        result.errorDescription = QStringLiteral("Too many levels of symbolic links");
        return result;
    }
    struct stat before;
    const bool existed = ::stat(target.constData(), &before) == 0;
    QByteArray temporary = target + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        result.errorDescription = lastError();
        return result;
    }
    if (!writeAll(descriptor, bytes) || ::fsync(descriptor) != 0) {
        result.errorDescription = lastError();
        ::close(descriptor);
        ::unlink(temporary.constData());
        return result;
    }
    const std::optional<FileStamp> written = fileStampOfDescriptor(descriptor);
    ::close(descriptor);
    if (existed) {
        if (::fchownat(AT_FDCWD, temporary.constData(), before.st_uid, before.st_gid, 0) != 0) {
            // Not permitted for another user's file: it stays ours.
        }
        ::chmod(temporary.constData(), before.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temporary.constData(), 0666 & ~mask);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        result.errorDescription = lastError();
        ::unlink(temporary.constData());
        return result;
    }
    result.ok = true;
    result.stamp = written;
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

FileWriteResult writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    // Qt's save file would write a file of another name (its bytes made
    // UTF-8) and leave this one as it was.
    if (hasNonUtf8Bytes(path))
        return writeNativeNamedFileAtomically(path, bytes);
    FileWriteResult result;
    const QString target = resolvedWriteTarget(path);
    if (target.isEmpty()) {
        result.errorDescription = QStringLiteral("Too many levels of symbolic links");
        return result;
    }
    struct stat before;
    const bool existed = ::stat(QFile::encodeName(target).constData(), &before) == 0;

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        result.errorDescription = file.errorString();
        return result;
    }
    if (file.write(bytes) != bytes.size()) {
        result.errorDescription = file.errorString();
        file.cancelWriting();
        return result;
    }
    // The rename in commit keeps the file's inode, size and time.
    const std::optional<FileStamp> written
        = file.flush() ? fileStampOfDescriptor(file.handle()) : std::nullopt;
    if (!file.commit()) {
        result.errorDescription = file.errorString();
        return result;
    }
    // The new file replaced the old one; give it the old one's mode bits
    // (setuid and the like included) whatever the temporary file had.
    // Owner and group too, where the system lets us (a file of a shared
    // group stays in that group).
    if (existed) {
        const QByteArray name = QFile::encodeName(target);
        if (::chown(name.constData(), before.st_uid, before.st_gid) != 0) {
            // Not permitted for another user's file: it stays ours.
        }
        ::chmod(name.constData(), before.st_mode & 07777);
    }
    result.ok = true;
    result.stamp = written ? written : fileStamp(target);
    return result;
}
