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

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/Services.h"
#include "dcc/frmDccChat.h"
#include "mainwindow/frmMain.h"
#include "support/ClientPeers.h"
#include "support/IrcServerFixture.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "../mainwindow/MainWindowTestSupport.h"

namespace {


// Drives the real main window through DCC chats with a second client on a live IRC server. The
// fixture writes a favourite that connects by itself, waits until it is logged on, and only then
// lets a test start its peer. Each test offers a chat with a typed command, compares what the peer
// logged with what was sent, then has the peer answer, close and offer a chat back. The prompter
// stands in for the user: it says yes to every message box and keeps the questions, so that a test
// can count and read them.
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

// The text without terminal colour sequences.
QByteArray plain(QByteArray text)
{
    // Matches ESC, a bracket, digits or semicolons, and a final m, so ESC[91mred becomes red.
    // Other escape sequences stay in the text.
    static const QRegularExpression sgr(QStringLiteral("\x1b\\[[0-9;]*m"));
    return QString::fromUtf8(text).remove(sgr).toUtf8();
}

class DccPeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, prompts);
        // What the start-up loader reads from [Log Settings].
        program().Settings.DCCChatLog = true;
        server.setMotd(QStringLiteral("dcc peers motd"));
        ASSERT_TRUE(server.start());
        // The port is known only once the server has started, and the file must be there before
        // Load reads it. AutoStartup makes the window connect without a command.
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nNickname=velmora\nPort=" +
                         QByteArray::number(server.port()) + "\nAutoStartup=1\n");
        folder.write(QStringLiteral("velmora.ini"), "[Log Settings]\nDCCChatLog=1\n");
        window = std::make_unique<frmMain>();
        window->Load();
        // me() can be null while the start-up is still going on, so each poll asks for it again
        // before reading the state.
        ASSERT_TRUE(waitFor([&] { return me() && me()->ConnectedState() == 3; }, 30000));
    }
    void TearDown() override
    {
        // googletest runs TearDown even when SetUp stopped at a failed assertion, so there may be
        // no window yet.
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    clsServer *me() const { return program().Connections ? program().Connections->Server(1) : nullptr; }
    frmDccChat *chatWith(const QString &nick) const
    {
        // The first window with the nick wins, whatever its state or direction. Callers that need
        // a live chat, or one offered by the peer, must check ConnectedState and strType
        // themselves.
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (auto *c = qobject_cast<frmDccChat *>(w->Object()); c && c->strNick == nick)
                return c;
        return nullptr;
    }
    frmDccChat *connectedChat(const QString &nick)
    {
        frmDccChat *c = nullptr;
        // The result of the wait is ignored because c keeps the last window looked up. The next
        // line tests it again, so a chat that never connected gives null, just as a missing one
        // does.
        waitFor([&] { return (c = chatWith(nick)) && c->ConnectedState() == 2; }, 30000);
        return c && c->ConnectedState() == 2 ? c : nullptr;
    }
    // Types lines into the chat window as the user does.
    void say(frmDccChat *chat, const QStringList &lines)
    {
        for (const QString &line : lines) {
            // ParseCommands is handed no window, so the active window has to be set to this chat
            // before each line.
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
            // The exclamation mark ends the nick in the file name: irs! does not match a log of
            // irssi!, which a bare prefix would.
            if (path.contains(QStringLiteral("/DCCChats/")) && QFileInfo(path).fileName().startsWith(nick + QLatin1Char('!')))
                all += readAll(path);
        }
        return all;
    }
    // The colour of the first character of text in the view (an invalid
    // colour when the text is not there).
    static QColor colourOf(ChatView *view, const QString &text)
    {
        // Only the first occurrence counts, so the text looked for must not appear earlier in the
        // view.
        const qsizetype found = view->toPlainText().indexOf(text);
        if (found < 0)
            return {};
        return view->FormatAt(found).foreground().color();
    }
    // What arrives from the peer, in the view and in the log.
    void expectReceived(frmDccChat *chat, const QString &nick)
    {
        // A failed assertion here leaves only this helper; the calling test goes on to its next
        // step.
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
        // The log is written a slice at a time, after the view.
        const auto logged = [&] {
            const QByteArray log = chatLog(nick);
            return log.contains("plain from peer") && log.contains("* " + nick.toUtf8() + " nods") &&
                log.contains("coloured");
        };
        EXPECT_TRUE(waitFor(logged, 10000)) << chatLog(nick).toStdString();
    }

    TempProgramFolder folder;
    std::shared_ptr<YesPrompter> prompts = std::make_shared<YesPrompter>();
    IrcServerFixture server;
    // Declared last, so that it is destroyed before the server and the folder it works with, even
    // without the reset in TearDown.
    std::unique_ptr<frmMain> window;
};

// The coloured line comes last on purpose of the waits: a chat is one ordered stream, so once its
// end has arrived the two lines before it have too.
const QStringList OwnLines{QStringLiteral("plain from velmora"), QStringLiteral("/me waves"),
                           QStringLiteral("\\%C04red\\%C after")};

} // namespace

