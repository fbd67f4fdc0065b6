#include "desktop/Desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include "commands/CommandCall.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/Loader.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "desktop/GlobalHotKey.h"
#include "desktop/InputHooks.h"
#include "desktop/IrcLink.h"
#include "desktop/LinkServer.h"
#include "desktop/Skins.h"
#include "desktop/Tray.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/frmMain.h"
#include "windows/frmConsole.h"

namespace {

const QString DesktopModule = QStringLiteral("frmMain");

DesktopIntegration *current()
{
    frmMain *w = frmMain::Instance();
    return w ? &DesktopIntegration::Of(*w) : nullptr;
}

// Where the user is looking: the active channel, query or chat window, or
// the console's view of the current connection (never a view that is not
// shown).
void refusalLine(const QString &text)
{
    const Program &p = program();
    if (p.OpenWindows && p.OpenWindows->Console())
        AddTextCurrent(text, p.CurrentServerKey, p.ColorSlots[12], 1);
    else
        LogError(DesktopModule, QStringLiteral("LinkExecute"), 0, text);
}

// The open connection a link names: the same host (in any case) and port,
// connected or on its way; one that would carry TLS when the link asks for
// it. The current connection first, then the furthest along.
clsServer *connectionForLink(const IrcLinkResult &link)
{
    const auto &connections = program().Connections;
    if (!connections)
        return nullptr;
    return connections->OpenTo(
        link.host, link.port, [&](const clsServer &s) { return !link.tls || s.SSLConnection(); },
        program().CurrentServerKey);
}

} // namespace

DesktopIntegration::DesktopIntegration(frmMain &window) : QObject(&window), m_w(window)
{
    setObjectName(QStringLiteral("DesktopIntegration"));
    m_tray = new TrayController(window);
    m_skins = new SkinController(window);
    m_hotKey = new GlobalHotKey(this);
    connect(m_hotKey, &GlobalHotKey::activated, this, [this] {
        Guarded(DesktopModule, QStringLiteral("WM_HOTKEY"), [this] { m_tray->Toggle(); });
    });
}

DesktopIntegration &DesktopIntegration::Of(frmMain &window)
{
    if (auto *existing = window.findChild<DesktopIntegration *>(QStringLiteral("DesktopIntegration"),
                                                                Qt::FindDirectChildrenOnly))
        return *existing;
    return *new DesktopIntegration(window);
}

namespace {

IrcLinkResult parsedLink(const QString &text)
{
    const bool commands = ReadINI(program().MainIniPath, QStringLiteral("Main Settings"),
                                  QStringLiteral("AcceptLinkCommands"), QStringLiteral("0"))
                              .trimmed() == QLatin1String("1");
    return ParseIrcLink(text, commands);
}

} // namespace

void DesktopIntegration::LinkExecute(const QString &text)
{
    Guarded(DesktopModule, QStringLiteral("Form_LinkExecute"), [&] { execute(text, parsedLink(text)); });
}

void DesktopIntegration::execute(const QString &text, const IrcLinkResult &r)
{
    if (!r.accepted) {
        refusalLine(QStringLiteral("* A link from another program was refused: ") + r.refusal);
        return;
    }
    // A link may only connect and join, whatever its parts say.
    CommandContext context;
    if (IsIrcLink(text)) {
        context.origin = CommandOrigin::DesktopLink;
        // A server already connected is not connected twice: its
        // connection joins, and its window comes forward.
        if (clsServer *s = connectionForLink(r)) {
            const qint16 key = s->CollectionKey();
            if (!r.channel.isEmpty()) {
                // Named as the join names it: with the server's first
                // channel type in front unless it has one.
                const QString channel =
                    s->IsValidChannel(r.channel)
                        ? r.channel
                        : (s->Tables().hasChannelTypes() ? s->ChannelTypeIndex(0) : QStringLiteral("#")) + r.channel;
                if (ChildWindow *w = FindWindow(key, WindowKind::Channel, channel)) {
                    w->ShowAndFocus();
                    return;
                }
            }
            if (frmConsole *console = m_w.Console())
                console->ShowConnection(key);
            if (!r.channel.isEmpty())
                ParseCommands(QStringLiteral("/join ") + r.channel, key, context);
            return;
        }
    }
    // The key is read for each line: the join goes to the connection
    // that the server line made current.
    for (const QString &line : r.lines)
        ParseCommands(line, program().CurrentServerKey, context);
}

void DesktopIntegration::HandedOver(const QString &text)
{
    // Anyone who can reach the socket can write to it: only what the user
    // asked for (a second start, a link that will be followed) takes the
    // focus from the window the user is in. A refused text says so in its
    // console line and leaves the focus where it is.
    IrcLinkResult r;
    if (!text.isEmpty())
        Guarded(DesktopModule, QStringLiteral("Form_LinkExecute"), [&] { r = parsedLink(text); });
    if (text.isEmpty() || (r.accepted && IsIrcLink(text)))
        Guarded(DesktopModule, QStringLiteral("Form_LinkExecute"), [&] { BringToFront(); });
    if (!text.isEmpty())
        Guarded(DesktopModule, QStringLiteral("Form_LinkExecute"), [&] { execute(text, r); });
}

