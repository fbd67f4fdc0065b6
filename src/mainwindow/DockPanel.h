#pragma once
// The main window's dock: the nick list above the splitter, the favourite
// servers below it. For the main window's own files.
#include <QWidget>

#include "mainwindow/DockLayout.h"
#include "mainwindow/frmMain.h"

class DockPanel : public QWidget {
public:
    explicit DockPanel(frmMain *owner) : QWidget(owner), m_owner(owner) {}

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The server panel keeps its height; the nick panel takes the change.
        if (m_owner->m_isLoading || !isVisible() || height() <= 0)
            return;
        m_owner->SizeControls();
    }

private:
    frmMain *m_owner;
};
