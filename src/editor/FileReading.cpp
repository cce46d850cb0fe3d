// Reading a text file whole; see the header.
#include "editor/FileReading.h"

#include "editor/NativeFileNames.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A path holding bytes that are not UTF-8 (listed from disk) is opened by
// those bytes: Qt's file classes would name another file.
FileReadResult readByNativeName(const QString& path)
{
    FileReadResult result;
    const QByteArray name = nativeFileName(path);
    struct stat info;
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        result.errorDescription = S_ISDIR(info.st_mode) ? QStringLiteral("Is a directory")
                                                        : QStringLiteral("Not a regular file");
        return result;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        result.errorDescription = QString::fromLocal8Bit(std::strerror(fd < 0 ? errno : EBADF));
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.errorDescription = file.errorString();
        return result;
    }
    result.contents = decodeUtf8Leniently(bytes);
    return result;
}

} // namespace

FileReadResult readDocumentText(const QString& path)
{
    if (hasNonUtf8Bytes(path))
        return readByNativeName(path);
    FileReadResult result;
    const QFileInfo info(path);
    if (info.isDir()) {
        result.errorDescription = QStringLiteral("Is a directory");
        return result;
    }
    // A pipe would block the open until some writer comes, a device may
    // never end: only regular files (or links to them) are read.
    if (info.exists() && !info.isFile()) {
        result.errorDescription = QStringLiteral("Not a regular file");
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.errorDescription = file.errorString();
        return result;
    }
    // The file is decoded straight from a mapping of it, sparing a copy of
    // the whole file; one that cannot be mapped (empty, or a kernel file
    // that reports no size) is read.
    const qint64 size = file.size();
    if (size > 0) {
        if (const uchar* mapped = file.map(0, size)) {
            result.contents = decodeUtf8Leniently(QByteArrayView(mapped, size));
            file.unmap(const_cast<uchar*>(mapped));
            return result;
        }
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.errorDescription = file.errorString();
        return result;
    }
    result.contents = decodeUtf8Leniently(bytes);
    return result;
}
