// Channel messages, actions and notices: rank colours, the highlight
// matcher, own-nick levels, sounds and flashes, the raw hook, captures and
// the script events.
#include "ChannelEventFixture.h"

#include "core/ChatServices.h"
#include "core/SettingsRecords.h"
#include "handlers/CaptureList.h"
#include "handlers/HighlightMatch.h"

namespace {

// Stands in for a capture window. It is a QObject, a registry entry and a capture target at once,
// so it can be put among the open windows and record the rows it is given.
class FakeCaptureList : public QObject, public ChildWindow, public CaptureList {
public:
    WindowKind Kind() const override { return WindowKind::List; }
    QObject *Object() override { return this; }
    // Captures do not depend on a level, so the fake reports a fixed 0 and ignores what is set.
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}
    // Joins the channel and the text with "|", so a test can compare both in one string.
    void AddCaptureRow(const QString &channel, const QString &text) override { rows << channel + QLatin1Char('|') + text; }
    QStringList rows;
};

// Builds a highlight entry with a colour, no sound and no flash unless asked for. A test then
// spells out just the parts it is about.
TextHighlight entry(const char *text, qint16 color = 13, const char *wav = "", bool flash = false)
{
    TextHighlight h;
    h.Text = QString::fromLatin1(text);
    h.Color = color;
    h.WavFile = QString::fromLatin1(wav);
    h.Flash = flash;
    return h;
}

// Joins #chat with one member per rank and replaces sound and window flashing with entries in
// alerts, so a test can check what a message set off and in which order.
struct TextFixture : ChannelEventFixture {
    // Held by value in the fixture, while the registry is given their addresses in
    // openCaptureLists().
    FakeCaptureList urls, triggers;
    QStringList alerts;

    void SetUp() override
    {
        ChannelEventFixture::SetUp();
        // The entry "~@owner" gives one member with the owner rank, and Me is listed as an
        // ordinary member.
        ASSERT_TRUE(joinChat(QStringLiteral("@op +voice ~@owner plain Me")));
        line(QStringLiteral(":irc.test 366 Me #chat :End"));
        program().ActiveWindow = &console; // so the channel shows its levels
        ChatServices &chat = chatServices();
        // Both callbacks capture the fixture, so they may run only while it exists.
        chat.PlaySound = [this](const QString &f) { alerts << QStringLiteral("play ") + f; };
        chat.FlashMainWindow = [this] { alerts << QStringLiteral("flash"); };
        scripts->events.clear();
        scripts->hooks.clear();
    }
    // Kept out of SetUp, so tests that do not call it run without capture windows. The number in
    // the key decides which list is which: 2 receives the addresses and 3 the trigger lines.
    void openCaptureLists()
    {
        program().OpenWindows->Add(WindowKey::List(Key, 2), &urls);
        program().OpenWindows->Add(WindowKey::List(Key, 3), &triggers);
    }
    // The message text is appended after arg() has run, so a "%1" inside it would arrive
    // unchanged. Command and target have defaults for the usual channel message.
    void say(const char *nick, const QString &text, const char *command = "PRIVMSG", const char *target = "#chat")
    {
        line(QStringLiteral(":%1!u@h %2 %3 :").arg(QLatin1String(nick), QLatin1String(command), QLatin1String(target)) +
             text);
    }
    // The level drops only while the window is the active one.
    void resetLevel()
    {
        program().ActiveWindow = window;
        window->setEventTrigger(0);
        // Back to the console, since the channel shows no level while it is the active window and
        // the next check would read 0.
        program().ActiveWindow = &console;
    }
};

} // namespace

