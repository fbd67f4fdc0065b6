#pragma once
// Own messages that wait for the server's echo (the echo-message
// capability). While it is on, an own message, notice or action is shown
// (and so logged) when the server sends it back: with the server's time and
// the text as everyone else got it. A line the server refuses (404 and the
// like) is shown as not delivered, with the server's reason; what is still
// waiting when the connection closes is shown as not confirmed. Nothing the
// user sent goes unshown.
//
// The server is hostile until bounded: at most MaxPerTarget lines wait per
// target and MaxTotal in all (the oldest then goes, shown as not confirmed);
// an echo nobody waits for is shown in a window that is open already, or in
// the console, and never opens one.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringView>

#include "connection/protocol/ServerTables.h"
#include <deque>
#include <map>
#include <optional>

class clsServer;

// How a command shows an own line: the window (none: the connection's
// current window, as a command's status line goes), the text before the
// message ("<nick> ", "* nick "), its colour and the activity it gives.
struct OwnLineForm {
    QPointer<QObject> window;
    bool current = false; // shown where the user is looking; window unused
    QString head;
    int color = 0;
    int trigger = -1; // none
};

class OwnEchoes {
public:
    enum class Kind { Message, Action, Notice };
    static constexpr int MaxPerTarget = 64;
    static constexpr int MaxTotal = 512;

    explicit OwnEchoes(clsServer &server);

    // A line this connection has written: an own message (CTCP requests
    // and replies other than ACTION are not) waits for its echo.
    void Sent(QStringView line);
    // Shows what a command just sent to the target: when the server echoes
    // it, in this form, or now (form.head + text) when nothing waits (the
    // capability is off, or the send failed).
    void ShowOwn(Kind kind, const QString &target, const OwnLineForm &form, const QString &text);
    // The same without the showing now: false when nothing waits.
    bool Defer(Kind kind, const QString &target, const OwnLineForm &form);

    // An own message came back. True when it was waited for (and is shown
    // now); false for one nobody waits for (ShowUnknown shows it).
    bool Echoed(Kind kind, QStringView target, QStringView text);
    void ShowUnknown(Kind kind, QStringView target, QStringView text);
    // A numeric that refuses a message to the target: the oldest line
    // waiting for it is shown as not delivered. False when none waits.
    bool Refused(QStringView target, QStringView reason);
    // The connection closed: what still waits is shown as not confirmed.
    void Closed();

    int Waiting() const { return m_total; }
    // The number of lines waiting in each target's queue.
    QList<int> QueueSizes() const;
    // What an own PRIVMSG or NOTICE text is: false for CTCP requests and
    // replies other than ACTION; body is the text an action or message shows.
    static bool Classify(bool notice, QStringView text, Kind *kind, QStringView *body);
    // The numerics that refuse a message to the target they name first.
    static bool IsRefusal(int code);

private:
    struct Line {
        Kind kind = Kind::Message;
        QString target; // as sent
        QString text;
        quint64 serial = 0; // order over all targets
        bool formed = false;
        OwnLineForm form;
    };

    // The target as the queue is keyed: folded with the server's case
    // mapping. A mapping that changes (a late 005) keys the waiting lines
    // again first, so one target never has two queues.
    QString key(QStringView target);
    void rekey();
    void add(Kind kind, QStringView target, QStringView text);
    std::optional<Line> takeOldest(const QString &folded);
    // Takes a line out of its queue (the queue goes with its last line).
    Line take(QHash<QString, std::deque<Line>>::iterator queue, std::deque<Line>::iterator line);
    void dropOldest(const QString &folded);
    void show(const Line &line, QStringView text);
    void showDefault(Kind kind, const QString &target, const QString &text);
    // A line about a waiting message, where its form would have shown it.
    void report(const Line &line, const QString &what);
    void print(QObject *window, const QString &text, int color, int trigger);
    QString visible(const QString &target, QStringView text) const;
    // The open channel or query window of a target, or none.
    QObject *windowOf(QStringView target) const;

    clsServer &m_server;
    QHash<QString, std::deque<Line>> m_waiting; // folded target -> oldest first
    // Every waiting line's serial -> its queue's key: the oldest of all is
    // found without a look at every queue.
    std::map<quint64, QString> m_order;
    CaseMapping m_mapping = CaseMapping::Rfc1459;
    int m_total = 0;
    quint64 m_serial = 0;
};
