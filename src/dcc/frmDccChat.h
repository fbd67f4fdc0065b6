#pragma once
// The window of one DCC chat: a direct text conversation with one peer,
// outside the IRC server. Type 0 connects to a peer's offer, type 1 sends an
// own offer and listens for the peer, type 2 is a chat the DCC Server hands
// over. Its key in OpenWindows is (connection key, DccChat, nick, serial);
// the opener registers it and it removes its own key when it closes.

#include <QPointer>
#include <QString>
#include <memory>

#include "dcc/DccProtocol.h"
#include "handlers/DccChatLink.h"
#include "windows/ChildWindowBase.h"

class ChatLogWriter;
class ChatView;
class CLiteTimer;
class clsConnection;
class clsGenericServer;

class frmDccChat : public ChildWindowBase, public IDccChatWindow {
    Q_OBJECT
public:
    // Received bytes handled per turn of the event loop: a few hundred short
    // lines at most, so a flood never holds the program up.
    static constexpr qint64 ReadTurn = 2048;
    explicit frmDccChat(QWidget *parent = nullptr);
    ~frmDccChat() override;

    // ---- Public state, set by the opener -----------------------------------
    qint32 DCCServerSocket = 0;
    QString strNick;
    QString strIP;
    qint32 lngPort = 0;
    qint32 strType = 0;
    bool Silent = false;
    bool DisableLogging = false;
    qint64 Serial = 0;

    // ---- The handler's view (handlers/DccChatLink.h) -----------------------
    ChildWindow *Window() override { return this; }
    qint32 ConnectedState() const override { return m_connectedState; }
    clsServer *ChatServer() const override { return Server(); }
    QString Nick() const override { return strNick; }
    qint32 Port() const override { return lngPort; }
    qint64 RandomKey() const override { return Serial; }
    void SetChat(qint32 type, const QString &nick, qint32 port, clsServer *server,
                 const QString &dottedAddress) override;
    void setRandomKey(qint64 key) override { Serial = key; }
    void setCaption(const QString &caption) override { setWindowTitle(caption); }
    void setSilent(bool silent) override;
    void EnableSessionTimer(qint32 sessionSeconds, qint32 warningSeconds) override;
    void Begin() override;
    void ReActivate() override;

    // ---- Window contract ---------------------------------------------------
    WindowFacts Facts() const override;
    void AddText(const QString &text, int color) override;
    void FormResize() override;
    void Activated() override;

    // ---- The chat ----------------------------------------------------------
    // Ends the connection (the popup's "Disconnect").
    void CloseConnection();
    // The close routine: the socket closed, the chat was ended, or a time-out.
    void DCCSocket_Close();
    // Shows "<own nick> text" and sends it.
    void Send(const QString &text);
    // Sends one line to the peer; nothing when empty or not connected.
    void DCCSendData(const QString &text);
    // Received bytes: complete lines are shown and raised, the rest waits
    // for its LF.
    void ParseData(const QByteArray &data);
    // Timer ticks (public so a test can stand in for the clock).
    void TimeOutTimer_Timer();
    void SessionTimer_Timer();
    void WarningTimer_Timer();
    int TimeOutInterval() const;
    int SessionInterval() const;
    int WarningInterval() const;

    ::ChatView *ChatView() const { return m_view; }
    // The local port an own offer listens on; 0 when not listening.
    qint32 ListeningPort() const;

Q_SIGNALS:
    // "Disconnect" once connected, "Re-connect" after the close routine: the
    // caption of the DCC chat popup's connect item.
    void ConnectCaptionChanged(const QString &caption);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The skin's frame around the view (with skins on).
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The listener is up (or could not be): the offer goes out, or the error
    // is shown.
    void offer(bool listening);
    void connected();
    void connectionRequest(qint32 listener);
    void dataArrival();
    void socketError();
    void showLine(const QString &line);
    void adoptSocket(clsConnection *socket);
    void dropSockets();
    void raiseEvent(const QString &event, const QString &first, const QString &second);
    void unloadSoon();
    void queryUnload();
    QString direction() const;
    void hover(const QPoint &point);
    void doubleClick();

    ::ChatView *m_view;
    std::shared_ptr<ChatLogWriter> m_log;
    QPointer<clsConnection> m_socket;
    QPointer<clsGenericServer> m_listener;
    static constexpr qint64 ReadLimit = 64 * 1024;
    DccLineBuffer m_lines;
    CLiteTimer *m_timeOut;
    CLiteTimer *m_session = nullptr;
    CLiteTimer *m_warning = nullptr;
    qint32 m_connectedState = 0;
    bool m_activated = false;
    bool m_closing = false;
    bool m_unloaded = false;
    bool m_inMouseMove = false;
    QString m_pointedWord;
};

// Installs the factory the offer handler opens chat windows with.
void InstallDccChatWindows();
