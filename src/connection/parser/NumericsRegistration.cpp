// Numerics 001 to 005: the welcome, the server's name and version, and the
// capability tables of 004 and 005.
#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/ParserWindows.h"
#include "connection/server/clsServer.h"
#include "connection/parser/clsServerParse.h"

#include <QPointer>
#include <QStringList>

namespace {

struct Token {
    bool present = false;
    QStringView value;
};

// The 005 tokens as a server sends them: KEY or KEY=value, blank-separated.
// A leading ":" (the trailing parameter) is not part of a token. Whole
// tokens, not text searched for "KEY=": a MODES= that stands first is seen,
// and a last token with no blank after it is read rather than ending the
// reply there (PREFIX= was lost behind it).
class IsupportTokens {
public:
    explicit IsupportTokens(const QString &params)
    {
        const QStringView all(params);
        qsizetype start = 0;
        while (start <= all.size()) {
            qsizetype end = all.indexOf(QLatin1Char(' '), start);
            if (end < 0)
                end = all.size();
            QStringView t = all.mid(start, end - start);
            if (t.startsWith(QLatin1Char(':')))
                t = t.mid(1);
            if (!t.isEmpty())
                m_tokens.append(t);
            start = end + 1;
        }
    }

    // The first token with this key.
    Token find(QLatin1StringView key) const
    {
        for (QStringView t : m_tokens) {
            if (!t.startsWith(key))
                continue;
            if (t.size() == key.size())
                return {true, QStringView()};
            if (t[key.size()] == QLatin1Char('='))
                return {true, t.mid(key.size() + 1)};
        }
        return {};
    }

private:
    QVarLengthArray<QStringView, 24> m_tokens;
};

bool hasDigit(QStringView w)
{
    for (QChar c : w)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

void note(clsServer &s, const QString &text)
{
    ServerParser::welcome(s, QString(), text);
}

void n001(clsServer &s, ParsedLine &p)
{
    s.EndRegistrationDeadline();
    ServerParser::closeIdent(s);
    ServerParser::resetReconnectCount(s);
    p.step = 20;
    s.setServerSetting(1, p.source().toString());
    s.setServerSetting(9, p.word(2));
    p.step = 30;
    ServerParser::windows(s).ServerNameChanged(s);
    emit s.RefreshTabTips();
    p.step = 40;
    QPointer<clsServer> alive(&s);
    ServerParser::plainWelcome(s, p);
    // Registration is through: a login that never ran is reported now.
    if (alive)
        s.Caps().Registered();
}

void n002(clsServer &s, ParsedLine &p)
{
    const QString params = p.params();
    s.setServerSetting(3, params.mid(params.lastIndexOf(QLatin1Char(' ')) + 1));
    ServerParser::plainWelcome(s, p);
}

void n004(clsServer &s, ParsedLine &p)
{
    ServerParser::plainWelcome(s, p);
    p.step = 20;
    s.setServerSetting(1, p.word(3));
    s.setServerSetting(3, p.word(4));
    p.step = 30;
    ServerTables &t = s.Tables();
    const int last = p.lastIndex();
    const bool layoutA = last == 7 && !hasDigit(p.wordView(5));
    if (layoutA || last == 6) {
        const QString userModes = p.word(5);
        const QString channelModes = p.word(6);
        t.setServerUserModes(userModes);
        note(s, QStringLiteral("Valid Server Modes: ") + userModes);
        t.setChannelModes(channelModes, false);
        note(s, QStringLiteral("Valid Channel Modes: ") + channelModes);
        if (layoutA) {
            const QString prefixModes = p.word(7);
            t.setPrefixLettersOnly(prefixModes);
            note(s, QStringLiteral("Valid User Modes: ") + prefixModes);
        } else {
            t.setDefaultPrefixModes();
            note(s, QStringLiteral("Forced User Modes: ohv"));
        }
    } else {
        t.setDefaultPrefixModes();
        note(s, QStringLiteral("Forced User Modes: ohv"));
        t.setChannelModes(u"blk", true);
        note(s, QStringLiteral("Forced Channel Modes: blk"));
    }
}

void n005(clsServer &s, ParsedLine &p)
{
    const QString params = p.params();
    ServerParser::plainWelcome(s, p);
    const IsupportTokens tokens(params);
    ServerTables &t = s.Tables();

    p.step = 20;
    if (const Token network = tokens.find(QLatin1StringView("NETWORK")); network.present) {
        s.setServerSetting(2, network.value.toString());
        if (!network.value.isEmpty()) {
            s.setHasNetworkName(true);
            note(s, QStringLiteral("The network you are connected to is: ") + network.value.toString());
        }
    }
    p.step = 30;
    if (const Token v = tokens.find(QLatin1StringView("MAXCHANNELS")); v.present)
        note(s, QStringLiteral("Maximum Channels Allowed: ") + v.value.toString());
    if (const Token v = tokens.find(QLatin1StringView("MAXBANS")); v.present)
        note(s, QStringLiteral("Maximum Bans Per Channel Allowed: ") + v.value.toString());
    p.step = 50;
    if (const Token v = tokens.find(QLatin1StringView("CHANTYPES")); v.present) {
        // An empty value is a server without channels of any type.
        t.setChannelTypes(v.value);
        for (QChar c : v.value)
            note(s, QStringLiteral("Valid channel prefix: ") + c);
    }
    p.step = 60;
    if (const Token v = tokens.find(QLatin1StringView("MODES")); v.present) {
        // An empty value means no limit; a value that is not a number is
        // ignored rather than ending the reply.
        bool ok = false;
        const int n = v.value.toInt(&ok);
        if (ok) {
            s.setMaxModes(n);
            note(s, QStringLiteral("Maximum Modes that can be Set at Once: ") + QString::number(n));
        }
    }
    p.step = 70;
    if (tokens.find(QLatin1StringView("IRCX")).present)
        note(s, QStringLiteral("Server is IRCX Extensions Compatible"));
    p.step = 80;
    if (const Token v = tokens.find(QLatin1StringView("CHANMODES")); v.present && !v.value.isEmpty()) {
        t.setChannelModeGroups(v.value);
        QString list;
        const auto *modes = t.channelModes();
        for (const auto &m : *modes) {
            list += m.letter;
            list += m.parameter ? QStringLiteral(" (Param), ") : QStringLiteral(" (No Param), ");
        }
        list.chop(2);
        note(s, QStringLiteral("Valid Channel Mode(s): ") + list);
    }
    p.step = 85;
    // Read without a note: how the server compares names, and which rank
    // prefixes may stand before a channel name.
    if (const Token v = tokens.find(QLatin1StringView("CASEMAPPING")); v.present)
        t.setCaseMapping(v.value);
    if (const Token v = tokens.find(QLatin1StringView("STATUSMSG")); v.present)
        t.setStatusMessage(v.value);
    p.step = 90;
    if (const Token v = tokens.find(QLatin1StringView("PREFIX")); v.present) {
        // An empty value (or "()") is a server without prefix modes.
        t.setPrefixes(v.value);
        note(s, QStringLiteral("Valid User Modes: ") + v.value.toString());
    }
    p.step = 100;
    if (const Token v = tokens.find(QLatin1StringView("TARGMAX")); v.present)
        t.setTargetLimits(v.value);
    if (const Token v = tokens.find(QLatin1StringView("MAXTARGETS")); v.present)
        t.setMaxTargets(v.value);
    if (const Token v = tokens.find(QLatin1StringView("MONITOR")); v.present)
        s.Monitor().setOffered(v.value.toInt());
}

} // namespace

void ServerParser::resetReconnectCount(clsServer &s)
{
    s.ResetReconnectCount();
}

void ServerParser::closeIdent(clsServer &s)
{
    s.CloseIdentListener();
}

void ServerParser::registrationNumerics(Branch *table)
{
    table[1] = &n001;
    table[2] = &n002;
    table[3] = &plainWelcome;
    table[4] = &n004;
    table[5] = &n005;
}
