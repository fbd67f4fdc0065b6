#include "mainwindow/ChildParking.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "windows/ChildWindowBase.h"

ChildParking::ChildParking(QWidget *owner, std::function<void(QWidget *, bool)> frame)
    : QObject(owner), m_holder(new QWidget(owner)), m_newWindows(new QWidget(owner)), m_frame(std::move(frame))
{
    m_holder->setObjectName(QStringLiteral("ParkedWindows"));
    m_holder->hide();
    m_newWindows->setObjectName(QStringLiteral("NewWindows"));
    m_newWindows->hide();
}

bool ChildParking::Park(QWidget *window, bool background)
{
    auto *child = qobject_cast<ChildWindowBase *>(window);
    if (!child)
        return false;
    // A waiting window asked for in front (its button, the Window menu) is
    // framed at once; so is the first new one of a burst, unless it is a
    // channel: the replies to joins come in bursts, and its frame would give
    // way to the newest's a few slices later.
    const bool firstFramedNow = child->Kind() != WindowKind::Channel;
    if (!background && (child->Parked() || (firstFramedNow && !m_frontTaken && !m_pendingFront)))
        return false;
    if (window->parentWidget() != m_holder)
        window->setParent(m_holder);
    child->setParked(true);
    if (!background) {
        if (!m_pendingFront)
            m_waiting.start();
        m_pendingFront = window;
        m_parkedSinceSettle = true;
        settleLater();
    }
    return true;
}

void ChildParking::settleLater()
{
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    QTimer::singleShot(0, this, &ChildParking::settle);
}

void ChildParking::Framed(QWidget *window)
{
    if (m_pendingFront == window)
        m_pendingFront = nullptr;
    m_frontTaken = true;
    settleLater();
}

void ChildParking::GiveWay(QWidget *window)
{
    if (m_pendingFront && m_pendingFront != window)
        m_pendingFront = nullptr;
}

void ChildParking::Unpark(QWidget *window)
{
    if (auto *child = qobject_cast<ChildWindowBase *>(window))
        child->setParked(false);
    if (m_pendingFront == window)
        m_pendingFront = nullptr;
}

void ChildParking::settle()
{
    m_settleQueued = false;
    // A turn that opened another window continues the burst: its newest
    // window waits for the next turn (posted events wait for the next pass
    // of the loop, so the socket's next slice comes first).
    const bool parkedThisTurn = std::exchange(m_parkedSinceSettle, false);
    const bool burstGoesOn = parkedThisTurn || (m_pendingFront && m_moreWaiting && m_moreWaiting());
    if (burstGoesOn && m_pendingFront && !m_waiting.hasExpired(m_maxWait)) {
        settleLater();
        return;
    }
    m_frontTaken = false;
    const QPointer<QWidget> front = m_pendingFront;
    m_pendingFront = nullptr;
    auto *child = qobject_cast<ChildWindowBase *>(front.data());
    if (child && child->Parked())
        m_frame(child, false);
    // That frame closes the burst, and the next new window is framed at
    // once; a burst that kept it waiting too long goes on parking.
    m_frontTaken = burstGoesOn;
}

QList<ChildWindowBase *> ChildParking::Windows() const
{
    return m_holder->findChildren<ChildWindowBase *>(QString(), Qt::FindDirectChildrenOnly);
}

int ChildParking::Count() const
{
    return int(Windows().size());
}

void ChildParking::CloseAll()
{
    m_pendingFront = nullptr;
    for (ChildWindowBase *w : Windows()) {
        w->setParked(false);
        w->close();
    }
}
