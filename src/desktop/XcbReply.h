#pragma once
// Looks for a request's answer without waiting for the display.

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply

// True once the answer to the request numbered sequence is in (an error
// counts as answered): sequence becomes 0 and *reply holds the answer, or
// nullptr on an error; the caller frees it.
inline bool PollReply(xcb_connection_t *connection, unsigned &sequence, void **reply)
{
    xcb_generic_error_t *error = nullptr;
    *reply = nullptr;
    if (!xcb_poll_for_reply(connection, sequence, reply, &error))
        return false;
    std::free(error);
    sequence = 0;
    return true;
}
