// IRC text helpers, the palette, the window registry and the command-layer
// echo through small fake windows.
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/ChildWindow.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "support/TempProgramFolder.h"

namespace {

// Calls the text, colour and key helpers with fixed inputs and compares exact results, then drives
// AddTextCurrent with FakeWindow objects that record what reaches them. Each recorded Line keeps
// text, connection and colour, so a test can tell both which window got the text and which of the
// two add methods delivered it. The routing tests share the object returned by program(): the
// fixture installs a registry holding a console and makes connection 1 current, then the test sets
// ActiveWindow, sends a line and inspects the fakes. ActiveWindow is not reset by the fixture, so
// a new test must set it or rely on it being unset.
struct Line {
    QString text;
    int connection; // -1 for windows without connection views
    int color;
    // Compares all three members, which lets a whole QList<Line> be checked in one expectation,
    // including that no extra line arrived.
    bool operator==(const Line &) const = default;
};

// A window that records what it is given, with the shared activity rules
// reduced to "remember the last level".
class FakeWindow : public QObject, public ChildWindow {
public:
    explicit FakeWindow(WindowKind kind) : m_kind(kind) {}
    WindowKind Kind() const override { return m_kind; }
    // Hands out the QObject half of the same instance, so code that holds only a ChildWindow can
    // reach it.
    QObject *Object() override { return this; }
    int EventTrigger() const override { return m_level; }
    // Overwrites without comparing, so a lower level replaces a higher one and the tests see
    // exactly the last value passed in.
    void setEventTrigger(int level) override { m_level = level; }
    // No key arrives here, so -1 is stored; a recorded -1 therefore proves that this method was
    // used and not AddTextForConnection.
    void AddText(const QString &text, int color) override { lines.append({text, -1, color}); }
    void AddTextForConnection(const QString &text, int key, int color) override { lines.append({text, key, color}); }

    QList<Line> lines;

private:
    WindowKind m_kind;
    // Starts at 0, a value no routing test expects, so reading 1, 4 or 5 on a new window shows
    // that the level was really set.
    int m_level = 0;
};

class AddTextCurrentTest : public ::testing::Test {
protected:
    // Runs before each test body on a newly built fixture, so neither the registry nor the
    // console's lines carry over from the test before.
    void SetUp() override
    {
        program().OpenWindows = std::make_shared<WindowRegistry>();
        program().OpenWindows->Add(WindowKey::Console(), &console);
        // Makes key 1 the current connection; the tests pass 1 for "current" and 2 for "another".
        program().CurrentServerKey = 1;
    }
    FakeWindow console{WindowKind::Console};
};

} // namespace

TEST(Palette, ColoursAndOutOfRangeIndexes)
{
    // The position in this table is the palette index, and name() gives lower-case #rrggbb, so the
    // entries must stay in order and in lower case.
    const char *hex[32] = {"#ffffff", "#000000", "#00007f", "#007f00", "#ff0000", "#7f0000", "#7f007f", "#ff7f00",
                           "#ffff00", "#00ff00", "#009490", "#00ffff", "#0000ff", "#ff00ff", "#5c5c5c", "#b8b8b8",
                           "#ccffcc", "#0066ff", "#faebd7", "#ffd700", "#e6e6e6", "#4682b4", "#993333", "#ff99ff",
                           "#dda0dd", "#8b4513", "#cc0000", "#ffff99", "#339900", "#ff9900", "#ffdab9", "#2f4f4f"};
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(PaletteQColor(i).name(), QLatin1String(hex[i])) << i;
    // Red is the low byte of the number form.
    EXPECT_EQ(PaletteColor(4), 0x0000FFu);
    // Entry 2 is #00007f, pure blue at 7f; blue sits in the high byte of the number form, hence
    // 0x7F0000.
    EXPECT_EQ(PaletteColor(2), 0x7F0000u);
    // Index 1 is valid and is black itself, while 32, -1 and 1000 lie outside 0 to 31 and must
    // also come out as 0.
    for (int i : {1, 32, -1, 1000})
        EXPECT_EQ(PaletteColor(i), 0u) << i;
}

