#pragma once
// A second user on a raw socket, for tests against a real IRC server: it
// registers, records every line it receives (without CR LF) and answers the
// server's PING so a slow test is not dropped.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <initializer_list>

class RawIrcClient {
public:
    // Connects and registers under nick; fails with what the server said.
    ::testing::AssertionResult registers(const QString &host, quint16 port, const QByteArray &nick, int ms = 10000);
    // registers, then joins the channel and waits for its member list.
    ::testing::AssertionResult joins(const QString &host, quint16 port, const QByteArray &nick,
                                     const QByteArray &channel, int ms = 10000);
    void send(const QByteArray &line);
    // Reads what has arrived into lines().
    void pump();

    // Waits for a line holding the text; recorded lines stay.
    bool waitForText(const QByteArray &text, int ms = 10000);
    // Waits for a line holding every part and returns it (empty after the
    // time); that line and the ones before it are dropped from lines().
    QByteArray takeLine(std::initializer_list<QByteArray> parts, int ms = 8000);
    // Index of the first line whose command is one of these, or -1.
    int findCommand(std::initializer_list<const char *> commands) const;
    bool waitForCommand(std::initializer_list<const char *> commands, int ms);

    bool hasText(const QByteArray &text) const;
    QList<QByteArray> &lines() { return m_lines; }
    QByteArray dump() const { return m_lines.join('\n'); }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
};
