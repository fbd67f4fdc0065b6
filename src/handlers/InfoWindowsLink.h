#pragma once
// The user and channel information windows as the line parser reaches them
// through the handlers. The windows live in the auxiliary windows above this
// folder, which install their set as program().InfoWindows when one of them
// first opens; without it nothing is routed and the replies are shown in the
// console as usual.
//
// Values are plain data: nothing passed here is ever run as a command.

#include <QString>

#include "connection/server/ParserWindows.h"

class clsServer;

class InfoWindowsLink {
public:
    virtual ~InfoWindowsLink() = default;

    virtual bool UserInfoShows(const clsServer &server, const QString &nick) = 0;
    virtual void SetUserInfo(ParserWindows::UserInfoField field, const QString &value) = 0;

    virtual bool ChannelInfoShows(const clsServer &server, const QString &channel) = 0;
    virtual void AddBan(const QString &mask, const QString &setBy) = 0;
    // The end of the ban list (368) for the channel the window shows.
    virtual void BanListEnd() = 0;
    virtual void SetChannelInfoTopic(const QString &topic) = 0;

    // A mode change of a channel of the connection: the channel information
    // window refreshes when it shows that channel, and the user information
    // window checks its selection while it receives replies.
    virtual void ChannelModeChanged(clsServer *server, const QString &channel) = 0;
};

// program().InfoWindows, or null while no information window was opened.
InfoWindowsLink *infoWindows();
