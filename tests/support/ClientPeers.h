#pragma once
// Other IRC clients as test peers: irssi in a tmux session of the test's
// own and weechat-headless driven through its fifo, each with a temporary
// home. Only run as peers; a missing binary is a failure with a clear line.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/WaitFor.h"

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString binaryOrFail(const char *name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    EXPECT_FALSE(path.isEmpty()) << name << " is missing: scripts/install-deps.sh installs it";
    return path;
}

// irssi in a tmux session with a socket, a home and a configuration in a
// temporary folder; the test types into it and reads its chat log and screen.
class IrssiPeer {
public:
    explicit IrssiPeer(const QString &nick) : m_nick(nick) {}
    // Extra settings of irssi's "irc/dcc" block, e.g. "dcc_autoget = \"yes\";".
    void setDccSettings(const QByteArray &settings) { m_dccSettings = settings; }
    QString home() const { return m_dir.path(); }
    ~IrssiPeer()
    {
        if (m_started)
            tmux({QStringLiteral("kill-server")});
    }
    bool start(quint16 port)
    {
        if (binaryOrFail("irssi").isEmpty() || binaryOrFail("tmux").isEmpty())
            return false;
        const QString home = m_dir.path();
        QDir().mkpath(home + QStringLiteral("/logs"));
        QFile config(home + QStringLiteral("/config"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("settings = {\n"
                     "  core = { real_name = \"irssi peer\"; user_name = \"" + m_nick.toUtf8() + "\"; nick = \"" +
                     m_nick.toUtf8() + "\"; };\n"
                     "  \"fe-common/core\" = { autolog = \"yes\"; autolog_path = \"" + home.toUtf8() +
                     "/logs/${0}.log\"; autolog_level = \"all\"; };\n"
                     "  \"irc/dcc\" = { dcc_autochat_masks = \"*\"; " + m_dccSettings + " };\n"
                     "};\n");
        config.close();
        const QString command = QStringLiteral("HOME=%1 TERM=xterm irssi --home=%1 -n %2 -c 127.0.0.1 -p %3")
                                    .arg(home, m_nick)
                                    .arg(port);
        m_started = true;
        return tmux({QStringLiteral("-f"), QStringLiteral("/dev/null"), QStringLiteral("new-session"),
                     QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("peer"), QStringLiteral("-x"),
                     QStringLiteral("200"), QStringLiteral("-y"), QStringLiteral("50"), command});
    }
    // Types a line and Enter; pieces are typed literally, "\x03" as Ctrl+C.
    void type(const QList<QByteArray> &pieces)
    {
        for (const QByteArray &p : pieces) {
            if (p == "\x03")
                tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("peer"), QStringLiteral("C-c")});
            else
                tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("peer"), QStringLiteral("-l"),
                      QString::fromUtf8(p)});
        }
        tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("peer"), QStringLiteral("Enter")});
    }
    void type(const QByteArray &line) { type(QList<QByteArray>{line}); }
    // The screen with its colours as terminal escape sequences.
    QByteArray screen()
    {
        QProcess p;
        p.start(QStringLiteral("tmux"), {QStringLiteral("-S"), socket(), QStringLiteral("capture-pane"),
                                         QStringLiteral("-e"), QStringLiteral("-p"), QStringLiteral("-t"),
                                         QStringLiteral("peer")});
        p.waitForFinished(5000);
        return p.readAllStandardOutput();
    }
    QByteArray chatLog(const QString &withNick) { return readAll(m_dir.path() + QStringLiteral("/logs/=") + withNick + QStringLiteral(".log")); }

private:
    QString socket() const { return m_dir.path() + QStringLiteral("/tmux.sock"); }
    bool tmux(QStringList args)
    {
        args.prepend(socket());
        args.prepend(QStringLiteral("-S"));
        QProcess p;
        p.start(QStringLiteral("tmux"), args);
        return p.waitForFinished(5000) && p.exitCode() == 0;
    }
    QString m_nick;
    QByteArray m_dccSettings;
    QTemporaryDir m_dir;
    bool m_started = false;
};

// weechat-headless with its own folder; commands go through its fifo.
class WeechatPeer {
public:
    explicit WeechatPeer(const QString &nick) : m_nick(nick) {}
    // Commands run before the connection, joined by ';' (e.g. xfer options).
    void setStartup(const QString &commands) { m_startup = commands; }
    QString home() const { return m_dir.path(); }
    ~WeechatPeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            command(QStringLiteral("*/quit"));
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    bool start(quint16 port)
    {
        const QString binary = binaryOrFail("weechat-headless");
        if (binary.isEmpty())
            return false;
        const QString dir = m_dir.path();
        const QString startup =
            QStringLiteral("/set fifo.file.path %1/fifo;/set fifo.file.enabled on;/set logger.file.path %1/logs;"
                           "/set logger.file.flush_delay 0;/set logger.file.color_lines on;"
                           "/set xfer.file.auto_accept_chats on;/server add t 127.0.0.1/%2;"
                           "/set irc.server.t.nicks %3;/set irc.server.t.autoreconnect off;%4/connect t")
                .arg(dir)
                .arg(port)
                .arg(m_nick, m_startup.isEmpty() ? QString() : m_startup + QLatin1Char(';'));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(binary, {QStringLiteral("--dir"), dir, QStringLiteral("-r"), startup});
        return m_process.waitForStarted(5000) && waitFor([&] { return QFile::exists(dir + QStringLiteral("/fifo")); }, 20000);
    }
    // One fifo line: "*/command" for the core buffer, "buffer *text" for another.
    void command(const QString &line)
    {
        QFile fifo(m_dir.path() + QStringLiteral("/fifo"));
        if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            fifo.write(line.toUtf8() + '\n');
            fifo.close();
        }
    }
    QByteArray log(const QString &name) { return readAll(m_dir.path() + QStringLiteral("/logs/") + name); }
    QByteArray chatLog(const QString &withNick)
    {
        return log(QStringLiteral("xfer.irc_dcc.t.") + withNick + QStringLiteral(".weechatlog"));
    }
    QString chatBuffer(const QString &withNick) const { return QStringLiteral("xfer.irc_dcc.t.") + withNick; }

private:
    QString m_nick;
    QString m_startup;
    QTemporaryDir m_dir;
    QProcess m_process;
};

