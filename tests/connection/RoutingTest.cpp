// PRIVMSG and NOTICE: who sent a line and to whom, and which event it becomes.
#include "ParseFixture.h"

#include "servers/colServerSetting.h"

namespace {

class Routing : public ParseFixture {
protected:
    void SetUp() override
    {
        ParseFixture::SetUp();
        server.setServerSetting(1, QStringLiteral("irc.srv"));
        server.setServerSetting(9, QStringLiteral("Me"));
        server.Tables().setPrefixes(u"(ohv)@%+");
    }
};

TEST_F(Routing, LineToEvents)
{
    const LineCase cases[] = {
        // Channel and private messages.
        {":bob!u@h PRIVMSG #c :hi there", {"ChannelMessage(#c|bob|u@h|hi there)"}},
        {":bob!u@h PRIVMSG &local :x", {"ChannelMessage(&local|bob|u@h|x)"}},
        {":bob!u@h PRIVMSG Me :hello", {"UserPrivMessage(bob|u@h|hello)"}},
        {":bob!u@h PRIVMSG Me ::-) smile", {"UserPrivMessage(bob|u@h|:-) smile)"}},
        {":bob!u@h PRIVMSG Me :", {"UserPrivMessage(bob|u@h|)"}},
        // A message to the members of a rank in a channel (STATUSMSG).
        {":bob!u@h PRIVMSG @#c :ops", {"ChannelMessage(@#c|bob|u@h|ops)"}},
        {":bob!u@h PRIVMSG +#c :voiced", {"ChannelMessage(+#c|bob|u@h|voiced)"}},
        // Nicks some servers encode: normalised before anything else.
        {":^5E41!u@h PRIVMSG #c :x", {"ChannelMessage(#c|^A|u@h|x)"}},
        {":'bob!u@h PRIVMSG #c :x", {"ChannelMessage(#c|bob|u@h|x)"}},
        // A channel speaking.
        {":#c PRIVMSG #c :x y", {"ChannelNotice(#c|||x y)"}},
        // A bare server source.
        {":srv2 PRIVMSG Me :x", {"UserPrivMessage(srv2|srv2|x)"}},

        // Notices.
        {":bob!u@h NOTICE #c :note", {"ChannelNotice(#c|bob|u@h|note)"}},
        {":bob!u@h NOTICE #c :a longer note", {"ChannelNotice(#c|bob|u@h|a longer note)"}},
        {":bob!u@h NOTICE Me :a b c", {"UserNotice(bob|u@h|a b c)"}},
        {":bob!u@h NOTICE Me ::-)", {"UserNotice(bob|u@h|-))"}},
        {":bob!u@h NOTICE @#c :ops only", {"ChannelNotice(@#c|bob|u@h|ops only)"}},
        // The server by its name, in any letter case, to anyone.
        {":irc.srv NOTICE #c :maintenance soon", {"ServerNotice(maintenance soon)"}},
        {":IRC.SRV NOTICE Me :x", {"ServerNotice(x)"}},
        // DCC notices: sends and chats name their sender; other kinds are
        // program lines only from a server.
        {":bob!u@h NOTICE Me :DCC Send file.txt (1.2.3.4)", {"ServerMessage(|* DCC Send from bob!u@h)"}},
        {":bob!u@h NOTICE Me :DCC CHAT chat (1.2.3.4)", {"ServerMessage(|* DCC Chat Request from bob!u@h)"}},
        {":bob!u@h NOTICE Me :DCC FSERVE x y", {"UserNotice(bob|u@h|DCC FSERVE x y)"}},
        {":fs.srv NOTICE Me :DCC FSERVE started now", {"ServerMessage(|--> DCC FSERVE started now)"}},
        {":fs.srv NOTICE Me :DCC other thing", {"ServerMessage(|DCC other thing)"}},
        // Short ERROR notices: a program line from a server, the sender's
        // own notice from a user.
        {":srv2 NOTICE Me :ERROR", {"ServerMessage(NOTICE|** ERROR)"}},
        {":bob!u@h NOTICE Me :ERROR!", {"UserNotice(bob|u@h|ERROR!)"}},
        // NOTICE AUTH.
        {":srv2 NOTICE AUTH :***", {"ServerMessage(NOTICE|***)"}},
        {":srv2 NOTICE AUTH :x:y", {"ServerMessage(NOTICE|x)"}},
        {":srv2 NOTICE AUTH x", {"ServerMessage(NOTICE|srv2 x)"}},
        {":srv2 NOTICE AUTH :*** Looking up your hostname", {"UserNotice(srv2|srv2|*** Looking up your hostname)"}},
        {":bob!u@h NOTICE AUTH :x", {"UserNotice(bob|u@h|x)"}},
        {"NOTICE AUTH :*** Checking ident", {"ServerMessage(NOTICE|*** Checking ident)"}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(line(c.line), c.events);
    }
}

// Channels are recognised by the types the server announced.
TEST_F(Routing, ChannelTypesAreTheServers)
{
    line(":irc.srv 005 Me CHANTYPES=#+! STATUSMSG=@ :are supported");
    EXPECT_EQ(line(":bob!u@h PRIVMSG +chan :x"), QStringList{QStringLiteral("ChannelMessage(+chan|bob|u@h|x)")});
    EXPECT_EQ(line(":bob!u@h PRIVMSG !abcde :x"), QStringList{QStringLiteral("ChannelMessage(!abcde|bob|u@h|x)")});
    EXPECT_EQ(line(":bob!u@h PRIVMSG &c :x"), QStringList{QStringLiteral("UserPrivMessage(bob|u@h|x)")});
    EXPECT_EQ(line(":bob!u@h NOTICE &c :x y"), QStringList{QStringLiteral("UserNotice(bob|u@h|x y)")});
    // Only "@" may address a rank now; "%" before a channel is no channel.
    EXPECT_EQ(line(":bob!u@h PRIVMSG @#c :x"), QStringList{QStringLiteral("ChannelMessage(@#c|bob|u@h|x)")});
    EXPECT_EQ(line(":bob!u@h PRIVMSG %#c :x"), QStringList{QStringLiteral("UserPrivMessage(bob|u@h|x)")});
}

// NUL bytes never reach a parsed line: a PING with one is still answered with
// the clean token.
TEST_F(Routing, NulBytesAreDroppedBeforeParsing)
{
    EXPECT_EQ(feed(raw("PING :\0k\r\n")), QStringList{QStringLiteral("ServerPing(PING :k)")});
    EXPECT_EQ(feed(raw(":bob!u@h PRIVMSG #c :a\0b\r\n")), QStringList{QStringLiteral("ChannelMessage(#c|bob|u@h|ab)")});
    feed(raw(":srv 001 n\0ick :hi\r\n:srv 005 nick NETWORK=Ne\0t :ok\r\n"));
    EXPECT_EQ(server.ServerSetting(9), QStringLiteral("nick"));
    EXPECT_EQ(server.ServerSetting(2), QStringLiteral("Net"));
    // A line passed in as text is cleaned as well.
    rec.events.clear();
    server.ParseData(QString::fromUtf8("PING :\0z", 8));
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("ServerPing(PING :z)")});
}

