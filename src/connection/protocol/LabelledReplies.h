#pragma once
// labeled-response: a command the program sends for one of its own windows
// (a WHOIS from a channel, a query or the user information window, the
// buddy list's ISON) carries a label, and the server puts the label on its
// reply (one line, a "labeled-response" batch, or an ACK when there is no
// reply). The label says who asked, so the reply reaches that window rather
// than whichever is active.
//
// Labels are the server's to echo, so they are bounded: at most MaxPending
// wait at once (the oldest is forgotten for a new one), one waits at most
// LifetimeMs, each is used once, and all are forgotten when the connection
// closes. A reply with a label never issued, or one forgotten, is handled as
// a line without a label.

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>

class QObject;

// Where the replies of one labelled command go.
struct ReplyRoute {
    enum class To : quint8 {
        Nobody,   // no label: the usual place
        Window,   // the chat window that asked (console, channel or query)
        UserInfo, // the user information window
        Buddies,  // the buddy list's poll: the buddy list, never the active window
    };
    To to = To::Nobody;
    // To::Window: the window, held weakly (it may close before the reply).
    QPointer<QObject> window;

    explicit operator bool() const { return to != To::Nobody; }
    static ReplyRoute ToWindow(QObject *w)
    {
        ReplyRoute r;
        r.to = To::Window;
        r.window = w;
        return r;
    }
    static ReplyRoute Of(To to)
    {
        ReplyRoute r;
        r.to = to;
        return r;
    }
};

class LabelledReplies {
public:
    static constexpr int MaxPending = 64;
    static constexpr int LifetimeMs = 60000;

    // A new label for a command whose replies take the route.
    QString Issue(const ReplyRoute &route);
    // The route of a label the server echoed, which is then used up; an
    // empty route for a label never issued, expired or used before.
    ReplyRoute Take(QByteArrayView label);
    // The connection closed.
    void Reset() { m_pending.clear(); }
    bool IsEmpty() const { return m_pending.isEmpty(); }
    int PendingCount() const { return int(m_pending.size()); }
    // Another lifetime (tests).
    void setLifetime(int ms) { m_lifetimeMs = ms; }

private:
    struct Pending {
        QString label;
        ReplyRoute route;
        QElapsedTimer issued;
    };
    void dropExpired();

    QList<Pending> m_pending; // oldest first
    quint32 m_next = 0;
    int m_lifetimeMs = LifetimeMs;
};
