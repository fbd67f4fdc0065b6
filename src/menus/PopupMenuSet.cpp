/*
 * Loads the popup files, keeps one menu per kind and tracks which kinds can be shown. load()
 * serves two uses: Build() creates the menu, while Prepare() only counts items to settle
 * availability and leaves the kind pending. Popup() builds a pending kind when it is first asked
 * for. Availability is kept in Program's flags, except for the command menu, which has its own
 * member and a visibility callback. RunScriptMenu() shows the command menu and runs the chosen
 * item.
 */
#include "menus/PopupMenuSet.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <iterator>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/TextHelpers.h"
#include "menus/PopupCommands.h"
#include "menus/ChatViewActions.h"
#include "menus/MenuHost.h"
#include "menus/PopupFile.h"
#include "platform/GuardedFile.h"

namespace {

struct KindInfo {
    const char *builder;
    const char *key;
    const char *file;
    const char *header;
    bool gradient;
    bool isop;
};

const KindInfo &info(PopupKind kind)
{
    // Indexed by the enum value, so the rows must stay in the order of PopupKind.
    static const KindInfo infos[] = {
        {"CreateChannelPopup", "Channel", "pop-channel.ini", "-Channel Commands", true, true},
        {"CreateQueryPopup", "Query", "pop-query.ini", "-Query Commands", true, false},
        {"CreateNickListPopup", "NickList", "pop-nicklist.ini", "-NickName Commands", true, true},
        {"CreateConsolePopup", "Console", "pop-console.ini", "-Console Commands", true, false},
        {"CreateScriptMenu", "CommandMenu", "command-menu.ini", nullptr, false, false},
        {"CreateHelpPopup", "HelpCommands", "help-commands.ini", "-Basic IRC Commands", true, false},
    };
    return infos[int(kind)];
}

// Points into Program, so a write through it changes the shared flag. Null for the command menu,
// which callers must handle before dereferencing.
bool *flagOf(PopupKind kind)
{
    Program &p = program();
    switch (kind) {
    case PopupKind::Channel: return &p.ChannelPopupFileExists;
    case PopupKind::Query: return &p.QueryPopupFileExists;
    case PopupKind::NickList: return &p.NickListPopupFileExists;
    case PopupKind::Console: return &p.ConsolePopupFileExists;
    case PopupKind::Help: return &p.HelpPopupFileExists;
    case PopupKind::CommandMenu: break;
    }
    return nullptr;
}

} // namespace

PopupMenuSet::PopupMenuSet() = default;
PopupMenuSet::~PopupMenuSet() = default;

QString PopupMenuSet::FileOf(PopupKind kind)
{
    const KindInfo &k = info(kind);
    QString name = ReadINI(program().MainIniPath, QStringLiteral("PopupMenus"), QLatin1String(k.key),
                           QLatin1String(k.file));
    // A name written as "popups\chan.ini" becomes "popups/chan.ini". It is joined to ProgramFolder
    // without a separator, so the folder must already end in one.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return program().ProgramFolder + name;
}

bool PopupMenuSet::Available(PopupKind kind) const
{
    if (kind == PopupKind::CommandMenu)
        return m_scriptMenuAvailable;
    return *flagOf(kind);
}

clsPopupMenu *PopupMenuSet::Popup(PopupKind kind)
{
    if (!Available(kind))
        return nullptr;
    if (m_pending[int(kind)])
        Build(kind); // read for its availability only until now
    // Asked again because the build may have found the file unreadable or empty and cleared the
    // flag.
    return Available(kind) ? m_popups[int(kind)].get() : nullptr;
}

void PopupMenuSet::Build(PopupKind kind)
{
    load(kind, true);
}

void PopupMenuSet::Prepare(PopupKind kind)
{
    load(kind, false);
}

