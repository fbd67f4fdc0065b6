/*
 * Makes the auxiliary windows on first request, keeps a pointer to each and hands out the same
 * window while it exists. A Show call creates the window if needed, places it, gives it its data
 * and brings it to the front. The calls that report changes or fill in values reach only a window
 * that is already there and otherwise do nothing. Owner is read when a window is made, and
 * InputBox when a picker is made, so both have to be set before that.
 */
#include "auxwindows/AuxWindowSet.h"

#include <QGuiApplication>
#include <QScreen>

#include "auxwindows/AuxHelpers.h"
#include "auxwindows/frmAbout.h"
#include "auxwindows/frmBuddyList.h"
#include "auxwindows/frmChannelInfo.h"
#include "auxwindows/frmChannelList.h"
#include "auxwindows/frmColorPicker.h"
#include "auxwindows/frmEmoticon.h"
#include "auxwindows/frmOrganizer.h"
#include "auxwindows/frmUserInfo.h"
#include "connection/server/clsServer.h"
#include "core/Emoticons.h"
#include "core/Program.h"

namespace {
// Centres on the owner while it is visible, otherwise on the primary screen's free area; without a
// screen the window stays where it is. An owner frame of 800 by 600 at (100, 100) has its centre
// at (499, 399), a window of 400 by 300 its own at (199, 149), so it moves to (300, 250).
void centreOn(QWidget *window, QWidget *owner)
{
    const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                       : QGuiApplication::primaryScreen()     ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect();
    if (area.isValid())
        window->move(area.center() - window->rect().center());
}

void bringUp(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

// The set lives in Program::InfoWindows, which owns it. When that is empty or holds an object of
// another class, a new set takes its place, with its Owner and InputBox not filled in here.
AuxWindowSet &AuxWindowSet::Of()
{
    Program &p = program();
    if (auto *set = dynamic_cast<AuxWindowSet *>(p.InfoWindows.get()))
        return *set;
    auto set = std::make_shared<AuxWindowSet>();
    p.InfoWindows = set;
    return *set;
}

// ---- Information windows ---------------------------------------------------------

frmUserInfo *AuxWindowSet::ShowUserInfo(clsServer *server, const QString &nick, const QString &channel)
{
    if (!m_userInfo) {
        m_userInfo = new frmUserInfo(Owner);
        centreOn(m_userInfo, Owner);
    }
    m_userInfo->setUser_Name(nick);
    // An empty channel leaves the one from an earlier call in place. Nick, channel and server are
    // all set before Start.
    if (!channel.isEmpty())
        m_userInfo->Channel = channel;
    m_userInfo->setServer(server);
    m_userInfo->Start();
    bringUp(m_userInfo);
    return m_userInfo;
}

frmChannelInfo *AuxWindowSet::ShowChannelInfo(clsServer *server, const QString &channel)
{
    // Without an open channel window nothing is made, and a channel information window already
    // open for another channel keeps its contents.
    if (!server || !ChannelWindowOf(server, channel))
        return nullptr;
    if (!m_channelInfo) {
        m_channelInfo = new frmChannelInfo(Owner);
        m_channelInfo->setWindowModality(Qt::ApplicationModal);
        centreOn(m_channelInfo, Owner);
    }
    m_channelInfo->Channel = channel;
    m_channelInfo->setServer(server);
    m_channelInfo->Start();
    // The pointer is tested again because it may have become null during Start; then nothing is
    // shown and the caller gets null.
    if (m_channelInfo)
        bringUp(m_channelInfo);
    return m_channelInfo;
}

void AuxWindowSet::ChannelModeChanged(clsServer *server, const QString &channel)
{
    if (m_channelInfo && m_channelInfo->Server() == server &&
        m_channelInfo->Channel.compare(channel, Qt::CaseInsensitive) == 0)
        m_channelInfo->Refresh();
    // The channel is not compared here: a mode change in any channel of the window's server leads
    // to the check, as long as ForUserInfo holds. The null test has to stand before that call.
    if (m_userInfo && m_userInfo->Server() == server && server && server->ForUserInfo())
        m_userInfo->CheckChannel();
}

bool AuxWindowSet::UserInfoShows(const clsServer &server, const QString &nick)
{
    return m_userInfo && m_userInfo->Server() == &server &&
           m_userInfo->User_Name().compare(nick, Qt::CaseInsensitive) == 0;
}

// Takes no server or nick, so the value goes to whichever user is on display; UserInfoShows tells
// whether that is the right one. AddBan, BanListEnd and SetChannelInfoTopic relate to
// ChannelInfoShows in the same way.
void AuxWindowSet::SetUserInfo(ParserWindows::UserInfoField field, const QString &value)
{
    if (m_userInfo)
        m_userInfo->SetField(field, value);
}

bool AuxWindowSet::ChannelInfoShows(const clsServer &server, const QString &channel)
{
    return m_channelInfo && m_channelInfo->Server() == &server &&
           m_channelInfo->Channel.compare(channel, Qt::CaseInsensitive) == 0;
}

void AuxWindowSet::AddBan(const QString &mask, const QString &setBy)
{
    if (m_channelInfo)
        m_channelInfo->AddBan(mask, setBy);
}

void AuxWindowSet::BanListEnd()
{
    if (m_channelInfo)
        m_channelInfo->BanListEnd();
}

void AuxWindowSet::SetChannelInfoTopic(const QString &topic)
{
    if (m_channelInfo)
        m_channelInfo->SetTopic(topic);
}

// ---- Lists -------------------------------------------------------------------------

frmBuddyList *AuxWindowSet::ShowBuddyList()
{
    if (!m_buddy) {
        m_buddy = new frmBuddyList(Owner);
        centreOn(m_buddy, Owner);
    }
    bringUp(m_buddy);
    return m_buddy;
}

// Tells whether the list exists, not whether it is visible: a hidden one counts as shown.
bool AuxWindowSet::BuddyListShown() const
{
    return m_buddy != nullptr;
}

void AuxWindowSet::RefreshBuddyList()
{
    if (m_buddy)
        m_buddy->RefreshBuddyList();
}

frmChannelList *AuxWindowSet::ShowFavoriteChannels(bool modal)
{
    if (!m_favorites) {
        m_favorites = new frmChannelList(Owner);
        centreOn(m_favorites, nullptr);
    }
    // Modality can change only while the window is hidden; a shown one is raised as it is.
    if (!m_favorites->isVisible())
        m_favorites->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    bringUp(m_favorites);
    return m_favorites;
}

// ---- Pickers ------------------------------------------------------------------------

// Whether the picker is open is the picker's own existence, not a flag the
// button keeps: a flag left set after a sent line or the picker's own close
// box closed it made the next click only clear the flag.
void AuxWindowSet::ToggleColorPicker(const QPoint &topLeft)
{
    if (m_color) {
        m_color->close();
        return;
    }
    m_color = new frmColorPicker(Owner);
    // A new colour picker is made at each opening and takes the input box of that moment; the
    // emoticon picker keeps the one it got when it was made.
    m_color->InputBox = InputBox;
    m_color->move(topLeft);
    m_color->show();
}

frmEmoticon *AuxWindowSet::EmoticonPicker(bool create)
{
    if (!m_emoticon && create) {
        // Loaded again after it was unloaded: the list is read again too.
        if (m_emoticonLoaded)
            LoadEmoticons();
        // Set from the first creation on, so the first picker uses the list as it stands and only
        // a later one reads it again.
        m_emoticonLoaded = true;
        m_emoticon = new frmEmoticon(Owner);
        m_emoticon->InputBox = InputBox;
        m_emoticon->OpenOrganizer = [this] { ShowOrganizer(false); };
    }
    return m_emoticon;
}

void AuxWindowSet::ToggleEmoticonPicker(const QPoint &topLeft)
{
    frmEmoticon *picker = EmoticonPicker();
    if (picker->isVisible()) {
        // Hidden, not closed, so the next toggle can show the same picker again at the new
        // position.
        picker->hide();
        return;
    }
    picker->move(topLeft);
    picker->show();
}

void AuxWindowSet::ClosePickers()
{
    if (m_color)
        m_color->close();
    if (m_emoticon && program().Settings.Emoticons)
        m_emoticon->hide();
}

// The owned argument counts only when the window is made: an organizer opened from the emoticon
// picker has no owner, and a later call with true brings up that same window unchanged.
frmOrganizer *AuxWindowSet::ShowOrganizer(bool owned)
{
    if (!m_organizer) {
        m_organizer = new frmOrganizer(owned ? Owner.data() : nullptr);
        // The chat renderer and the picker take up the new list at once.
        m_organizer->Reloaded = [this] {
            LoadEmoticons();
            if (m_emoticon)
                m_emoticon->Rebuild();
        };
        centreOn(m_organizer, nullptr);
    }
    bringUp(m_organizer);
    return m_organizer;
}

frmAbout *AuxWindowSet::ShowAbout()
{
    if (!m_about) {
        m_about = new frmAbout(Owner);
        m_about->setWindowModality(Qt::ApplicationModal);
        centreOn(m_about, Owner);
    }
    bringUp(m_about);
    return m_about;
}

// Like the getters below, hands out the held pointer without making a window, so callers must
// expect null.
frmColorPicker *AuxWindowSet::ColorPicker() const
{
    return m_color.data();
}

frmUserInfo *AuxWindowSet::UserInfo() const
{
    return m_userInfo.data();
}

frmChannelInfo *AuxWindowSet::ChannelInfo() const
{
    return m_channelInfo.data();
}

frmBuddyList *AuxWindowSet::BuddyList() const
{
    return m_buddy.data();
}

frmChannelList *AuxWindowSet::FavoriteChannels() const
{
    return m_favorites.data();
}

frmOrganizer *AuxWindowSet::Organizer() const
{
    return m_organizer.data();
}

frmAbout *AuxWindowSet::About() const
{
    return m_about.data();
}
