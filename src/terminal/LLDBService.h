// The debugger front end: runs the lldb command-line debugger as a plain
// child (not on a terminal) for a target file and hands everything it
// prints, standard output and standard error together, to `outputHandler`
// on the GUI thread. The debugger gets a standard-input pipe but is never
// sent anything. One per window; the workspace writes the text into the
// active column's terminal.
#pragma once

#include "terminal/IncrementalUTF8Decoder.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QProcess;

class LLDBService : public QObject
{
    Q_OBJECT

public:
    explicit LLDBService(QObject* parent = nullptr);
    // A debugger still running is killed with the service.
    ~LLDBService() override;

    // Each decoded chunk of output and each status line ("LLDB started",
    // "Unable to start LLDB: ..."), on the GUI thread.
    std::function<void(const QString&)> outputHandler;

    // The program run: "lldb" found on PATH, else "/usr/bin/lldb".
    QString debuggerProgram = defaultDebuggerProgram();
    static QString defaultDebuggerProgram();

    // Stops any earlier run, then starts the debugger with the target's
    // path as its one argument (no argument without a target). Reports
    // through `outputHandler`; never fails otherwise.
    void start(const std::optional<QString>& targetPath = std::nullopt);
    // Ends the run; keeps `outputHandler`.
    void stop();

    bool isRunning() const;

private:
    void emitOutput(const QString& text);
    void readOutput();

    QPointer<QProcess> process;
    IncrementalUTF8Decoder decoder;
};
