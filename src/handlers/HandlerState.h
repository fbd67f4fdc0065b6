#pragma once
// What the server, private and CTCP handlers of one connection remember
// between events (clsServerHandler::replyState()).

#include <QtGlobal>

#include "handlers/ServerReplyRules.h"

struct ServerReplyState {
    // Answers to other users' CTCP requests.
    CtcpReplyLimit ctcpLimit;
    // Tick count of the last NickServ IDENTIFY answer; 0 for none yet.
    qint64 lastIdentify = 0;
};
