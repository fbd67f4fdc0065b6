/*
 * Turns chat events into desktop notifications, holding back bursts. NotifyDesktop filters by
 * foreground state and setting, builds escaped text and calls Post, which keeps one slot per
 * window and either sends at once or leaves the notice pending for the timer. Replies from the
 * notifier tie the service's ids to windows, so a later notice can replace the one shown and a
 * click can find its window. A slot has at most one call outstanding, and its next send waits for
 * both the reply and the gap. Failures drop what is pending and pause sending for RetryAfter.
 */
#include "windows/DesktopNotices.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "core/ChatServices.h"
#include "core/ChatText.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "platform/Clock.h"
#include "platform/ModuleLoader.h"
#include "windows/IconSet.h"
#include "windows/frmDebug.h"

namespace {

const IniKey &noticeKey(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::Highlight:
        return Ini::Main::NotifyHighlight;
    case NoticeKind::Private:
        return Ini::Main::NotifyPrivate;
    case NoticeKind::DccOffer:
        break;
    }
    return Ini::Main::NotifyDccOffer;
}

} // namespace

QStringList NotifyModuleCandidates()
{
    return ModuleCandidates(QStringLiteral("velmora5-notify.so"), QStringLiteral(VELMORA_NOTIFY_MODULE_INSTALLED),
                            QStringLiteral(VELMORA_NOTIFY_MODULE_BUILT));
}

// The nick and the window name are each cut before joining, and NoticeBody then cuts the joined
// title to the same limit. A very long nick therefore pushes the window name out of the title.
// Without a window, only a DCC offer gets anything added to the nick.
QString NoticeTitle(NoticeKind kind, ChildWindow *window, const QString &nick)
{
    const QString who = nick.left(DesktopNotices::BodyLimit);
    QString where;
    if (kind == NoticeKind::DccOffer)
        return NoticeBody(who + QStringLiteral(" (DCC offer)"));
    if (window && window->Kind() == WindowKind::Query)
        return NoticeBody(who + QStringLiteral(" (private)"));
    if (window && window->Kind() == WindowKind::Channel)
        where = window->Facts().name;
    else if (window)
        where = window->Facts().caption;
    return where.isEmpty() ? NoticeBody(who) : NoticeBody(who + QStringLiteral(" in ") + where.left(DesktopNotices::BodyLimit));
}

QString NoticeBody(const QString &text)
{
    // Colour, bold and underline codes go; other control characters (CTCP,
    // italics, reset) would show as boxes.
    const QString plain = ParseRTFData(text);
    QString out;
    out.reserve(qMin(plain.size(), qsizetype(DesktopNotices::BodyLimit)) + 16);
    // Counts visible characters, not the length of the output: an escaped ampersand adds five
    // characters to the output but counts as one, and so does a surrogate pair.
    int shown = 0;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QChar c = plain[i];
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue;
        // Tested only when a further visible character turns up, so a text of exactly 300
        // characters gets no ellipsis, nor does one followed only by control codes.
        if (shown == DesktopNotices::BodyLimit) {
            out += QChar(0x2026);
            break;
        }
        // Services may read a subset of HTML: the text stays text.
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else if (c.isHighSurrogate() && i + 1 < plain.size()) {
            out += c;
            out += plain[++i];
        } else
            out += c;
        ++shown;
    }
    return out;
}

void NotifyDesktop(NoticeKind kind, ChildWindow *window, const QString &nick, const QString &text)
{
    // Sending renders the program icon through a pixmap, which needs a GUI application, so a
    // process with only a core application stops here.
    if (!window || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    ChatServices &chat = chatServices();
    if (chat.IsForeGround() && !chat.InSystemTray())
        return;
    if (!ReadFlagKey(program().MainIniPath, noticeKey(kind), QString()))
        return;
    DesktopNotices::Instance().Post(window, NoticeTitle(kind, window, nick), NoticeBody(text));
}

DesktopNotices::DesktopNotices(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // The bus connection goes while the application is still there.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            delete m_notifier;
            m_notifier = nullptr;
            // With the notifier gone, this flag keeps a later notice from loading the module again
            // during shutdown.
            m_moduleFailed = true;
        });
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Qt does not support exceptions leaving a slot through the event loop, so they end here.
        try {
            drain();
        } catch (...) {
        }
    });
}

