#pragma once
// The splash's drawing pace on an X display: after a drawing, a request
// that the display answers only once it has handled everything sent before
// it; its answer is looked for without waiting.
#include <memory>

#include "auxwindows/frmSplash.h"

struct xcb_connection_t;

class XcbDrawingPace : public DrawingPace {
public:
    explicit XcbDrawingPace(xcb_connection_t *connection) : m_connection(connection) {}
    ~XcbDrawingPace() override;
    void Drawn() override;
    bool Shown() override;

private:
    xcb_connection_t *m_connection;
    unsigned m_asked = 0; // the request's sequence number; 0: none pending
};

// The pace of the application's own display; null when it is not X11.
std::unique_ptr<DrawingPace> ApplicationDrawingPace();