// Tests the matching function without a window. It returns the index of the entry that decides, or
// -1 if none matches.
TEST(HighlightMatch, OneMatcherForMessagesAndActions)
{
    // The index is what the cases compare: cat is 0, catalog 1, ;dog 2, the empty entry 3 and $me
    // 4. "a catalog" contains both 0 and 1, and the result is 1.
    const QList<TextHighlight> list = {entry("cat"), entry("catalog"), entry(";dog"), entry(""), entry("$me")};
    struct Case {
        const char *text;
        int matched;
    };
    const Case cases[] = {
        {"a catalog", 1},    // the later entry wins
        {"a cat", 0},        // letter case counts: "Cat" would not match
        {"a Cat", -1},
        {"a ;dog or dog", -1}, // switched off entries never match
        {"hello Me", 4},     // "$me" is the own nick
        {"hello me", -1},
        {"nothing here", -1}, // an empty entry matches nothing
    };
    for (const Case &c : cases)
        EXPECT_EQ(LastHighlightMatch(QString::fromLatin1(c.text), QStringLiteral("Me"), list), c.matched) << c.text;
    // The text contains "$me" literally, yet the entry stands for the nick and is not compared as
    // written. An empty nick must not match either, although every text contains an empty string.
    EXPECT_EQ(LastHighlightMatch(QStringLiteral("$me"), QString(), list), -1) << "no own nick: \"$me\" matches nothing";
}

TEST_F(TextFixture, MessagesShowTheSendersRankColour)
{
    struct Case {
        const char *nick;
        int color;
    };
    // 24 plain 2, 25 voiced 3, 27 operator 4, 57 owner 9 (owner before operator).
    const Case cases[] = {{"plain", 2}, {"voice", 3}, {"op", 4}, {"owner", 9}, {"stranger", 2}};
    // Each nick speaks once with the same text, so the colour of the nick is the one thing that
    // changes between the lines.
    for (const Case &c : cases) {
        say(c.nick, QStringLiteral("hello"));
        // Each run is written as text, colon and colour. Only the nick carries the rank colour;
        // the brackets and the message stay in colour 1.
        EXPECT_EQ(lastRuns(window->ChatView()).join(QLatin1Char(',')),
                  QStringLiteral("<:1,%1:%2,> hello:1").arg(QLatin1String(c.nick)).arg(c.color))
            << c.nick;
    }
    EXPECT_EQ(window->EventTrigger(), 1);
    // The first event belongs to plain, the first nick in the table.
    EXPECT_EQ(scripts->events.first(), QStringLiteral("ONTEXT(hello|#chat|plain|u@h|2)"));
    EXPECT_EQ(scripts->hooks.first(), QStringLiteral("CHANNEL(plain|u@h|#chat hello|2)"));
}

