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
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "core/Loader.h"

class QLabel;

// Whether the display has handled the splash's last drawing, asked without
// waiting for it. A drawing over one the display is still taking waits for
// the display; the start-up goes on instead and draws a later step.
class DrawingPace {
public:
    virtual ~DrawingPace() = default;
    // A drawing has just been sent.
    virtual void Drawn() = 0;
    // The display has handled every drawing sent (true when none is pending).
    virtual bool Shown() = 0;
};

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
    // How long Show() waits at most for the display to let a window it
    // placed itself be drawn.
    static constexpr int ShowDrawingWaitMs = 500;
    // Without one, every step due is drawn.
    void SetPace(std::unique_ptr<DrawingPace> pace) { m_pace = std::move(pace); }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QLabel *m_status;
    // The fixed picture (background and fixed text), unpacked at the first
    // drawing.
    QImage m_picture;
    QElapsedTimer m_drawn;
    std::unique_ptr<DrawingPace> m_pace;
    bool m_output = false;
    bool m_steppedAside = false;
    bool m_hiddenForGood = false;
};
