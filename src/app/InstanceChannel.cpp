// The single-instance channel; see InstanceChannel.h. A message is a JSON
// array of absolute paths, ended by closing the connection.
#include "app/InstanceChannel.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

InstanceChannel::InstanceChannel(QObject* parent)
    : QObject(parent)
    , server(new QLocalServer(this))
{
    // This option limits access to the socket to the current user.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnection);
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::socketPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
        + QStringLiteral("/tollvera-code.socket");
}

bool InstanceChannel::handOver(const QStringList& paths)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // When no running instance answers within a second, the result is false.
    if (!socket.waitForConnected(1000))
        return false;
    QJsonArray array;
    for (const QString& path : paths)
        array.append(QDir(path).isAbsolute() ? path : QDir::current().absoluteFilePath(path));
    socket.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (!socket.waitForBytesWritten(2000))
        return false;
    // Closing the connection marks the end of the message, since the receiver parses only on
    // disconnect.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

bool InstanceChannel::listen()
{
    const QString path = socketPath();
    if (server->listen(path))
        return true;
    // A socket left by an instance that ended without removing it: nobody
    // answered on it (handOver failed), so it can go.
    if (server->serverError() == QAbstractSocket::AddressInUseError) {
        // The old socket file is removed, and listening is tried once more.
        QLocalServer::removeServer(path);
        return server->listen(path);
    }
    return false;
}

void InstanceChannel::acceptConnection()
{
    // The loop drains every connection pending when the signal fires.
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        // The buffer is heap-held so that both handlers below can share it. The disconnected
        // handler deletes it.
        auto* buffer = new QByteArray;
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            // Over 1 MiB the data is dropped and the connection is cut. The disconnect handler
            // then parses an empty message, which is not an array, so nothing is emitted.
            if (buffer->size() > kMaxMessageBytes) {
                buffer->clear();
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // The limit is checked again because the final readAll can push the buffer past it.
            const QByteArray message = buffer->size() > kMaxMessageBytes ? QByteArray() : *buffer;
            delete buffer;
            socket->deleteLater();
            const QJsonDocument document = QJsonDocument::fromJson(message);
            if (!document.isArray())
                return;
            QStringList paths;
            for (const QJsonValue& value : document.array()) {
                // Non-strings and relative paths are dropped. For example, ["/a/x.c", "b.c", 3]
                // yields only "/a/x.c".
                if (value.isString() && QDir::isAbsolutePath(value.toString()))
                    paths.append(value.toString());
            }
            emit documentsReceived(paths);
        });
    }
}
