#pragma once
// The window of one private conversation: one other user on one connection,
// shown in one chat view. Its key in OpenWindows is (connection key, Query,
// nick); the opener registers it and it removes its own key when it closes.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "connection/server/clsServer.h"
#include "core/ChatView.h"
#include "windows/ChatWindowSupport.h"
#include "windows/ChildWindowBase.h"

class ChatLogWriter;

class frmQuery : public ChildWindowBase, public IPacedWindow {
    Q_OBJECT
public:
    explicit frmQuery(QWidget *parent = nullptr);
    ~frmQuery() override;

    // Monotonic milliseconds (platform/Clock.h) of the last away auto-reply
    // to this user; 0 for none yet.
    qint64 LastMessageSent = 0;
    bool NoSendAwayMessage = false;
    // Opened by an incoming message and not activated since.
    bool NewQuery = false;
    bool DisableLogging = false;

    // ---- Window contract (levels, colour, position: ChildWindowBase) ---------
    WindowFacts Facts() const override;
    void AddText(const QString &text, int color) override;
    void FormResize() override;

    // ---- Pacing queue -------------------------------------------------------
    QString FormName() const override { return QStringLiteral("frmQuery"); }
    QString PacedTarget() const override { return m_nick; }
    void SetNoSendAwayMessage(bool value) override { NoSendAwayMessage = value; }

    QString User_Name() const { return m_nick; }
    // With a connection set, the caption becomes "nick {server}".
    void setUser_Name(const QString &nick);
    QString host_name() const { return m_host; }
    void sethost_name(const QString &host);
    // "nick!address {server}"; the connection must be set.
    void UpdateCaption();

    // The window became the active child. The first activation of a window
    // opened by an incoming message leaves ActiveWindow and its level alone.
    void Activated() override;
    // The view's marker goes under its last line.
    void Deactivated() override;
    bool IsActiveWindow() const { return IsActive(); }
    // The chat view, built now when the window has not been shown yet.
    ::ChatView *ChatView() const;

    ::ChatView *TypingView() const override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The skin frame in the room the layout leaves for it.
    void paintEvent(QPaintEvent *event) override;
    ActivityRule Rule() const override { return NewQuery ? ActivityRule::NewQuery : ActivityRule::Standard; }
    void BuildWidgets();

private:
    void unload();
    ChatLogTarget logTarget() const;

    QString m_nick;
    QString m_host;
    bool m_unloaded = false;
    ::ChatView *m_view = nullptr;
    std::shared_ptr<ChatLogWriter> m_log;
    ChatSupport::PendingLines m_pending;
    // The view is built and waits for its restored lines.
    bool m_restoring = false;
};
