// Files of one long line for the long-line benchmarks: minified JavaScript,
// JSON on one line, a log without line breaks and one word of letters and
// digits (base64 without its '+' and '/': nowhere to wrap or to stop a word
// move), made from a fixed seed so that every run and every benchmark reads
// the same text.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <random>

namespace longline
{

enum class Kind { minified, json, log, word };

// A word to find, which comes now and then in every kind.
inline const QString kFound = QStringLiteral("needle");

inline const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::minified:
        return "MinifiedJs";
    case Kind::json:
        return "Json";
    case Kind::log:
        return "Log";
    case Kind::word:
        return "Word";
    }
    return "";
}

// One line of the kind's text of at least `size` bytes.
inline QByteArray lineOfSize(Kind kind, qsizetype size)
{
    std::mt19937 random(3);
    const auto word = [&](int length) {
        QByteArray out;
        for (int i = 0; i < length; ++i)
            out += char('a' + random() % 26);
        return out;
    };
    QByteArray line;
    line.reserve(size + 200);
    if (kind == Kind::word) {
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        while (line.size() < size)
            line += digits[random() % 62];
        return line;
    }
    for (int item = 0; line.size() < size; ++item) {
        const QByteArray name = item % 500 == 0 ? kFound.toLatin1() : word(int(random() % 8) + 1);
        switch (kind) {
        case Kind::minified:
            line += "function " + name + "(a,b){return a." + word(3) + "(b)+" + QByteArray::number(item)
                + "}var " + word(2) + "=[1,2,\"" + word(4) + "\"];";
            break;
        case Kind::json:
            line += "{\"" + name + "\":\"" + word(6) + " " + word(5) + "\",\"n\":" + QByteArray::number(item)
                + ",\"ok\":true},";
            break;
        case Kind::word:
            break;
        case Kind::log:
            line += "2026-12-15T13:" + QByteArray::number(10 + item % 50) + ":07.123Z INFO request id="
                + QByteArray::number(item) + " path=/api/" + name + "/" + word(5) + " status=200 took=12ms ";
            break;
        }
    }
    return line;
}

// One line of `megabytes` MB of the kind's text.
inline QByteArray longLine(Kind kind, int megabytes)
{
    return lineOfSize(kind, qsizetype(megabytes) * 1000 * 1000);
}

// A file holding longLine(kind, megabytes), made once per process in a
// temporary folder that goes with it.
inline QString inputFile(Kind kind, int megabytes)
{
    static QTemporaryDir folder;
    const char* extension = kind == Kind::minified ? "js"
        : kind == Kind::json                       ? "json"
        : kind == Kind::log                        ? "log"
                                                   : "txt";
    const QString path = QDir(folder.path())
                             .filePath(QStringLiteral("%1-%2.%3")
                                           .arg(QLatin1String(kindName(kind)))
                                           .arg(megabytes)
                                           .arg(QLatin1String(extension)));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(longLine(kind, megabytes)) < 0)
            std::abort();
    }
    return path;
}

} // namespace longline
