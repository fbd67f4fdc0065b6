// Texts from other programs: links become /server and /join lines built from
// checked parts; anything hostile is refused before a command is made.
#include <gtest/gtest.h>

#include "desktop/IrcLink.h"

namespace {

struct LinkCase {
    const char *text;
    bool allowCommands;
    QStringList lines; // empty: refused
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.text; }

class IrcLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(IrcLinks, BecomeLinesOrAreRefused)
{
    const LinkCase &c = GetParam();
    const IrcLinkResult r = ParseIrcLink(QString::fromUtf8(c.text), c.allowCommands);
    EXPECT_EQ(r.accepted, !c.lines.isEmpty()) << r.refusal.toStdString();
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.refusal.isEmpty(), r.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IrcLinks,
    ::testing::Values(
        // The server as the link names it (no port of our own) and the channel as given:
        // the join command puts the channel prefix in front.
        LinkCase{"irc://irc.example.net/chan", false, {"/server irc.example.net", "/join chan"}},
        LinkCase{"irc://127.0.0.1:6668/%23velmora", false, {"/server 127.0.0.1:6668", "/join #velmora"}},
        LinkCase{"irc://irc.example.net/#chan", false, {"/server irc.example.net", "/join #chan"}},
        LinkCase{"irc://irc.example.net/&local", false, {"/server irc.example.net", "/join &local"}},
        // The scheme in any case is a link.
        LinkCase{"IRC://irc.example.net/chan", false, {"/server irc.example.net", "/join chan"}},
        LinkCase{"Ircs://irc.example.net:6697/chan", false, {"/server -ssl irc.example.net:6697", "/join chan"}},
        LinkCase{"ircs://irc.example.net/chan", false, {"/server -ssl irc.example.net", "/join chan"}},
        // Host alone, with and without the final "/".
        LinkCase{"irc://irc.example.net/", false, {"/server irc.example.net"}},
        LinkCase{"irc://irc.example.net", false, {"/server irc.example.net"}},
        // Everything after the first "/" is the channel.
        LinkCase{"irc://irc.example.net/chan/extra", false, {"/server irc.example.net", "/join chan/extra"}},
        LinkCase{"irc://irc.example.net/caf%C3%A9", false, {"/server irc.example.net", "/join caf\u00e9"}},
        // Hostile parts: a comma would join a second target ("0" parts every channel),
        // a blank adds a key, CR LF a second command.
        LinkCase{"irc://irc.example.net/#a,0", false, {}},
        LinkCase{"irc://irc.example.net/a%2C0", false, {}},
        LinkCase{"irc://irc.example.net/a%20key", false, {}},
        LinkCase{"irc://irc.example.net/a%0d%0aQUIT", false, {}},
        LinkCase{"irc://irc.example.net/a%07", false, {}},
        LinkCase{"irc://irc.example.net/0", false, {}},
        // Checked after decoding: C1 controls, blanks of other scripts, zero-width ones,
        // the colour notation the command line turns into ^C, bytes that are no UTF-8.
        LinkCase{"irc://irc.example.net/a%C2%85b", false, {}},
        LinkCase{"irc://irc.example.net/a%C2%9Bb", false, {}},
        LinkCase{"irc://irc.example.net/a%C2%A0b", false, {}},
        LinkCase{"irc://irc.example.net/a%E3%80%80b", false, {}},
        LinkCase{"irc://irc.example.net/a%E2%80%8Bb", false, {}},
        LinkCase{"irc://irc.example.net/a%5C%25C", false, {}},
        LinkCase{"irc://irc.example.net/a%FFb", false, {}},
        LinkCase{"irc://irc.example.net:99999/chan", false, {}},
        LinkCase{"irc://irc.example.net:0/chan", false, {}},
        LinkCase{"irc://irc.example.net:/chan", false, {}},
        LinkCase{"irc://irc.example.net:+66/chan", false, {}},
        LinkCase{"irc:///chan", false, {}},
        LinkCase{"irc://bad%20host/chan", false, {}},
        LinkCase{"irc://user@irc.example.net/chan", false, {}},
        LinkCase{"irc://[::1]:6667/chan", false, {}},
        // Command lines: only when switched on, and never with a line break.
        LinkCase{"/join #chan", false, {}},
        LinkCase{"/join #chan", true, {"/join #chan"}},
        LinkCase{"hello there", true, {"hello there"}},
        LinkCase{"/join #a\r\n/quit", true, {}},
        LinkCase{"irc://irc.example.net/a\nb", false, {}},
        LinkCase{"   ", true, {}}));

TEST(IrcLinkText, OverTheCapIsRefusedWhole)
{
    const QString link = QStringLiteral("irc://irc.example.net/") + QString(MaxLinkText, u'a');
    EXPECT_FALSE(LinkTextProblem(link).isEmpty());
    EXPECT_FALSE(ParseIrcLink(link, false).accepted);
    // Counted in bytes: 400 three-byte characters are over 1024.
    EXPECT_FALSE(LinkTextProblem(QStringLiteral("irc://h/") + QString(400, QChar(0x3042))).isEmpty());
    EXPECT_TRUE(LinkTextProblem(QStringLiteral("irc://h/") + QString(300, QChar(0x3042))).isEmpty());
}

} // namespace
