#pragma once
// What the commands use of the chat windows beyond the common window contract
// (core/ChildWindow.h): the members of channel, query and DCC chat windows.
// The interpreter is given one implementation; every call names the window it
// is about. Windows of a kind an implementation does not know answer with
// empty values and ignore what is asked of them.

#include <QString>
#include <optional>

class ChildWindow;
class clsServer;

class CommandWindows {
public:
    virtual ~CommandWindows() = default;

    // The connection a channel, query or DCC chat window belongs to, or null.
    virtual clsServer *Server(ChildWindow *window) const = 0;

    // Channel windows.
    virtual QString ChannelName(ChildWindow *window) const = 0;
    // The channel key (+k) the window knows, empty when none.
    virtual QString ChannelKey(ChildWindow *window) const = 0;
    // The channel's topic; nullopt while the channel has none (or none is
    // known yet).
    virtual std::optional<QString> Topic(ChildWindow *window) const = 0;
    virtual void SetPartReason(ChildWindow *window, const QString &reason) = 0;
    virtual void ClearUsers(ChildWindow *window) = 0;

    // Query windows.
    virtual QString UserName(ChildWindow *window) const = 0;
    // No automatic away reply goes to this user any more.
    virtual void SetNoSendAwayMessage(ChildWindow *window, bool value) = 0;
    // Opens a query window for the nick on the connection (shown and made the
    // active window) and registers it; null when no query window can be made.
    virtual ChildWindow *OpenQuery(qint16 connectionKey, const QString &nick) = 0;

    // DCC chat windows.
    virtual QString DccNick(ChildWindow *window) const = 0;
    // 0 or 1 a direct chat, 2 a chat over the DCC Server.
    virtual int DccType(ChildWindow *window) const = 0;
    // Sends one line on the window's DCC connection (nothing when it is not
    // connected).
    virtual void DccSendData(ChildWindow *window, const QString &text) = 0;
    // Sends one line on a chat over the DCC Server; false when the DCC Server
    // is off.
    virtual bool DccServerSend(ChildWindow *window, const QString &text) = 0;

    // Closes (unloads) a window; a channel window sends its PART as it closes.
    virtual void CloseWindow(ChildWindow *window) = 0;
};

// Used until the chat windows install their own: it knows a window's
// connection from its OpenWindows key and nothing else.
class BasicCommandWindows : public CommandWindows {
public:
    clsServer *Server(ChildWindow *window) const override;
    QString ChannelName(ChildWindow *) const override { return QString(); }
    QString ChannelKey(ChildWindow *) const override { return QString(); }
    std::optional<QString> Topic(ChildWindow *) const override { return std::nullopt; }
    void SetPartReason(ChildWindow *, const QString &) override {}
    void ClearUsers(ChildWindow *) override {}
    QString UserName(ChildWindow *) const override { return QString(); }
    void SetNoSendAwayMessage(ChildWindow *, bool) override {}
    ChildWindow *OpenQuery(qint16 connectionKey, const QString &nick) override;
    QString DccNick(ChildWindow *) const override { return QString(); }
    int DccType(ChildWindow *) const override { return 0; }
    void DccSendData(ChildWindow *, const QString &) override {}
    bool DccServerSend(ChildWindow *, const QString &) override { return false; }
    void CloseWindow(ChildWindow *window) override;
};
