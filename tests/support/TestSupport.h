// Small helpers shared by the test programs.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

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

// The private home folder the test main set up for this test process.
inline QString homePath() { return QDir::homePath(); }

} // namespace testsupport
