#pragma once
// The DCC chat window as the offer handler sees it. The window lives in the
// DCC folder above this one; it installs its factory with
// SetDccChatFactory() at start-up. Without one no chat window opens and one
// console line says so.

#include <QString>
#include <functional>

class ChildWindow;
class clsServer;

class IDccChatWindow {
public:
    virtual ~IDccChatWindow() = default;

    virtual ChildWindow *Window() = 0;
    // 0 not connected, 2 connected.
    virtual qint32 ConnectedState() const = 0;
    virtual clsServer *ChatServer() const = 0;
    virtual QString Nick() const = 0;
    virtual qint32 Port() const = 0;
    virtual qint64 RandomKey() const = 0;

    // 0 connect to the offer at address:port, 1 offer and listen on port.
    virtual void SetChat(qint32 type, const QString &nick, qint32 port, clsServer *server,
                         const QString &dottedAddress) = 0;
    virtual void setRandomKey(qint64 key) = 0;
    virtual void setCaption(const QString &caption) = 0;
    // A hidden chat: nothing shown, closes itself when the chat ends.
    virtual void setSilent(bool silent) = 0;
    // Inactivity time-outs of a silent chat (seconds).
    virtual void EnableSessionTimer(qint32 sessionSeconds, qint32 warningSeconds) = 0;
    // Starts the chat once (the first activation does the same).
    virtual void Begin() = 0;
    // Starts a new chat in an idle window with the fields set last.
    virtual void ReActivate() = 0;
};

using DccChatFactory = std::function<IDccChatWindow *()>;
void SetDccChatFactory(DccChatFactory factory);
// A new chat window, or null (with one console line) when none can be made.
IDccChatWindow *MakeDccChatWindow();
// The chat window behind a child window, or null.
IDccChatWindow *AsDccChat(ChildWindow *window);
