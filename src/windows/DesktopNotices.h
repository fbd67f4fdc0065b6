#pragma once
// Desktop notifications for what the user would miss while the main window is
// behind others or in the tray: highlights, private messages and actions,
// DCC offers. Each kind is switched on or off in velmora.ini (NotifyHighlight,
// NotifyPrivate, NotifyDccOffer of [Main Settings]).
//
// A window shows at most one notification per WindowGap: what comes later
// waits and then updates that notification (one call for any number of
// lines), and all windows together send at most BurstLimit per WindowGap,
// so a flood of highlights never floods the notification service. Clicking a
// notification brings its window to the front. The D-Bus side is the module
// velmora5-notify.so, loaded with the first notification.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "platform/DesktopNotifier.h"

class ChildWindow;
class QTimer;

enum class NoticeKind { Highlight, Private, DccOffer };

// Shows a notification for an event in window when its kind is switched on
// and the main window is not the active window (or is in the tray). nick is
// who caused it; text is shown without colour codes.
void NotifyDesktop(NoticeKind kind, ChildWindow *window, const QString &nick, const QString &text);

// The title and body a notification shows. The body is plain text cut to
// BodyLimit characters, with what a service could read as markup escaped.
QString NoticeTitle(NoticeKind kind, ChildWindow *window, const QString &nick);
QString NoticeBody(const QString &text);

// Where the notification module is looked for (platform/ModuleLoader.h).
QStringList NotifyModuleCandidates();

class DesktopNotices : public QObject {
public:
    static constexpr qint64 WindowGap = 5000;
    static constexpr int BurstLimit = 4;
    static constexpr int BodyLimit = 300;
    // After the service failed, nothing is sent for this long.
    static constexpr qint64 RetryAfter = 60000;

    explicit DesktopNotices(QObject *parent = nullptr);
    ~DesktopNotices() override;

    // The program's set (chatServices().Notices), made on first use.
    static DesktopNotices &Instance();

    void Post(ChildWindow *window, const QString &title, const QString &body);

    // Calls made to the service so far (sent, not necessarily shown).
    int Calls() const { return m_calls; }
    // The service showed a notification of this program under the id.
    bool Showing(quint32 id) const { return m_byId.contains(id); }
    void setWindowGap(qint64 ms) { m_gap = ms; }

private:
    struct Slot {
        QPointer<QObject> window;
        quint32 id = 0;
        qint64 last = 0;
        bool sentOnce = false;
        bool inFlight = false;
        int waiting = 0; // lines folded into the pending update
        std::optional<DesktopNotifier::Notice> pending;
    };

    bool notifier();
    bool budget(qint64 now);
    void send(const QObject *key, Slot &slot, qint64 now);
    void replied(const QObject *key, quint32 id, const QString &error);
    void drain();
    void clicked(quint32 id);
    void closed(quint32 id);
    void forget(const QObject *key);

    DesktopNotifier *m_notifier = nullptr;
    bool m_moduleFailed = false;
    qint64 m_failedAt = 0;
    bool m_failed = false;
    QHash<const QObject *, Slot> m_slots;
    QHash<quint32, const QObject *> m_byId;
    QList<qint64> m_recent; // send times within the last WindowGap
    QTimer *m_timer = nullptr;
    qint64 m_gap = WindowGap;
    int m_calls = 0;
};
