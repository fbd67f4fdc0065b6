// The server's capability tables from its 005 reply: modes, prefixes, channel types, limits.
#include "connection/protocol/ServerTables.h"
#include "connection/protocol/ParseSupport.h"

#include "core/ErrorLog.h"

using ConnectionParse::subscriptError;

namespace {

// A one-character argument, or an unset character that matches no letter.
// Longer arguments are cut to their first character when stored but never
// equal a stored letter.
QChar storedLetter(const QString &letter)
{
    return letter.isEmpty() ? QChar() : letter.at(0);
}

// Both sides must be one real character: "ov" does not find the entry storedLetter made from it as
// "o", and an entry made from an empty text matches nothing.
bool matches(QChar stored, const QString &letter)
{
    return letter.size() == 1 && !stored.isNull() && stored == letter.at(0);
}

QString letterText(QChar c)
{
    return c.isNull() ? QString() : QString(c);
}

// An absent table counts as out of range, so a true answer also means the optional may be
// dereferenced.
template <class T>
bool inRange(const std::optional<QList<T>> &t, int index)
{
    return t && index >= 0 && index < t->size();
}

} // namespace

QString ServerTables::ServerMode(int index) const
{
    if (!inRange(m_userModes, index))
        subscriptError();
    return letterText(m_userModes->at(index).letter);
}

bool ServerTables::ServerModeOnByIndex(int index) const
{
    if (!inRange(m_userModes, index))
        subscriptError();
    return m_userModes->at(index).on;
}

// Works without a 004 reply: the first call creates the table, after which hasServerUserModes() is
// true. An unknown letter goes to the end, so the indexes of earlier entries stay valid.
void ServerTables::setServerModeOnByChar(const QString &letter, bool on)
{
    if (!m_userModes)
        m_userModes.emplace();
    for (auto &e : *m_userModes) {
        if (matches(e.letter, letter)) {
            e.on = on;
            return;
        }
    }
    m_userModes->append(UserModeEntry{storedLetter(letter), on});
}

bool ServerTables::ServerModeOnByChar(const QString &letter) const
{
    if (!m_userModes)
        return false;
    for (const auto &e : *m_userModes)
        if (matches(e.letter, letter))
            return e.on;
    return false;
}

// Three entries give 2; an empty and an absent table both give -1, so a loop from 0 through this
// value does not run for either.
int ServerTables::ServerModeCount() const
{
    return m_userModes ? int(m_userModes->size()) - 1 : -1;
}

// Not const, because asking fills an absent table with the two defaults and then answers 1;
// hasChannelTypes() is true from then on. A table the server left empty is kept and answers -1.
int ServerTables::ChannelTypeCount()
{
    if (!m_channelTypes)
        m_channelTypes = QList<QChar>{QLatin1Char('#'), QLatin1Char('&')};
    return int(m_channelTypes->size()) - 1;
}

QString ServerTables::ChannelTypeIndex(int index) const
{
    return inRange(m_channelTypes, index) ? letterText(m_channelTypes->at(index)) : QString();
}

// The answer is a valid index even for a new letter, since the lookup adds it at the end as a mode
// without a parameter and with no known group (-1). Callers must expect the table to grow.
int ServerTables::ChannelModeIndexByChar(const QString &letter)
{
    if (!m_channelModes)
        m_channelModes.emplace();
    for (int i = 0; i < m_channelModes->size(); ++i)
        if (matches(m_channelModes->at(i).letter, letter))
            return i;
    m_channelModes->append(ChannelModeEntry{storedLetter(letter), false, -1});
    return int(m_channelModes->size()) - 1;
}

bool ServerTables::ChannelModeParameter(int index) const
{
    return inRange(m_channelModes, index) && m_channelModes->at(index).parameter;
}

QString ServerTables::ChannelMode(int index) const
{
    return inRange(m_channelModes, index) ? letterText(m_channelModes->at(index).letter) : QString();
}

// Unlike the other counts, an absent table answers 0 here and an empty one -1. Index 0 of an
// absent table is still harmless to read: ChannelMode gives "" and ChannelModeParameter false.
int ServerTables::ChannelModeCount() const
{
    return m_channelModes ? int(m_channelModes->size()) - 1 : 0;
}

