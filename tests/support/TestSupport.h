// Small helpers shared by the test programs.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstring>

namespace testsupport {

// How long a test waits for work it set going on a worker thread or in a
// child process before it counts that work as hung. Such work runs at a
// lowered priority (git ten steps of nice down), and a sanitized suite with
// every core busy can hold it back for well over a minute.
inline constexpr int kBackgroundWorkWait = 180000;

// Writes `bytes` to `path`, creating parent folders; returns false on failure.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The system's reason for the error `code`, in the language the program
// runs in: what a failure shows after "Could not open x: " and the like.
// systemReason is the C library's text; qtReason is the text a QFile's
// errorString gives, which Qt words itself for a few common errors.
inline QString systemReason(int code) { return QString::fromLocal8Bit(std::strerror(code)); }
inline QString qtReason(int code) { return qt_error_string(code); }

// The private home folder the test main set up for this test process.
inline QString homePath() { return QDir::homePath(); }

} // namespace testsupport
