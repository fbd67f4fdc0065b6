// The channel window's members and the shared nick list rows.
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "windows/TypingLine.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/NickRank.h"
#include "windows/frmChannel.h"

namespace {
const QString frmChannelNickListModule = QStringLiteral("frmChannel");

// Clears the rebuild flag and releases the update lock on every way out.
class RefreshGuard {
public:
    explicit RefreshGuard(NickListPanel &panel) : m_panel(panel)
    {
        // While this flag is set RefreshNickList returns at once, so a rebuild cannot start inside
        // another.
        program().NickListRefreshing = true;
    }
    // Kept apart from the constructor because RefreshNickList may still return between the two;
    // the destructor unlocks only what was locked here.
    void lock()
    {
        m_panel.setUpdatesLocked(true);
        m_locked = true;
    }
    ~RefreshGuard()
    {
        if (m_locked)
            m_panel.setUpdatesLocked(false);
        program().NickListRefreshing = false;
    }
    // A copy would unlock the panel and clear the flag a second time, while the first guard's
    // rebuild is still going on.
    RefreshGuard(const RefreshGuard &) = delete;
    RefreshGuard &operator=(const RefreshGuard &) = delete;

private:
    NickListPanel &m_panel;
    bool m_locked = false;
};

} // namespace

// The member must already be in the list, since the branch below fills the pane from m_users and
// drops the record passed in.
void frmChannel::addRow(colUserList::Record member)
{
    NickListModel &model = sharedNickList().Model();
    // The rows were built under the other sort setting, so one more row could not be placed
    // rightly among them: the whole list is made again.
    if (model.Sorted() != program().Settings.SortNickList) {
        RefreshNickList();
        return;
    }
    // The text is made before the record is moved into the model, as the next line leaves member
    // empty.
    QString text = NickRank::RowText(*member, NickRank::PrefixesOf(Server()), model.Sorted());
    model.AddRow(std::move(member), std::move(text));
}

void frmChannel::AddUser(const QString &Nick, const QString &HostMask, const QString &Ident, bool ISIRCOP, bool Opped,
                         bool Voiced, bool Halfoped, bool Sopped, bool Admin, bool owner, bool OwnerIRCx, bool bRefresh)
{
    Guarded(frmChannelNickListModule, QStringLiteral("Adduser:1"), [&] {
        // A null result means that no record was added, and neither flags nor rows are touched.
        clsUser *added = Users().AddNew(Nick);
        if (!added)
            return;
        clsUser &u = *added;
        u.setAddress(Ident, HostMask);
        u.ISIRCOP = ISIRCOP;
        u.Opped = Opped;
        u.Voiced = Voiced;
        u.HalfOpped = Halfoped;
        u.Sopped = Sopped;
        u.owner = owner;
        u.OwnerIRCx = OwnerIRCx;
        u.Admin = Admin;
        // The record is complete by now whether or not it is shown. With bRefresh false the row
        // and the header are left for a later refresh, which spares a redraw per member when many
        // are added.
        if (!bRefresh || !showsNickList())
            return;
        // The row's text depends on the member's flags, so it is added after they are filled in.
        addRow(Users().Item(Nick));
        UpdateChannel();
    });
}

void frmChannel::RefreshUser(const QString &strUser)
{
    Guarded(frmChannelNickListModule, QStringLiteral("RefreshUser:1"), [&] {
        if (!showsNickList() || !m_users)
            return;
        colUserList::Record u = m_users->Item(strUser);
        if (!u)
            return;
        // The old row goes before the new one is made, so the member is not listed twice. The
        // record itself stays in m_users, and the member count does not change.
        sharedNickList().Model().RemoveMember(*u);
        addRow(std::move(u));
    });
}

void frmChannel::RefreshNickList()
{
    Guarded(frmChannelNickListModule, QStringLiteral("RefreshNicklist:") + ChannelName + QStringLiteral(":1"), [&] {
        Program &p = program();
        if (p.NickListRefreshing || !showsNickList())
            return;
        NickListPanel &panel = sharedNickList();
        // This rebuild does the work of one still waiting from RefreshNickListSoon.
        panel.DropRebuild();
        // An empty channel shows its bare name, without the ":0" that UpdateChannel would add.
        if (!m_users || m_users->Count() == 0) {
            QString name = ChannelName;
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            panel.setCaption(name);
            panel.Model().Clear();
            panel.Repaint();
            return;
        }
        {
            // The guard lives only in this inner block, so the panel is unlocked again before
            // UpdateChannel repaints it.
            RefreshGuard guard(panel);
            // Row texts need the connection's prefixes; without one the rows stay as they are, and
            // the guard still clears its flag.
            if (!Server())
                return;
            panel.Model().Clear();
            guard.lock();
            // Fetched once for the whole rebuild instead of once per member.
            const NickRank::ServerPrefixes prefixes = NickRank::PrefixesOf(Server());
            const bool sorted = p.Settings.SortNickList;
            panel.Model().Rebuild(*m_users, sorted,
                                  [&](const clsUser &u) { return NickRank::RowText(u, prefixes, sorted); });
        }
        UpdateChannel();
        MainWindow().FocusInput(QStringLiteral("RefreshNicklist"), false);
    });
}

