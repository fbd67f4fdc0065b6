#pragma once
// The program's single-instance helper windows (user and channel information,
// buddy list, favourite channels, emoticon picker and organizer, colour
// picker, About box, splash), opened and re-used from one place. The set
// lives in program().InfoWindows, so the parser's replies reach the two
// information windows, and each test starts with a fresh one.
//
// The main window gives the set what only it knows: its own widget (owner of
// the windows), the visible input box, and its tip balloon.

#include <QPointer>
#include <QString>
#include <functional>

#include "handlers/InfoWindowsLink.h"

class QWidget;
class clsServer;
class frmAbout;
class frmBuddyList;
class frmChannelInfo;
class frmChannelList;
class frmColorPicker;
class frmEmoticon;
class frmOrganizer;
class frmSplash;
class frmUserInfo;

class AuxWindowSet : public InfoWindowsLink {
public:
    // The set in program().InfoWindows, made there on first use.
    static AuxWindowSet &Of();

    // ---- What the main window installs ----------------------------------------
    QPointer<QWidget> Owner;
    // The input box that takes typing now (txtInput when shown, else txtEdit).
    std::function<QWidget *()> InputBox;
    // The tip balloon (title, text, height and width in twips, parent, corner
    // in screen twips).
    std::function<void(const QString &, const QString &, int, int, QWidget *, int, int)> ShowTip;
    // Whether the main window's favourite server list has a current row.
    std::function<bool()> FavoriteServerChosen;

    // ---- Openers -----------------------------------------------------------------
    // /userinfo: the nick on the connection; channel is the active channel
    // window's name or empty.
    frmUserInfo *ShowUserInfo(clsServer *server, const QString &nick, const QString &channel);
    // Modal; for an existing channel window only.
    frmChannelInfo *ShowChannelInfo(clsServer *server, const QString &channel);
    frmBuddyList *ShowBuddyList();
    bool BuddyListShown() const;
    void RefreshBuddyList();
    frmChannelList *ShowFavoriteChannels(bool modal);
    // The colour button: opens the picker above the input area, or closes it.
    void ToggleColorPicker(const QPoint &topLeft);
    // The emoticon button: shows the picker, or hides it when it is visible.
    void ToggleEmoticonPicker(const QPoint &topLeft);
    // Enter in an input box: the colour picker closes, the emoticon picker hides.
    void ClosePickers();
    frmEmoticon *EmoticonPicker(bool create = true);
    frmColorPicker *ColorPicker() const;
    frmOrganizer *ShowOrganizer(bool owned);
    frmAbout *ShowAbout();
    frmUserInfo *UserInfo() const;
    frmChannelInfo *ChannelInfo() const;
    frmBuddyList *BuddyList() const;
    frmChannelList *FavoriteChannels() const;
    frmOrganizer *Organizer() const;
    frmAbout *About() const;


    // ---- InfoWindowsLink -------------------------------------------------------------
    bool UserInfoShows(const clsServer &server, const QString &nick) override;
    void SetUserInfo(ParserWindows::UserInfoField field, const QString &value) override;
    bool ChannelInfoShows(const clsServer &server, const QString &channel) override;
    void AddBan(const QString &mask, const QString &setBy) override;
    void BanListEnd() override;
    void SetChannelInfoTopic(const QString &topic) override;
    void ChannelModeChanged(clsServer *server, const QString &channel) override;

private:
    QPointer<frmUserInfo> m_userInfo;
    QPointer<frmChannelInfo> m_channelInfo;
    QPointer<frmBuddyList> m_buddy;
    QPointer<frmChannelList> m_favorites;
    QPointer<frmColorPicker> m_color;
    QPointer<frmEmoticon> m_emoticon;
    bool m_emoticonLoaded = false;
    QPointer<frmOrganizer> m_organizer;
    QPointer<frmAbout> m_about;
};