TEST(IrcHelpers, TextHelpers)
{
    struct Strip {
        const char *text;
        bool spaced;
        const char *result;
    };
    // With spaced set, a prefix goes only together with the space after it, so "@nick" stays
    // whole. Without it one leading symbol goes: "@+nick" becomes "+nick", not "nick". A symbol
    // further in, as in "n@ck", is left alone.
    for (const Strip &s : {Strip{"@ nick", true, "nick"}, Strip{"@nick", true, "@nick"}, Strip{"@nick", false, "nick"},
                           Strip{"nick", true, "nick"}, Strip{"nick", false, "nick"}, Strip{"+ v", true, "v"},
                           Strip{"+v", false, "v"}, Strip{"@+nick", false, "+nick"}, Strip{"~ q", true, "q"},
                           Strip{"", false, ""}, Strip{"@", true, "@"}, Strip{"n@ck", false, "n@ck"}})
        EXPECT_EQ(StripNickPrefix(QLatin1String(s.text), s.spaced), QLatin1String(s.result)) << s.text << s.spaced;

    EXPECT_EQ(GetIdent(QStringLiteral("user@host")), "user");
    EXPECT_EQ(GetIdent(QStringLiteral("@host")), "");
    EXPECT_EQ(GetIdent(QStringLiteral("user")), "");
    // Text without "@" comes back whole, and the cut is made at the first "@", so "a@b@c" keeps
    // "b@c".
    EXPECT_EQ(GetHostMask(QStringLiteral("user")), "user");
    EXPECT_EQ(GetHostMask(QStringLiteral("a@b@c")), "b@c");

    // The name runs from the first channel prefix to the end of the text, so trailing characters
    // such as "," and ")" are kept.
    EXPECT_EQ(GetChannelName(QStringLiteral("@#chat,"), QString()), "#chat,");
    EXPECT_EQ(GetChannelName(QStringLiteral("(#a)"), QStringLiteral("#&")), "#a)");
    EXPECT_EQ(GetChannelName(QStringLiteral("hello"), QStringLiteral("#&")), "");
    EXPECT_EQ(GetChannelName(QStringLiteral("&local"), QStringLiteral("#")), "");
    // The earliest match in the text wins, not the first one listed: "+" at position 0 is taken
    // although "!" comes first in the prefix list.
    EXPECT_EQ(GetChannelName(QStringLiteral("+x!y"), QStringLiteral("!+")), "+x!y");
}

// Only an IPv6 address in brackets loses them; names and anything else
// bracketed stay as the server wrote them.
TEST(IrcHelpers, AnIpv6HostInBracketsIsLookedUpWithoutThem)
{
    // The near misses matter most: an IPv4 address in brackets, text after the closing bracket and
    // an empty pair must all pass through unchanged. Letter case inside the address is kept too.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("[0::1]"), QStringLiteral("0::1")},
        {QStringLiteral("[2001:DB8::a]"), QStringLiteral("2001:DB8::a")},
        {QStringLiteral("[::ffff:192.0.2.1]"), QStringLiteral("::ffff:192.0.2.1")},
        {QStringLiteral("0::1"), QStringLiteral("0::1")},
        {QStringLiteral("host.example"), QStringLiteral("host.example")},
        {QStringLiteral("[host.example]"), QStringLiteral("[host.example]")},
        {QStringLiteral("[1.2.3.4]"), QStringLiteral("[1.2.3.4]")},
        {QStringLiteral("[::]x"), QStringLiteral("[::]x")},
        {QStringLiteral("[]"), QStringLiteral("[]")},
    };
    for (const auto &[reported, lookedUp] : cases)
        EXPECT_EQ(LookupHostText(reported), lookedUp) << reported.toStdString();
}

