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

bool removeByteOrderMark(Utf8DecodedText& decoded)
{
    if (!decoded.text.startsWith(QChar(0xFEFF)))
        return false;
    decoded.text.remove(0, 1);
    for (Utf8InvalidSequence& sequence : decoded.invalidSequences)
        --sequence.position;
    // The mark is no line break: every start but the first lies after it.
    for (qsizetype& start : decoded.lineStarts) {
        if (start > 0)
            --start;
    }
    return true;
}

namespace
{

void takeDecoded(FileReadResult& result, Utf8DecodedText decoded)
{
    result.hasByteOrderMark = removeByteOrderMark(decoded);
    result.contents = std::move(decoded);
}

// Opens `path` for reading, or says why not. A pipe would block the open
// until some writer comes, a device may never end: only regular files (or
// links to them) are read. A path holding bytes that are not UTF-8 (listed
// from disk) is opened by those bytes: Qt's file classes would name another
// file.
bool openForReading(const QString& path, QFile& file, QString& errorDescription)
{
    if (hasNonUtf8Bytes(path)) {
        const QByteArray name = nativeFileName(path);
        struct stat info;
        if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            errorDescription = S_ISDIR(info.st_mode) ? QStringLiteral("Is a directory")
                                                     : QStringLiteral("Not a regular file");
            return false;
        }
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            errorDescription = QString::fromLocal8Bit(std::strerror(fd < 0 ? errno : EBADF));
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        return true;
    }
    const QFileInfo info(path);
    if (info.isDir()) {
        errorDescription = QStringLiteral("Is a directory");
        return false;
    }
    if (info.exists() && !info.isFile()) {
        errorDescription = QStringLiteral("Not a regular file");
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errorDescription = file.errorString();
        return false;
    }
    return true;
}

} // namespace

FileReadResult readDocumentText(const QString& path)
{
    FileReadResult result;
    QFile file;
    if (!openForReading(path, file, result.errorDescription))
        return result;
    result.stamp = fileStampOfDescriptor(file.handle());
    // The file is decoded straight from a mapping of it, sparing a copy of
    // the whole file; one that cannot be mapped (empty, or a kernel file
    // that reports no size) is read.
    const qint64 size = file.size();
    if (size > 0) {
        if (const uchar* mapped = file.map(0, size)) {
            takeDecoded(result, decodeUtf8Leniently(QByteArrayView(mapped, size)));
            file.unmap(const_cast<uchar*>(mapped));
            return result;
        }
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.errorDescription = file.errorString();
        return result;
    }
    takeDecoded(result, decodeUtf8Leniently(bytes));
    return result;
}
