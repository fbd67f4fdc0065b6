/*
 * Drawn sends a request behind the drawing and Shown polls for its reply, so a caller can tell a
 * busy display from a ready one without blocking. Only the latest request is tracked; the reply to
 * an older one is discarded.
 */
#include "desktop/DisplayPace.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

#include "desktop/XcbReply.h"

XcbDrawingPace::~XcbDrawingPace()
{
    if (m_asked)
        xcb_discard_reply(m_connection, m_asked);
}

void XcbDrawingPace::Drawn()
{
    if (m_asked)
        xcb_discard_reply(m_connection, m_asked);
    // The cheapest request with an answer.
    m_asked = xcb_get_input_focus(m_connection).sequence;
    // Without the flush the request could sit in xcb's output buffer and Shown would keep
    // returning false.
    xcb_flush(m_connection);
}

bool XcbDrawingPace::Shown()
{
    if (!m_asked)
        return true;
    void *reply = nullptr;
    if (!PollReply(m_connection, m_asked, &reply))
        return false;
    std::free(reply);
    return true;
}

std::unique_ptr<DrawingPace> ApplicationDrawingPace()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    return std::make_unique<XcbDrawingPace>(x11->connection());
}
