#pragma once
// Received bytes that wait for their turn, oldest first (the receive path
// handles them in slices, clsServerReceive.cpp), and the server's PINGs
// among them: a PING that waited behind a backlog would be answered only
// once everything before it was handled, so each PING line that arrives
// behind others is taken out when it is read, to be answered at once.
// Nothing else is taken ahead of its turn.
//
// At most MaxBytes wait; the rest stays with the socket (and the kernel)
// until there is room.

#include <QByteArray>
#include <QList>
#include <QString>

class ReceiveBacklog {
public:
    static constexpr qsizetype MaxBytes = 4 * 1024 * 1024;
    // The most one read takes from the socket (and the socket's own buffer):
    // a PING behind a flood is read, and answered, in the flood's first turns.
    static constexpr qsizetype ReadBytes = MaxBytes;
    // Lines handed to the parser in one turn at most (the turn's time
    // bounds it first, unless the lines cost nothing).
    static constexpr int SliceLines = 4096;

    bool IsEmpty() const { return m_start >= m_bytes.size(); }
    qsizetype Size() const { return m_bytes.size() - m_start; }
    qsizetype Room() const { return qMax<qsizetype>(0, MaxBytes - Size()); }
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
};
