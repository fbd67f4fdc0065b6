#pragma once
// Where the main window keeps child windows that are open but have no frame
// in the MDI area yet. A window opened in the background waits here until it
// is first shown. Of the windows opened in the foreground in a burst (turns
// of the event loop that each open one, such as a server's replies to many
// joins read a slice per turn), the first gets its frame at once and only
// the last of the rest follows, in the first turn that opens none while no
// received lines wait to be handled, or when the burst has kept it waiting for
// MaxWaitMs. (On a busy machine a turn's slice may hold only one channel's
// names, and the next join is still waiting: the burst is not over.) A channel waits even when it
// is the first: the replies to joins come in bursts, and a first frame would
// be replaced by the newest's a few slices later. So a burst of thousands of new
// windows costs a few MDI frames, and each new window costs the same whether
// 10 or 5,000 are open (the MDI area's placement and activation walk every
// frame).

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class ChildWindowBase;

class ChildParking : public QObject {
    Q_OBJECT
public:
    // The longest a burst keeps the newest window of the foreground waiting
    // for its frame (the keyboard already goes to it).
    static constexpr int MaxWaitMs = 250;

    // frame(window, background) gives a window its MDI frame and shows it.
    ChildParking(QWidget *owner, std::function<void(QWidget *, bool)> frame);

    // Parks a window that has no frame yet when it should wait: it opens in
    // the background, or another window already took the foreground in this
    // burst (then it takes the foreground when the burst ends, unless a later
    // one does). False: the caller frames it now.
    bool Park(QWidget *window, bool background);
    // A window was framed in the foreground now.
    void Framed(QWidget *window);
    // A framed window was brought to the front after the burst's newest
    // was parked for it: that one stays parked (its button shows it).
    void GiveWay(QWidget *window);
    // Takes a window out (it is about to be framed).
    void Unpark(QWidget *window);

    // Where windows wait from when they are made until they are shown or
    // parked: hidden, so they are never windows of their own meanwhile.
    QWidget *NewWindows() const { return m_newWindows; }

    // True while work that may open more windows still waits (received lines
    // not yet handled): the burst goes on through turns that open none.
    void setMoreWaiting(std::function<bool()> moreWaiting) { m_moreWaiting = std::move(moreWaiting); }

    // Tests change how long a burst may keep a window waiting.
    void setMaxWait(int ms) { m_maxWait = ms; }

    // The parked windows, oldest first.
    QList<ChildWindowBase *> Windows() const;
    int Count() const;
    // Closes every parked window (shut-down).
    void CloseAll();

private:
    void settle();
    void settleLater();

    QWidget *m_holder;
    QWidget *m_newWindows;
    std::function<void(QWidget *, bool)> m_frame;
    std::function<bool()> m_moreWaiting;
    QPointer<QWidget> m_pendingFront;
    bool m_frontTaken = false;
    bool m_settleQueued = false;
    // A window was parked for the foreground since the last settle.
    bool m_parkedSinceSettle = false;
    // Since the oldest window of the burst that still waits was parked.
    QElapsedTimer m_waiting;
    int m_maxWait = MaxWaitMs;
};