void DesktopIntegration::BringToFront()
{
    // A window still loading is shown by its load.
    if (m_w.IsLoading())
        return;
    if (m_tray->bSystemTray())
        m_tray->RestoreFromTray();
    if (m_w.isMinimized())
        m_w.setWindowState(m_w.windowState() & ~Qt::WindowMinimized);
    m_w.show();
    m_w.raise();
    m_w.activateWindow();
}

MainWindowHooks DesktopHooks(MainWindowHooks hooks, const QString &startLink)
{
    const auto with = [](auto &&body) {
        return [body](auto &&...args) {
            if (DesktopIntegration *d = current())
                return body(*d, args...);
            using R = decltype(body(std::declval<DesktopIntegration &>(), args...));
            return R();
        };
    };
    if (!hooks.RegisterHotKey)
        hooks.RegisterHotKey = [](frmMain &w) {
            // The display answers once it has drawn the splash; the grab
            // waits for the console line that reports it, and that line for
            // the answer, while the load goes on.
            GlobalHotKey &key = DesktopIntegration::Of(w).HotKey();
            key.Prepare();
            const QPointer<GlobalHotKey> held(&key);
            w.NotAvailableLater(
                [held] {
                    if (!held || held->Register())
                        return QString();
                    return QStringLiteral("The global hot key Ctrl+Shift+F10 (") + held->ErrorText() +
                           QStringLiteral(")");
                },
                [held] { return !held || held->Answered(); });
        };
    if (!hooks.SetInputLinks)
        hooks.SetInputLinks = [](frmMain &w) {
            DesktopIntegration &d = DesktopIntegration::Of(w);
            if (!d.m_links) {
                const Program &p = program();
                d.m_links = new LinkServer(
                    p.ProgramFolder, [dp = &d](const QString &text) { dp->HandedOver(text); }, &d);
                // Its own socket for each set of settings files: a second start
                // on them finds this program, one of another profile does not.
                d.m_links->setInstance(LinkServer::InstanceOf(
                    p.ProgramFolder,
                    {p.MainIniPath, p.ServersIniPath, p.AliasesIniPath, p.IdentifiersIniPath, p.ChannelIniPath}));
                if (!d.m_links->Listen())
                    w.NotAvailable(QStringLiteral("The link from other programs (") + d.m_links->ErrorText() +
                                   QStringLiteral(")"));
                // A program that is closing takes nothing more: a second
                // start meanwhile would be told it was taken and end, and
                // the program it handed over to ends too. It waits on the
                // settings files' lock instead, held until the last line is
                // written, and then runs itself.
                QObject::connect(&w, &frmMain::shutDownStarted, d.m_links, &LinkServer::Stop);
            }
        };
    if (!hooks.InstallMessageHooks)
        hooks.InstallMessageHooks = [startLink](frmMain &w) {
            DesktopIntegration &d = DesktopIntegration::Of(w);
            if (!d.m_input)
                d.m_input = new InputHooks(w, w.Input()->txtInput());
            d.Skins().Attach();
            if (!startLink.isEmpty())
                QTimer::singleShot(0, &d, [dp = &d, startLink] { dp->LinkExecute(startLink); });
        };
    if (!hooks.LoadSkins)
        hooks.LoadSkins = with([](DesktopIntegration &d) { return d.Skins().LoadSkins(); });
    if (!hooks.SelectSkin)
        hooks.SelectSkin = with([](DesktopIntegration &d, int index) { d.Skins().SelectSkin(index); });
    if (!hooks.EnableSkins)
        hooks.EnableSkins = with([](DesktopIntegration &d) { d.Skins().EnableSkins(); });
    if (!hooks.ReloadSkins)
        hooks.ReloadSkins = with([](DesktopIntegration &d) { d.Skins().ReloadSkins(); });
    if (!hooks.MinimizeToTray)
        hooks.MinimizeToTray = with([](DesktopIntegration &d) { d.Tray().MinimizeToTray(); });
    if (!hooks.RestoreFromTray)
        hooks.RestoreFromTray = with([](DesktopIntegration &d) { d.Tray().RestoreFromTray(); });
    if (!hooks.InSystemTray)
        hooks.InSystemTray = with([](DesktopIntegration &d) { return d.Tray().bSystemTray(); });
    if (!hooks.FlashTheTrayIcon)
        hooks.FlashTheTrayIcon = with([](DesktopIntegration &d) { d.Tray().FlashTheTrayIcon(); });
    if (!hooks.MessageArrived)
        hooks.MessageArrived = with([](DesktopIntegration &d, bool highlight, bool privateMessage) {
            d.Tray().MessageArrived(highlight, privateMessage);
        });
    return hooks;
}

