#pragma once
// The one highlight matcher of channel messages and actions. Actions read
// the entries as messages do: taken literally there, an entry switched off
// with ";" still sounded for an action quoting it, an empty entry sounded
// and flashed for every action, and "$me" matched only the text "$me".

#include <QList>
#include <QString>

struct TextHighlight;

// The position of the last entry of `entries` whose text occurs in `text`
// (letter case counts), or -1. "$me" stands for the own nick, an entry
// beginning with ";" is switched off and an empty entry matches nothing.
// The whole list is read: a later match wins.
int LastHighlightMatch(const QString &text, const QString &ownNick, const QList<TextHighlight> &entries);
