#pragma once
// The link from other programs: a local socket that only the same user can
// reach (a 0700 folder under XDG_RUNTIME_DIR, or the program folder when
// there is none). A second start of the program on the same settings files
// hands its irc:// argument over here (or, with none, an empty text: the
// running program comes to the front) and ends. One connection carries one
// text; only a few connections are held at a time, and one that stays silent
// is dropped.
//
// The socket's name follows the program folder and the settings files the
// program runs on (its instance), so two program folders, and two profiles
// of one folder, each have their own. It is a plain Unix stream socket: one
// line of UTF-8 text in, "OK\n" out.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QLockFile;
class QSocketNotifier;
struct ProfilePaths;

class LinkServer : public QObject {
    Q_OBJECT
public:
    // handler runs once per text received.
    LinkServer(const QString &programFolder, std::function<void(const QString &text)> handler,
               QObject *parent = nullptr);
    ~LinkServer() override;

    // The settings files the program runs on (InstanceOf); set before Listen.
    void setInstance(const QString &instance) { m_instance = instance; }
    // Starts listening; false (with the reason in ErrorText) when the socket
    // cannot be made. A stale socket of a program that has ended is replaced.
    bool Listen();
    QString ErrorText() const { return m_error; }
    // Stops listening (the socket goes) and drops the connections held.
    void Stop() { close(); }
    QString SocketPath() const;

    // The instance of a program on these settings files: empty for the
    // program folder's own files, else a digest of their paths.
    static QString InstanceOf(const QString &programFolder, const ProfilePaths &settingsFiles);
    // The socket a program folder's running program of that instance listens
    // on, the lock it holds while it runs, and the folder that holds both.
    static QString SocketPathFor(const QString &programFolder, const QString &instance = QString());
    static QString LockPathFor(const QString &programFolder, const QString &instance = QString());
    static QString SocketFolder();

    // Hands a text to the program of that instance running on that program
    // folder. True when it took it; false when none runs (or it did not
    // answer within the deadline).
    static bool Forward(const QString &programFolder, const QString &text, int deadlineMs = 3000,
                        const QString &instance = QString());

    // A start's hand-over. lock is the instance's (LockPathFor); this start
    // holds it from here on when none runs. NoneRunning: no program of the
    // instance runs (and, for a link, none of another instance on the folder
    // took it), so this start runs and handles the text itself. Taken: a
    // running program took it. Refused (why says why): a program of the
    // instance runs but did not take the text; this start must not become a
    // second program on the same settings files.
    enum class HandOver { NoneRunning, Taken, Refused };
    static HandOver HandOverStart(const QString &programFolder, const QString &instance, QLockFile &lock,
                                  const QString &text, QString *why, int waitMs = 10000);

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
    QString m_instance;
    std::function<void(const QString &)> m_handler;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    // The socket file this server made, removed when it stops.
    QByteArray m_boundPath;
    QString m_error;
    QList<Connection *> m_connections;
    int m_open = 0;
};