int ServerTables::UserModeIndexByChar(const QString &letter) const
{
    // An unknown letter answers 0, the first entry's place, as the table
    // always has; nothing here asks it about a letter it may not hold (the
    // prefix look-ups below answer -1 for that).
    if (!m_prefixes)
        return -1;
    for (int i = 0; i < m_prefixes->size(); ++i)
        if (matches(m_prefixes->at(i).letter, letter))
            return i;
    return 0;
}

// As 1 is the highest rank, 0 does not mean a rank above it: it stands for a bad index or an entry
// added without a rank, as by NewUserMode or setPrefixLettersOnly.
int ServerTables::UserModeImportance(int index) const
{
    return inRange(m_prefixes, index) ? m_prefixes->at(index).rank : 0;
}

QString ServerTables::UserMode(int index) const
{
    return inRange(m_prefixes, index) ? letterText(m_prefixes->at(index).letter) : QString();
}

QString ServerTables::UserModePref(int index) const
{
    return inRange(m_prefixes, index) ? letterText(m_prefixes->at(index).prefix) : QString();
}

int ServerTables::UserModeCount() const
{
    return m_prefixes ? int(m_prefixes->size()) - 1 : -1;
}

// The entry has no prefix character, so prefixIndex and prefixesIn pass over it; only the letter
// look-ups find it.
void ServerTables::NewUserMode(const QString &letter)
{
    if (!m_prefixes)
        m_prefixes.emplace();
    m_prefixes->append(PrefixEntry{storedLetter(letter), QChar(), 0});
}

// The new table starts with every mode off; on states recorded before the call are lost.
void ServerTables::setServerUserModes(QStringView letters)
{
    QList<UserModeEntry> t;
    t.reserve(letters.size());
    for (QChar c : letters)
        t.append(UserModeEntry{c, false});
    m_userModes = std::move(t);
}

// One flag serves all the letters, and group stays -1 because a plain letter list does not tell
// the groups apart.
void ServerTables::setChannelModes(QStringView letters, bool parameter)
{
    QList<ChannelModeEntry> t;
    t.reserve(letters.size());
    for (QChar c : letters)
        t.append(ChannelModeEntry{c, parameter, -1});
    m_channelModes = std::move(t);
}

void ServerTables::setPrefixLettersOnly(QStringView letters)
{
    QList<PrefixEntry> t;
    t.reserve(letters.size());
    for (QChar c : letters)
        t.append(PrefixEntry{c, QChar(), 0});
    m_prefixes = std::move(t);
}

void ServerTables::setDefaultPrefixModes()
{
    m_prefixes = QList<PrefixEntry>{{QLatin1Char('o'), QLatin1Char('@'), 1},
                                    {QLatin1Char('h'), QLatin1Char('%'), 2},
                                    {QLatin1Char('v'), QLatin1Char('+'), 3}};
}

void ServerTables::setChannelTypes(QStringView types)
{
    QList<QChar> t;
    t.reserve(types.size());
    for (QChar c : types)
        t.append(c);
    m_channelTypes = std::move(t);
}

void ServerTables::setTargetLimits(QStringView targmax)
{
    // "PRIVMSG:4,NOTICE:,JOIN:" - an empty number is no limit.
    m_targetLimits.clear();
    for (QStringView item : targmax.split(u',')) {
        const qsizetype colon = item.indexOf(u':');
        // Skips an item with no colon or with no command name before it.
        if (colon <= 0)
            continue;
        bool ok = false;
        // An empty, non-numeric or overflowing number fails to parse and is stored as 0, so the
        // example above yields PRIVMSG 4, NOTICE 0 and JOIN 0.
        const int n = item.mid(colon + 1).toInt(&ok);
        m_targetLimits.append({item.left(colon).toString().toUpper(), ok && n > 0 ? n : 0});
    }
}

void ServerTables::setMaxTargets(QStringView value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    m_maxTargets = ok && n > 0 ? n : 0;
}

