#pragma once
// The splash's drawing pace as the test plays the display: every drawing
// sent leaves the display busy until the test says it has caught up.
#include <memory>

#include "auxwindows/frmSplash.h"

class FakeDrawingPace : public DrawingPace {
public:
    struct Display {
        bool caughtUp = true;
        int drawings = 0;
    };
    explicit FakeDrawingPace(std::shared_ptr<Display> display) : m_display(std::move(display)) {}
    void Drawn() override
    {
        ++m_display->drawings;
        m_display->caughtUp = false;
    }
    bool Shown() override { return m_display->caughtUp; }

private:
    std::shared_ptr<Display> m_display;
};
