#pragma once
// Where the main window keeps child windows that are open but have no frame
// in the MDI area yet. A window opened in the background waits here until it
// is first shown; of the windows opened in the foreground within one turn of
// the event loop, the first gets its frame at once and only the last of the
// rest follows when the loop turns. So a burst of thousands of new windows
// costs a few MDI frames, and each new window costs the same whether 10 or
// 5,000 are open (the MDI area's placement and activation walk every frame).

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class ChildWindowBase;

class ChildParking : public QObject {
    Q_OBJECT
public:
    // frame(window, background) gives a window its MDI frame and shows it.
    ChildParking(QWidget *owner, std::function<void(QWidget *, bool)> frame);

    // Parks a window that has no frame yet when it should wait: it opens in
    // the background, or another window already took the foreground this
    // turn (then it takes the foreground when the loop turns, unless a later
    // one does). False: the caller frames it now.
    bool Park(QWidget *window, bool background);
    // A window was framed in the foreground now.
    void Framed(QWidget *window);
    // Takes a window out (it is about to be framed).
    void Unpark(QWidget *window);

    // The parked windows, oldest first.
    QList<ChildWindowBase *> Windows() const;
    int Count() const;
    // Closes every parked window (shut-down).
    void CloseAll();

private:
    void settle();

    QWidget *m_holder;
    std::function<void(QWidget *, bool)> m_frame;
    QPointer<QWidget> m_pendingFront;
    bool m_frontTaken = false;
    bool m_settleQueued = false;
};
