#include "ParseFixture.h"

#include "connection/negotiation/CapNegotiation.h"
#include "connection/protocol/MessageTags.h"
#include "core/CurrentTime.h"

#include <QDateTime>
#include "support/ServerEventSignals.h"

namespace {

qint64 utcMs(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

TEST(ServerTime, ValuesAndForms)
{
    struct Case {
        const char *text;
        qint64 expected;
    };
    const Case cases[] = {
        {"2011-10-19T16:40:51.620Z", utcMs(2011, 10, 19, 16, 40, 51, 620)},
        {"2024-02-29T23:59:59Z", utcMs(2024, 2, 29, 23, 59, 59)},
        {"1970-01-01T00:00:00.000Z", 0},
        {"2020-01-01T00:00:00.5Z", utcMs(2020, 1, 1, 0, 0, 0, 500)},
        {"2020-01-01T00:00:00.123456Z", utcMs(2020, 1, 1, 0, 0, 0, 123)},
        {"9999-12-31T23:59:59.999Z", utcMs(9999, 12, 31, 23, 59, 59, 999)},
        // Not a time: each is ignored, the line keeps its arrival time.
        {"2023-02-29T00:00:00Z", -1},   // no such day
        {"2023-13-01T00:00:00Z", -1},
        {"2023-01-01T24:00:00Z", -1},
        {"2023-01-01T00:60:00Z", -1},
        {"1969-12-31T23:59:59Z", -1},   // before 1970
        {"2023-01-01T00:00:00", -1},    // no zone
        {"2023-01-01T00:00:00+01:00", -1},
        {"2023-01-01 00:00:00Z", -1},
        {"2023-01-01T00:00:00.Z", -1},
        {"2023-01-01T00:00:00.1xZ", -1},
        {"1700000000", -1},
        {"", -1},
        {"20x3-01-01T00:00:00Z", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseServerTime(c.text, qsizetype(qstrlen(c.text))), c.expected) << c.text;
}

TEST(MessageTags, ValuesUnescapedAndUnknownTagsReadOver)
{
    struct Case {
        QByteArray line;
        const char *key;
        bool found;
        QString value;
        QByteArray rest; // the message after the tags
    };
    const Case cases[] = {
        {"@a=b :s PRIVMSG #c :x", "a", true, "b", ":s PRIVMSG #c :x"},
        {"@a=one\\:two\\sthree\\\\four\\r\\n :s X", "a", true, QStringLiteral("one;two three\\four\r\n"), ":s X"},
        // A backslash before another character stands for it; a final one
        // goes.
        {"@a=\\b\\ :s X", "a", true, "b", ":s X"},
        {"@a :s X", "a", true, "", ":s X"},
        {"@a= :s X", "a", true, "", ":s X"},
        {"@x=1;a=2;a=3 :s X", "a", true, "3", ":s X"}, // the last one counts
        {"@+draft/typing=active;vendor.example/a=1;a=9 :s X", "a", true, "9", ":s X"},
        {"@+a=1 :s X", "a", false, "", ":s X"}, // a client tag is another name
        {"@a=caf\xc3\xa9 :s X", "a", true, QStringLiteral("caf\u00e9"), ":s X"},
        {"@a=1   :s X", "a", true, "1", ":s X"}, // blanks after the tags
        {"@a=1", "a", true, "1", ""},            // nothing after the tags
        {"@;;;a=1;; :s X", "a", true, "1", ":s X"},
    };
    for (const Case &c : cases) {
        MessageTags tags;
        const qsizetype body = ReadMessageTags(c.line.constData(), c.line.size(), tags);
        EXPECT_TRUE(tags.present) << c.line.constData();
        EXPECT_EQ(c.line.mid(body), c.rest) << c.line.constData();
        bool found = false;
        EXPECT_EQ(tags.value(QLatin1StringView(c.key), &found), c.value) << c.line.constData();
        EXPECT_EQ(found, c.found) << c.line.constData();
    }
}

TEST(MessageTags, SectionOverTheLimitIsIgnoredWhole)
{
    // 8191 bytes with "@" and the blank: kept; one more: none of it counts.
    for (const qsizetype size : {qsizetype(8191), qsizetype(8192)}) {
        QByteArray line = "@time=2020-01-01T00:00:00Z;pad=";
        line += QByteArray(size - line.size() - 1, 'x');
        line += " :s PRIVMSG #c :hi";
        MessageTags tags;
        const qsizetype body = ReadMessageTags(line.constData(), line.size(), tags);
        EXPECT_EQ(line.mid(body), QByteArray(":s PRIVMSG #c :hi"));
        EXPECT_EQ(tags.timeMs >= 0, size == 8191) << size;
        EXPECT_EQ(tags.raw.isEmpty(), size != 8191) << size;
    }
}

using Tagged = ParseFixture;

// A tagged line raises exactly what the line without its tags raises.
TEST_F(Tagged, SameEventsAsWithoutTags)
{
    const char *bodies[] = {
        ":nick!user@host PRIVMSG #chan :hello there",
        ":nick!user@host JOIN #chan",
        ":srv 001 me :Welcome",
        ":srv 042 me :x",
        "PING :k",
        "NOTICE AUTH :*** Checking",
        ":n!u@h PRIVMSG me :\x01VERSION\x01",
    };
    const QByteArray prefixes[] = {
        "@time=2011-10-19T16:40:51.620Z ",
        "@aaa=bbb;ccc;example.com/ddd=eee ",
        "@+draft/reply=1;msgid=a\\sb  ",
        "@time=garbage ",
        "@ ",
        "@=;=;; ",
    };
    for (const char *body : bodies) {
        const QStringList plain = line(body);
        for (const QByteArray &prefix : prefixes)
            EXPECT_EQ(line(prefix + body), plain) << prefix.constData() << body;
    }
}

TEST_F(Tagged, HostileTagSections)
{
    // Tags and no message, a bare "@", a huge section, NUL bytes and broken
    // UTF-8 inside the tags: nothing is raised for the first two, the
    // message after the others is handled, and none of it is logged.
    EXPECT_EQ(line("@time=2020-01-01T00:00:00Z"), QStringList());
    EXPECT_EQ(line("@"), QStringList());
    EXPECT_EQ(line("@   "), QStringList());
    QByteArray huge = "@a=" + QByteArray(60000, 'x') + " :srv 042 me :after";
    EXPECT_EQ(line(huge), QStringList{"ServerMessage(srv|srv 042 me :after)"});
    EXPECT_EQ(line(raw("@a=\0\xff\xfe;time=\0 :srv 042 me :x")), QStringList{"ServerMessage(srv|srv 042 me :x)"});
    // The next line has no tags of its own.
    EXPECT_EQ(line(":srv 042 me :y"), QStringList{"ServerMessage(srv|srv 042 me :y)"});
    EXPECT_TRUE(server.LineTags().raw.isEmpty());
    EXPECT_FALSE(server.LineTags().present);
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().constData();
}

// NUL bytes go before anything reads the line: one ahead of the "@" or
// inside the tags hides neither the tags nor the message after them.
TEST_F(Tagged, NulBytesAnywhereAreDroppedBeforeTheTagsAreRead)
{
    const QStringList plain = line("@t :n!u@h PRIVMSG #c :m");
    ASSERT_EQ(plain.size(), 1);
    EXPECT_TRUE(plain.first().startsWith(QLatin1String("ChannelMessage"))) << plain.first().toStdString();
    const QByteArray lines[] = {raw("\0@t :n!u@h PRIVMSG #c :m"), raw("\0\0@t :n!u@h PRIVMSG #c :m"),
                                raw("@\0t :n!u@h PRIVMSG #c :m"), raw("@t\0 :n!u@h PRIVMSG #c :m\0")};
    for (const QByteArray &l : lines)
        EXPECT_EQ(line(l), plain) << l.toHex().constData();
    // Handed in from outside the stream, alike.
    rec.events.clear();
    server.ParseData(QString::fromUtf8(raw("\0@t :n!u@h PRIVMSG #c :m")));
    EXPECT_EQ(rec.events, plain);
}

TEST_F(Tagged, HandlersSeeTheLinesTimeWhileItIsHandled)
{
    // Time tags count once server-time is negotiated (asked for, then ACKed).
    server.Caps().NoteRequest(u"server-time");
    line(":srv CAP me ACK :server-time");
    QList<QDateTime> during;
    ServerEventSignals events(server);
    QObject::connect(&events, &ServerEventSignals::ChannelMessage, &server,
                     [&](QString &, QString &, QString &, QString &) { during << CurrentLocalTime(); });
    line("@time=2011-10-19T16:40:51.620Z :n!u@h PRIVMSG #c :old");
    line("@time=nonsense :n!u@h PRIVMSG #c :now");
    line(":n!u@h PRIVMSG #c :now");
    ASSERT_EQ(during.size(), 3);
    EXPECT_EQ(during[0].toMSecsSinceEpoch(), utcMs(2011, 10, 19, 16, 40, 51, 620));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    EXPECT_LT(qAbs(during[1].toMSecsSinceEpoch() - now), 5000);
    EXPECT_LT(qAbs(during[2].toMSecsSinceEpoch() - now), 5000);
    // And after the line, the clock is the clock again.
    EXPECT_LT(qAbs(CurrentLocalTime().toMSecsSinceEpoch() - now), 5000);
}

TEST_F(Tagged, DebugWindowShowsTheTagsWithTheLine)
{
    program().DebugWindowOpen = true;
    server.setCollectionKey(3);
    const QStringList events = line("@time=2020-01-01T00:00:00Z;a=b :srv 042 me :x");
    program().DebugWindowOpen = false;
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), QStringLiteral("DebugText(3=@time=2020-01-01T00:00:00Z;a=b :srv 042 me :x\r\n)"));
}

} // namespace
