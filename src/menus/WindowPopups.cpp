/*
 * Builds the menu shown when the ChanBar asks for a window's popup, and runs the chosen item.
 * ChanBar_PopupMenu fills a list of Entry values according to the window's kind, copies them in
 * order into a clsPopupMenu, shows it and calls the run function of the returned number. A window
 * or connection can go away while the menu is open, so items hold weak pointers and keys and look
 * their target up again when chosen. The auto-join functions change the favourite in memory and
 * the text of its file value together; reading and writing the file is left to the caller.
 */
#include "menus/WindowPopups.h"

#include "connection/server/FavoriteReload.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "menus/MenuHost.h"
#include "menus/PopupMenuSet.h"
#include "menus/clsPopupMenu.h"
#include "servers/colServerSetting.h"
#include "windows/ChanBar.h"
#include "windows/FindBar.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmDebug.h"
#include "windows/frmQuery.h"

namespace {

// The module name that errors from the menu and its items are logged under.
const QString Module = QStringLiteral("frmMain");

// One entry of a popup being built: its caption ("-" a separator), tick and
// what choosing it does.
struct Entry {
    QString caption;
    bool checked = false;
    bool enabled = true;
    // May be empty, as for separators and "No Connections"; choosing such an entry does nothing.
    std::function<void()> run;
};

// The key comes from the item, so the line goes with the connection the menu was built for even if
// another one has become current since.
void runProgramLine(const QString &line, int key)
{
    CommandContext context;
    context.origin = CommandOrigin::Popup;
    ParseCommands(line, key, context);
}

// The window still open and still of the kind the item needs.
template <class Form> Form *windowOfKind(const QPointer<QObject> &window)
{
    // A closed window and a window of another class both give null, so callers need a single test.
    return qobject_cast<Form *>(window.data());
}

// For kinds handled here without a class of their own (DCC windows, the channel list, the
// browser): the kind is compared instead of the type.
ChildWindow *childOfKind(const QPointer<QObject> &window, WindowKind kind)
{
    ChildWindow *child = window ? AsChildWindow(window.data()) : nullptr;
    return child && child->Kind() == kind ? child : nullptr;
}

// The connection under the key, when it is still the same object.
clsServer *sameConnection(int key, const QPointer<clsServer> &server)
{
    // The key alone is not enough: it could by now belong to another connection, and the item
    // would act on the wrong one. Key 0 stands for no connection.
    if (!server || key == 0 || !program().Connections)
        return nullptr;
    return program().Connections->Server(qint16(key)) == server.data() ? server.data() : nullptr;
}

// Find in the window's text: the same bar Ctrl+F opens.
void findIn(ChatView *view)
{
    FindBar::Open(view);
}

// The view may be null, as when a DCC chat has no ChatView child. The event trigger is still
// reset, and DrawBar runs after that reset.
void clearView(ChildWindow *window, ChatView *view)
{
    if (view)
        view->clear();
    window->setEventTrigger(0);
    DrawBar();
}

// Null or a non-widget is ignored. close() sends a close event which the window may refuse, so the
// window can still be open afterwards.
void closeWindow(QObject *window)
{
    if (auto *widget = qobject_cast<QWidget *>(window))
        widget->close();
}

// Runs body like Guarded, naming the step it had reached when it failed.
template <class F>
bool guardedStep(const QString &procedure, const int &step, F &&body)
{
    // The step is taken by reference, so the log shows the value the body last set: a failure
    // while the channel items are built is logged as "ChanBar_PopupMenu:6". Passed by value it
    // would stay at 1. On false the body stopped midway and its results are incomplete.
    try {
        body();
        return true;
    } catch (const RuntimeError &e) {
        LogError(Module, procedure + QString::number(step), e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(Module, procedure + QString::number(step), 0, QString::fromUtf8(e.what()));
    }
    return false;
}

// Cuts the channel key off a list element: "#a:pw" gives "#a", and "#a" stays as it is. The ";" of
// a disabled element is not removed here; callers strip it first.
QString channelPart(const QString &element)
{
    const qsizetype colon = element.indexOf(QLatin1Char(':'));
    return colon < 0 ? element : element.left(colon);
}

} // namespace

// ---- Auto-join list ------------------------------------------------------------

QString AddToAutoJoin(clsServerSetting &entry, QString *fileValue, const QString &channel)
{
    // The answer is the line to show the user. The entry and *fileValue are changed in step, and
    // *fileValue is left untouched if the channel is already enabled, which tells the caller that
    // nothing needs writing.
    const QString added = QStringLiteral("* Added ") + channel + QStringLiteral(" to AutoJoin list");
    // Used as the highest index and not as a count: below zero the list is empty, and the loop
    // below runs up to and including it.
    const int last = entry.AutoJoinListCount();
    if (last < 0) {
        entry.setAutoJoinListItem(0, channel);
        entry.setAutoJoinListEnabled(0, true);
        *fileValue = channel;
        return added;
    }
    const QString wanted = channel.toLower();
    // Names are compared in lower case and without the key, so "#Chan" finds "#chan:pw".
    for (int i = 0; i <= last; ++i) {
        if (channelPart(entry.AutoJoinListItem(i)).toLower() != wanted)
            continue;
        if (entry.AutoJoinListEnabled(i))
            return QStringLiteral("* ") + channel + QStringLiteral(" is already in the AutoJoin list");
        entry.setAutoJoinListEnabled(i, true);
        // The file text is edited element by element, so the others keep their spelling, keys and
        // order. With "#a,;#b:pw" and channel "#B", the second element matches and the value
        // becomes "#a,#b:pw"; from "#a,;#b" it becomes "#a,#B".
        QStringList elements = fileValue->split(QLatin1Char(','));
        for (QString &element : elements) {
            if (!element.startsWith(QLatin1Char(';')) || channelPart(element.mid(1)).toLower() != wanted)
                continue;
            // A disabled element keeps its channel key; one without a key
            // takes the channel as the window spells it.
            element = element.contains(QLatin1Char(':')) ? element.mid(1) : channel;
        }
        *fileValue = elements.join(QLatin1Char(','));
        return QStringLiteral("* Re-enabled ") + channel + QStringLiteral(" in AutoJoin list");
    }
    // A new channel goes to the end in both places: with last = 1 it gets index 2, and "#a,#b"
    // becomes "#a,#b,#c".
    entry.setAutoJoinListItem(last + 1, channel);
    entry.setAutoJoinListEnabled(last + 1, true);
    // No empty element in front when the file held no list.
    *fileValue = fileValue->isEmpty() ? channel : *fileValue + QLatin1Char(',') + channel;
    return added;
}

// Switches the channel off without removing it, so its key is kept and AddToAutoJoin can enable it
// again. An empty list skips the loop and gives the "not in" answer. A channel that is already off
// is reported as disabled again, with the file value unchanged.
QString DisableAutoJoin(clsServerSetting &entry, QString *fileValue, const QString &channel)
{
    const QString wanted = channel.toLower();
    const int last = entry.AutoJoinListCount();
    for (int i = 0; i <= last; ++i) {
        if (channelPart(entry.AutoJoinListItem(i)).toLower() != wanted)
            continue;
        entry.setAutoJoinListEnabled(i, false);
        QStringList elements = fileValue->split(QLatin1Char(','));
        for (QString &element : elements) {
            // Elements that are already disabled are passed over, or they would collect a second
            // ";".
            if (element.startsWith(QLatin1Char(';')) || channelPart(element).toLower() != wanted)
                continue;
            // "#b:pw" becomes ";#b:pw", keeping the key. An element without a key is written anew
            // in the spelling of the window.
            element = element.contains(QLatin1Char(':')) ? QLatin1Char(';') + element : QLatin1Char(';') + channel;
        }
        *fileValue = elements.join(QLatin1Char(','));
        return QStringLiteral("* Disabled ") + channel + QStringLiteral(" on AutoJoin list");
    }
    return QStringLiteral("* ") + channel + QStringLiteral(" not in AutoJoin list");
}

// ---- Popups -----------------------------------------------------------------------

WindowPopups::WindowPopups(QObject *parent)
    : QObject(parent)
{
}

// Passing this as the context ends the connection when the WindowPopups object is destroyed. The
// pointer's position is read as the signal arrives, before the menu is built.
void WindowPopups::Attach(ChanBar *bar)
{
    connect(bar, &ChanBar::PopupMenu, this,
            [this](int position, QObject *window) { ChanBar_PopupMenu(position, window, QCursor::pos()); });
}

// Works in two phases: the entries are collected under guardedStep, then the menu is shown and the
// choice run outside it. Items that need an error label therefore bring their own through guarded.
void WindowPopups::ChanBar_PopupMenu(int intWindow, QObject *window, const QPoint &globalPos)
{
    int step = 1;
    QList<Entry> entries;
    const bool built = guardedStep(QStringLiteral("ChanBar_PopupMenu:"), step, [&] {
        WindowRegistry &windows = OpenWindows();
        // Positions count from 1. Leaving the body here still counts as built, but the list is
        // empty and no menu appears.
        if (intWindow > windows.Count() || intWindow < 1)
            return;
        step = 2;
        m_popupWindowIndex = intWindow;
        // The window the bar reported (the one at the position otherwise).
        ChildWindow *child = window ? AsChildWindow(window) : windows.Item(intWindow);
        if (!child)
            return;
        // Items capture this weak pointer and not child, which would dangle if the window were
        // closed while the menu is open.
        const QPointer<QObject> target(child->Object());
        // The current key is fixed when the menu is built. Items that capture it keep to that
        // connection even if the user's current one changes before the choice.
        const int current = program().CurrentServerKey;
        clsServer *currentServer = program().Connections ? program().Connections->Server(qint16(current)) : nullptr;
        const QPointer<clsServer> weakCurrent(currentServer);
        const auto separator = [&] { entries.append({QStringLiteral("-"), false, true, {}}); };
        // Wraps an item so that a failure when it is chosen is logged under the item's own label;
        // nothing runs while the menu is being built.
        const auto guarded = [](const QString &label, std::function<void()> body) {
            return [label, body = std::move(body)] { Guarded(Module, label, body); };
        };
        const auto exportLog = [&] {
            entries.append({QStringLiteral("Export Log"), false, true,
                            [current] { runProgramLine(QStringLiteral("/exportlog"), current); }});
        };
        step = 3;

        switch (child->Kind()) {
        // One ticked or unticked entry for each connection, then the window's own items. Without a
        // connection list the enumeration is empty and "No Connections" takes the place of the
        // entries.
        case WindowKind::Debug: {
            step = 4;
            const QList<colServerList::Controller> connections =
                program().Connections ? program().Connections->NewEnum() : QList<colServerList::Controller>{};
            int shown = 0;
            for (const colServerList::Controller &controller : connections) {
                clsServer *server = controller ? controller->Server() : nullptr;
                if (!server)
                    continue;
                const int key = server->CollectionKey();
                const QPointer<clsServer> weak(server);
                // The caption is the key, a colon and setting 0, so two connections to the same
                // host can be told apart. Choosing it flips the flag as it stands at that moment,
                // not as the tick showed it.
                entries.append({QString::number(key) + QLatin1Char(':') + server->ServerSetting(0),
                                server->DebugWindow(), true, guarded(QStringLiteral("mnuDebugServer"), [key, weak] {
                                    if (clsServer *s = sameConnection(key, weak))
                                        s->setDebugWindow(!s->DebugWindow());
                                })});
                ++shown;
            }
            if (shown == 0)
                entries.append({QStringLiteral("No Connections"), false, true, {}});
            entries.append({QStringLiteral("Clear Window"), false, true, [target] {
                                if (auto *debug = windowOfKind<frmDebug>(target))
                                    debug->ClearWindow();
                            }});
            separator();
            entries.append({QStringLiteral("Close Window"), false, true, [target] {
                                if (auto *debug = windowOfKind<frmDebug>(target))
                                    debug->close();
                            }});
            break;
        }
        case WindowKind::Console: {
            step = 5;
            // The console keeps its text in views found by connection key, so this clears the view
            // of the current connection and no other.
            entries.append({QStringLiteral("Clear Current Window"), false, true, [target, current] {
                                auto *console = windowOfKind<frmConsole>(target);
                                if (!console)
                                    return;
                                if (ChatView *view = console->View(console->RTBBoxFromKey(current)))
                                    view->clear();
                            }});
            entries.append({QStringLiteral("Find..."), false, true, [target, current] {
                                if (auto *console = windowOfKind<frmConsole>(target))
                                    findIn(console->View(console->RTBBoxFromKey(current)));
                            }});
            exportLog();
            // The remaining console items act on a connection. Without one the menu ends after
            // Export Log.
            if (current == 0 || !currentServer)
                break;
            separator();
            // The state picks the caption: 0 "Remove Server", 1 "Cancel Connect", 2 "Disconnect
            // Server", 3 "Quit from Server". qBound keeps the index inside the array, so a state
            // of 5 would read entry 3.
            const int state = currentServer->ConnectedState();
            const int listIndex = currentServer->ListIndex();
            static const char *const option1[] = {"Remove Server", "Cancel Connect", "Disconnect Server",
                                                  "Quit from Server"};
            const QString caption = QLatin1String(option1[qBound(0, state, 3)]);
            // The caption travels with the item, so what is done matches what the user read, even
            // if the connection's state has changed while the menu was open.
            entries.append({caption, false, true, guarded(QStringLiteral("mnuConsole1"), [caption, current, weakCurrent] {
                                clsServer *server = sameConnection(current, weakCurrent);
                                if (!server)
                                    return;
                                if (caption == QLatin1String("Remove Server")) {
                                    if (auto *console = qobject_cast<frmConsole *>(
                                            OpenWindows().Console() ? OpenWindows().Console()->Object() : nullptr))
                                        console->RemoveServer(current);
                                    // Checked again because the console's RemoveServer runs first
                                    // and may already have taken the connection out; a second
                                    // Remove could then hit a different one under the same key.
                                    if (program().Connections && sameConnection(current, weakCurrent))
                                        program().Connections->Remove(qint16(current));
                                } else if (caption == QLatin1String("Quit from Server")) {
                                    // The host is copied for the question and its title. The
                                    // message box lets events run while it waits, so the
                                    // connection is looked up again before its settings are used
                                    // for the quit line.
                                    const QString host = server->ServerSetting(0);
                                    const int answer = prompter().MessageBox(
                                        QStringLiteral("Are you sure you want to disconnect from ") + host +
                                            QLatin1Char('?'),
                                        int(Prompter::YesNo) + int(Prompter::Critical), host);
                                    server = sameConnection(current, weakCurrent);
                                    if (answer != Prompter::Yes || !server)
                                        return;
                                    const QString message = ParseIdentifiersCopy(server->ServerSetting(16), current);
                                    runProgramLine(QStringLiteral("/quit ") + message, current);
                                } else {
                                    // Reached by both "Cancel Connect" and "Disconnect Server".
                                    server->SetConnectedState(false);
                                }
                            })});
            // In state 0 this entry appears below "Remove Server", so an idle connection can be
            // either dropped or started.
            if (state == 0) {
                entries.append({QStringLiteral("Connect Server"), false, true,
                                guarded(QStringLiteral("mnuConsole2"), [current, weakCurrent] {
                                    clsServer *server = sameConnection(current, weakCurrent);
                                    if (!server)
                                        return;
                                    // A favourite's settings are reloaded before
                                    // SetConnectedState(true), so the connect starts from the
                                    // reloaded values. The list index is read now and not when the
                                    // menu was built.
                                    if (IsFavoriteListIndex(server->ListIndex())) {
                                        ReloadFavoriteSettings(*server, server->ListIndex());
                                        menuHost().MarkFavoriteConnected(server->ListIndex(), current);
                                    }
                                    server->SetConnectedState(true);
                                })});
            }
            // Offered for a connection in state 3 that does not come from the favourites list
            // already.
            if (state == 3 && !IsFavoriteListIndex(listIndex)) {
                separator();
                entries.append({QStringLiteral("Add Server to Favorites..."), false, true,
                                guarded(QStringLiteral("mnuAddServerFaves"), [current, weakCurrent] {
                                    if (clsServer *server = sameConnection(current, weakCurrent))
                                        menuHost().AddServerToFavorites(*server);
                                })});
            }
            break;
        }
        case WindowKind::Channel: {
            step = 6;
            // If the object is not a frmChannel, no entries are made and the menu is not shown.
            auto *channel = windowOfKind<frmChannel>(target);
            if (!channel)
                break;
            entries.append({QStringLiteral("Clear Window"), false, true, guarded(QStringLiteral("mnuClearChannel"), [target] {
                                if (auto *c = windowOfKind<frmChannel>(target))
                                    clearView(c, c->ChatView());
                            })});
            entries.append({QStringLiteral("Find..."), false, true, [target] {
                                if (auto *c = windowOfKind<frmChannel>(target))
                                    findIn(c->ChatView());
                            }});
            separator();
            entries.append({QStringLiteral("Close Channel"), false, true, guarded(QStringLiteral("mnuCloseChannel"), [target] {
                                if (windowOfKind<frmChannel>(target))
                                    closeWindow(target);
                            })});
            entries.append({QStringLiteral("Rejoin Channel"), false, true, guarded(QStringLiteral("mnuRejoinChannel"), [target] {
                                auto *c = windowOfKind<frmChannel>(target);
                                if (!c)
                                    return;
                                // An empty nick list is taken as not being in the channel, so a
                                // plain /join is sent; otherwise /hop. The line goes to the
                                // window's own connection, which need not be the current one.
                                const QString verb = c->AllNicks().isEmpty() ? QStringLiteral("/join ")
                                                                             : QStringLiteral("/hop ");
                                runProgramLine(verb + c->ChannelName, c->ServerKey());
                            })});
            entries.append({QStringLiteral("Channel Info"), false, true, guarded(QStringLiteral("mnuChanInfo"), [target] {
                                if (auto *c = windowOfKind<frmChannel>(target))
                                    MainWindow().ShowChannelInfo(c->Server(), c->ChannelName);
                            })});
            separator();
            // The auto-join items work on the current connection's favourite;
            // connections that /server made have no section to write, and
            // nothing is switched on for a channel window closed meanwhile.
            const auto autoJoin = [current, weakCurrent, target](bool add) {
                clsServer *server = sameConnection(current, weakCurrent);
                auto *c = windowOfKind<frmChannel>(target);
                if (!server || !c || !IsFavoriteListIndex(server->ListIndex()) || !program().FavoriteServers)
                    return;
                const int listIndex = server->ListIndex();
                // Two numbers are in play: the favourites collection is asked with the key made
                // from the list index, while the section in the file is named by the list index
                // itself.
                const auto entry = program().FavoriteServers->Item(qint16(KeyOfListIndex(listIndex)));
                if (!entry)
                    return;
                const QString path = program().ServersIniPath;
                const QString section = QString::number(listIndex);
                // Adding also turns on the server's auto-join as a whole, in the file and in
                // memory, even if the channel turns out to be listed already. Disabling one
                // channel leaves that switch alone.
                if (add) {
                    WriteINI(path, section, QStringLiteral("AutoJoinListEnable"), QStringLiteral("1"));
                    entry->setEnableAutoJoin(true);
                }
                // The list is read afresh from the file and changed as text, so keys and the order
                // of the other channels survive.
                QString value = ReadINI(path, section, QStringLiteral("AutoJoinList"));
                const QString before = value;
                const QString line = add ? AddToAutoJoin(*entry, &value, c->ChannelName)
                                         : DisableAutoJoin(*entry, &value, c->ChannelName);
                // Nothing is written when the value stayed the same, as for a channel that is
                // already enabled or not listed.
                if (value != before)
                    WriteINI(path, section, QStringLiteral("AutoJoinList"), value);
                AddTextCurrent(line, current, program().ColorSlots[11], 4);
            };
            entries.append({QStringLiteral("Add to AutoJoin"), false, true,
                            guarded(QStringLiteral("mnuAddAutoJoin"), [autoJoin] { autoJoin(true); })});
            entries.append({QStringLiteral("Disable AutoJoin"), false, true,
                            guarded(QStringLiteral("mnuRemoveAutoJoin"), [autoJoin] { autoJoin(false); })});
            separator();
            // The tick is captured, and choosing the item sets the opposite of what the menu
            // showed. A ticked entry means logging is off, so choosing it reports "Logging
            // Enabled".
            const bool ticked = channel->DisableLogging;
            entries.append({QStringLiteral("Disable Logging"), ticked, true, [target, ticked] {
                                auto *c = windowOfKind<frmChannel>(target);
                                if (!c)
                                    return;
                                c->DisableLogging = !ticked;
                                c->AddText((ticked ? QStringLiteral("* Logging Enabled for ")
                                                   : QStringLiteral("* Logging Disabled for ")) + c->ChannelName,
                                           program().ColorSlots[12]);
                            }});
            separator();
            entries.append({QStringLiteral("Add to Favorites"), false, true,
                            [current] { runProgramLine(QStringLiteral("/addfave"), current); }});
            exportLog();
            break;
        }
        case WindowKind::Query:
            step = 7;
            entries.append({QStringLiteral("Clear Window"), false, true, guarded(QStringLiteral("mnuQueryClear"), [target] {
                                if (auto *q = windowOfKind<frmQuery>(target))
                                    clearView(q, q->ChatView());
                            })});
            entries.append({QStringLiteral("Find..."), false, true, [target] {
                                if (auto *q = windowOfKind<frmQuery>(target))
                                    findIn(q->ChatView());
                            }});
            separator();
            entries.append({QStringLiteral("Close Window"), false, true, guarded(QStringLiteral("mnuQueryClose"), [target] {
                                if (windowOfKind<frmQuery>(target))
                                    closeWindow(target);
                            })});
            separator();
            exportLog();
            break;
        case WindowKind::DccChat: {
            step = 7;
            entries.append({QStringLiteral("Clear Window"), false, true, guarded(QStringLiteral("mnuDCCChatClear"), [target] {
                                // There is no chat class to cast to here, so the kind is checked
                                // and the view is searched among the widget's children.
                                if (ChildWindow *w = childOfKind(target, WindowKind::DccChat)) {
                                    auto *widget = qobject_cast<QWidget *>(target.data());
                                    clearView(w, widget ? widget->findChild<ChatView *>() : nullptr);
                                }
                            })});
            entries.append({QStringLiteral("Find..."), false, true, [target] {
                                if (childOfKind(target, WindowKind::DccChat))
                                    if (auto *widget = qobject_cast<QWidget *>(target.data()))
                                        findIn(widget->findChild<ChatView *>());
                            }});
            separator();
            entries.append({QStringLiteral("Close Window"), false, true, guarded(QStringLiteral("mnuCloseDCCChat"), [target] {
                                if (childOfKind(target, WindowKind::DccChat))
                                    closeWindow(target);
                            })});
            // Copied so that the caption shown and the action run stay the same even if
            // DccConnectCaption changes while the menu is open. A caption other than "Disconnect"
            // or "Re-connect" does nothing.
            const QString connectCaption = DccConnectCaption;
            entries.append({connectCaption, false, true, [target, connectCaption] {
                                ChildWindow *w = childOfKind(target, WindowKind::DccChat);
                                if (!w)
                                    return;
                                if (connectCaption == QLatin1String("Disconnect"))
                                    menuHost().CloseDccChatConnection(target);
                                else if (connectCaption == QLatin1String("Re-connect"))
                                    runProgramLine(QStringLiteral("/dcc chat ") + menuHost().DccChatNick(target),
                                                   w->ServerKey());
                            }});
            separator();
            exportLog();
            break;
        }
        case WindowKind::DccFile:
        case WindowKind::List:
        case WindowKind::Browser: {
            step = 7;
            // The three kinds share one item. The kind is captured to be checked again at the
            // choice, and it selects the label an error is logged under.
            const WindowKind kind = child->Kind();
            const QString label = kind == WindowKind::DccFile ? QStringLiteral("mnuCloseDCCFile")
                                  : kind == WindowKind::List  ? QStringLiteral("mnuCloseChannelList")
                                                              : QStringLiteral("mnuCloseBrowser");
            entries.append({QStringLiteral("Close Window"), false, true, guarded(label, [target, kind] {
                                if (childOfKind(target, kind))
                                    closeWindow(target);
                            })});
            break;
        }
        // Other kinds add no entries, which means no menu.
        default:
            break;
        }
    });
    // After an error the list may be half filled, so no menu is shown rather than one with items
    // missing.
    if (!built || entries.isEmpty())
        return;

    // The popup is local and made anew for each call. The entries list, which holds the actions,
    // lives until the chosen one has returned.
    clsPopupMenu menu;
    menu.sethWndOwner(popupMenus().Owner);
    // Separators are added too, so the numbers in the menu match the list: in a channel's menu
    // "Close Channel" is number 4, after the separator, and stands at entries[3]. Leaving an entry
    // out here would shift every later choice.
    for (const Entry &e : entries)
        menu.AddItem(e.caption, QString(), 0, 0, -1, e.checked, e.enabled);
    const qint32 chosen = menu.ShowPopupMenuAt(globalPos);
    // Zero or less means nothing was chosen. The action runs after ShowPopupMenuAt has returned,
    // which is why each item looks its window or connection up again.
    if (chosen > 0 && chosen <= entries.size() && entries[chosen - 1].run)
        entries[chosen - 1].run();
}
