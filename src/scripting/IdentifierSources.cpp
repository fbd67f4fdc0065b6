/*
 * Lets identifiers read the running program's windows, channel users and timers.
 * MakeProgramSources hands out an object behind the IdentifierSources interface, which looks up
 * the open windows or connections afresh at each call; a connection key picks the server meant.
 * Channels come back wrapped in shared objects that only watch their window, so a caller may keep
 * one after the window has closed and then gets empty text, zero or no user.
 */
#include "scripting/IdentifierSources.h"

#include <QPointer>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChildWindow.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "handlers/clsServerHandler.h"
#include "scripting/clsWindowMessages.h"
#include "scripting/colTimerList.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"

namespace {

// One open channel window. It holds the window weakly: a window that closes
// while an evaluation waits on a prompt reads as empty.
class ChannelWindowSource : public IdentifierChannel {
public:
    explicit ChannelWindowSource(frmChannel *window)
        : m_window(window)
    {
    }

    QString ChannelName() const override { return m_window ? m_window->ChannelName : QString(); }
    QString Topic() const override { return m_window ? m_window->Topic() : QString(); }
    QString ModeString() const override { return m_window ? m_window->ModeString() : QString(); }
    QString ChannelKey() const override { return m_window ? m_window->strKey : QString(); }
    qint32 Limit() const override { return m_window ? m_window->intLimit : 0; }
    // The number scripts know the window by (API_SendMessage and friends).
    qint64 WindowHandle() const override { return m_window ? ScriptWindows::HandleOf(m_window) : 0; }
    qint32 UserCount() const override { return m_window ? m_window->Users().Count() : 0; }

    std::optional<IdentifierUser> UserAt(qint32 position) const override
    {
        if (!m_window)
            return std::nullopt;
        const colUserList::Record record = m_window->Users().ItemNumber(position);
        // A position the list has no record for gives no user, the same answer as a closed window.
        if (!record)
            return std::nullopt;
        IdentifierUser user;
        user.Nick = record->Nick_Name;
        user.Ident = record->Ident();
        user.Host = record->HostMask();
        // The mode comes from the window; the other fields come from the user's record.
        user.Mode = m_window->NickNameMode(record->Nick_Name);
        user.Opped = record->Opped;
        user.Voiced = record->Voiced;
        user.UserMode = record->UserMode;
        user.HalfOpped = record->HalfOpped;
        user.Admin = record->Admin;
        user.Owner = record->owner;
        user.Sopped = record->Sopped;
        user.IrcOp = record->ISIRCOP;
        user.OwnerX = record->OwnerIRCx;
        return user;
    }

    // Gives the nick's place in list order, counted from 1, so 0 is free to mean a closed window
    // or an unknown nick.
    qint32 NickNameNumber(const QString &nick) const override
    {
        if (!m_window)
            return 0;
        const colUserList &users = m_window->Users();
        // The member the list holds under the nick in any letter case.
        const clsUser *wanted = users.Find(nick);
        if (!wanted)
            return 0;
        // Find has already settled which record matches the nick, so the walk compares addresses,
        // not names. If the third record is the one found, the answer is 3.
        qint32 position = 0;
        for (const auto &record : users) {
            ++position;
            if (record.get() == wanted)
                return position;
        }
        return 0;
    }

private:
    QPointer<frmChannel> m_window;
};

// Gives null for a null window, for another kind and for an object that is not a frmChannel, so
// callers can pass in a lookup result unchecked.
frmChannel *asChannel(ChildWindow *window)
{
    return window && window->Kind() == WindowKind::Channel ? qobject_cast<frmChannel *>(window->Object()) : nullptr;
}

// The running program's windows and connections.
class ProgramSources : public IdentifierSources {
public:
    QList<std::shared_ptr<IdentifierChannel>> ChannelWindows(int connectionKey) const override
    {
        QList<std::shared_ptr<IdentifierChannel>> out;
        // Key 0 stands for no connection and gives an empty list.
        if (connectionKey == 0)
            return out;
        for (ChildWindow *window : OpenWindows().Windows()) {
            frmChannel *channel = asChannel(window);
            // A channel window without a server is passed over before its key is read.
            if (channel && channel->Server() && channel->Server()->CollectionKey() == connectionKey)
                out.append(std::make_shared<ChannelWindowSource>(channel));
        }
        return out;
    }

    std::shared_ptr<IdentifierChannel> ChannelWindow(const QString &name, int connectionKey) const override
    {
        if (name.isEmpty())
            return nullptr;
        // Find may come back empty; asChannel turns that into null, and the caller gets a null
        // pointer.
        frmChannel *channel = asChannel(OpenWindows().Find(WindowKey::Channel(connectionKey, name)));
        return channel ? std::make_shared<ChannelWindowSource>(channel) : nullptr;
    }

    // Counts channel windows across all connections, with no key to narrow it.
    qint32 ChannelWindowCount() const override
    {
        qint32 count = 0;
        for (ChildWindow *window : OpenWindows().Windows())
            if (asChannel(window))
                ++count;
        return count;
    }

    std::shared_ptr<colTimerList> Timers(int connectionKey) const override
    {
        const auto &connections = program().Connections;
        // The key is checked with ItemExists before Item is asked for it.
        if (!connections || connectionKey == 0 || !connections->ItemExists(qint16(connectionKey)))
            return nullptr;
        const auto handler = std::dynamic_pointer_cast<clsServerHandler>(connections->Item(qint16(connectionKey)));
        // Null also comes back when the connection is not a clsServerHandler or its timers are not
        // a colTimerList, so callers must test the result.
        return handler ? std::dynamic_pointer_cast<colTimerList>(handler->ClientTimers()) : nullptr;
    }

    ActiveWindowFacts ActiveWindow() const override
    {
        ActiveWindowFacts facts;
        // No child window active: the main window itself.
        if (ChildWindow *window = AsChildWindow(program().ActiveWindow.data())) {
            // Set only when a child window is active; currentWindow tests it before looking at
            // kind or name.
            facts.present = true;
            facts.kind = window->Kind();
            facts.name = window->Facts().name;
        }
        return facts;
    }
};

} // namespace

std::shared_ptr<IdentifierSources> MakeProgramSources()
{
    return std::make_shared<ProgramSources>();
}
