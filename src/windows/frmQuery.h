#pragma once
// The window of one private conversation: one other user on one connection,
// shown in one chat view. Its key in OpenWindows is (connection key, Query,
// nick); the opener registers it and it removes its own key when it closes.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "connection/clsServer.h"
#include "core/ChildWindow.h"

class QTextEdit;

class frmQuery : public QWidget, public ChildWindow, public IPacedWindow {
    Q_OBJECT
public:
    explicit frmQuery(QWidget *parent = nullptr);
    ~frmQuery() override;

    clsServer *Server() const { return m_server.data(); }
    void setServer(clsServer *server) { m_server = server; }
    qint32 LastMessageSent = 0;
    qint32 LastBeep = 0;
    bool NoSendAwayMessage = false;
    // Opened by an incoming message and not activated since.
    bool NewQuery = false;
    bool DisableLogging = false;

    // ---- Window contract ----------------------------------------------------
    WindowKind Kind() const override { return WindowKind::Query; }
    QObject *Object() override { return this; }
    int EventColor() const override { return m_eventColor; }
    // Stores the colour and sets level 6 (the caller repaints the bar).
    void setEventColor(int color) override;
    int EventTrigger() const override { return m_level; }
    void setEventTrigger(int level) override;
    int WindowPos() const override { return m_windowPos; }
    void setWindowPos(int pos) override { m_windowPos = pos; }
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

    void Activate();
    bool IsActiveWindow() const;
    QTextEdit *ChatView() const { return m_view; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void unload();

    QPointer<clsServer> m_server;
    QString m_nick;
    QString m_host;
    int m_level = 0;
    int m_eventColor = 0;
    int m_windowPos = 0;
    bool m_unloaded = false;
    QTextEdit *m_view;
};
