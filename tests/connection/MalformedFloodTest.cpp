// Malformed lines in bulk: the error log stays short, repeats are counted and
// each line names the failure with a short piece of the line.
#include "ParseFixture.h"

#include <QFileInfo>

#include "core/ErrorLog.h"

namespace {

using MalformedFlood = ParseFixture;

QStringList logLines(const QByteArray &log)
{
    QStringList lines = QString::fromUtf8(log).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

TEST_F(MalformedFlood, TwentyThousandBrokenOffersFromThreeHundredNicks)
{
    constexpr int offers = 20000, nicks = 300;
    QByteArray stream;
    for (int i = 0; i < offers; ++i)
        stream += ":n" + QByteArray::number(i % nicks) + "!u@h PRIVMSG me :\x01" "DCC SEND f.txt 2130706433\x01\r\n";
    server.IncomingData(stream);
    FlushErrorLog();

    const QString path = folder.file(QStringLiteral("logs/errors.txt"));
    EXPECT_LT(QFileInfo(path).size(), ErrorLogMaxBytes);
    const QStringList lines = logLines(errorLog());
    // One line per sender and one with its count.
    ASSERT_EQ(lines.size(), 2 * nicks) << lines.mid(0, 5).join(QLatin1Char('\n')).toStdString();
    const QStringList counted = lines.filter(QStringLiteral(" (repeated "));
    ASSERT_EQ(counted.size(), nicks);
    int repeats = 0;
    for (const QString &line : counted)
        repeats += line.section(QStringLiteral(" (repeated "), 1).section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_EQ(repeats + nicks, offers);
    // The reason and the line that caused it.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Subscript out of range"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(":n0!u@h PRIVMSG me :"))) << lines[0].toStdString();
}

TEST_F(MalformedFlood, LongBrokenLinesAreQuotedShort)
{
    struct Case {
        QByteArray line;
        QByteArray start; // of the quoted piece
    };
    const QByteArray junk(5000, 'z');
    const Case cases[] = {
        {":n!u@h PRIVMSG me :\x01" "DCC SEND " + junk + "\x01", ":n!u@h PRIVMSG me :"},
        {":srv 311 me " + junk, ":srv 311 me zzz"},
    };
    for (const Case &c : cases) {
        const qint64 before = errorLog().size();
        line(c.line);
        const QString added = QString::fromUtf8(errorLog().mid(before));
        ASSERT_FALSE(added.isEmpty()) << c.start.constData();
        EXPECT_EQ(added.count(QStringLiteral("\r\n")), 1) << added.toStdString();
        const qsizetype at = added.indexOf(QString::fromLatin1(c.start));
        ASSERT_GE(at, 0) << added.toStdString();
        // At most 200 characters of the line, then the mark of the cut.
        const QString quoted = added.mid(at).section(QStringLiteral("..."), 0, 0);
        EXPECT_EQ(quoted.size(), RemoteLineExcerptLength) << added.toStdString();
        EXPECT_LT(added.size(), 400) << added.toStdString();
    }
}

// A line with a source and a command but without the parameters the
// command needs is no fault of the program: dropped, with nothing logged.
TEST_F(MalformedFlood, CommandsWithoutTheirParametersLogNothing)
{
    const char *const lines[] = {
        ":a!b@c BATCH", ":a!b@c BATCH +", ":a!b@c BATCH -", ":a!b@c PART", ":a!b@c PART :", ":a!b@c KICK",
        ":a!b@c KICK #c", ":srv KICK me", ":a!b@c NICK", ":a!b@c NICK :", ":a!b@c JOIN", ":a!b@c QUIT",
        ":a!b@c MODE", ":a!b@c TOPIC", ":a!b@c INVITE", ":a!b@c KILL", ":a!b@c PRIVMSG", ":a!b@c NOTICE",
        ":a!b@c TAGMSG", ":a!b@c SETNAME", ":a!b@c CHGHOST", ":a!b@c ACCOUNT", ":a!b@c AWAY", ":a!b@c WALLOPS",
        ":a!b@c SILENCE", ":srv CAP", ":srv PING", ":srv 001", ":srv 353", ":srv 730", ":srv 731", ":srv 734",
        // The first parameter alone.
        ":a!b@c MODE #c", ":a!b@c INVITE me", ":a!b@c KILL me", ":a!b@c TOPIC #c", ":a!b@c PRIVMSG #c",
        ":a!b@c NOTICE #c", ":a!b@c SETNAME", ":a!b@c CHGHOST x", ":srv 005 me",
    };
    for (const char *l : lines) {
        SCOPED_TRACE(l);
        const qint64 before = errorLog().size();
        for (int i = 0; i < 1000; ++i)
            line(l);
        FlushErrorLog();
        const QByteArray added = errorLog().mid(before);
        EXPECT_TRUE(added.isEmpty()) << added.left(300).constData();
    }
}

} // namespace