DesktopNotices::~DesktopNotices()
{
    delete m_notifier;
}

DesktopNotices &DesktopNotices::Instance()
{
    ChatServices &chat = chatServices();
    // Made without a QObject parent, because the shared pointer owns it; a parent would delete it
    // a second time.
    if (!chat.Notices)
        chat.Notices = std::make_shared<DesktopNotices>();
    return *chat.Notices;
}

// Loads the module on first need. A failed load is remembered, so it is reported once and not
// tried again by this object.
bool DesktopNotices::notifier()
{
    if (m_notifier)
        return true;
    if (m_moduleFailed)
        return false;
    QString error;
    const auto entry = reinterpret_cast<DesktopNotifierEntry>(
        LoadModuleEntry(NotifyModuleCandidates(), DesktopNotifierEntryName, error));
    if (!entry) {
        m_moduleFailed = true;
        DebugWindowText(QStringLiteral("* Desktop notifications are not available: ") + error);
        LogError(QStringLiteral("DesktopNotices"), QStringLiteral("Load"), 48,
                 QStringLiteral("The notification module is not available: ") + error);
        return false;
    }
    m_notifier = entry();
    const QPointer<DesktopNotices> self(this);
    m_notifier->Clicked = [self](quint32 id) {
        if (self)
            self->clicked(id);
    };
    m_notifier->Closed = [self](quint32 id) {
        if (self)
            self->closed(id);
    };
    return true;
}

void DesktopNotices::Post(ChildWindow *window, const QString &title, const QString &body)
{
    QObject *object = window ? window->Object() : nullptr;
    if (!object)
        return;
    const qint64 now = TickCount();
    // During the pause after a failure notices are dropped, not queued; the first one after it
    // tries the service again.
    if (m_failed && now - m_failedAt < RetryAfter)
        return;
    auto it = m_slots.find(object);
    if (it == m_slots.end()) {
        it = m_slots.insert(object, Slot{});
        it->window = object;
        connect(object, &QObject::destroyed, this, [this, object] { forget(object); });
    }
    Slot &slot = *it;
    DesktopNotifier::Notice n;
    n.title = title;
    n.body = body;
    // Only the newest text is kept, and the ones it replaces are counted. Three notices during one
    // gap leave waiting at 2, and send then adds "(3 lines)" to the third text.
    if (slot.pending)
        ++slot.waiting;
    slot.pending = n;
    // A window's first notice does not wait for the gap, though it still needs room in the shared
    // budget.
    const bool due = !slot.sentOnce || now - slot.last >= m_gap;
    if (due && !slot.inFlight && budget(now))
        send(object, slot, now);
    else if (!m_timer->isActive())
        m_timer->start(int(qMin<qint64>(m_gap, 1000)));
}

// Only checks for room; send records the time. With a gap of 5000 and sends at 0, 1000, 2000 and
// 3000, a fifth is refused at 4000 but passes at 5000, when the first entry has expired.
bool DesktopNotices::budget(qint64 now)
{
    while (!m_recent.isEmpty() && now - m_recent.first() >= m_gap)
        m_recent.removeFirst();
    return m_recent.size() < BurstLimit;
}

