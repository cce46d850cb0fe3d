// Running a peer program (ripgrep) from a benchmark: found on PATH, run with
// an argument list, its whole output read through a pipe (so it cannot take
// the shortcuts it takes when it writes to /dev/null).
#pragma once

#include "../tests/support/EndWithParent.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

inline QString peerProgram(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

// The peer's standard output, or nothing when it did not run or failed
// (ripgrep exits with 1 when it found nothing, which is not a failure).
inline std::optional<QByteArray> runPeer(const QString& program, const QStringList& arguments)
{
    QProcess process;
    testsupport::endWithParent(process);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return std::nullopt;
    QByteArray output;
    while (process.waitForReadyRead(-1))
        output += process.readAllStandardOutput();
    process.waitForFinished(-1);
    output += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1)
        return std::nullopt;
    return output;
}
