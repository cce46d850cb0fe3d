// Reading a text file whole; see the header.
#include "editor/FileReading.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace

FileReadResult readDocumentText(const QString& path)
{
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