TEST(IrcHelpers, FixHexNick)
{
    TempProgramFolder folder;
    // Both reads of the error log look in this folder, so it is made before the first conversion.
    QDir().mkpath(folder.file(QStringLiteral("logs")));
    EXPECT_EQ(FixHexNick(QString()), "");
    EXPECT_EQ(FixHexNick(QStringLiteral("41")), "A");
    // A single digit is taken as a whole value, giving the character with code 4 and not the digit
    // "4".
    EXPECT_EQ(FixHexNick(QStringLiteral("4")), QString(QChar(4)));
    // Digits are read in pairs: 5E is "^", 4A is "J" and 6F is "o".
    EXPECT_EQ(FixHexNick(QStringLiteral("5E4A6F")), "^Jo");
    EXPECT_EQ(FixHexNick(QStringLiteral("e9")), QStringLiteral("\u00e9"));
    EXPECT_EQ(FixHexNick(QStringLiteral("80")), QStringLiteral("\u20ac")); // Windows code page
    // Must come before the bad inputs below, as it proves that valid input, including the single
    // digit, logs nothing.
    EXPECT_TRUE(folder.read(QStringLiteral("logs/errors.txt")).isEmpty());

    EXPECT_EQ(FixHexNick(QStringLiteral("4G")), "");
    EXPECT_EQ(FixHexNick(QStringLiteral("41-1")), ""); // a sign is not a digit
    const QByteArray log = folder.read(QStringLiteral("logs/errors.txt"));
    // Two refused inputs leave two CR LF line ends in the log.
    EXPECT_EQ(log.count("\r\n"), 2);
    EXPECT_TRUE(log.contains("modIRCFunctions"));
    EXPECT_TRUE(log.contains("FixHexNick"));
}

TEST(WindowKeys, NamesFoldAndPartsStayApart)
{
    EXPECT_EQ(IrcFold(QStringLiteral("Nick[A]\\~")), "nick{a}|^");
    EXPECT_EQ(IrcFold(QStringLiteral("Nick[A]~"), CaseMapping::StrictRfc1459), "nick{a}~");
    EXPECT_EQ(IrcFold(QStringLiteral("Nick[A]"), CaseMapping::Ascii), "nick[a]");
    EXPECT_EQ(WindowKey(1, WindowKind::Channel, QStringLiteral("#Chan[1]")),
              WindowKey(1, WindowKind::Channel, QStringLiteral("#chan{1}")));
    // Joined texts would make these two the same window.
    EXPECT_NE(WindowKey(12, WindowKind::Channel, QStringLiteral("#a")),
              WindowKey(2, WindowKind::Channel, QStringLiteral("#a1")));
    // The kind is part of the key, so a channel and a query with the same name on one connection
    // remain separate windows.
    EXPECT_NE(WindowKey(1, WindowKind::Channel, QStringLiteral("nick")),
              WindowKey(1, WindowKind::Query, QStringLiteral("nick")));
}

TEST(WindowKeys, RegistryDropsClosedWindows)
{
    WindowRegistry windows;
    // Created on the heap so that it can be destroyed halfway through, while its key is still
    // registered.
    auto *chan = new FakeWindow(WindowKind::Channel);
    FakeWindow query(WindowKind::Query);
    const WindowKey chanKey(1, WindowKind::Channel, QStringLiteral("#A"));
    const WindowKey queryKey(1, WindowKind::Query, QStringLiteral("Bob"));
    windows.Add(chanKey, chan);
    windows.Add(queryKey, &query);
    // Found through "#a" although it was added as "#A", because keys fold the name.
    EXPECT_EQ(windows.Find(WindowKey(1, WindowKind::Channel, QStringLiteral("#a"))), chan);
    EXPECT_EQ(windows.Count(), 2);
    delete chan; // the window closes without telling the registry
    EXPECT_FALSE(windows.Contains(chanKey));
    EXPECT_EQ(windows.Find(chanKey), nullptr);
    EXPECT_EQ(windows.Keys(), QList<WindowKey>{queryKey});
    // Drops the entry only; the window lives on the stack and is registered again below, so the
    // registry must not delete it.
    windows.Remove(queryKey);
    EXPECT_EQ(windows.Count(), 0);

    EXPECT_FALSE(WindowExists(queryKey)); // no registry yet
    program().OpenWindows = std::make_shared<WindowRegistry>();
    program().OpenWindows->Add(queryKey, &query);
    EXPECT_TRUE(WindowExists(WindowKey(1, WindowKind::Query, QStringLiteral("BOB"))));
}

