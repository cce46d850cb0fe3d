// Atomic whole-file writes; see the header.
#include "editor/FileWriting.h"

#include "editor/NativeFileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The same limit the kernel puts on link chains.
constexpr int kMaxSymbolicLinks = 40;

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
    FileWriteResult result;
    // Qt's save file would write a file of another name (its bytes made
    // UTF-8) and leave this one as it was.
    if (hasNonUtf8Bytes(path)) {
        result.errorDescription = QStringLiteral("The file name is not valid UTF-8");
        return result;
    }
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
    const std::optional<FileStamp> written = file.flush() ? fileStampOfDescriptor(file.handle()) : std::nullopt;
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
