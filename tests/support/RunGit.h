// Runs git for a test that sets up a repository: the git on PATH, in a given
// folder, ending with the test program.
#pragma once

#include "support/EndWithParent.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport
{

// Runs git with `arguments` in `folder`; true when it exited with status 0.
// `errors`, when given, gets what git wrote to standard error.
inline bool runGit(const QString& folder, const QStringList& arguments, QString* errors = nullptr)
{
    QProcess process;
    endWithParent(process);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    const bool finished = process.waitForFinished(30000);
    if (errors)
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace testsupport
