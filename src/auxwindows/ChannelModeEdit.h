#pragma once
// What the channel information window sends, worked out without widgets:
// the MODE line for the difference between the channel's modes and the
// edited boxes, and the ban removals batched by the server's MODES value.

#include <QString>
#include <QStringList>

// The channel's modes as the channel window knows them.
struct ChannelModeState {
    QString letters; // the set mode letters ("tnk"), no "+"
    QString key;
    QString limit; // empty when no limit is set
    bool has(QChar letter) const { return letters.contains(letter); }
};

// The window's eight mode boxes and its two text boxes.
struct ChannelModeBoxes {
    bool t = false, n = false, i = false, m = false, p = false, s = false, k = false, l = false;
    QString key;
    QString limit;
    bool ticked(QChar letter) const;
    void setTicked(QChar letter, bool on);
};

// The letters of a channel window's ModeString: what follows its leading "+"
// up to the first blank.
QString ModeLetters(const QString &modeString);

// The "+tl-k 10 key" change: letters in the order t n i m p s l k, "+"
// always written (a bare "+" when nothing changed), "-" only with letters. A
// ticked limit is sent each time with the limit box's text; +k (the channel
// has no key) and -k (it has one) carry the key box's text, after the limit.
QString ModeChange(const ChannelModeState &current, const ChannelModeBoxes &boxes);

// The "MODE <channel> -bbb m1 m2 m3" lines that remove the masks, at most
// maxModes masks a line (3 when maxModes is 0 or less).
QStringList BanRemovalLines(const QString &channel, const QStringList &masks, int maxModes);
