/*
 * Turns a server's mode tables into letter classes, then uses them to split a MODE line into
 * single changes. FromTables fills the letter strings of a ModeSyntax, classOf looks a letter up
 * in them, and ParseModeText asks classOf whether each letter uses up the next parameter word. One
 * wrong class therefore shifts the parameters of the letters after it.
 */
#include "handlers/ChannelModeParse.h"

#include "connection/protocol/ServerTables.h"

ModeClass ModeSyntax::classOf(QChar letter) const
{
    // The first match wins, so a letter held in two strings gets the earlier class.
    if (prefixLetters.contains(letter))
        return ModeClass::Prefix;
    if (listModes.contains(letter))
        return ModeClass::List;
    if (alwaysModes.contains(letter))
        return ModeClass::Always;
    if (setOnlyModes.contains(letter))
        return ModeClass::SetOnly;
    if (flagModes.contains(letter))
        return ModeClass::Flag;
    return ModeClass::Unknown;
}

ModeSyntax ModeSyntax::FromTables(const ServerTables &tables)
{
    ModeSyntax s;
    if (const auto *prefixes = tables.prefixModes()) {
        for (const auto &p : *prefixes) {
            s.prefixLetters += p.letter;
            // A blank fills in for a missing prefix, keeping both strings aligned so that one
            // index fits both.
            s.prefixChars += p.prefix.isNull() ? QChar(u' ') : p.prefix;
        }
    }
    const auto *modes = tables.channelModes();
    // Only a null table gets these defaults; an empty one leaves the four strings empty.
    if (!modes) {
        s.listModes = QStringLiteral("beI");
        s.alwaysModes = QStringLiteral("k");
        s.setOnlyModes = QStringLiteral("l");
        s.flagModes = QStringLiteral("imnpst");
        return s;
    }
    for (const auto &m : *modes) {
        if (s.prefixLetters.contains(m.letter))
            continue;
        QString *into = &s.flagModes;
        switch (m.group) {
        case 0:
            into = &s.listModes;
            break;
        case 1:
            into = &s.alwaysModes;
            break;
        case 2:
            into = &s.setOnlyModes;
            break;
        case 3:
            into = &s.flagModes;
            break;
        default: // from 004: only "takes a parameter" is known
            if (!m.parameter)
                into = &s.flagModes;
            else if (m.letter == u'b' || m.letter == u'e' || m.letter == u'I')
                into = &s.listModes;
            else if (m.letter == u'l')
                into = &s.setOnlyModes;
            else
                into = &s.alwaysModes;
            break;
        }
        if (!into->contains(m.letter))
            *into += m.letter;
    }
    return s;
}

QList<ModeChange> ParseModeText(QStringView modeText, const ModeSyntax &syntax)
{
    QList<ModeChange> out;
    const QList<QStringView> words = modeText.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return out;
    // Word 0 holds the letters, so parameters start at word 1 and paramIndex is one less.
    qsizetype next = 1;
    bool set = false;
    int position = 0;
    for (const QChar c : words[0]) {
        ++position;
        if (c == u'+' || c == u'-') {
            set = c == u'+';
            continue;
        }
        ModeChange change;
        change.letter = c;
        change.position = position;
        change.set = set;
        change.kind = syntax.classOf(c);
        bool takes = false;
        switch (change.kind) {
        case ModeClass::Prefix:
        case ModeClass::List:
        case ModeClass::Always:
            takes = true;
            break;
        case ModeClass::SetOnly:
            // With "-l+o bob" the l takes nothing and bob is left for o.
            takes = set;
            break;
        case ModeClass::Flag:
        case ModeClass::Unknown:
            break;
        }
        if (takes) {
            if (next < words.size()) {
                // In "+o-v nick nick2", v has position 4, paramIndex 1 and param "nick2".
                change.paramIndex = int(next - 1);
                change.param = words[next++].toString();
            } else {
                change.missing = true;
            }
        }
        out.append(change);
    }
    return out;
}
