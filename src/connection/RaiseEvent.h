#pragma once
// Raises one event of a connection's catalogue: through the installed
// receiver (IServerEvents) when there is one, else as the Qt signal.
//
//   RAISE(server, ChannelJoin, channel, nick, host);

#include "connection/IServerEvents.h"
#include "connection/clsServer.h"

#define RAISE(server, Event, ...)                                                                                      \
    do {                                                                                                               \
        clsServer &raiseServer_ = (server);                                                                            \
        if (IServerEvents *raiseTo_ = raiseServer_.events())                                                           \
            raiseTo_->Event(__VA_ARGS__);                                                                              \
        else                                                                                                           \
            emit raiseServer_.Event(__VA_ARGS__);                                                                      \
    } while (false)
