#pragma once
// The window of one joined channel on one connection: a one-line topic box
// above the chat view. It keeps the channel's members (Users), its modes
// beside the connection's channel-mode table, key, limit and topic, and,
// while it is the active window, the shared nick list's rows.
//
// Its key in OpenWindows is (connection key, Channel, channel name). Closing
// it saves its geometry, sends PART when the connection is registered and
// DoPart is set, and removes its key.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "connection/server/clsServer.h"
#include "core/ChatView.h"
#include "windows/ChatWindowSupport.h"
#include "windows/ChildWindowBase.h"
#include "windows/colUserList.h"

class ChatLogWriter;
class QTextEdit;
class NickListPanel;

class frmChannel : public ChildWindowBase, public IPacedWindow {
    Q_OBJECT
public:
    explicit frmChannel(QWidget *parent = nullptr);
    ~frmChannel() override;

    // ---- Public state -----------------------------------------------------
    // The members, keyed by nick ignoring case; made on first use.
    colUserList &Users();
    QString ChannelName;
    bool DoPart = false;
    bool HaveNamesList = false;
    qint32 intLimit = 0;
    QString strKey;
    QString TopicSetBy;
    QString TopicSetAt;
    QString ChannelCreatedOn;
    QString PartReason;
    bool DisableLogging = false;

    // ---- Window contract (levels, colour, position: ChildWindowBase) -------
    void AddText(const QString &text, int color) override;
    void FormResize() override;
    WindowFacts Facts() const override;

    // ---- Pacing queue -------------------------------------------------------
    QString FormName() const override { return QStringLiteral("frmChannel"); }
    QString PacedTarget() const override { return ChannelName; }

    // ---- Connection and modes ---------------------------------------------
    // Stores the connection and, when it knows channel modes, makes the mode
    // table anew from its table with every flag off. A table of one mode is a
    // table here (upper bound 0 read as "none" would lose a server's only
    // channel mode), in ModeCount, ModeChar, SetModeChar and ModeString too.
    void setServer(clsServer *server);
    // The mode table's upper bound (0 when absent).
    int ModeCount() const;
    bool ModeOn(int index) const;
    void ClearModes() { m_modes.reset(); }
    // -1 does nothing; an index beyond the table first grows it to the
    // connection's current table.
    void SetModeOn(int index, bool on);
    QString ModeChar(int index) const;
    void SetModeChar(int index, const QString &letter);
    // "+" and the letters of the modes set, then the limit. The key is left
    // out: this text is the caption's and the window bar's, on screen for
    // anyone to read, and the "k" says there is one ($chan().key gives it).
    QString ModeString() const;
    bool HasModeTable() const { return m_modes.has_value(); }

    // ---- Members and topic ------------------------------------------------
    void ClearUsers();
    QString AllNicks() const;
    QString Topic() const { return m_topic; }
    void setTopic(const QString &topic);
    // The topic box's tool tip (who set the topic, when).
    void setTopicToolTip(const QString &text);
    // False until a topic other than the load's "<No Topic>" was set.
    bool HasTopic() const { return m_hasTopic; }
    void setHasTopic(bool on) { m_hasTopic = on; }
    QString TopicText() const;

    // ---- Output -----------------------------------------------------------
    // The nick-list header (when active) and the caption from the template.
    void UpdateChannel();
    // The caption alone, for a change of members that leaves the header
    // as it is.
    void UpdateCaption();
    // The caption template expanded in one pass: values are never expanded
    // again, so a channel named "#$nick" stays as it is.
    static QString ExpandCaption(const QString &tmpl, const QString &channel, int users, const QString &modes,
                                 const clsServer *server);

    // ---- Nick list (the shared list shows the active channel) --------------
    void AddUser(const QString &Nick, const QString &HostMask, const QString &Ident, bool ISIRCOP, bool Opped,
                 bool Voiced, bool Halfoped, bool Sopped, bool Admin, bool owner, bool OwnerIRCx, bool bRefresh = true);
    void RefreshUser(const QString &strUser);
    void RefreshNickList();
    // RefreshNickList at the next turn of the event loop (or before the
    // panel is next read), once however often it is asked for by then; the
    // caption and title are brought up to date now.
    void RefreshNickListSoon();
    void ChangeUserNick(const QString &OldNick, const QString &NewNick);
    void RemoveUser(const QString &nick);
    int NickNameNumber(const QString &nick) const;
    QString NickNameMode(const QString &nick) const;

    // ---- Life -------------------------------------------------------------
    // The window became the active child: it takes the shared nick list.
    void Activated() override;
    // The view's marker goes under its last line.
    void Deactivated() override;
    bool IsActiveWindow() const { return IsActive(); }
    // The shared nick list is this channel's: it is the active window and has
    // its frame. The newest channel of a burst of joins waits for its frame
    // while the window in front keeps the list; its activation fills it.
    // Not while lines go to the logs only (Program::LogsOnly).
    bool showsNickList() const;
    // The geometry value saved at close ("top,left,height,width" in twips,
    // signed), or "" when nothing is saved (not normal, no bar position).
    QString GeometryValue() const;

    // The text and topic views, built now when the window has not been
    // shown yet.
    ::ChatView *ChatView() const;
    ::ChatView *TopicBox() const;

    ::ChatView *TypingView() const override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The skin frame in the room the layout leaves for it.
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void BuildWidgets();

private:
    struct ModeEntry {
        QChar letter;
        bool on = false;
    };
    void unload();
    void addRow(colUserList::Record member);
    ChatLogTarget logTarget() const;
    void showTopic();

    // A new, empty member list filed under this window.
    void newUserList();
    std::unique_ptr<colUserList> m_users;
    std::optional<std::vector<ModeEntry>> m_modes;
    QString m_topic;
    QString m_topicTip;
    bool m_hasTopic = false;
    bool m_unloaded = false;
    ::ChatView *m_topicBox = nullptr;
    ::ChatView *m_view = nullptr;
    std::shared_ptr<ChatLogWriter> m_log;
    ChatSupport::PendingLines m_pending;
    // The view is built and waits for its restored lines.
    bool m_restoring = false;
};