TEST_F(TextFixture, OwnNickAndHighlightEntries)
{
    Program &p = program();
    struct Case {
        const char *name;
        bool enable, nickHighlite;
        const char *text;
        int lineColor, level;
        const char *alerts;
    };
    // One entry with a sound, one with a flash, one switched off by ";" and one for the own nick.
    // An alert in the results therefore shows which entry was used.
    p.Highlights = {entry("cat", 13, "cat.wav"), entry("catalog", 14, "", true), entry(";Me", 15, "x.wav"),
                    entry("$me", 8, "me.wav")};
    // Colour and level have separate sources. In "hi Me" with both settings on, the $me entry
    // gives colour 8 and the nick highlight gives level 5. Without the nick highlight the colour
    // stays 8 and the level is 1. With the entries off, the nick highlight alone gives colour 7
    // and no sound.
    const Case cases[] = {
        {"nick highlight off", false, false, "hi Me", 1, 1, ""},
        {"nick highlight on", false, true, "hi Me", 7, 5, ""},
        {"case counts", false, true, "hi me", 1, 1, ""},
        {"later entry wins", true, false, "a catalog", 14, 1, "flash"},
        {"entry with sound", true, false, "a cat", 13, 1, "play cat.wav"},
        {"$me entry, nick highlight on", true, true, "hi Me", 8, 5, "play me.wav"},
        {"$me entry, nick highlight off", true, false, "hi Me", 8, 1, "play me.wav"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p.Settings.EnableHighlite = c.enable;
        p.Settings.NickHighlite = c.nickHighlite;
        // The level does not fall by itself. Without this reset, the 5 from the second row would
        // still stand when the third expects 1.
        resetLevel();
        alerts.clear();
        say("plain", QString::fromLatin1(c.text));
        // The closing bracket and the message share the last run, so its colour is the colour of
        // the line.
        EXPECT_EQ(lastRuns(window->ChatView()).last(), QStringLiteral("> %1:%2").arg(QLatin1String(c.text)).arg(c.lineColor));
        EXPECT_EQ(window->EventTrigger(), c.level);
        EXPECT_EQ(alerts.join(QLatin1Char(',')), QString::fromLatin1(c.alerts));
    }
}

TEST_F(TextFixture, ActionsUseTheSameMatcherAndTheOwnNickAlwaysHighlights)
{
    Program &p = program();
    // Neither of the first two entries may match the action below: one is switched off although
    // its word occurs in the text, the other is empty. Each has a sound, so a wrong match would
    // show up in alerts.
    p.Highlights = {entry(";waves", 13, "x.wav"), entry("", 14, "y.wav"), entry("$me", 8)};
    p.Settings.EnableHighlite = true;
    p.Settings.NickHighlite = false;
    // An action is a message framed by the character with code 1. The octal escape ends before the
    // A because A is no octal digit, whereas a hexadecimal one would take it in.
    say("plain", QStringLiteral("\1ACTION waves ;waves\1"));
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("* plain waves ;waves")));
    // Takes the part after the last colon, which is the colour. 6 is the colour of an action
    // without a highlight.
    EXPECT_EQ(lastRuns(window->ChatView()).last().section(QLatin1Char(':'), -1), QStringLiteral("6"));
    EXPECT_TRUE(alerts.isEmpty()) << "neither a switched-off nor an empty entry matches";
    EXPECT_EQ(window->EventTrigger(), 1);

    // An action naming the own nick is a nick highlight whatever the nick
    // highlight setting says, and no entry (not even "$me") is searched.
    p.Highlights = {entry("pokes", 13, "x.wav", true), entry("$me", 8, "me.wav")};
    for (const bool nickHighlite : {false, true}) {
        SCOPED_TRACE(nickHighlite ? "nick highlight on" : "nick highlight off");
        p.Settings.NickHighlite = nickHighlite;
        resetLevel();
        alerts.clear();
        say("plain", QStringLiteral("\1ACTION pokes Me\1"));
        // The text also contains "pokes", whose entry has colour 13, a sound and a flash. Level 5,
        // colour 7 and no alerts together show that the nick was decided on first.
        EXPECT_EQ(window->EventTrigger(), 5);
        EXPECT_EQ(lastRuns(window->ChatView()).last().section(QLatin1Char(':'), -1), QStringLiteral("7"));
        EXPECT_TRUE(alerts.isEmpty());
        EXPECT_EQ(scripts->events.last(), QStringLiteral("ONACTION(pokes Me|#chat|plain|u@h|2)"));
        EXPECT_EQ(scripts->hooks.last(), QStringLiteral("ACTION(plain|u@h|#chat pokes Me|2)"));
    }
    // Without the own nick the entries apply.
    say("plain", QStringLiteral("\1ACTION pokes you\1"));
    EXPECT_EQ(lastRuns(window->ChatView()).last().section(QLatin1Char(':'), -1), QStringLiteral("13"));
    // One entry can set off both alerts, and the sound comes before the flash.
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("play x.wav"), QStringLiteral("flash")}));
}

TEST_F(TextFixture, CapturesKeepTheTextAndTheHookOnlyHidesTheLine)
{
    openCaptureLists();
    scripts->hide = {QStringLiteral("CHANNEL")};
    // Taken before the messages, so the comparison shows that neither of them added a line.
    const int lines = window->ChatView()->Lines().Count();
    // Holds four forms of address with mixed letter case. Each becomes a row of its own and keeps
    // its spelling.
    say("plain", QStringLiteral("!find WWW.Example.com/Path ftp.x.org https://secure http://Site/A"));
    say("plain", QStringLiteral("!alone"));
    EXPECT_EQ(window->ChatView()->Lines().Count(), lines) << "the hook hid both lines";
    EXPECT_EQ(window->EventTrigger(), 1);
    // The trigger row holds the whole message. "!alone" leaves no row, because nothing follows the
    // word.
    EXPECT_EQ(triggers.rows,
              QStringList{QStringLiteral("#chat|!find WWW.Example.com/Path ftp.x.org https://secure http://Site/A")});
    EXPECT_EQ(urls.rows, (QStringList{QStringLiteral("#chat|WWW.Example.com/Path"), QStringLiteral("#chat|ftp.x.org"),
                                      QStringLiteral("#chat|https://secure"), QStringLiteral("#chat|http://Site/A")}));
    // Both messages raise their event, the hidden and uncaptured "!alone" included.
    EXPECT_EQ(scripts->events.filter(QStringLiteral("ONTEXT")).size(), 2);
}

