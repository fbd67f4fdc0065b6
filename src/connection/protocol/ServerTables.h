#pragma once
// The capability tables a server announces in its 004 and 005 replies: its
// user modes (with the own on/off state), its channel modes (with whether a
// mode takes a parameter), its prefix modes (channel user modes with their
// nick prefix and rank, 1 the highest) and its channel type characters.
//
// Each table starts absent, which the accessors tell apart from a filled
// one; a later 004 or 005 replaces a table whole. The "Count" accessors give
// the position of the last entry, counted from 0, not the number of entries.

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/OpenWindows.h"

// One character as IRC compares names under a case mapping.
inline char16_t IrcFoldChar(char16_t u, CaseMapping mapping)
{
    if (u >= 'A' && u <= 'Z')
        return char16_t(u + ('a' - 'A'));
    if (mapping != CaseMapping::Ascii) {
        if (u == '[')
            return '{';
        if (u == ']')
            return '}';
        if (u == '\\')
            return '|';
        if (u == '~' && mapping == CaseMapping::Rfc1459)
            return '^';
    }
    return u;
}

// True when the two names are the same name to the server.
inline bool IrcEquals(QStringView a, QStringView b, CaseMapping mapping)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (IrcFoldChar(a[i].unicode(), mapping) != IrcFoldChar(b[i].unicode(), mapping))
            return false;
    return true;
}

class ServerTables {
public:
    struct UserModeEntry {
        QChar letter;
        bool on = false;
    };
    struct ChannelModeEntry {
        QChar letter;
        bool parameter = false;
        // The CHANMODES group: 0 lists, 1 always a parameter, 2 a parameter
        // only when set, 3 never; -1 when the table came from 004.
        qint8 group = -1;
    };
    struct PrefixEntry {
        QChar letter;
        QChar prefix;
        qint16 rank = 0;
    };

    // Server user modes. ServerMode and ServerModeOnByIndex throw a
    // subscript error outside the table or with no table.
    QString ServerMode(int index) const;
    bool ServerModeOnByIndex(int index) const;
    void setServerModeOnByChar(const QString &letter, bool on);
    bool ServerModeOnByChar(const QString &letter) const;
    int ServerModeCount() const;

    // Channel types; the count creates "#" and "&" when the server named none.
    int ChannelTypeCount();
    QString ChannelTypeIndex(int index) const;

    // Channel modes; the lookup appends a letter it does not know.
    int ChannelModeIndexByChar(const QString &letter);
    bool ChannelModeParameter(int index) const;
    QString ChannelMode(int index) const;
    int ChannelModeCount() const;

    // Prefix modes.
    int UserModeIndexByChar(const QString &letter) const;
    int UserModeImportance(int index) const;
    QString UserMode(int index) const;
    QString UserModePref(int index) const;
    int UserModeCount() const;
    void NewUserMode(const QString &letter);

    // Filling from the server's replies (each replaces its table).
    void setServerUserModes(QStringView letters);
    void setChannelModes(QStringView letters, bool parameter);
    void setPrefixLettersOnly(QStringView letters);
    void setDefaultPrefixModes();
    void setChannelTypes(QStringView types);
    // A CHANMODES= value: groups A, B and C take a parameter, D and any
    // later group do not, as servers define the groups; counting only the
    // last group as parameterless would give a fifth group's D modes a
    // parameter and shift the parameters of a MODE line.
    void setChannelModeGroups(QStringView value);
    // A PREFIX= value in either form, "(ohv)@%+" or "@%+".
    void setPrefixes(QStringView value);

    // True when c is one of the channel types ("#" and "&" while the server
    // named none); creates nothing.
    bool isChannelType(QChar c) const;

    // The server's CASEMAPPING (rfc1459 until it names another).
    CaseMapping caseMapping() const { return m_caseMapping; }
    void setCaseMapping(QStringView value);
    // True when c may stand before a channel name to address only the
    // members of a rank (STATUSMSG; without that token, the prefix
    // characters the server named).
    bool isStatusMessagePrefix(QChar c) const;
    void setStatusMessage(QStringView value) { m_statusMessage = value.toString(); }

    // The position of a nick prefix character, -1 when it is none.
    int prefixIndex(QChar prefix) const;
    // The prefix characters occurring in text, in table order.
    QString prefixesIn(QStringView text) const;

    bool hasServerUserModes() const { return m_userModes.has_value(); }
    bool hasChannelModes() const { return m_channelModes.has_value(); }
    bool hasPrefixModes() const { return m_prefixes.has_value(); }
    bool hasChannelTypes() const { return m_channelTypes.has_value(); }

    // How many targets one command may name (005 TARGMAX, or MAXTARGETS for
    // PRIVMSG and NOTICE); 0 when the server set no limit.
    void setTargetLimits(QStringView targmax);
    void setMaxTargets(QStringView value);
    int TargetLimit(QStringView command) const;

    const QList<ChannelModeEntry> *channelModes() const { return m_channelModes ? &*m_channelModes : nullptr; }
    const QList<PrefixEntry> *prefixModes() const { return m_prefixes ? &*m_prefixes : nullptr; }

private:
    std::optional<QList<UserModeEntry>> m_userModes;
    std::optional<QList<ChannelModeEntry>> m_channelModes;
    std::optional<QList<PrefixEntry>> m_prefixes;
    std::optional<QList<QChar>> m_channelTypes;
    QList<QPair<QString, int>> m_targetLimits; // TARGMAX, by upper-case command
    int m_maxTargets = 0;
    CaseMapping m_caseMapping = CaseMapping::Rfc1459;
    std::optional<QString> m_statusMessage;
};
