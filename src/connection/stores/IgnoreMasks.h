#pragma once
// The ignore check's masks: the enabled entries of a server entry's ignore
// list, folded and compiled once per change of the list, and matched against
// a sender's nick, user name and host.
//
// An entry matches when any of these holds (letter case ignored as the server
// compares names):
// - it begins with "*" and the host ends with the rest ("*.isp.net");
// - it ends with "*" and the host begins with the rest ("192.0.2.*");
// - it is the nick itself ("bob");
// - it is a wildcard mask ("*" any run, "?" one character) that matches
//   nick!user@host as a whole ("*!*@*.isp.net", "bob!*@*").
// The first three are the list's old forms; every mask the ignore command
// stores matches by the last.

#include <QList>
#include <QString>
#include <QStringView>
#include <string>
#include <vector>

#include "connection/protocol/ServerTables.h"
#include "servers/clsServerSetting.h"

class IgnoreMasks {
public:
    // True when the sender matches an enabled entry of list.
    bool matches(const QList<SettingListEntry> &list, QStringView nick, QStringView user, QStringView host,
                 CaseMapping mapping);

    // A wildcard match of the whole text; both already folded.
    static bool wildcardMatch(std::u16string_view pattern, std::u16string_view text);

    // How often the list was compiled (tests).
    int compileCount() const { return m_compiles; }

private:
    struct Mask {
        std::u16string folded;
        bool leadingStar = false;
        bool trailingStar = false;
    };
    void compile(const QList<SettingListEntry> &list, CaseMapping mapping);

    // Shares the entry's list: while the entry has not changed it, both point
    // at the same data, and a change (which copies) shows as a new pointer.
    QList<SettingListEntry> m_list;
    bool m_compiled = false;
    CaseMapping m_mapping = CaseMapping::Rfc1459;
    std::vector<Mask> m_masks;
    int m_compiles = 0;
    std::u16string m_sender; // folded nick!user@host of the line being checked
};
