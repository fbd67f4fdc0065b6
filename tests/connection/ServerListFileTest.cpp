// ServerList.ini: which lines give which servers, and the rewrite of one
// network that keeps everything else.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "connection/stores/ServerListFile.h"
#include "core/ErrorLog.h"
#include "support/TempProgramFolder.h"

namespace {

// One row of the table below: a raw line and the text describe() must give for its parse. A
// refused line comes back as a null QString, which Qt compares equal to an empty one, so "" can
// stand for "no server".
struct ServerListLineCase {
    const char *line;
    const char *expected; // "name|address|port|network", or "" for a skipped line
};

// Uses portText() and not the bare port, so a TLS server shows its plus in the joined text:
// "+20002" in "Name|localhost|+20002|Net".
QString describe(const std::optional<NetworkServer> &s)
{
    return s ? s->name + u'|' + s->address + u'|' + s->portText() + u'|' + s->network : QString();
}

} // namespace

// The name is what stands before SERVER once a leading "key=" is cut off, so "n0=One 1SERVER:..."
// gives "One 1". A range or list gives its first port alone, and blanks or a carriage return at
// the end are dropped.
TEST(ServerListLine, LinesToEntries)
{
    const ServerListLineCase cases[] = {
        {"MyServerSERVER:host:6667GROUP:MyNet", "MyServer|host|6667|MyNet"},
        {"key=Random serverSERVER:host:6660-6669GROUP:SomeNet", "Random server|host|6660|SomeNet"},
        // Five-digit ports and ranges keep their whole first port.
        {"BigSERVER:big.host:16660-16669GROUP:Net", "Big|big.host|16660|Net"},
        {"ListSERVER:l.host:6665,6666,6667GROUP:Net", "List|l.host|6665|Net"},
        {"ListSERVER:l.host:16665,16666GROUP:Net", "List|l.host|16665|Net"},
        // A blank in place of the colon.
        {"MyServerSERVER:host 7000,7001GROUP:SomeNet", "MyServer|host|7000|SomeNet"},
        // "+port" is TLS, for single ports, ranges and the blank form.
        {"NameSERVER:localhost:+20002GROUP:Net", "Name|localhost|+20002|Net"},
        {"TlsSERVER:t.host:+6697-6699GROUP:Net", "Tls|t.host|+6697|Net"},
        {"TlsSERVER:t.host +7000GROUP:Net", "Tls|t.host|+7000|Net"},
        {"TwoPlusSERVER:t.host:++6697GROUP:Net", ""},
        {"PlusOnlySERVER:t.host:+GROUP:Net", ""},
        // Two-letter networks are networks.
        {"EuSERVER:eu.host:6667GROUP:EU", "Eu|eu.host|6667|EU"},
        {"n0=One 1SERVER:a.net.example:6661GROUP:Net\r", "One 1|a.net.example|6661|Net"},
        {"NameSERVER:host:6667GROUP:Net  ", "Name|host|6667|Net"},
        // Skipped: comments, section heads, no SERVER, no GROUP, no port,
        // no network, a port out of range, an address with a blank.
        {"", ""},
        {"; a comment SERVER:host:6667GROUP:Net", ""},
        {"[servers]", ""},
        {"just some text", ""},
        {"NoGroupSERVER:x.host:6667", ""},
        {"NoPortSERVER:x.hostGROUP:Net", ""},
        {"NoDigitsSERVER:x.host:abcGROUP:Net", ""},
        {"NoNetSERVER:x.host:6667GROUP:", ""},
        {"BigPortSERVER:x.host:70000GROUP:Net", ""},
        {"ZeroSERVER:x.host:0GROUP:Net", ""},
        {"BlankSERVER:x host:6667GROUP:Net", ""},
        // GROUP before SERVER is not the group of that server.
        {"GROUP:NetSERVER:x.host:6667", ""},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed line tells which row it
    // was.
    for (const ServerListLineCase &c : cases)
        EXPECT_EQ(describe(ParseServerListLine(QString::fromUtf8(c.line))), QString::fromUtf8(c.expected)) << c.line;
}

// Writing puts no "key=" in front, and the result must parse to the same four fields.
TEST(ServerListLine, WrittenLinesReadBack)
{
    const NetworkServer s{QStringLiteral("My Server"), QStringLiteral("irc.example.org"), QStringLiteral("16667"),
                          QStringLiteral("EU")};
    EXPECT_EQ(ServerListLine(s), QStringLiteral("My ServerSERVER:irc.example.org:16667GROUP:EU"));
    EXPECT_EQ(describe(ParseServerListLine(ServerListLine(s))), QStringLiteral("My Server|irc.example.org|16667|EU"));
}

TEST(ServerListLine, TlsRowsReadBackAndTypedPortsSplit)
{
    // The plus belongs to the flag, not to the port: "6697" with tls set is written as "+6697",
    // and reading it back must give "6697" and true again.
    NetworkServer s{QStringLiteral("Tls"), QStringLiteral("irc.example.org"), QStringLiteral("6697"),
                    QStringLiteral("EU"), true};
    EXPECT_EQ(ServerListLine(s), QStringLiteral("TlsSERVER:irc.example.org:+6697GROUP:EU"));
    const auto back = ParseServerListLine(ServerListLine(s));
    // ASSERT, because the optional is dereferenced next and that is undefined when it is empty.
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->tls);
    EXPECT_EQ(back->port, QStringLiteral("6697"));

    // port and tls count only in rows where ok is true.
    struct Typed {
        const char *text;
        bool ok;
        const char *port;
        bool tls;
    };
    // Blanks around the text are allowed, so " +6697 " gives 6697 with TLS. A lone plus, a double
    // plus, a minus and 70000, which is above the highest port 65535, are refused.
    for (const Typed &t : {Typed{"6667", true, "6667", false}, Typed{" +6697 ", true, "6697", true},
                           Typed{"+", false, "", false}, Typed{"++6697", false, "", false},
                           Typed{"+70000", false, "", false}, Typed{"-6697", false, "", false}}) {
        SCOPED_TRACE(t.text);
        QString port;
        bool tls = false;
        EXPECT_EQ(SplitServerListPort(QLatin1String(t.text), &port, &tls), t.ok);
        // After a refusal the two outputs are not looked at, so this test sets no rule for what
        // they hold then.
        if (t.ok) {
            EXPECT_EQ(port, QLatin1String(t.port));
            EXPECT_EQ(tls, t.tls);
        }
    }
}

