#pragma once
// What crosses the wire for a DCC chat: the offer lines sent through the IRC
// connection, the address an offer carries, and the LF-terminated line
// stream on the direct connection.

#include <QByteArray>
#include <QString>
#include <QStringList>

class clsServer;

// The address own offers carry: [DCC Options] DCCRouterIP when DCCUseRouter
// is the number 1 and the address is set, else the local address of the
// connection's IRC socket (the address peers reach this machine by), else
// LocalAddress().
QString DccOfferAddress(const clsServer *server);

// The notice and the CTCP request of a chat offer, without CR LF. An
// address that is no dotted IPv4 address goes into the request as
// 4294967295.
QStringList DccChatOfferLines(const QString &nick, const QString &address, qint32 port);

// A received chat line: an action or a text line.
struct DccChatLine {
    bool action = false;
    QString text; // an action's text keeps its leading blank
};

// Reads one received line (LF and CR already removed). A line that begins
// with ^A "ACTION" is an action: its text runs to the closing ^A, or to the
// end when the peer left it out (dropping the last character regardless
// would cut the text's own); "\x01ACTION" alone is an action without text,
// which the window shows as a text line. irssi's form, "CTCP_MESSAGE "
// before the ^A, is the same action.
DccChatLine ParseDccChatLine(const QString &line);

// The bytes of one typed line, in UTF-8: every "\%C" becomes the colour
// character, then LF; empty for an empty text.
QByteArray EncodeDccChatLine(const QString &text);

// The text of a received chat line as it may be shown and logged: control
// characters other than the IRC formatting codes (bold, colour, reset,
// reverse, italic, strike-through, monospace, underline) become visible
// control pictures, so a peer can neither hide bytes in the view nor put
// terminal escapes into the log file.
QString CleanDccChatText(const QString &text);

// The longest chat line kept whole, in bytes.
inline constexpr qsizetype DccChatMaxLine = 64 * 1024;

// Splits the chat stream into lines: bytes wait until their LF arrives, CRs
// are dropped, and blank lines (empty or only blanks) are skipped. Each line
// is decoded as UTF-8, or Windows-1252 when it is not valid UTF-8. TCP may
// split a line anywhere (and a UTF-8 character with it): taking every
// arrival as lines of its own would show one line as two.

class DccLineBuffer {
public:
    QStringList Feed(const QByteArray &data);
    // What is still waiting for its LF (taken as a last line when the peer
    // closes).
    QStringList Flush();
    qint64 Pending() const { return m_pending.size(); }
    // Lines longer than 64 KiB: only their first 64 KiB are handed over and
    // the rest up to the LF is dropped. The number cut since the last call.
    int TakeCut();

private:
    QByteArray m_pending;
    bool m_skipping = false;
    int m_cut = 0;
};