// Lines not valid as UTF-8 are read as Windows-1252; both keep their words.
TEST_F(Routing, EncodingsOfReceivedLines)
{
    EXPECT_EQ(line(":bob!u@h PRIVMSG #c :gr\xc3\xbc\xc3\x9f dich"),
              QStringList{QString::fromUtf8("ChannelMessage(#c|bob|u@h|gr\u00fc\u00df dich)")});
    EXPECT_EQ(line(":bob!u@h PRIVMSG #c :gr\xfc\xdf \x80"),
              QStringList{QString::fromUtf8("ChannelMessage(#c|bob|u@h|gr\u00fc\u00df \u20ac)")});
}

class Ignoring : public Routing {
protected:
    void SetUp() override
    {
        Routing::SetUp();
        program().FavoriteServers = std::make_shared<colServerSetting>();
        entry = program().FavoriteServers->Add(0);
        server.setListIndex(1);
        entry->setEnableIgnore(true);
    }
    void ignore(const QString &mask, bool enabled = true)
    {
        const int at = entry->IgnoreListCount() + 1;
        entry->setIgnoreListItem(at, mask);
        entry->setIgnoreListEnabled(entry->IgnoreListCount(), enabled);
    }
    colServerSetting::Record entry;
};

TEST_F(Ignoring, IgnoredSendersRaiseNothing)
{
    ignore(QStringLiteral("*!*@*.isp.net"));
    for (const char *l : {":bob!u@a.isp.net PRIVMSG #c :x", ":bob!u@a.isp.net PRIVMSG Me :x",
                          ":bob!u@a.isp.net NOTICE #c :x", ":bob!u@a.isp.net NOTICE Me :x y z",
                          ":bob!u@a.isp.net PRIVMSG Me :\x01VERSION\x01"}) {
        SCOPED_TRACE(l);
        EXPECT_EQ(line(l), QStringList());
    }
    EXPECT_EQ(line(":bob!u@other.net PRIVMSG #c :x"), QStringList{QStringLiteral("ChannelMessage(#c|bob|u@other.net|x)")});
    // Normalised before the check: the decoded nick is what is ignored.
    ignore(QStringLiteral("^A"));
    EXPECT_EQ(line(":^5E41!u@other.net PRIVMSG #c :x"), QStringList());
    // The whole list switched off ignores nobody.
    entry->setEnableIgnore(false);
    EXPECT_EQ(line(":bob!u@a.isp.net PRIVMSG #c :x").size(), 1);
}

} // namespace
