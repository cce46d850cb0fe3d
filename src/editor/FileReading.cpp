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
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.errorDescription = file.errorString();
        return result;
    }
    result.contents = decodeUtf8Leniently(bytes);
    return result;
}