void frmChannel::RefreshNickListSoon()
{
    if (!IsActiveWindow())
        return;
    // Active, but parked or logging only: the pane is not this channel's to fill, yet the title
    // still has to follow the change.
    if (!showsNickList()) {
        UpdateCaption();
        return;
    }
    UpdateChannel();
    // The header already has the new count, while the costly refill of the rows waits, so a burst
    // of changes needs one rebuild.
    sharedNickList().RebuildSoon(this, [this] { RefreshNickList(); });
}

void frmChannel::ChangeUserNick(const QString &OldNick, const QString &NewNick)
{
    Guarded(frmChannelNickListModule, QStringLiteral("ChangeUserNick:1"), [&] {
        if (NewNick == OldNick)
            return;
        // Renamed before the member is looked up, so the typing line follows even when the list
        // has no such nick.
        if (TypingLine *typing = TypingIfAny())
            typing->Rename(OldNick, NewNick);
        colUserList &users = Users();
        // This copy of the record handle keeps the member alive after Remove takes it out of the
        // list.
        const colUserList::Record old = users.Item(OldNick);
        if (!old)
            return;
        // A change of letter case only finds the member's own record; any
        // other nick held already stays with its member.
        const bool caseOnly = users.ItemExists(NewNick);
        // Changing "bob" to "Bob" finds the same record without an exact match and goes on.
        // Changing "bob" to "Al" while another member is "al" finds a different record, and the
        // list is left alone.
        if (caseOnly && (users.ItemExistsCase(NewNick) || users.Item(NewNick) != old))
            return;
        // A row is placed by its member's nick: it goes before the nick
        // changes, and with the old record.
        const bool shown = showsNickList();
        if (shown)
            sharedNickList().Model().RemoveMember(*old);
        // The list holds a member under its nick, so a new nick (not only a
        // new letter case) leaves it first; holders of the old record see
        // the new nick too.
        if (!caseOnly)
            users.Remove(OldNick);
        old->Nick_Name = NewNick;
        // The nick was changed first, so the record copied into the new entry already carries it,
        // along with the address and flags.
        if (!caseOnly)
            users.Add(NewNick) = *old;
        // Puts the row back at the place the new nick sorts to, using the record now in the list.
        if (shown)
            RefreshUser(NewNick);
    });
}

bool frmChannel::showsNickList() const
{
    // Lines handed on only for the logs leave the rows alone.
    return IsActiveWindow() && !Parked() && program().LogsOnly == 0;
}

void frmChannel::RemoveUser(const QString &nick)
{
    Guarded(frmChannelNickListModule, QStringLiteral("RemoveUser:") + nick + QLatin1Char(':') + ChannelName + QStringLiteral(":1"), [&] {
        // Taken off the typing line even when the nick is not among the members.
        if (TypingLine *typing = TypingIfAny())
            typing->Remove(nick);
        if (!m_users || !m_users->ItemExists(nick))
            return;
        if (showsNickList()) {
            // The row is removed while the list still holds the record, because Find returns a
            // plain pointer that must not be used after Remove.
            if (const clsUser *u = m_users->Find(nick))
                sharedNickList().Model().RemoveMember(*u);
            m_users->Remove(nick);
            // Called after the removal so that header and caption show the new count.
            UpdateChannel();
            MainWindow().FocusInput(QStringLiteral("RemoveUser"), false);
            return;
        }
        m_users->Remove(nick);
    });
}

// Position in the member list's own order, counted from 1: the third member gives 3, and 0 means
// not found.
int frmChannel::NickNameNumber(const QString &nick) const
{
    if (!m_users || !m_users->ItemExists(nick))
        return 0;
    int n = 0;
    for (const auto &u : *m_users) {
        ++n;
        if (u->Nick_Name == nick)
            return n;
    }
    return 0;
}

QString frmChannel::NickNameMode(const QString &nick) const
{
    // Declared outside the guarded block, so an unknown nick, a missing list or a caught error all
    // give an empty text.
    QString result;
    Guarded(frmChannelNickListModule, QStringLiteral("NicknameMode"), [&] {
        const clsUser *u = m_users ? m_users->Find(nick) : nullptr;
        if (u)
            result = NickRank::ModeText(*u, NickRank::PrefixesOf(Server()));
    });
    return result;
}
