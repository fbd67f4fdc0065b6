// What the handlers hand to the desktop notifications: highlights of
// channels, private messages and actions, DCC offers, each through the real
// notification module to a fake service on a private session bus.
#include "ChannelEventFixture.h"

#include "core/ChatServices.h"
#include "core/IniHelpers.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "support/FakeNotificationService.h"
#include "support/ScriptedPrompter.h"

namespace {

struct NoticeHandlersFixture : ChannelEventFixture {
    FakeNotificationService service;
    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();

    void SetUp() override
    {
        ChannelEventFixture::SetUp();
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(joinChat(QStringLiteral("@op alice Me")));
        program().ActiveWindow = &console;
        program().Settings.NickHighlite = true;
        program().Prompts = prompts;
        prompts->button = Prompter::No;
        ChatServices &chat = chatServices();
        chat.IsForeGround = [] { return false; };
        chat.InSystemTray = [] { return false; };
        chat.PlaySound = [](const QString &) {};
        chat.FlashMainWindow = [] {};
    }
    void TearDown() override
    {
        ChannelEventFixture::TearDown();
        program().Chat.reset();
        program().Prompts.reset();
    }
    void set(const IniKey &key, const char *value)
    {
        WriteINI(program().MainIniPath, key.Section(), key.Key(), QString::fromLatin1(value));
    }
    // The titles and bodies the service got, once n arrived.
    QStringList received(qsizetype n)
    {
        EXPECT_TRUE(waitFor([&] { return service.calls().size() >= n; }, 20000)) << service.calls().size();
        spinEventLoop(100); // and no more than that
        QStringList out;
        for (const auto &c : service.calls())
            out << c.title + QStringLiteral(" | ") + c.body;
        return out;
    }
};

} // namespace

TEST_F(NoticeHandlersFixture, ChannelHighlightsButNotPlainLines)
{
    line(QStringLiteral(":alice!a@h PRIVMSG #chat :just talking"));
    line(QStringLiteral(":alice!a@h PRIVMSG #chat :\x02Me\x02: are you there?"));
    EXPECT_EQ(received(1), QStringList{QStringLiteral("alice in #chat | Me: are you there?")});
}

TEST_F(NoticeHandlersFixture, ActionWithTheOwnNickIsAHighlight)
{
    line(QStringLiteral(":alice!a@h PRIVMSG #chat :\x01" "ACTION waves at Me\x01"));
    EXPECT_EQ(received(1), QStringList{QStringLiteral("alice in #chat | * alice waves at Me")});
}

TEST_F(NoticeHandlersFixture, PrivateMessageAndActionShareTheQueryNotification)
{
    line(QStringLiteral(":bob!b@h PRIVMSG Me :hello <there>"));
    const QStringList first = received(1);
    EXPECT_EQ(first, QStringList{QStringLiteral("bob (private) | hello &lt;there&gt;")});
    // Within the window's gap the action waits to update that notification.
    line(QStringLiteral(":bob!b@h PRIVMSG Me :\x01" "ACTION nods\x01"));
    spinEventLoop(200);
    EXPECT_EQ(service.calls().size(), 1);
}

TEST_F(NoticeHandlersFixture, SwitchedOffKindsStayQuiet)
{
    set(Ini::Main::NotifyPrivate, "0");
    set(Ini::Main::NotifyHighlight, "0");
    line(QStringLiteral(":bob!b@h PRIVMSG Me :hello"));
    line(QStringLiteral(":alice!a@h PRIVMSG #chat :Me: hi"));
    // DCC offers are off by default.
    line(QStringLiteral(":carol!c@h PRIVMSG Me :\x01" "DCC CHAT chat 3232235777 5000\x01"));
    spinEventLoop(300);
    EXPECT_TRUE(service.calls().isEmpty());
}

TEST_F(NoticeHandlersFixture, DccOfferWhenSwitchedOn)
{
    set(Ini::Main::NotifyDccOffer, "1");
    line(QStringLiteral(":carol!c@h PRIVMSG Me :\x01" "DCC CHAT chat 3232235777 5000\x01"));
    EXPECT_EQ(received(1), QStringList{QStringLiteral("carol (DCC offer) | carol offers a DCC chat")});
    // A file's name is the peer's text: shown as text, never as markup.
    line(QStringLiteral(":dave!d@h PRIVMSG Me :\x01" "DCC SEND <b>x.txt 3232235777 5001 1234\x01"));
    EXPECT_EQ(received(2).value(1), QStringLiteral("dave (DCC offer) | dave offers a file: &lt;b&gt;x.txt (1234 bytes)"));
}

TEST_F(NoticeHandlersFixture, LineHiddenByTheRawHookIsNotNotified)
{
    scripts->hide << QStringLiteral("CHANNEL");
    line(QStringLiteral(":alice!a@h PRIVMSG #chat :Me: secret"));
    spinEventLoop(300);
    EXPECT_TRUE(service.calls().isEmpty());
}
