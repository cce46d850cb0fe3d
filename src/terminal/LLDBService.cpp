// The debugger front end (see LLDBService.h).
#include "terminal/LLDBService.h"

#include "text/ChildProcesses.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

LLDBService::LLDBService(QObject* parent)
    : QObject(parent)
{
}

LLDBService::~LLDBService() = default;

QString LLDBService::defaultDebuggerProgram()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("lldb"));
    // findExecutable gives an empty string when lldb is not on PATH; the fallback is not checked
    // here, and start() checks whichever path is set.
    return onPath.isEmpty() ? QStringLiteral("/usr/bin/lldb") : onPath;
}

bool LLDBService::isRunning() const
{
    // The QPointer goes null once the QProcess is destroyed, and the state check covers a debugger
    // that has exited but has not been deleted yet.
    return process && process->state() != QProcess::NotRunning;
}

void LLDBService::emitOutput(const QString& text)
{
    if (outputHandler)
        outputHandler(text);
}

void LLDBService::start(const std::optional<QString>& targetPath)
{
    // stop() disconnects the old debugger, so nothing it still prints or reports reaches the
    // handler during the new run.
    stop();

    const QFileInfo program(debuggerProgram);
    if (!program.isFile() || !program.isExecutable()) {
        emitOutput(
            QStringLiteral("Unable to start LLDB: no lldb program at %1 (install lldb or put it on PATH)\n")
                .arg(debuggerProgram));
        return;
    }

    auto* debugger = new QProcess(this);
    debugger->setProcessChannelMode(QProcess::MergedChannels);
    // Reset so that a partial character left by an earlier run is not joined to the new output.
    decoder.reset();
    connect(debugger, &QProcess::readyReadStandardOutput, this, &LLDBService::readOutput);
    connect(debugger, &QProcess::started, this, [this, debugger, targetPath] {
        if (debugger != process)
            return;
        QString line = QStringLiteral("LLDB started");
        if (targetPath)
            line += QStringLiteral(" for ") + *targetPath;
        emitOutput(line + QLatin1Char('\n'));
    });
    connect(debugger, &QProcess::errorOccurred, this, [this, debugger](QProcess::ProcessError error) {
        // Only a failed start is handled here; a debugger that crashes or exits stays in
        // `process`, and isRunning() then reads its state.
        if (debugger != process || error != QProcess::FailedToStart)
            return;
        process = nullptr;
        debugger->deleteLater();
        // errorString is still valid here because deleteLater only deletes on a later pass of the
        // event loop.
        emitOutput(QStringLiteral("Unable to start LLDB: ") + debugger->errorString() + QLatin1Char('\n'));
    });
    // Set before start(), because a failed start may report FailedToStart during the call and both
    // handlers act only for the current `process`.
    process = debugger;
    // Started on the GUI thread, the debugger ends with the editor.
    childprocesses::endWithParent(*debugger);
    debugger->start(debuggerProgram, targetPath ? QStringList {*targetPath} : QStringList {});
}

void LLDBService::readOutput()
{
    if (!process)
        return;
    const QByteArray bytes = process->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    // Lenient and incremental: a character split between two reads is
    // completed by the next one, and a bad byte costs only itself.
    const std::vector<char32_t> scalars = decoder.decode(bytes);
    // A read holding only part of a character yields no scalars and emits nothing.
    if (!scalars.empty())
        emitOutput(QString::fromUcs4(scalars.data(), qsizetype(scalars.size())));
}

void LLDBService::stop()
{
    QProcess* debugger = process;
    process = nullptr;
    if (!debugger)
        return;
    debugger->disconnect(this);
    if (debugger->state() == QProcess::NotRunning) {
        debugger->deleteLater();
        return;
    }
    // A running debugger is deleted only once it has finished; terminate() asks it to end with
    // SIGTERM, and the closed write channel gives it end of input.
    connect(debugger, &QProcess::finished, debugger, &QObject::deleteLater);
    debugger->closeWriteChannel();
    debugger->terminate();
}
