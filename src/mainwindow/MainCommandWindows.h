#pragma once
// The commands' view of the channel and query windows (frmChannel,
// frmQuery), installed by the main window. DCC chat windows come with their
// own issue; until then they answer as the basic implementation does.

#include "commands/CommandWindows.h"

class MainCommandWindows : public BasicCommandWindows {
public:
    clsServer *Server(ChildWindow *window) const override;
    QString ChannelName(ChildWindow *window) const override;
    QString ChannelKey(ChildWindow *window) const override;
    std::optional<QString> Topic(ChildWindow *window) const override;
    void SetPartReason(ChildWindow *window, const QString &reason) override;
    void ClearUsers(ChildWindow *window) override;
    QString UserName(ChildWindow *window) const override;
    void SetNoSendAwayMessage(ChildWindow *window, bool value) override;
};
