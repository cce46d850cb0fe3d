// Reading a text file whole; see the header.
#include "editor/FileReading.h"

#include <QFile>
#include <QFileInfo>

FileReadResult readDocumentText(const QString& path)
{
    FileReadResult result;
    if (QFileInfo(path).isDir()) {
        result.errorDescription = QStringLiteral("Is a directory");
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.errorDescription = file.errorString();
        return result;
    }
    // A regular file is decoded straight from a mapping of it, sparing a
    // copy of the whole file; anything else (a pipe, an empty or special
    // file) is read.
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
