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
        LinkCase{"irc://irc.example.net/chan", false, {"/server irc.example.net:6667", "/join #chan"}},
        LinkCase{"irc://127.0.0.1:6668/%23velmora", false, {"/server 127.0.0.1:6668", "/join #velmora"}},
        LinkCase{"irc://irc.example.net/#chan", false, {"/server irc.example.net:6667", "/join #chan"}},
        LinkCase{"irc://irc.example.net/&local", false, {"/server irc.example.net:6667", "/join &local"}},
        // Capitals are no link: plain text, a message when command lines are on.
        LinkCase{"IRC://irc.example.net/chan", false, {}},
        LinkCase{"IRC://irc.example.net/chan", true, {"IRC://irc.example.net/chan"}},
        LinkCase{"ircs://irc.example.net:6697/chan", false, {"/server irc.example.net:6697", "/join #chan"}},
        // Host alone, with and without the final "/".
        LinkCase{"irc://irc.example.net/", false, {"/server irc.example.net:6667"}},
        LinkCase{"irc://irc.example.net", false, {"/server irc.example.net:6667"}},
        // Only the first segment names the channel; options after it are not acted on.
        LinkCase{"irc://irc.example.net/chan/extra", false, {"/server irc.example.net:6667", "/join #chan"}},
        // Hostile parts: a comma would join a second target ("0" parts every channel),
        // a blank adds a key, CR LF a second command.
        LinkCase{"irc://irc.example.net/#a,0", false, {}},
        LinkCase{"irc://irc.example.net/a%2C0", false, {}},
        LinkCase{"irc://irc.example.net/a%20key", false, {}},
        LinkCase{"irc://irc.example.net/a%0d%0aQUIT", false, {}},
        LinkCase{"irc://irc.example.net/a%07", false, {}},
        LinkCase{"irc://irc.example.net/0", false, {}},
        LinkCase{"irc://irc.example.net:99999/chan", false, {}},
        LinkCase{"irc://irc.example.net:0/chan", false, {}},
        LinkCase{"irc:///chan", false, {}},
        LinkCase{"irc://bad%20host/chan", false, {}},
        LinkCase{"irc://user@irc.example.net/chan", false, {}},
        LinkCase{"irc://[::1]:6667/chan", false, {}},
        // Command lines: only when switched on, and never with a line break.
        LinkCase{"/join #chan", false, {}},
        LinkCase{"/join #chan", true, {"/join #chan"}},
        LinkCase{"hello there", true, {"hello there"}},
        LinkCase{"/join #a\r\n/quit", true, {}},
        LinkCase{"   ", true, {}}));

} // namespace
