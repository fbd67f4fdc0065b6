/*
 * Tells the other side of the active channel or query when the user is typing, has paused or has
 * given up. Each text change goes through Edited, which picks the target and sends a state when it
 * is due; a single-shot timer leads to CheckIdle for the pause. LineSent has to be called before
 * the input box is emptied, so that the clearing is not taken for abandoned text.
 */
#include "mainwindow/TypingNotifier.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "connection/negotiation/CapNegotiation.h"
#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "platform/Clock.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

TypingNotifier::TypingNotifier(QLineEdit *edit, QPlainTextEdit *input, QObject *parent)
    : QObject(parent), m_input(input), m_findTarget(&TypingNotifier::ActiveTarget), m_clock(&TickCount),
      m_sender([](clsServer &server, const QString &line) { server.SendRaw(line); })
{
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &TypingNotifier::CheckIdle);
    const QString procedure = QStringLiteral("TypingNotice");
    if (edit)
        connect(edit, &QLineEdit::textChanged, this, [this, procedure](const QString &text) {
            Guarded(QStringLiteral("frmMain"), procedure, [&] { Edited(text); });
        });
    if (input)
        connect(input, &QPlainTextEdit::textChanged, this, [this, procedure] {
            // This signal carries no text, so the line holding the cursor stands for what is being
            // typed.
            Guarded(QStringLiteral("frmMain"), procedure,
                    [&] { Edited(m_input ? m_input->textCursor().block().text() : QString()); });
        });
}

TypingNotifier::Target TypingNotifier::ActiveTarget()
{
    const Program &p = program();
    ChildWindow *active = AsChildWindow(p.ActiveWindow.data());
    if (!active)
        return {};
    Target t;
    if (auto *channel = qobject_cast<frmChannel *>(active->Object())) {
        t.server = channel->Server();
        t.name = channel->ChannelName;
    } else if (auto *query = qobject_cast<frmQuery *>(active->Object())) {
        t.server = query->Server();
        t.name = query->User_Name();
    }
    // TAGMSG carries nothing but tags, so it needs the message-tags capability. The setting is off
    // by default and read at each lookup, so a change applies from the next edit.
    if (!t.server || t.name.isEmpty() || t.server->ConnectedState() != 3 ||
        !t.server->Caps().IsEnabled(u"message-tags") ||
        !ReadINIFlag(p.MainIniPath, Ini::Main::SendTypingNotice.Section(), Ini::Main::SendTypingNotice.Key(), false))
        return {};
    return t;
}

void TypingNotifier::Edited(const QString &text)
{
    const bool composing = !text.isEmpty() && !text.startsWith(QLatin1Char('/'));
    // exchange clears the flag on any edit, so it covers only the first change after a send.
    if (std::exchange(m_afterSend, false) && !composing) {
        // The send emptied the box: the message ended the typing.
        m_told = false;
        m_idle.stop();
        return;
    }
    if (!composing) {
        end();
        return;
    }
    const Target target = m_findTarget();
    // Has to come before m_target is replaced: end() sends Done to the old target.
    if (m_told && !(target == m_target))
        end(); // typing moved to another window (or may no longer be told)
    if (!target.server)
        return;
    m_target = target;
    const qint64 now = m_clock();
    m_lastEdit = now;
    // Sends on the first edit, on resuming after a pause, and otherwise at most once per
    // ActiveEveryMs, not for each key.
    if (!m_told || m_state != TypingState::Active || now - m_lastActive >= ActiveEveryMs) {
        m_lastActive = now;
        send(TypingState::Active);
    }
    m_idle.start(int(PausedAfterMs));
}

void TypingNotifier::LineSent()
{
    m_afterSend = true;
}

void TypingNotifier::CheckIdle()
{
    if (!m_told || m_state != TypingState::Active)
        return;
    // The timer can fire early by m_clock: with 10 ms missing, it waits those 10 ms more.
    const qint64 rest = m_lastEdit + PausedAfterMs - m_clock();
    if (rest > 0) {
        m_idle.start(int(rest));
        return;
    }
    send(TypingState::Paused);
}

void TypingNotifier::end()
{
    m_idle.stop();
    if (m_told)
        send(TypingState::Done);
}

void TypingNotifier::send(TypingState state)
{
    // State is recorded even when no server is left to send to.
    m_state = state;
    m_told = state != TypingState::Done;
    if (!m_target.server)
        return;
    m_sender(*m_target.server,
             QStringLiteral("@+typing=") + TypingTagValue(state) + QStringLiteral(" TAGMSG ") + m_target.name);
}