// A TARGMAX entry wins even when it holds 0: with "NOTICE:" and MAXTARGETS=4, NOTICE has no limit,
// while an unlisted PRIVMSG gets 4.
int ServerTables::TargetLimit(QStringView command) const
{
    for (const auto &entry : m_targetLimits) {
        if (command.compare(entry.first, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    const bool message = command.compare(u"PRIVMSG", Qt::CaseInsensitive) == 0 ||
                         command.compare(u"NOTICE", Qt::CaseInsensitive) == 0;
    return message ? m_maxTargets : 0;
}

void ServerTables::setChannelModeGroups(QStringView value)
{
    QList<ChannelModeEntry> t;
    int group = 0;
    for (QChar c : value) {
        // Each comma moves on a group even when nothing stood before it: in "b,,l" the l lands in
        // group 2.
        if (c == QLatin1Char(',')) {
            ++group;
            continue;
        }
        // "b,k,l,im" gives b, k and l groups 0, 1 and 2 with a parameter, i and m group 3 without.
        // Later groups are stored as 3 too.
        t.append(ChannelModeEntry{c, group < 3, qint8(group < 3 ? group : 3)});
    }
    m_channelModes = std::move(t);
}

void ServerTables::setPrefixes(QStringView value)
{
    QList<PrefixEntry> t;
    const qsizetype close = value.indexOf(QLatin1Char(')'));
    // For "(ohv)@%+" close is 4, so letters is "ohv" and prefixes "@%+"; o pairs with @ at rank 1,
    // v with + at rank 3.
    if (value.startsWith(QLatin1Char('(')) && close > 0) {
        const QStringView letters = value.mid(1, close - 1);
        const QStringView prefixes = value.mid(value.lastIndexOf(QLatin1Char(')')) + 1);
        for (qsizetype i = 0; i < letters.size(); ++i) {
            // Surplus letters get a blank as prefix, so they keep their place and rank.
            const QChar prefix = i < prefixes.size() ? prefixes.at(i) : QLatin1Char(' ');
            t.append(PrefixEntry{letters.at(i), prefix, qint16(i + 1)});
        }
    } else {
        // The bare form names no letters, so they come from the usual meaning of the prefix. An
        // unknown character keeps its place and rank with an unset letter: prefixIndex finds it, a
        // look-up by letter does not.
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar p = value.at(i);
            QChar letter;
            switch (p.unicode()) {
            case '~': letter = QLatin1Char('q'); break;
            case '&': letter = QLatin1Char('a'); break;
            case '@': letter = QLatin1Char('o'); break;
            case '%': letter = QLatin1Char('h'); break;
            case '+': letter = QLatin1Char('v'); break;
            default: break;
            }
            t.append(PrefixEntry{letter, p, qint16(i + 1)});
        }
    }
    m_prefixes = std::move(t);
}

bool ServerTables::isChannelType(QChar c) const
{
    if (!m_channelTypes)
        return c == QLatin1Char('#') || c == QLatin1Char('&');
    return !c.isNull() && m_channelTypes->contains(c);
}

// Any other value, unknown ones included, selects Rfc1459, replacing an earlier choice.
void ServerTables::setCaseMapping(QStringView value)
{
    if (value.compare(u"ascii", Qt::CaseInsensitive) == 0)
        m_caseMapping = CaseMapping::Ascii;
    else if (value.compare(u"strict-rfc1459", Qt::CaseInsensitive) == 0)
        m_caseMapping = CaseMapping::StrictRfc1459;
    else
        m_caseMapping = CaseMapping::Rfc1459;
}

bool ServerTables::isStatusMessagePrefix(QChar c) const
{
    if (c.isNull())
        return false;
    // Once set, the STATUSMSG list decides alone, even when empty; the prefix table is asked only
    // without it.
    if (m_statusMessage)
        return m_statusMessage->contains(c);
    return prefixIndex(c) >= 0;
}

int ServerTables::prefixIndex(QChar prefix) const
{
    if (!m_prefixes || prefix.isNull())
        return -1;
    for (int i = 0; i < m_prefixes->size(); ++i)
        if (m_prefixes->at(i).prefix == prefix)
            return i;
    return -1;
}

// With the default modes "+@+" gives "@+": the table sets the order, highest rank first, and
// repeats in the text add nothing.
QString ServerTables::prefixesIn(QStringView text) const
{
    QString out;
    if (!m_prefixes)
        return out;
    for (const auto &e : *m_prefixes)
        if (!e.prefix.isNull() && text.contains(e.prefix))
            out += e.prefix;
    return out;
}
