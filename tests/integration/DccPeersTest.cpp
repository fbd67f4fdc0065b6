// DCC chats between the main window and two other IRC clients on a real
// ngircd: irssi (in a tmux session of the test's own) and weechat-headless
// (driven through its fifo), each with a temporary home of its own. Both
// directions of offer; lines, actions and colours both ways; what arrives
// lands in the chat view and in the DCC chat log.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>
#include <memory>

#include "connection/clsServer.h"
#include "connection/colServerList.h"
#include "core/ChatView.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/Services.h"
#include "dcc/frmDccChat.h"
#include "mainwindow/frmMain.h"
#include "support/IrcServerFixture.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "../mainwindow/MainWindowTestSupport.h"

namespace {


class YesPrompter : public Prompter {
public:
    int MessageBox(const QString &text, int, const QString &title) override
    {
        asked << title + QLatin1Char('|') + text;
        return Prompter::Yes;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
    QStringList asked;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text without terminal colour sequences.
QByteArray plain(QByteArray text)
{
    static const QRegularExpression sgr(QStringLiteral("\x1b\\[[0-9;]*m"));
    return QString::fromUtf8(text).remove(sgr).toUtf8();
}

QString binaryOrFail(const char *name)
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
                     "  \"irc/dcc\" = { dcc_autochat_masks = \"*\"; };\n"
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
    QTemporaryDir m_dir;
    bool m_started = false;
};

// weechat-headless with its own folder; commands go through its fifo.
class WeechatPeer {
public:
    explicit WeechatPeer(const QString &nick) : m_nick(nick) {}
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
                           "/set irc.server.t.nicks %3;/set irc.server.t.autoreconnect off;/connect t")
                .arg(dir)
                .arg(port)
                .arg(m_nick);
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
    QTemporaryDir m_dir;
    QProcess m_process;
};

class DccPeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, prompts);
        // What the start-up loader reads from [Log Settings].
        program().Settings.DCCChatLog = true;
        server.setMotd(QStringLiteral("dcc peers motd"));
        ASSERT_TRUE(server.start());
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=velmora\nPort=" +
                         QByteArray::number(server.port()) + "\nAutoStartup=1\n");
        folder.write(QStringLiteral("velmora.ini"), "[Log Settings]\nDCCChatLog=1\n");
        window = std::make_unique<frmMain>();
        window->Load();
        ASSERT_TRUE(waitFor([&] { return me() && me()->ConnectedState() == 3; }, 30000));
    }
    void TearDown() override
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    clsServer *me() const { return program().Connections ? program().Connections->Server(1) : nullptr; }
    frmDccChat *chatWith(const QString &nick) const
    {
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *c = qobject_cast<frmDccChat *>(w->Object()); c && c->strNick == nick)
                return c;
        return nullptr;
    }
    frmDccChat *connectedChat(const QString &nick)
    {
        frmDccChat *c = nullptr;
        waitFor([&] { return (c = chatWith(nick)) && c->ConnectedState() == 2; }, 30000);
        return c && c->ConnectedState() == 2 ? c : nullptr;
    }
    // Types lines into the chat window as the user does.
    void say(frmDccChat *chat, const QStringList &lines)
    {
        for (const QString &line : lines) {
            program().ActiveWindow = chat;
            ::ParseCommands(line, 1);
        }
    }
    // The DCC chat log written for the nick (one file per day).
    QByteArray chatLog(const QString &nick)
    {
        QByteArray all;
        QDirIterator it(folder.file(QStringLiteral("logs")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/DCCChats/")) && QFileInfo(path).fileName().startsWith(nick + QLatin1Char('!')))
                all += readAll(path);
        }
        return all;
    }
    // The colour of the first character of text in the view (an invalid
    // colour when the text is not there).
    static QColor colourOf(ChatView *view, const QString &text)
    {
        QTextCursor found = view->document()->find(text);
        if (found.isNull())
            return {};
        QTextCursor at(view->document());
        at.setPosition(found.selectionStart() + 1);
        return at.charFormat().foreground().color();
    }
    // What arrives from the peer, in the view and in the log.
    void expectReceived(frmDccChat *chat, const QString &nick)
    {
        ASSERT_TRUE(waitFor(
            [&] {
                const QString shown = chat->ChatView()->toPlainText();
                return shown.contains(QLatin1Char('<') + nick + QStringLiteral("> plain from peer")) &&
                       shown.contains(QStringLiteral("* ") + nick + QStringLiteral(" nods")) &&
                       shown.contains(QStringLiteral("coloured")) ;
            },
            10000))
            << chat->ChatView()->toPlainText().toStdString();
        EXPECT_EQ(colourOf(chat->ChatView(), QStringLiteral("coloured")), PaletteQColor(4))
            << "colour 04 arrives as colour 04";
        ASSERT_TRUE(waitFor([&] { return chatLog(nick).contains("plain from peer"); }, 10000)) << chatLog(nick).toStdString();
        const QByteArray log = chatLog(nick);
        EXPECT_TRUE(log.contains("* " + nick.toUtf8() + " nods")) << log.toStdString();
        EXPECT_TRUE(log.contains("coloured")) << log.toStdString();
    }

    TempProgramFolder folder;
    std::shared_ptr<YesPrompter> prompts = std::make_shared<YesPrompter>();
    IrcServerFixture server;
    std::unique_ptr<frmMain> window;
};

const QStringList OwnLines{QStringLiteral("plain from velmora"), QStringLiteral("/me waves"),
                           QStringLiteral("\\%C04red\\%C after")};

} // namespace