TEST(ServerListFile, BadLineIsSkippedNotTheEnd)
{
    TempProgramFolder folder;
    // The bad line stands between two good ones, so finding the second server shows that reading
    // went on past it. The groups are spelt Net and net but asked for as NET: the match ignores
    // case.
    folder.write(QStringLiteral("ServerList.ini"), "OneSERVER:one.host:6667GROUP:Net\r\n"
                                                   "this line is not a server\r\n"
                                                   "TwoSERVER:two.host:6668GROUP:net\r\n");
    const QList<NetworkServer> rows = ReadNetworkServers(folder.file(QStringLiteral("ServerList.ini")), QStringLiteral("NET"));
    // Must stop here on a wrong count, since rows[1] is indexed next.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].address, QStringLiteral("two.host"));
}

TEST(ServerListFile, ReplacingANetworkKeepsTheRestAndWritesAtomically)
{
    TempProgramFolder folder;
    const QString path = folder.file(QStringLiteral("ServerList.ini"));
    folder.write(QStringLiteral("ServerList.ini"), "; my own servers\r\n"
                                                   "[servers]\r\n"
                                                   "n0=ASERVER:a.host:6667GROUP:Net\r\n"
                                                   "OtherSERVER:o.host:7000GROUP:Other\r\n"
                                                   "broken line of Net GROUP:Net\r\n"
                                                   "BSERVER:b.host:6669GROUP:NET\r\n");
    // All six lines come back, with the comment, the section head and the broken line among them;
    // a rewrite could not keep what the reader had dropped.
    QStringList lines = ReadServerListLines(path);
    ASSERT_EQ(lines.size(), 6);
    // Both servers of the network go, a.host under Net and b.host under NET, and the one given
    // here takes their place. Its own network is left empty: the GROUP:Net in the written line
    // comes from the second argument.
    lines = ReplaceNetworkLines(lines, QStringLiteral("Net"),
                                {{QStringLiteral("B"), QStringLiteral("b.host"), QStringLiteral("16669"), QString()}});
    ASSERT_TRUE(WriteServerListLines(path, lines));
    // The line "broken line of Net GROUP:Net" has no SERVER and so is no server of Net; it must
    // survive although it ends in that group.
    EXPECT_EQ(folder.read(QStringLiteral("ServerList.ini")),
              QByteArray("; my own servers\r\n"
                         "[servers]\r\n"
                         "OtherSERVER:o.host:7000GROUP:Other\r\n"
                         "broken line of Net GROUP:Net\r\n"
                         "BSERVER:b.host:16669GROUP:Net\r\n"));
    // Only the file itself is left in the folder: no working copy.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("ServerList.ini")});
}