TEST_F(DccPeersTest, IrssiAcceptsAnOfferAndOffersOne)
{
    IrssiPeer irssi(QStringLiteral("irs"));
    ASSERT_TRUE(irssi.start(server.port()));
    // The MOTD follows registration, so from here on the nick exists on the server and can be
    // offered a chat.
    ASSERT_TRUE(waitFor([&] { return irssi.screen().contains("dcc peers motd"); }, 30000)) << irssi.screen().toStdString();

    // Velmora offers; irssi takes it.
    ::ParseCommands(QStringLiteral("/dcc chat irs"), 1);
    frmDccChat *chat = connectedChat(QStringLiteral("irs"));
    ASSERT_TRUE(chat) << irssi.screen().toStdString();
    // Type 1 is a chat offered from this side; the one irssi offers further down has type 0.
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
    // Only irssi's current window is on its screen, and the switch leaves no text to wait for,
    // hence a fixed pause for the redraw.
    spinEventLoop(300);
    const QByteArray screen = irssi.screen();
    // The colour may stand alone or end a longer sequence: ESC[31mred matches the first form,
    // ESC[0;31mred the third.
    EXPECT_TRUE(screen.contains("\x1b[31mred") || screen.contains("\x1b[91mred") || screen.contains(";31mred") ||
                screen.contains(";91mred"))
        << screen.toStdString();

    // The equals sign addresses the DCC chat; without it irssi would send an ordinary private
    // message through the server.
    irssi.type("/msg =velmora plain from peer");
    irssi.type("/action =velmora nods");
    // The pieces are separate because a hex escape in C++ takes every hex digit after it: written
    // together, \x03 would swallow the 04c of 04coloured.
    irssi.type({"/msg =velmora ", "\x03", "04coloured", "\x03", " text"});
    expectReceived(chat, QStringLiteral("irs"));

    // Closed from irssi's side: the window says so.
    irssi.type("/dcc close chat velmora");
    ASSERT_TRUE(waitFor([&] { return chat->ConnectedState() == 0; }, 20000));

    // irssi offers; the address is loopback, so the user is asked first.
    prompts->asked.clear();
    irssi.type("/dcc chat velmora");
    frmDccChat *second = nullptr;
    // The nick is the same as in the first chat, so type 0 is what proves that this is the one
    // irssi offered.
    ASSERT_TRUE(waitFor([&] { return (second = chatWith(QStringLiteral("irs"))) && second->ConnectedState() == 2 && second->strType == 0; }, 30000))
        << irssi.screen().toStdString();
    ASSERT_EQ(prompts->asked.size(), 1);
    // The prompter stores title, bar and text, so this checks the box's title as well as its
    // question.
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
    // Waits for less than the irssi test does: this log keeps colour codes, and one stands between
    // red and after.
    ASSERT_TRUE(waitFor([&] { return weechat.chatLog(QStringLiteral("velmora")).contains("after"); }, 20000))
        << weechat.chatLog(QStringLiteral("velmora")).toStdString();
    const QByteArray got = weechat.chatLog(QStringLiteral("velmora"));
    // WeeChat's log puts a tab between nick and message. Colour codes may surround the nick, so
    // they are removed before comparing.
    EXPECT_TRUE(plain(got).contains("velmora\tplain from velmora")) << got.toStdString();
    EXPECT_TRUE(plain(got).contains(" *\tvelmora waves")) << got.toStdString();
    // Logged with colours: colour 04 is light red (terminal colour 91).
    EXPECT_TRUE(got.contains("91mred")) << got.toStdString();

    const QString buffer = weechat.chatBuffer(QStringLiteral("velmora"));
    // A fifo line is the buffer's name, a space, an asterisk, and then the text or command for
    // that buffer.
    weechat.command(buffer + QStringLiteral(" *plain from peer"));
    weechat.command(buffer + QStringLiteral(" */me nods"));
    weechat.command(buffer + QStringLiteral(" *\x03") + QStringLiteral("04coloured\x03 text"));
    expectReceived(chat, QStringLiteral("wee"));

    weechat.command(buffer + QStringLiteral(" */close"));
    ASSERT_TRUE(waitFor([&] { return chat->ConnectedState() == 0; }, 20000));

    // Drops earlier questions, so that the count of one below belongs to this offer alone.
    prompts->asked.clear();
    // Goes to the server's buffer, as the chat's own buffer was closed above.
    weechat.command(QStringLiteral("irc.server.t */dcc chat velmora"));
    frmDccChat *second = nullptr;
    ASSERT_TRUE(waitFor([&] { return (second = chatWith(QStringLiteral("wee"))) && second->ConnectedState() == 2 && second->strType == 0; }, 30000));
    ASSERT_EQ(prompts->asked.size(), 1);
    EXPECT_TRUE(prompts->asked[0].contains(QStringLiteral("wee wants a DCC Chat, will you accept?")));
    say(second, {QStringLiteral("second chat line")});
    EXPECT_TRUE(waitFor([&] { return weechat.chatLog(QStringLiteral("velmora")).contains("second chat line"); }, 20000));
    // Uses the buffer name taken during the first chat, which holds only as long as a new chat
    // with the same nick gets the same name.
    weechat.command(buffer + QStringLiteral(" *answer in the second chat"));
    EXPECT_TRUE(waitFor([&] { return second->ChatView()->toPlainText().contains(QStringLiteral("<wee> answer in the second chat")); }, 20000));
}
