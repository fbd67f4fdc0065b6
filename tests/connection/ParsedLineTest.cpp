// Words of a received line: whatever order the branches ask for them in, the
// answers are those of a plain split at every single blank.
#include <QStringList>
#include <gtest/gtest.h>

#include "connection/protocol/ParsedLine.h"
#include "core/ErrorLog.h"

namespace {

struct Expected {
    QStringList words; // of the line without its leading ":"
};

Expected reference(const QString &line)
{
    const QString text = line.startsWith(QLatin1Char(':')) ? line.mid(1) : line;
    return {text.split(QLatin1Char(' '))};
}

QString joinedFrom(const QStringList &words, int n)
{
    return n < words.size() ? words.mid(n).join(QLatin1Char(' ')) : QString();
}

// Checks every accessor for word n against the plain split.
void checkWord(const ParsedLine &p, const QStringList &words, int n, const QString &line)
{
    SCOPED_TRACE(QStringLiteral("%1 | word %2").arg(line).arg(n).toStdString());
    const bool has = n >= 0 && n < words.size();
    EXPECT_EQ(p.hasWord(n), has);
    EXPECT_EQ(p.wordsFrom(n), has ? joinedFrom(words, n) : QString());
    if (has) {
        EXPECT_EQ(p.word(n), words.at(n));
    } else {
        try {
            (void)p.word(n);
            ADD_FAILURE() << "no subscript error";
        } catch (const RuntimeError &e) {
            EXPECT_EQ(e.number(), 9);
        }
    }
}

TEST(ParsedLine, AnswersAsAPlainSplitInAnyOrderOfAsking)
{
    QStringList lines = {
        QStringLiteral(":srv 001 me :Welcome to the net"),
        QStringLiteral("PING :k"),
        QStringLiteral("srv"),
        QStringLiteral(":"),
        QStringLiteral(""),
        QStringLiteral(":a  b   c "), // runs of blanks give empty words
        QStringLiteral(" leading blank"),
        QStringLiteral(":n!u@h PRIVMSG #c :" ) + QString(300, u'x') + QStringLiteral(" tail words here"),
        QStringLiteral(":srv 353 me = #c :") + QStringLiteral("u ").repeated(60) + QStringLiteral("last"),
    };
    // A blank at every offset around the eight-character steps of the scan.
    for (int at = 0; at < 20; ++at)
        lines << QString(at, u'x') + QStringLiteral(" y") << QStringLiteral(":") + QString(at, u'x') + u' ';
    for (const QString &line : lines) {
        const QStringList words = reference(line).words;
        const int count = int(words.size());
        // A fresh line per question: each accessor is the first to scan.
        for (int n = -1; n <= count + 1; ++n) {
            checkWord(ParsedLine(line), words, n, line);
            EXPECT_EQ(ParsedLine(line).lastIndex(), count - 1) << line.toStdString();
        }
        // One line asked from the far end back, and from the start on.
        const ParsedLine backwards(line);
        for (int n = count + 1; n >= -1; --n)
            checkWord(backwards, words, n, line);
        const ParsedLine forwards(line);
        for (int n = -1; n <= count + 1; ++n)
            checkWord(forwards, words, n, line);
        EXPECT_EQ(forwards.lastIndex(), count - 1);
        // The last index first, then the words.
        const ParsedLine countFirst(line);
        EXPECT_EQ(countFirst.lastIndex(), count - 1);
        for (int n = 0; n < count; ++n)
            checkWord(countFirst, words, n, line);
    }
}

TEST(ParsedLine, ParametersAndSourceNick)
{
    // Literals: a line view must not outlive its text.
    const ParsedLine p(u":nick!user@host 311 me bob u h * :Bob B");
    EXPECT_EQ(p.source(), u"nick!user@host");
    EXPECT_EQ(p.command(), u"311");
    EXPECT_EQ(p.sourceNick(), QStringLiteral("nick"));
    EXPECT_EQ(p.params(), QStringLiteral("bob u h * :Bob B"));
    EXPECT_EQ(p.wordsFromNoColon(7), QStringLiteral("Bob B"));
    EXPECT_EQ(p.text(), QStringLiteral("nick!user@host 311 me bob u h * :Bob B"));

    EXPECT_EQ(p.sourceAddressView(), u"user@host");

    EXPECT_EQ(ParsedLine(u":srv 376 me").params(), QString());
    EXPECT_EQ(ParsedLine(u":!odd 042 me :x").sourceNick(), QStringLiteral("!odd"));
    EXPECT_EQ(ParsedLine(u":srv.example 042 me :x").sourceNick(), QStringLiteral("srv.example"));
    EXPECT_EQ(ParsedLine(u":srv.example 042 me :x").sourceAddressView(), u"srv.example");
}

} // namespace
