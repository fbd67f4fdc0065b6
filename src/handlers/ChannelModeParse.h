#pragma once
// Reading a channel MODE line by the server's own tables: which letters are
// member ranks (PREFIX), which are lists (b, e, I), which always take a
// parameter (k), which take one only when set (l) and which never do. Each
// letter takes its parameter word by that class alone, so "-k key +o bob"
// gives the op to bob and "+mk key" sets m. (Read by position, with a guess
// from the number of words, the op went to "key", m stayed off, a server's
// "-b mask" shifted every later parameter, and list modes such as e or I
// showed as set channel modes.)

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

class ServerTables;

enum class ModeClass : quint8 {
    Prefix,  // a member rank: takes a nick both ways
    List,    // a list entry: takes a mask both ways
    Always,  // takes a parameter both ways (the key)
    SetOnly, // takes a parameter only when set (the limit)
    Flag,    // never takes a parameter
    Unknown, // in neither table: takes nothing, changes nothing
};

struct ModeSyntax {
    QString prefixLetters; // table order
    QString prefixChars;   // the nick prefix of each letter ("" where none)
    QString listModes;
    QString alwaysModes;
    QString setOnlyModes;
    QString flagModes;

    ModeClass classOf(QChar letter) const;
    // The position of a rank letter in the prefix table, -1 when none.
    int prefixIndex(QChar letter) const { return int(prefixLetters.indexOf(letter)); }

    // From a connection's tables. A channel-mode table read from 004 (no
    // groups) counts b, e and I as lists and l as set-only; without any
    // channel-mode table the usual b,e,I / k / l / the rest apply.
    static ModeSyntax FromTables(const ServerTables &tables);
};

struct ModeChange {
    QChar letter;
    bool set = false;
    ModeClass kind = ModeClass::Unknown;
    QString param;
    // A parameter was due but the line had no word left for it.
    bool missing = false;
    // Where it stands, for the error log: the letter's place in the mode
    // word (from 1, signs counted) and the parameter word it took (from 0;
    // -1 for none).
    int position = 0;
    int paramIndex = -1;
};

// The letters of a mode text ("+o-v+k nick nick2 key") in line order. The
// sign starts as a removal, as letters before any sign were always read.
// Runs of blanks between parameters count as one.
QList<ModeChange> ParseModeText(QStringView modeText, const ModeSyntax &syntax);
