// One running instance per user: a later launch hands its file paths to the
// instance already running (through a local socket in the user's runtime
// folder) and exits, so that files opened from the desktop land in the
// open windows.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The socket's path, in the user's private runtime folder.
    static QString socketPath();
    // Gives the paths (an empty list asks for a window) to a running
    // instance; false when none answers.
    static bool handOver(const QStringList& paths);

    // Starts answering later launches; false when the socket cannot be made.
    bool listen();

    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;

signals:
    // A later launch's paths; empty when it was started without files.
    void documentsReceived(const QStringList& paths);

private:
    void acceptConnection();

    QLocalServer* const server;
};
