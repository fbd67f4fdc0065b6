#pragma once
// What the server, private and CTCP handlers of one connection remember
// between events (clsServerHandler::replyState()).

#include <QtGlobal>

#include "handlers/ServerReplyRules.h"

struct ServerReplyState {
    // Every automatic reply: CTCP answers, away replies, IDENTIFY.
    CtcpReplyLimit autoReplies;
    // Tick count of the last NickServ IDENTIFY answer; 0 for none yet.
    qint64 lastIdentify = 0;
};
