#pragma once
// The splash window shown while the program starts: the version and the
// current start-up step. While the start-up log is on, every step is also
// appended to startup.txt in the program folder, so a start that stops half
// way leaves a trace of how far it came. A double-click closes the window;
// the trace goes on.
//
// The splash never covers a dialog: it steps aside while any dialog of the
// program is shown (a question, a message box) and comes back with the next
// step of the start-up, once no dialog is left open. HideForGood hides it
// for the rest of the start-up (the first-start wizard runs from there on).

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "core/Loader.h"

class QLabel;

class frmSplash : public QWidget, public SplashScreen {
    Q_OBJECT
public:
    frmSplash();

    void Show() override;
    void ChangeOutput(bool on) override { m_output = on; }
    void ChangeStatus(const QString &text) override;
    bool StatusOutput() const { return m_output; }
    QString StatusText() const;
    void HideForGood();
    // Stepped aside for a dialog and not back yet.
    bool SteppedAside() const { return m_steppedAside; }
    // A step is drawn at once unless the last drawing is less than this
    // old: steps closer together wait for the next one (or the load's end).
    static constexpr int FrameMs = 16;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QLabel *m_status;
    QElapsedTimer m_drawn;
    bool m_output = false;
    bool m_steppedAside = false;
    bool m_hiddenForGood = false;
};
