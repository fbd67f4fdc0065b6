/*
 * Plays a plain IRC user over a TCP socket for tests. Incoming bytes reach the list of lines only
 * through pump(), which the waiting methods call each time they check their condition; the
 * searches then look at that list. PINGs are answered there as well, so a test that neither waits
 * nor pumps leaves them unanswered.
 */
#include "support/RawIrcClient.h"

#include "support/WaitFor.h"

::testing::AssertionResult RawIrcClient::registers(const QString &host, quint16 port, const QByteArray &nick, int ms)
{
    m_socket.connectToHost(host, port);
    if (!waitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return ::testing::AssertionFailure() << "no connection to " << host.toStdString() << ":" << port;
    send("NICK " + nick);
    send("USER " + nick + " 0 * :" + nick);
    // 001 is the server's welcome reply. The blanks on both sides keep the nick "ann" from
    // matching a reply to "anna".
    if (!waitForText(" 001 " + nick + " ", ms))
        return ::testing::AssertionFailure() << "not registered:\n" << dump().toStdString();
    return ::testing::AssertionSuccess();
}

void RawIrcClient::send(const QByteArray &line)
{
    m_socket.write(line + "\r\n");
    m_socket.flush();
}

// Bytes after the last line feed stay in m_buffer until the rest arrives. From "PING :x\r\nNOT" it
// records "PING :x", answers "PONG :x" and keeps "NOT".
void RawIrcClient::pump()
{
    m_buffer += m_socket.readAll();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("PING "))
            send("PONG " + line.mid(5));
        m_lines.append(line);
    }
}

bool RawIrcClient::hasText(const QByteArray &text) const
{
    for (const QByteArray &l : m_lines)
        if (l.contains(text))
            return true;
    return false;
}

// Lines recorded earlier count too, so an old match ends the wait at once.
bool RawIrcClient::waitForText(const QByteArray &text, int ms)
{
    return waitFor(
        [&] {
            pump();
            return hasText(text);
        },
        ms);
}

// The parts may stand in the line in any order. With three lines recorded and a match at index 1,
// only the third remains; without a match nothing is dropped.
QByteArray RawIrcClient::takeLine(std::initializer_list<QByteArray> parts, int ms)
{
    QByteArray found;
    waitFor(
        [&] {
            pump();
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                bool all = true;
                for (const QByteArray &p : parts)
                    all = all && m_lines[i].contains(p);
                if (all) {
                    found = m_lines[i];
                    m_lines = m_lines.mid(i + 1);
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

// A leading word with a colon is the sender, so in ":srv 001 ann" the command is the second word.
// value(1) yields an empty command where a line holds nothing but a sender.
int RawIrcClient::findCommand(std::initializer_list<const char *> commands) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const QList<QByteArray> words = m_lines[i].split(' ');
        const QByteArray command = words[0].startsWith(':') ? words.value(1) : words[0];
        for (const char *c : commands)
            if (command == c)
                return i;
    }
    return -1;
}

bool RawIrcClient::waitForCommand(std::initializer_list<const char *> commands, int ms)
{
    return waitFor(
        [&] {
            pump();
            return findCommand(commands) >= 0;
        },
        ms);
}

::testing::AssertionResult RawIrcClient::joins(const QString &host, quint16 port, const QByteArray &nick,
                                               const QByteArray &channel, int ms)
{
    if (auto r = registers(host, port, nick, ms); !r)
        return r;
    send("JOIN " + channel);
    // 366 ends the member list. The time is counted anew here: with 10000 ms, connecting (5 s),
    // registering and joining can take 25 seconds together.
    if (!waitForText(" 366 " + nick + ' ' + channel + ' ', ms))
        return ::testing::AssertionFailure() << nick.constData() << " did not join " << channel.constData() << ": "
                                             << dump().constData();
    return ::testing::AssertionSuccess();
}
