// Reading a text file whole; see the header.
#include "text/FileReading.h"

#include "text/NativeFileNames.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The C library's reason for `code`, in the user's language.
QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool removeByteOrderMark(Utf8DecodedText& decoded)
{
    if (decoded.text.at(0) != QChar(0xFEFF))
        return false;
    decoded.text.replace(0, 1, QStringView());
    for (Utf8InvalidSequence& sequence : decoded.invalidSequences)
        --sequence.position;
    // The mark is no line break: every start but the first lies after it.
    for (qsizetype& start : decoded.lineStarts) {
        if (start > 0)
            --start;
    }
    return true;
}

bool openForReading(const QString& path, QFile& file, QString& errorDescription)
{
    if (hasNonUtf8Bytes(path)) {
        const QByteArray name = nativeFileName(path);
        struct stat info;
        if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            errorDescription
                = S_ISDIR(info.st_mode) ? systemReason(EISDIR) : QStringLiteral("Not a regular file");
            return false;
        }
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            errorDescription = systemReason(fd < 0 ? errno : EBADF);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        return true;
    }
    const QFileInfo info(path);
    if (info.isDir()) {
        errorDescription = systemReason(EISDIR);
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

namespace
{

constexpr qint64 kReadPiece = 1 << 20;

void takeDecoded(FileReadResult& result, Utf8DecodedText decoded)
{
    result.hasByteOrderMark = removeByteOrderMark(decoded);
    result.contents = std::move(decoded);
}

} // namespace

FileReadResult readDocumentText(const QString& path, const std::function<void(QByteArrayView)>& observeBytes)
{
    FileReadResult result;
    QFile file;
    if (!openForReading(path, file, result.errorDescription))
        return result;
    result.stamp = fileStampOfDescriptor(file.handle());
    // A regular file is read and decoded a piece at a time into a text made
    // for its size: the process never holds the file's bytes beside their
    // text. One that reports no size (a kernel file) is read whole.
    const qint64 size = file.size();
    if (size > 0) {
        Utf8StreamDecoder decoder(size, true);
        QByteArray buffer(kReadPiece + 4, Qt::Uninitialized);
        qsizetype pending = 0; // bytes at the front of buffer left by the last piece
        qint64 total = 0;
        for (;;) {
            // Only the bytes there were when the file was stamped: a file
            // that grows meanwhile shows as changed on disk.
            const qint64 wanted = std::min<qint64>(kReadPiece, size - total);
            const qint64 got = wanted > 0 ? file.read(buffer.data() + pending, wanted) : 0;
            if (got < 0) {
                result.errorDescription = file.errorString();
                return result;
            }
            total += got;
            if (observeBytes && got > 0)
                observeBytes(QByteArrayView(buffer.constData() + pending, got));
            const bool last = got == 0 || total >= size;
            const qsizetype available = pending + qsizetype(got);
            const qsizetype used = decoder.decode(QByteArrayView(buffer.constData(), available), last);
            if (last)
                break;
            pending = available - used;
            std::memmove(buffer.data(), buffer.constData() + used, size_t(pending));
        }
        takeDecoded(result, decoder.finish());
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.errorDescription = file.errorString();
        return result;
    }
    if (observeBytes)
        observeBytes(bytes);
    takeDecoded(result, decodeUtf8Leniently(bytes));
    return result;
}
