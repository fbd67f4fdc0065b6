#pragma once
// Received bytes that wait for their turn, oldest first (the receive path
// handles them in slices, clsServerReceive.cpp), and the server's PINGs
// among them: a PING that waited behind a backlog would be answered only
// once everything before it was handled, so each PING line that arrives
// behind others (with tags or without, and read as the parser reads it,
// NUL bytes left out) is taken out when it is read, to be answered at once. Nothing else is taken ahead of its turn.
//
// About MaxBytes wait at most; the rest stays with the kernel until there is
// room. The socket's own buffer takes from the kernel only as much as the
// backlog has room for (SocketBuffer), and all it holds joins the backlog when
// it is read: what was read from the kernel has had its PINGs answered, but
// for the last few kilobytes while the backlog is full.

#include <QByteArray>
#include <QList>
#include <QString>

class ReceiveBacklog {
public:
    static constexpr qsizetype MaxBytes = 8 * 1024 * 1024;
    // The socket's own buffer, between these bounds: large enough to read
    // far ahead of a slice's lines in a turn or two, small while the backlog
    // is full (what it holds is read from the kernel but not yet looked at).
    // It never holds more than the backlog has room for, so both together
    // hold MaxBytes and SocketMinBytes at most.
    static constexpr qsizetype SocketMinBytes = 16 * 1024;
    static constexpr qsizetype SocketMaxBytes = MaxBytes / 2;
    // Lines handed to the parser in one turn at most (the turn's time
    // bounds it first, unless the lines cost nothing).
    static constexpr int SliceLines = 4096;
    // A backlog that held this much is a flood's: once it is handled, the
    // memory the flood took is given back to the system.
    static constexpr qsizetype ReleaseAfterBytes = 1024 * 1024;

    bool IsEmpty() const { return m_start >= m_bytes.size(); }
    qsizetype Size() const { return m_bytes.size() - m_start; }
    qsizetype Room() const { return qMax<qsizetype>(0, MaxBytes - Size()); }
    // The socket's buffer for the room there is now.
    qsizetype SocketBuffer() const { return qBound(SocketMinBytes, Room(), SocketMaxBytes); }
    // What waits, from its oldest byte.
    const char *Data() const { return m_bytes.constData() + m_start; }

    // Appends bytes read after what waits and returns the PING lines among
    // them ("PING ..." from the command on, a source before it left out),
    // which leave the backlog. atLineStart: with nothing waiting, whether
    // the bytes begin a line (else the first is the rest of one that began
    // earlier).
    QStringList Append(const QByteArray &bytes, bool atLineStart);
    // The oldest n bytes were handled.
    void Consume(qsizetype n);
    void Clear();

private:
    QByteArray m_bytes;
    qsizetype m_start = 0;
    // Where looking for PINGs goes on: the start of a line not yet complete,
    // or (m_scanInLine) a place inside a line that began earlier.
    qsizetype m_scan = 0;
    bool m_scanInLine = false;
    // The most that waited since the backlog was last empty.
    qsizetype m_largest = 0;
};
