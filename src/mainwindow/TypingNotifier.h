#pragma once
// Tells the channel or query being typed in that the user is typing, when
// the user allows it (SendTypingNotice of [Main Settings], off by default)
// and the server agreed to "message-tags": "@+typing=active TAGMSG <target>"
// while the text grows (at most once every ActiveEveryMs), "paused" once the
// text rests for PausedAfterMs, "done" when it is emptied. A sent line says
// the rest itself, so nothing follows it. Nothing goes out for a command
// line ("/..."), for the console or any other window, or without the
// capability.
//
// The text watched is what is being composed: the single-line box's text,
// or the multi-line box's line at the caret.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

#include "connection/protocol/TypingNotice.h"
#include "connection/server/clsServer.h"

class QLineEdit;
class QPlainTextEdit;

class TypingNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 ActiveEveryMs = 3000;
    static constexpr qint64 PausedAfterMs = 5000;

    // Where a notice would go now: a registered connection that negotiated
    // message-tags and a channel or query name; no server when nothing may
    // be told.
    struct Target {
        QPointer<clsServer> server;
        QString name;
        bool operator==(const Target &o) const { return server == o.server && name == o.name; }
    };

    // Either box may be null.
    TypingNotifier(QLineEdit *edit, QPlainTextEdit *input, QObject *parent = nullptr);

    // The composed text changed (the boxes' own signals call it).
    void Edited(const QString &text);
    // A line was sent from the boxes: the notices it ends need no "done".
    void LineSent();
    // What the idle timer does: "paused" once the text rested long enough.
    void CheckIdle();

    // The active window's target with the setting and capability checked;
    // tests put others in, and a clock.
    static Target ActiveTarget();
    void setTargetFinder(std::function<Target()> finder) { m_findTarget = std::move(finder); }
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // What writes a notice line (the target's connection by default).
    void setSender(std::function<void(clsServer &, const QString &line)> sender) { m_sender = std::move(sender); }

private:
    void send(TypingState state);
    void end();

    QPointer<QPlainTextEdit> m_input;
    std::function<Target()> m_findTarget;
    std::function<qint64()> m_clock;
    std::function<void(clsServer &, const QString &)> m_sender;
    QTimer m_idle;
    Target m_target;              // where the last notice went
    bool m_told = false;          // a notice other than "done" stands there
    TypingState m_state = TypingState::Done;
    qint64 m_lastActive = 0;
    qint64 m_lastEdit = 0;
    bool m_afterSend = false;     // the next emptying is the send's
};
