#pragma once
// What crosses the wire for a DCC file: the offer lines, the 4-byte
// acknowledgements read as a stream, the DCC Server's request lines, and
// the rules that keep a peer's file name inside the receive folder.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "handlers/DccOfferRules.h"

// The notice and the CTCP request of a file offer, without CR LF.
QStringList DccFileOfferLines(const QString &nick, const QString &address, qint32 port, const QString &fileName,
                              qint64 size);

// Reads the receiver's acknowledgements: each is 4 bytes, most significant
// first, and may arrive split or together with others.
class DccAckReader {
public:
    // The acknowledgements completed by these bytes, in order.
    QList<quint32> Feed(const QByteArray &bytes);

private:
    QByteArray m_partial;
};

// The 64-bit position an acknowledgement stands for: the value congruent to
// `ack` modulo 2^32 that is nearest below or at `sent` (the sender never
// gets an acknowledgement for more than it sent).
qint64 AckPosition(quint32 ack, qint64 sent);

// One request line of the DCC Server.
struct DccServerRequest {
    int code = 0;          // 100 chat, 120 file; 0 no number
    QString nick;          // without CR and LF
    qint64 size = -1;      // 120: the size, -1 when it is no number
    QString fileName;      // 120: everything after the third blank
};

// Reads a request line ("100 nick", "120 nick size name"); nullopt when the
// line has no blank or its first word is no number.
std::optional<DccServerRequest> ParseDccServerRequest(const QByteArray &line);

// Collects a DCC Server connection's bytes until its request line is
// complete. The request ends at LF (a CR before it is dropped); what
// follows it is the stream's first data.
class DccRequestBuffer {
public:
    static constexpr qsizetype MaxLine = 1024;
    enum class State { Waiting, Complete, TooLong };
    State Feed(const QByteArray &bytes);
    QByteArray Line() const { return m_line; }
    // The bytes after the request line (also those fed after it).
    QByteArray Rest() const { return m_rest; }

private:
    QByteArray m_pending;
    QByteArray m_line;
    QByteArray m_rest;
    State m_state = State::Waiting;
};
