/*
 * Listens on a free loopback port. Each connection gets response headers at once, then one space
 * every 40 ms.
 */
#include "TrickleServer.h"

#include <QTcpSocket>
#include <QTimer>

TrickleServer::TrickleServer()
{
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n");
            // Parenting the timer to the socket stops the trickle when that socket is deleted.
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(40);
        }
    });
}

QString TrickleServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/upload").arg(serverPort());
}
