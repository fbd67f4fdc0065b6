#pragma once
// The channel information window of one channel on one connection: topic,
// when it was set and by whom, the ban list, and the modes t n i m p s k l
// with key and limit. An operator edits them and Apply sends what changed.
//
// It reads the channel window each time it needs it and holds the connection
// weakly; when either goes, the window closes. A mode change arriving while
// the user edits updates the boxes the user has not touched (refilling them
// all would throw away what the user typed). At most one ban-list request is
// in flight: a burst of mode changes in the channel must not send a burst of
// requests to the server.

#include <QPointer>
#include <QWidget>

#include "auxwindows/ChannelModeEdit.h"
#include "core/ChildWindow.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class clsServer;
class frmChannel;

class frmChannelInfo : public QWidget, public ChildWindow {
    Q_OBJECT
public:
    explicit frmChannelInfo(QWidget *owner = nullptr);

    // ChildWindow: known as frmChannelInfo, never on the window bar.
    WindowKind Kind() const override { return WindowKind::ChannelInfo; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}

    clsServer *Server() const;
    void setServer(clsServer *server);
    QString Channel;

    // Fills the window from the channel window and asks for the ban list.
    void Start();
    // A mode change of the channel: the boxes the user has not edited follow
    // it and the ban list is asked for again (after the one in flight).
    void Refresh();
    void SetEnabled(bool on);

    // Replies routed by the parser.
    void AddBan(const QString &mask, const QString &setBy);
    void BanListEnd();
    void SetTopic(const QString &topic);

    void Apply();
    void Restore();
    void AddBanClicked();
    void RemoveSelectedBans();

    // The boxes as they stand (tests).
    ChannelModeBoxes Boxes() const;
    void setBoxes(const ChannelModeBoxes &boxes);
    QString TopicText() const;
    void setTopicText(const QString &text);
    QStringList BanMasks() const;
    void SelectBans(const QStringList &masks);
    bool BanRequestInFlight() const { return m_banRequest; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWidgets();
    frmChannel *channelWindow() const;
    ChannelModeState currentState(frmChannel *window) const;
    void fillFrom(frmChannel *window, bool keepEdits);
    void requestBans();
    bool ownNickIsOperator(frmChannel *window) const;

    QPointer<clsServer> m_server;
    QLineEdit *m_txtTopic;
    QLabel *m_lblTopic, *m_lblCreated;
    QTreeWidget *m_lvBanList;
    QPushButton *m_cmdAdd, *m_cmdRemove, *m_cmdApply, *m_cmdRestore, *m_cmdCancel;
    QCheckBox *m_chkOpsTopic, *m_chkNoExMessages, *m_chkInvite, *m_chkModerate, *m_chkPrivate, *m_chkSecret,
        *m_chkKey, *m_chkLimit;
    QLineEdit *m_txtKey, *m_txtLimit;
    // What the boxes were last filled with: a box that still shows it was not
    // edited.
    ChannelModeBoxes m_shown;
    QString m_shownTopic;
    bool m_banRequest = false;
    bool m_banAgain = false;
    qint64 m_banRequestAt = 0;
};
