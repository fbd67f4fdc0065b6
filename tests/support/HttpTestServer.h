#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for the update tests: each path gets
// a canned response (status, headers, body), a redirect, a response cut
// short, or silence. Unknown paths answer 404. Requests are recorded.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class HttpTestServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int Status = 200;
        QByteArray Body;
        QList<QPair<QByteArray, QByteArray>> Headers;
        // Content-Length to announce; -1: the body's length, -2: none.
        qint64 AnnouncedLength = -1;
        // Send only this many body bytes, then close (-1: all).
        qint64 SendBytes = -1;
        // Accept the request and never answer.
        bool Silent = false;
    };

    explicit HttpTestServer(QObject *parent = nullptr);
    // Listens on a free loopback port.
    bool Listen();
    quint16 Port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString Base() const;

    void Serve(const QString &path, const Response &response) { m_routes.insert(path, response); }
    void Serve(const QString &path, const QByteArray &body);
    void Redirect(const QString &path, const QString &location, int status = 302);

    // Paths requested so far, in order, and the raw request heads.
    QStringList Requested() const { return m_requested; }
    QList<QByteArray> RequestHeads() const { return m_heads; }

private:
    void answer(QTcpSocket *socket, const QByteArray &head);

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    QStringList m_requested;
    QList<QByteArray> m_heads;
};
