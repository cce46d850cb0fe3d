// Real C/C++ text for the editor benchmarks: the system's headers in path
// order, repeated as needed, cut at a line end once `bytes` are reached.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>

inline QByteArray systemHeaderText(qsizetype bytes)
{
    QStringList headers;
    QDirIterator it(QStringLiteral("/usr/include"), {QStringLiteral("*.h"), QStringLiteral("*.hpp")},
        QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        headers.append(it.next());
    headers.sort();
    QByteArray text;
    text.reserve(bytes + 65536);
    while (text.size() < bytes && !headers.isEmpty()) {
        for (const QString& header : headers) {
            QFile file(header);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            text += file.readAll();
            if (!text.endsWith('\n'))
                text += '\n';
            if (text.size() >= bytes)
                break;
        }
    }
    text.truncate(text.lastIndexOf('\n', bytes) + 1);
    return text;
}

// Writes `text` to `path`; a benchmark without its input cannot go on.
inline void writeBenchInput(const QString& path, const QByteArray& text)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        std::abort();
}

// The system's headers as `mebibytes` MiB of C/C++ text, in a file made once
// per process.
inline QString headerTextFile(int mebibytes)
{
    static QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("headers-%1.cpp").arg(mebibytes));
    if (!QFile::exists(path))
        writeBenchInput(path, systemHeaderText(qsizetype(mebibytes) * 1024 * 1024));
    return path;
}