namespace {
// Collects the error log's lines while it is in scope. The sink holds a pointer to this object, so
// the destructor puts the previous sink back before the list is destroyed.
struct ErrorLines {
    QStringList lines;
    ErrorLogSink previous;
    ErrorLines()
    {
        // Repeats an earlier test left waiting for their minute are not ours.
        FlushErrorLog();
        previous = setErrorLogSink([this](const QString &l) { lines << l; });
    }
    ~ErrorLines() { setErrorLogSink(previous); }
};
} // namespace

TEST(ServerListFile, JunkIsLoggedInAFewLinesNotOnePerLine)
{
    TempProgramFolder folder;
    QByteArray junk;
    // The number makes each junk line different, so the short log cannot come from equal lines
    // being counted as one.
    for (int i = 0; i < 5000; ++i)
        junk += "junk line " + QByteArray::number(i) + "\r\n";
    folder.write(QStringLiteral("ServerList.ini"), "GoodSERVER:g.host:6667GROUP:Net\r\n" + junk);
    ErrorLines errors;
    const QList<NetworkServer> rows = ReadServerList(folder.file(QStringLiteral("ServerList.ini")));
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(errors.lines.size(), 4) << errors.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.lines[0].contains(QLatin1String("Line 2 of ServerList.ini")));
    EXPECT_TRUE(errors.lines[3].contains(QLatin1String("4997 more lines")));
}

TEST(ServerListFile, AFifoOrAFileBeyondTheCapIsNeitherReadNorReplaced)
{
    TempProgramFolder folder;
    const QString fifo = folder.file(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = folder.file(QStringLiteral("big.ini"));
    folder.write(QStringLiteral("big.ini"), "GoodSERVER:g.host:6667GROUP:Net\r\n");
    {
        QFile f(big);
        // Growing the file by resize keeps the valid server at its start, so an empty result below
        // is due to the size, one byte over the cap, and not to the content.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(ServerListCap + 1));
    }
    for (const QString &path : {fifo, big}) {
        // A new recorder for each path, so the count below covers this path alone.
        ErrorLines errors;
        // Would block for ever on the FIFO if it were opened blocking.
        EXPECT_TRUE(ReadServerListLines(path).isEmpty());
        EXPECT_TRUE(ReadNetworkServers(path, QStringLiteral("Net")).isEmpty());
        // Two reads were refused but only one line is logged: the second read of the same path
        // adds none.
        ASSERT_EQ(errors.lines.size(), 1) << errors.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(errors.lines[0].contains(path));
        QString error;
        EXPECT_FALSE(WriteServerListLines(path, {QStringLiteral("NewSERVER:n.host:6667GROUP:Net")}, &error));
        EXPECT_TRUE(error.contains(QLatin1String("left as it is"))) << error.toStdString();
    }
    struct stat st {};
    // Checks the path after the refused write: a replacement would have left a regular file where
    // the FIFO was.
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QFileInfo(big).size(), ServerListCap + 1);
}