void PopupMenuSet::load(PopupKind kind, bool build)
{
    const KindInfo &k = info(kind);
    bool *flag = flagOf(kind);
    // The member is set before the callback runs, so a callback that asks Available() gets the new
    // state.
    const auto setAvailable = [&](bool on) {
        if (flag)
            *flag = on;
        if (kind == PopupKind::CommandMenu) {
            m_scriptMenuAvailable = on;
            if (ScriptMenuVisible)
                ScriptMenuVisible(on);
        }
    };
    Guarded(QStringLiteral("frmMain"), QLatin1String(k.builder), [&] {
        // For help the flag is an input too: while it is false nothing is read, and the slot and
        // pending mark stay as they are.
        if (kind == PopupKind::Help && !program().HelpPopupFileExists)
            return;
        std::unique_ptr<clsPopupMenu> &slot = m_popups[int(kind)];
        // Set before the file is read, so a failed build does not leave the kind pending.
        m_pending[int(kind)] = !build;
        // A popup still on screen is inside its own event loop: it goes when
        // that returns.
        if (slot && slot->IsShowing())
            slot.release()->deleteLater();
        slot.reset();
        if (build) {
            slot = std::make_unique<clsPopupMenu>();
            slot->sethWndOwner(Owner);
            slot->Clear();
            slot->setGradientHighlight(k.gradient);
        }

        const GuardedFile::Result file = GuardedFile::readReported(FileOf(kind), GuardedFile::TextCap);
        if (!file.ok()) {
            // Drops the menu just created, so an unreadable file leaves neither a half-filled
            // popup nor a set flag.
            slot.reset();
            setAvailable(false);
            return;
        }
        qint32 count = 0;
        if (k.header) {
            if (build)
                slot->AddItem(QLatin1String(k.header));
            // The header counts as an item, so a popup with one stays available when its file
            // holds no items. The command menu has none and needs at least one line from the file.
            count = 1;
        } else if (kind == PopupKind::CommandMenu && ScriptMenuVisible) {
            // Shown before the items are counted; setAvailable(false) below hides it again if
            // there are none.
            ScriptMenuVisible(true);
        }
        const QStringList lines = PopupFileText(file.bytes);
        PopupFillOptions options;
        options.isopLines = k.isop;
        options.isOperator = IsOperator ? IsOperator : std::function<bool()>(ActiveChannelOperator);
        bool whole = true;
        if (build) {
            whole = FillPopupMenu(*slot, lines, options);
            count = slot->Count();
        } else {
            // The running count doubles as the new item's index, which the walk needs for its
            // parents; no menu is touched.
            whole = FillPopupItems(lines, options, [&count](const QString &, qint32, const QString &) { return ++count; });
        }
        // Said once for the file as it stands, not at every showing.
        const QString stamp = FileOf(kind) + QLatin1Char('|') + QString::number(file.size) + QLatin1Char('|') +
                              QString::number(file.mtimeNs) + QLatin1Char('|') + QString::number(file.inode);
        // The stamp holds path, size, modification time and inode, so an edited file that is still
        // too long is reported again.
        if (!whole && !m_cutReported.contains(stamp)) {
            m_cutReported.insert(stamp);
            LogError(QStringLiteral("frmMain"), QLatin1String(k.builder), 0,
                     QStringLiteral("%1 holds more than %2 items; the rest are left out")
                         .arg(QDir::toNativeSeparators(FileOf(kind)))
                         .arg(MaxPopupItems));
        }
        if (count > 0) {
            setAvailable(true);
        } else {
            slot.reset();
            setAvailable(false);
        }
    });
}

void PopupMenuSet::RunScriptMenu(const QPoint &globalPos)
{
    Guarded(QStringLiteral("frmMain"), QStringLiteral("mnuScriptMenu_Click"), [&] {
        CreateScriptMenu();
        clsPopupMenu *menu = Popup(PopupKind::CommandMenu);
        if (!menu)
            return;
        // Blocks until the menu closes. A rebuild meanwhile replaces the object, so the old
        // pointer must not be used afterwards.
        const qint32 chosen = menu->ShowPopupMenuAt(globalPos);
        // The menu may have been rebuilt while it was open.
        menu = Popup(PopupKind::CommandMenu);
        // Item indexes start at 1. The upper check keeps the choice within the menu as it is now,
        // which may be shorter than the one shown.
        if (chosen <= 0 || !menu || chosen > menu->Count())
            return;
        // Read after the choice, so the command goes to the connection that is current when the
        // menu closes.
        const int key = program().CurrentServerKey;
        CommandContext context;
        context.origin = CommandOrigin::Popup;
        ParseCommands(CommandMenuLine(menu->ItemKey(chosen), key), key, context);
    });
}

void PopupMenuSet::Release()
{
    for (std::unique_ptr<clsPopupMenu> &slot : m_popups) {
        // Deleting a popup that is on screen would destroy it underneath its own running call, so
        // it is handed to the event loop instead.
        if (slot && slot->IsShowing())
            slot.release()->deleteLater();
        slot.reset();
    }
    // With the marks cleared, Popup() returns null for a released kind until it is built or
    // prepared again.
    std::fill(std::begin(m_pending), std::end(m_pending), false);
}

PopupMenuSet &popupMenus()
{
    Program &p = program();
    // Created at first use and owned by Program, so all callers share one set, and with it the
    // menu host.
    if (!p.PopupMenus)
        p.PopupMenus = std::make_shared<PopupMenuSet>();
    return *p.PopupMenus;
}

void AddAccountLine(clsPopupMenu &menu, const QString &account)
{
    // An empty menu is left empty, as the separator would otherwise be its first item.
    if (account.isEmpty() || menu.Count() == 0)
        return;
    menu.AddItem(QStringLiteral("-"));
    // A tab would end the caption there.
    QString shown = account;
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // The fixed prefix also keeps an account that begins with "-" from being read as a separator
    // or header.
    menu.AddItem(QStringLiteral("Account: ") + shown, QString(), 0, 0, -1, false, false);
}
