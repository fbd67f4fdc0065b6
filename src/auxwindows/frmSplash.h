#pragma once
// The splash window shown while the program starts: the version and the
// current start-up step. While the start-up log is on, every step is also
// appended to startup.txt in the program folder, so a start that stops half
// way leaves a trace of how far it came. A double-click closes the window;
// the trace goes on.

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QLabel *m_status;
    bool m_output = false;
};