TEST_F(DccPeersTest, IrssiAcceptsAnOfferAndOffersOne)
{
    IrssiPeer irssi(QStringLiteral("irs"));
    ASSERT_TRUE(irssi.start(server.port()));
    ASSERT_TRUE(waitFor([&] { return irssi.screen().contains("dcc peers motd"); }, 30000)) << irssi.screen().toStdString();

    // Velmora offers; irssi takes it.
    ::ParseCommands(QStringLiteral("/dcc chat irs"), 1);
    frmDccChat *chat = connectedChat(QStringLiteral("irs"));
    ASSERT_TRUE(chat) << irssi.screen().toStdString();
    EXPECT_EQ(chat->strType, 1);
    EXPECT_TRUE(window->MdiArea()->subWindowList().size() >= 2) << "the chat is a child of the main window";
    say(chat, OwnLines);
    ASSERT_TRUE(waitFor([&] { return irssi.chatLog(QStringLiteral("velmora")).contains("red after"); }, 20000))
        << irssi.chatLog(QStringLiteral("velmora")).toStdString();
    const QByteArray got = irssi.chatLog(QStringLiteral("velmora"));
    EXPECT_TRUE(got.contains("<velmora> plain from velmora")) << got.toStdString();
    EXPECT_TRUE(got.contains("velmora waves")) << got.toStdString();
    // irssi shows colour 04 in red (terminal colour 1 or 9).
    irssi.type("/window goto =velmora");
    spinEventLoop(300);
    const QByteArray screen = irssi.screen();
    EXPECT_TRUE(screen.contains("\x1b[31mred") || screen.contains("\x1b[91mred") || screen.contains(";31mred") ||
                screen.contains(";91mred"))
        << screen.toStdString();

    irssi.type("/msg =velmora plain from peer");
    irssi.type("/action =velmora nods");
    irssi.type({"/msg =velmora ", "\x03", "04coloured", "\x03", " text"});
    expectReceived(chat, QStringLiteral("irs"));

    // Closed from irssi's side: the window says so.
    irssi.type("/dcc close chat velmora");
    ASSERT_TRUE(waitFor([&] { return chat->ConnectedState() == 0; }, 20000));

    // irssi offers; the address is loopback, so the user is asked first.
    prompts->asked.clear();
    irssi.type("/dcc chat velmora");
    frmDccChat *second = nullptr;
    ASSERT_TRUE(waitFor([&] { return (second = chatWith(QStringLiteral("irs"))) && second->ConnectedState() == 2 && second->strType == 0; }, 30000))
        << irssi.screen().toStdString();
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked[0].startsWith(QStringLiteral("DCC Chat Request|irs wants a DCC Chat"))) << prompts->asked[0].toStdString();
    EXPECT_TRUE(prompts->asked[0].contains(QStringLiteral("Address 127.0.0.1, port ")));
    say(second, {QStringLiteral("second chat line")});
    EXPECT_TRUE(waitFor([&] { return irssi.chatLog(QStringLiteral("velmora")).contains("second chat line"); }, 20000));
    irssi.type("/msg =velmora answer in the second chat");
    EXPECT_TRUE(waitFor([&] { return second->ChatView()->toPlainText().contains(QStringLiteral("<irs> answer in the second chat")); }, 20000));
}

TEST_F(DccPeersTest, WeechatAcceptsAnOfferAndOffersOne)
{
    WeechatPeer weechat(QStringLiteral("wee"));
    ASSERT_TRUE(weechat.start(server.port()));
    ASSERT_TRUE(waitFor([&] { return weechat.log(QStringLiteral("irc.server.t.weechatlog")).contains("dcc peers motd"); }, 30000));

    ::ParseCommands(QStringLiteral("/dcc chat wee"), 1);
    frmDccChat *chat = connectedChat(QStringLiteral("wee"));
    ASSERT_TRUE(chat);
    say(chat, OwnLines);
    ASSERT_TRUE(waitFor([&] { return weechat.chatLog(QStringLiteral("velmora")).contains("after"); }, 20000))
        << weechat.chatLog(QStringLiteral("velmora")).toStdString();
    const QByteArray got = weechat.chatLog(QStringLiteral("velmora"));
    EXPECT_TRUE(plain(got).contains("velmora\tplain from velmora")) << got.toStdString();
    EXPECT_TRUE(plain(got).contains(" *\tvelmora waves")) << got.toStdString();
    // Logged with colours: colour 04 is light red (terminal colour 91).
    EXPECT_TRUE(got.contains("91mred")) << got.toStdString();

    const QString buffer = weechat.chatBuffer(QStringLiteral("velmora"));
    weechat.command(buffer + QStringLiteral(" *plain from peer"));
    weechat.command(buffer + QStringLiteral(" */me nods"));
    weechat.command(buffer + QStringLiteral(" *\x03") + QStringLiteral("04coloured\x03 text"));
    expectReceived(chat, QStringLiteral("wee"));

    weechat.command(buffer + QStringLiteral(" */close"));
    ASSERT_TRUE(waitFor([&] { return chat->ConnectedState() == 0; }, 20000));

    prompts->asked.clear();
    weechat.command(QStringLiteral("irc.server.t */dcc chat velmora"));
    frmDccChat *second = nullptr;
    ASSERT_TRUE(waitFor([&] { return (second = chatWith(QStringLiteral("wee"))) && second->ConnectedState() == 2 && second->strType == 0; }, 30000));
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked[0].contains(QStringLiteral("wee wants a DCC Chat, will you accept?")));
    say(second, {QStringLiteral("second chat line")});
    EXPECT_TRUE(waitFor([&] { return weechat.chatLog(QStringLiteral("velmora")).contains("second chat line"); }, 20000));
    weechat.command(buffer + QStringLiteral(" *answer in the second chat"));
    EXPECT_TRUE(waitFor([&] { return second->ChatView()->toPlainText().contains(QStringLiteral("<wee> answer in the second chat")); }, 20000));
}
