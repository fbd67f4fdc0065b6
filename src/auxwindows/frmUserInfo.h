#pragma once
// The user information window: what a WHOIS and a CTCP VERSION tell about one
// nick on one connection, the nick's status in the channel selected in its
// list, and the operator's actions on it (status modes, ban, kick), a query
// and a join. One window for the program; /userinfo re-uses it.
//
// The connection is held weakly: when it goes the window closes. Routing of
// replies ends at the end of the WHOIS plus a short wait for the VERSION
// reply, so a later /whois of the same nick is shown in the console again.

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "connection/server/ParserWindows.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class clsServer;

class frmUserInfo : public QWidget {
    Q_OBJECT
public:
    explicit frmUserInfo(QWidget *owner = nullptr);
    ~frmUserInfo() override;

    // The channel names of one 319 reply: split at single blanks, one leading
    // status character dropped from each word, empty names left out.
    static QStringList ParseChannels(const QString &text);
    // How long after the end of the WHOIS a missing VERSION reply is waited
    // for, and how long a WHOIS without an end may take (milliseconds).
    static int VersionWaitMs;
    static int WhoisDeadlineMs;

    clsServer *Server() const;
    void setServer(clsServer *server);
    QString Channel;
    QString User_Name() const { return m_nick; }
    void setUser_Name(const QString &nick);
    // One routed reply.
    void SetField(ParserWindows::UserInfoField field, const QString &value);
    void CheckChannel();
    void Start();

    // What the window shows (tests and scripts read them).
    QString FieldText(const char *controlName) const;
    bool AwayTicked() const;
    bool IrcOpTicked() const;
    QString AwayCaption() const;
    QStringList ChannelList() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWidgets();
    void resetFields();
    void rebuildCaption();
    void appendChannels(const QString &text);
    void statusReleased(QCheckBox *box, QChar letter);
    void endRouting();
    void pollRouting();
    QString selectedChannel() const;
    void banClicked();
    void kickClicked();
    void queryClicked();
    void joinClicked();

    QPointer<clsServer> m_server;
    QString m_nick;
    QString m_serverName, m_serverInfo;
    QLineEdit *m_txtNickName, *m_txtFullName, *m_txtIdent, *m_txtLoggedOnAt, *m_txtLoggedInAs, *m_txtHostMask,
        *m_txtIdleTime, *m_txtClient;
    QCheckBox *m_chkAway, *m_chkIRCOp;
    QListWidget *m_lstChannels;
    QWidget *m_picModes;
    QCheckBox *m_chkOwner, *m_chkAdmin, *m_chkOpped, *m_chkHalfOpped, *m_chkVoiced;
    QPushButton *m_cmdBan, *m_cmdKick, *m_cmdQuery, *m_cmdJoin, *m_cmdCancel;
    QTimer m_routeTimer;
    qint64 m_startedAt = 0;
    qint64 m_whoisEndedAt = 0;
};
