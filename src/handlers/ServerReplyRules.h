#pragma once
// The rules of the server, private and CTCP handlers that need no window or
// connection: reply lines, the CTCP reply limit, the lag and auto-away texts,
// own user modes and the highlight choice. The handlers call them; tests
// check them as tables.

#include <QDateTime>
#include <QList>
#include <QString>
#include <deque>

#include "connection/protocol/SendFilter.h"
#include "core/SettingsRecords.h"

inline constexpr char CtcpVersionText[] = "Velmora Version 5.50 Build 010905";

// The PONG answer to a received PING line: "PONG" and the PING's parameters
// as received (a ":prefix" is passed over). Empty when the line is no PING.
QString PongLine(const QString &pingLine);

// "NOTICE nick :\1body\1", the body cut (at a character boundary) so the
// line fits ServerLineBytes bytes of UTF-8.
QString CtcpReplyLine(const QString &nick, const QString &body);

// The body of the TIME reply: "TIME MM-DD-YYYY HH:MM:SS" (local time).
QString CtcpTimeBody(const QDateTime &now);

// The budget of automatic replies one connection sends in the user's name
// (answers to CTCP requests, away replies, the NickServ IDENTIFY answer), so
// no crowd of peers can make the client flood the server: a burst of Burst,
// then one per RefillMs. A reply beyond it is dropped; the first drop after
// sent replies asks for one line saying so.
class CtcpReplyLimit {
public:
    static constexpr int Burst = 5;
    static constexpr qint64 RefillMs = 500;

    enum class Verdict { Answer, DropAndSay, DropQuietly };
    Verdict Offer(qint64 nowMs);

private:
    double m_tokens = Burst;
    qint64 m_last = -1;
    bool m_said = false;
};

// The lag text at the end of the console caption.
QString LagText(const QString &duration);

// The auto-away command for a countdown of intervalMs.
QString AutoAwayLine(int intervalMs);

// One own user mode change: the letters switched on or off in order, signs
// changing direction where they stand ("+i-w" switches i on and w off); the
// first sign sets the start, no sign means on.
struct OwnModeStep {
    QChar letter;
    bool on;
};
QList<OwnModeStep> ParseOwnModes(const QString &modes);
// The own modes text (ServerSetting 17) after the steps: letters switched on
// are appended when absent, letters switched off removed.
QString ApplyOwnModes(QString current, const QList<OwnModeStep> &steps);

// The highlight entry a private message takes: the last entry whose text it
// contains (letter case counts); -1 for none. Empty entries and entries
// marked off with a leading ";" match nothing, as in channels: taken
// literally, an entry the user switched off still coloured and sounded, and
// an empty one took every private message.
int MatchingHighlight(const QList<TextHighlight> &highlights, const QString &message);

// The away auto-reply spacing: true when a reply may go out now (none sent
// yet, lastSentMs 0, or at least a minute ago on the 64-bit clock).
bool AwayReplyDue(qint64 lastSentMs, qint64 nowMs);