TEST_F(TextFixture, NoticesAndClosedWindows)
{
    // The "@" in front of the channel limits the notice to operators. It has to be skipped when
    // the window is looked up, but it stays in the displayed target.
    say("op", QStringLiteral("to ops"), "NOTICE", "@#chat");
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral(" -op:@#chat- to ops")));
    EXPECT_EQ(lastRuns(window->ChatView()).last().section(QLatin1Char(':'), -1), QStringLiteral("5"));
    EXPECT_EQ(window->EventTrigger(), 1);
    QString channel = QStringLiteral("#chat"), none, host, text = QStringLiteral("from the server");
    // A notice without a nick is shown with the channel name in the sender's place.
    handler->ChannelNotice(channel, none, host, text);
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral(" -#chat- from the server")));
    // The earlier notices left level 1. From zero, the 5 below can come only from the notice that
    // names the own nick.
    resetLevel();
    say("op", QStringLiteral("hey Me"), "NOTICE");
    EXPECT_EQ(window->EventTrigger(), 5);
    EXPECT_TRUE(scripts->events.isEmpty()) << "notices raise no script event";

    // Opened before the messages to #closed, so that empty lists mean nothing was captured, and
    // not that there was no list to receive it.
    openCaptureLists();
    // This text would fill both lists in an open channel. Without a window the message is dropped
    // before captures and events.
    say("plain", QStringLiteral("!t www.x.org"), "PRIVMSG", "#closed");
    say("plain", QStringLiteral("\1ACTION waves\1"), "PRIVMSG", "#closed");
    EXPECT_TRUE(urls.rows.isEmpty());
    EXPECT_TRUE(triggers.rows.isEmpty());
    EXPECT_TRUE(scripts->events.isEmpty());
}

// Every received line looks its window up by name: the window it finds is
// the one the registry holds now, after closes, re-joins and removals.
TEST_F(TextFixture, LinesGoToTheWindowTheRegistryHoldsNow)
{
    say("plain", QStringLiteral("one"));
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("one")));
    EXPECT_EQ(handler->ChannelWindow(QStringLiteral("#CHAT")), window) << "another letter case, the same window";

    // Closed: nothing holds the name, the line goes nowhere.
    delete window;
    // The fixture's pointer dangles after the delete. joinChat() below points it at the new
    // window.
    window = nullptr;
    // Fails if the handler answers from a pointer it kept instead of asking the registry.
    EXPECT_EQ(handler->ChannelWindow(QStringLiteral("#chat")), nullptr);
    // There is no window to check at this point. The later look for "two" shows that the line was
    // neither kept nor delivered to the new window.
    say("plain", QStringLiteral("two"));

    // Joined again: the new window gets the lines, whatever may sit at the
    // old one's address.
    ASSERT_TRUE(joinChat());
    say("plain", QStringLiteral("three"));
    EXPECT_TRUE(lastLine(window->ChatView()).endsWith(QStringLiteral("three")));
    EXPECT_FALSE(window->ChatView()->Lines().PlainText().contains(QStringLiteral("two")));

    // Taken out of the registry while it lives on: no longer the channel's.
    const WindowKey key(Key, WindowKind::Channel, QStringLiteral("#chat"));
    // Removes the entry but does not destroy the window, so the same object can be added again
    // under the same key.
    program().OpenWindows->Remove(key);
    EXPECT_EQ(handler->ChannelWindow(QStringLiteral("#chat")), nullptr);
    ASSERT_TRUE(program().OpenWindows->Add(key, window));
    EXPECT_EQ(handler->ChannelWindow(QStringLiteral("#chat")), window);

    // A registry of its own (a new program state) knows none of them.
    const std::shared_ptr<WindowRegistry> held = program().OpenWindows;
    // The local shared_ptr keeps the first registry alive during the swap. Without it, the
    // assignment could release the registry together with its entries.
    program().OpenWindows = std::make_shared<WindowRegistry>();
    EXPECT_EQ(handler->ChannelWindow(QStringLiteral("#chat")), nullptr);
    // Puts the registry with the open windows back, so that what runs after the test finds the
    // state it knows.
    program().OpenWindows = held;
}