void DesktopNotices::send(const QObject *key, Slot &slot, qint64 now)
{
    if (!notifier()) {
        slot.pending.reset();
        return;
    }
    DesktopNotifier::Notice n = *slot.pending;
    if (slot.waiting > 0)
        n.body += QStringLiteral("\n(") + QString::number(slot.waiting + 1) + QStringLiteral(" lines)");
    // The slot is brought up to date before Notify is called, so even a reply arriving inside that
    // call finds the right state.
    slot.pending.reset();
    slot.waiting = 0;
    slot.inFlight = true;
    slot.sentOnce = true;
    slot.last = now;
    m_recent.append(now);
    ++m_calls;
    // Zero while no notification of this window is known to be showing. Allowing one call at a
    // time ensures the id from the previous reply is known here, so an update does not open a
    // second notification.
    n.replaces = slot.id;
    n.appName = QStringLiteral("Velmora5");
    n.iconName = QStringLiteral("velmora5");
    n.image = ProgramIcon().pixmap(64).toImage();
    const QPointer<DesktopNotices> self(this);
    // Captures the key rather than the slot, since the slot may have been erased by the time the
    // reply comes.
    m_notifier->Notify(n, [self, key](quint32 id, const QString &error) {
        if (self)
            self->replied(key, id, error);
    });
}

void DesktopNotices::replied(const QObject *key, quint32 id, const QString &error)
{
    auto it = m_slots.find(key);
    if (!error.isEmpty() || id == 0) {
        // Written once per run of failures; a successful reply clears the flag.
        if (!m_failed)
            DebugWindowText(QStringLiteral("* Desktop notifications are not available: ") +
                            (error.isEmpty() ? QStringLiteral("the service gave no id") : error));
        m_failed = true;
        m_failedAt = TickCount();
        // Nothing waits for a service that is not there.
        for (Slot &slot : m_slots) {
            slot.pending.reset();
            slot.inFlight = false;
        }
        return;
    }
    m_failed = false;
    if (it == m_slots.end())
        return; // its window closed meanwhile
    // The service may answer with a new id, so the old mapping goes first and clicks on the new
    // notification find the window.
    if (it->id != id) {
        m_byId.remove(it->id);
        it->id = id;
        m_byId.insert(id, key);
    }
    it->inFlight = false;
    // Picks up a notice that arrived while the call was outstanding.
    if (it->pending && !m_timer->isActive())
        m_timer->start(int(qMin<qint64>(m_gap, 1000)));
}

void DesktopNotices::drain()
{
    ChatServices &chat = chatServices();
    // The user is back at the window: what waits is seen there.
    const bool foreground = chat.IsForeGround() && !chat.InSystemTray();
    const qint64 now = TickCount();
    bool waiting = false;
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        Slot &slot = *it;
        if (!slot.pending)
            continue;
        if (foreground) {
            slot.pending.reset();
            slot.waiting = 0;
            continue;
        }
        if (!slot.inFlight && now - slot.last >= m_gap && budget(now))
            send(it.key(), slot, now);
        if (slot.pending)
            waiting = true;
    }
    // The timer fires once per start, so it is started again while any slot still waits for its
    // gap, its reply or the budget. With the default gap that means a look every second.
    if (waiting)
        m_timer->start(int(qMin<qint64>(m_gap, 1000)));
}

void DesktopNotices::clicked(quint32 id)
{
    const auto it = m_byId.constFind(id);
    if (it == m_byId.constEnd())
        return; // another program's
    const auto slot = m_slots.constFind(*it);
    // The key serves only for lookup; the window is reached through the slot's weak pointer, which
    // is null once the window is destroyed.
    QObject *object = slot == m_slots.constEnd() ? nullptr : slot->window.data();
    chatServices().RaiseMainWindow();
    if (ChildWindow *window = AsChildWindow(object))
        BringToFront(window);
}

void DesktopNotices::closed(quint32 id)
{
    const auto it = m_byId.constFind(id);
    if (it == m_byId.constEnd())
        return;
    const auto slot = m_slots.find(*it);
    // The next notice then opens a new notification instead of replacing a closed one. The slot
    // itself stays, so the time of its last send still counts for the gap.
    if (slot != m_slots.end())
        slot->id = 0;
    m_byId.erase(it);
}

// Runs while the window is being destroyed, so the pointer is used only as a key and not
// dereferenced. With the id removed, a click on a notification still showing is ignored.
void DesktopNotices::forget(const QObject *key)
{
    const auto it = m_slots.constFind(key);
    if (it == m_slots.constEnd())
        return;
    m_byId.remove(it->id);
    m_slots.erase(it);
}