TEST_F(AddTextCurrentTest, OtherConnectionGoesToItsConsoleViewAtLevelOne)
{
    FakeWindow chan(WindowKind::Channel);
    program().ActiveWindow = &chan;
    // Both requested levels must end as 1, so text for a connection in the background never raises
    // the console to 4 or 5.
    for (int level : {4, 5}) {
        console.lines.clear();
        AddTextCurrent(QStringLiteral("* hi"), 2, 11, level);
        EXPECT_EQ(console.lines, (QList<Line>{Line{"* hi", 2, 11}}));
        EXPECT_EQ(console.EventTrigger(), 1);
    }
    EXPECT_TRUE(chan.lines.isEmpty());
}

TEST_F(AddTextCurrentTest, CurrentConnectionGoesToTheActiveChatWindow)
{
    // The active window gets the line through AddText, hence -1 as connection, and keeps the
    // requested level unchanged.
    for (WindowKind kind : {WindowKind::Channel, WindowKind::Query, WindowKind::DccChat}) {
        FakeWindow active(kind);
        program().ActiveWindow = &active;
        AddTextCurrent(QStringLiteral("* info"), 1, 12, 4);
        EXPECT_EQ(active.lines, (QList<Line>{Line{"* info", -1, 12}}));
        EXPECT_EQ(active.EventTrigger(), 4);
    }
    EXPECT_TRUE(console.lines.isEmpty());
}

TEST_F(AddTextCurrentTest, CurrentConnectionWithAnotherActiveWindowGoesToTheConsole)
{
    for (WindowKind kind : {WindowKind::Console, WindowKind::List, WindowKind::Browser, WindowKind::Debug}) {
        FakeWindow active(kind);
        // In the Console pass the registered console is itself the active window, and the local
        // fake stays unused and empty.
        program().ActiveWindow = kind == WindowKind::Console ? static_cast<QObject *>(&console) : &active;
        console.lines.clear();
        AddTextCurrent(QStringLiteral("* x"), 1, 11, 5);
        EXPECT_EQ(console.lines, (QList<Line>{Line{"* x", 1, 11}}));
        EXPECT_EQ(console.EventTrigger(), 5);
        EXPECT_TRUE(active.lines.isEmpty());
    }
    // A plain widget that is no child window counts as "another window" too.
    QWidget dialog;
    program().ActiveWindow = &dialog;
    console.lines.clear();
    AddTextCurrent(QStringLiteral("* y"), 1, 11, 4);
    EXPECT_EQ(console.lines.size(), 1);
}

TEST_F(AddTextCurrentTest, NoActiveWindowYetMeansTheConsole)
{
    // Relies on ActiveWindow being unset at this point, since the fixture does not clear it.
    AddTextCurrent(QStringLiteral("* first"), 1, 11, 4);
    // Besides writing the line, AddTextCurrent makes the console the active window when there was
    // none.
    EXPECT_EQ(program().ActiveWindow.data(), &console);
    EXPECT_EQ(console.lines, (QList<Line>{Line{"* first", 1, 11}}));

    // An active window that has closed is unset again.
    auto *chan = new FakeWindow(WindowKind::Channel);
    program().ActiveWindow = chan;
    delete chan;
    console.lines.clear();
    AddTextCurrent(QStringLiteral("* again"), 1, 11, 4);
    EXPECT_EQ(program().ActiveWindow.data(), &console);
    EXPECT_EQ(console.lines.size(), 1);
}

TEST(IrcHelpers, ChannelInfoOpen)
{
    // Overrides no text methods, which compiles because ChildWindow supplies bodies for them.
    class InfoWindow : public QWidget, public ChildWindow {
    public:
        WindowKind Kind() const override { return WindowKind::ChannelInfo; }
        QObject *Object() override { return this; }
        int EventTrigger() const override { return 0; }
        void setEventTrigger(int) override {}
    };
    EXPECT_FALSE(IsChannelInfoOpen());
    {
        // Neither shown nor registered by the test: existing is enough to count as open, and
        // leaving the scope ends it.
        InfoWindow info;
        EXPECT_TRUE(IsChannelInfoOpen());
    }
    EXPECT_FALSE(IsChannelInfoOpen());
}
