/*
 * Answers HTTP requests on the loopback address from a table of prepared responses, including
 * slow, short, endless-looking and silent ones. Each connection gathers bytes until the request
 * head is complete, gets one answer and is closed, unless the response is silent. answer() writes
 * the head and then sends the body whole, through feed() for generated bytes or through drip()
 * byte by byte. HttpServerThread runs the same server on a thread of its own, for callers that
 * block their own event loop.
 */
#include "support/HttpTestServer.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

HttpTestServer::HttpTestServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so all are taken.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A head can arrive in pieces, so what came before is kept on the socket itself
                // and goes away with it.
                const QByteArray have = socket->property("buffer").toByteArray() + socket->readAll();
                socket->setProperty("buffer", have);
                const qsizetype end = have.indexOf("\r\n\r\n");
                // The mark stops a second answer when more bytes, such as a request body, follow
                // the head.
                if (end < 0 || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                answer(socket, have.left(end));
            });
        }
    });
}

bool HttpTestServer::Listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString HttpTestServer::Base() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(Port());
}

void HttpTestServer::Serve(const QString &path, const QByteArray &body)
{
    Response r;
    r.Body = body;
    Serve(path, r);
}

void HttpTestServer::Redirect(const QString &path, const QString &location, int status)
{
    Response r;
    r.Status = status;
    r.Headers.append({"Location", location.toUtf8()});
    r.Body = "<a HREF=\"" + location.toUtf8() + "\">moved</a>";
    Serve(path, r);
}

void HttpTestServer::answer(QTcpSocket *socket, const QByteArray &head)
{
    m_heads.append(head);
    // From "GET /a?b=1 HTTP/1.1" this takes "/a?b=1": the query is part of the path that is looked
    // up. A line without a second word gives an empty path.
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = words.size() >= 2 ? QString::fromLatin1(words.at(1)) : QString();
    m_requested.append(path);
    Response r;
    if (m_routes.contains(path)) {
        r = m_routes.value(path);
    } else {
        r.Status = 404;
        r.Body = "not here";
    }
    // The request is already recorded; the client gets no bytes and the connection stays open.
    if (r.Silent)
        return;
    // Chunked transfer belongs to HTTP/1.1, and only generated bodies use it; everything else is
    // answered as 1.0.
    const bool chunked = r.Chunked && r.GeneratedBytes >= 0;
    QByteArray out = QByteArray(chunked ? "HTTP/1.1 " : "HTTP/1.0 ") + QByteArray::number(r.Status) +
                     (r.Status == 200 ? " OK" : " Status") + "\r\n";
    for (const auto &[name, value] : r.Headers)
        out += name + ": " + value + "\r\n";
    const qint64 length = r.GeneratedBytes >= 0 ? r.GeneratedBytes : r.Body.size();
    if (chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else if (r.AnnouncedLength != -2)
        out += "Content-Length: " + QByteArray::number(r.AnnouncedLength >= 0 ? r.AnnouncedLength : length) + "\r\n";
    out += "Connection: close\r\n\r\n";
    socket->write(out);
    if (r.GeneratedBytes >= 0) {
        feed(socket, r.GeneratedBytes, chunked);
        return;
    }
    // The announced length does not follow this cut: a body of 10 bytes with SendBytes 4 announces
    // 10, sends 4 and closes.
    const QByteArray body = r.SendBytes >= 0 ? r.Body.left(r.SendBytes) : r.Body;
    if (r.DripIntervalMs > 0) {
        drip(socket, body, 0, r.DripIntervalMs);
        return;
    }
    socket->write(body);
    // Closes only after the bytes still waiting have been written.
    socket->disconnectFromHost();
}

void HttpTestServer::feed(QTcpSocket *socket, qint64 remaining, bool chunked)
{
    // Topped up whenever the written bytes have left, so the server holds
    // one block at a time.
    static const QByteArray block(64 * 1024, '=');
    // Kept on the socket because each call of topUp, made from a signal, must see what the last
    // one left.
    socket->setProperty("remaining", remaining);
    const auto topUp = [this, socket, chunked] {
        const qint64 left = socket->property("remaining").toLongLong();
        // While the head or a block still waits to leave, nothing is added; the next bytesWritten
        // comes back here.
        if (left <= 0 || socket->bytesToWrite() > 0)
            return;
        // 150000 bytes go out as 65536, 65536 and 18928. When chunked, each block is preceded by
        // its size in hex, 10000 for a full one.
        const qint64 n = std::min<qint64>(left, block.size());
        socket->setProperty("remaining", left - n);
        if (chunked)
            socket->write(QByteArray::number(n, 16) + "\r\n");
        socket->write(block.constData(), n);
        if (chunked)
            socket->write(left - n <= 0 ? "\r\n0\r\n\r\n" : "\r\n");
        m_generatedSent += n;
        if (left - n <= 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

// Sends one byte and sets a timer for the next. Five bytes at 100 ms leave at 0 to 400 ms, and the
// close comes at 500.
void HttpTestServer::drip(QTcpSocket *socket, const QByteArray &body, qsizetype at, int intervalMs)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (at >= body.size()) {
        socket->disconnectFromHost();
        return;
    }
    socket->write(body.mid(at, 1));
    // With the socket as context, the timer is dropped if the socket is deleted first.
    QTimer::singleShot(intervalMs, socket, [this, socket, body, at, intervalMs] { drip(socket, body, at + 1, intervalMs); });
}

// Returns once the server has been set up and has tried to listen. setUp runs on the new thread
// while this one is blocked, so it must not wait for this one.
HttpServerThread::HttpServerThread(std::function<void(HttpTestServer &)> setUp)
    : m_thread(std::make_unique<QThread>()), m_context(std::make_unique<QObject>())
{
    m_context->moveToThread(m_thread.get());
    m_thread->start();
    QSemaphore ready;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, &setUp, &ready] {
            // Made here and not in the constructor's thread, so that the server and its sockets
            // belong to the thread whose event loop serves them.
            m_server = new HttpTestServer;
            setUp(*m_server);
            if (m_server->Listen())
                m_port = m_server->Port();
            ready.release();
        },
        Qt::QueuedConnection);
    // The lambda uses locals by reference, so they must live until it has released this.
    ready.acquire();
}

HttpServerThread::~HttpServerThread()
{
    // The server is deleted on its own thread while that loop still runs. The context is handed to
    // the application's thread from there, since an object can only be moved away by the thread it
    // lives in. Waiting for it means this destructor must run on another thread.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            delete m_server;
            m_server = nullptr;
            m_context->moveToThread(QCoreApplication::instance()->thread());
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QString HttpServerThread::Base() const
{
    // Uses the port copied at the start, so the server's thread is not touched.
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

qint64 HttpServerThread::GeneratedBytesSent() const
{
    return m_server ? m_server->GeneratedBytesSent() : 0;
}
