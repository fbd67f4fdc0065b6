#pragma once
// The link from other programs: a local socket that only the same user can
// reach (a 0700 folder under XDG_RUNTIME_DIR, or the program folder when
// there is none). A second start of the program with an irc:// argument
// hands the link over here and ends. One connection carries one text; only a
// few connections are held at a time, and one that stays silent is dropped.
//
// The socket's name follows the program folder, so two program folders (two
// installations, or tests) each have their own. It is a plain Unix stream
// socket: one line of UTF-8 text in, "OK\n" out.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;

class LinkServer : public QObject {
    Q_OBJECT
public:
    // handler runs once per text received.
    LinkServer(const QString &programFolder, std::function<void(const QString &text)> handler,
               QObject *parent = nullptr);
    ~LinkServer() override;

    // Starts listening; false (with the reason in ErrorText) when the socket
    // cannot be made. A stale socket of a program that has ended is replaced.
    bool Listen();
    QString ErrorText() const { return m_error; }
    QString SocketPath() const;

    // The socket a program folder's running program listens on, and the
    // folder that holds it.
    static QString SocketPathFor(const QString &programFolder);
    static QString SocketFolder();

    // Hands a text to the program running on that program folder. True when
    // it took it; false when none runs (or it did not answer within the
    // deadline).
    static bool Forward(const QString &programFolder, const QString &text, int deadlineMs = 3000);

    // A second start's text. NoneRunning: no program holds lockPath (the
    // running program's lock), so this start handles the text itself.
    // Taken: the running program took it. Refused (why says why): a program
    // runs on the folder but the text is refused or was not taken; this
    // start must not become a second program on the same folder.
    enum class HandOver { NoneRunning, Taken, Refused };
    static HandOver HandOverLink(const QString &programFolder, const QString &lockPath, const QString &text,
                                 QString *why, int waitMs = 10000);

    // The longest text one request may carry.
    static constexpr int MaxText = 1024;
    // Connections held at once (more are dropped when they arrive), and how
    // long one may stay without sending its text.
    static constexpr int MaxConnections = 4;
    static constexpr int IdleTimeoutMs = 2000;

    // Connections held now.
    int OpenConnections() const { return m_open; }

private:
    class Connection;
    void accept();
    void close();

    QString m_folder;
    std::function<void(const QString &)> m_handler;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    // The socket file this server made, removed when it stops.
    QByteArray m_boundPath;
    QString m_error;
    QList<Connection *> m_connections;
    int m_open = 0;
};
