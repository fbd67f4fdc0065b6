#pragma once
// What the commands use of the chat windows beyond the common window contract
// (core/ChildWindow.h): the members of channel, query and DCC chat windows.
// The interpreter is given one implementation; every call names the window it
// is about. Windows of a kind an implementation does not know answer with
// empty values and ignore what is asked of them.

#include <QList>
#include <QString>
#include <QTextDocument>
#include <memory>
#include <optional>

class ChildWindow;
class clsServer;
class QTextDocument;
class ChatView;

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

    // DCC chat and DCC file windows: the partner's nick.
    virtual QString DccNick(ChildWindow *window) const = 0;
    // Chats: 0 or 1 a direct chat, 2 a chat over the DCC Server. Files: 0
    // receiving, 1 sending, 2 receiving over the DCC Server.
    virtual int DccType(ChildWindow *window) const = 0;
    // Sends one line on the window's DCC connection (nothing when it is not
    // connected).
    virtual void DccSendData(ChildWindow *window, const QString &text) = 0;
    // Sends one line on a chat over the DCC Server; false when the DCC Server
    // is off.
    virtual bool DccServerSend(ChildWindow *window, const QString &text) = 0;

    // Closes (unloads) a window; a channel window sends its PART as it closes.
    virtual void CloseWindow(ChildWindow *window) = 0;

    // ---- Text views (defaults: a window without a view) --------------------
    // Empties the text view of a channel, query, DCC chat or debug window, or
    // the console's view of the connection (0: the base view). Logs stay.
    virtual void ClearText(ChildWindow * /*window*/, int /*connectionKey*/) {}
    // Empties every text view of the window (the console: all its views).
    virtual void ClearAllText(ChildWindow *window) { ClearText(window, 0); }
    // A copy of the text, with its colours, bold and underline, of the text
    // view that ClearText would empty (a line a paragraph, after a first empty
    // one); null when the window has none.
    virtual std::unique_ptr<QTextDocument> Document(ChildWindow * /*window*/, int /*connectionKey*/) const
    {
        return nullptr;
    }
    // Channel windows: whether their log file is switched off.
    virtual bool LoggingDisabled(ChildWindow * /*window*/) const { return false; }
    virtual void SetLoggingDisabled(ChildWindow * /*window*/, bool /*disabled*/) {}
};

// The program's windows: the console, channel, query, debug and DCC chat
// forms. DCC file windows answer with empty values until they exist.
class FormCommandWindows : public CommandWindows {
public:
    clsServer *Server(ChildWindow *window) const override;
    QString ChannelName(ChildWindow *window) const override;
    QString ChannelKey(ChildWindow *window) const override;
    std::optional<QString> Topic(ChildWindow *window) const override;
    void SetPartReason(ChildWindow *window, const QString &reason) override;
    void ClearUsers(ChildWindow *window) override;
    QString UserName(ChildWindow *window) const override;
    void SetNoSendAwayMessage(ChildWindow *window, bool value) override;
    ChildWindow *OpenQuery(qint16 connectionKey, const QString &nick) override;
    QString DccNick(ChildWindow *window) const override;
    int DccType(ChildWindow *window) const override;
    void DccSendData(ChildWindow *window, const QString &text) override;
    bool DccServerSend(ChildWindow *window, const QString &text) override;
    void CloseWindow(ChildWindow *window) override;
    void ClearText(ChildWindow *window, int connectionKey) override;
    void ClearAllText(ChildWindow *window) override;
    std::unique_ptr<QTextDocument> Document(ChildWindow *window, int connectionKey) const override;
    bool LoggingDisabled(ChildWindow *window) const override;
    void SetLoggingDisabled(ChildWindow *window, bool disabled) override;

private:
    ::ChatView *viewOf(ChildWindow *window, int connectionKey) const;
};
