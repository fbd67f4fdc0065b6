/*
 * Turns mouse moves, double clicks, right clicks and console tab releases into actions on channel,
 * query and console windows. An event filter on the application object picks out the events of a
 * chat view's viewport, finds the window that owns the view, and hands over to the hover,
 * double-click or right-click step. These steps share state kept on the view itself: the last
 * pointed word, held as a dynamic property, and the cursor shape, which says whether that word is
 * clickable. Commands and popups can run for long or close windows, so objects used afterwards are
 * held by guarded pointers or looked up again.
 */
#include "menus/ChatViewActions.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include "connection/server/FavoriteReload.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatMenuPoint.h"
#include "core/ChatServices.h"
#include "core/ChatText.h"
#include "core/ChatView.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/TextHelpers.h"
#include "menus/MenuHost.h"
#include "menus/PopupCommands.h"
#include "menus/PopupMenuSet.h"
#include "servers/colServerSetting.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"
#include "windows/gnTab.h"

namespace {

// Carries the word from the event that knows the pointer position to DoubleClick, which gets no
// position and reads only this property.
const char *const PointedWordProperty = "velmoraPointedWord";

// Null stands for "no such connection", and callers test for it. Key 0 means no connection and is
// turned away before the lookup.
clsServer *connection(int key)
{
    if (key == 0 || !program().Connections)
        return nullptr;
    return program().Connections->Server(qint16(key));
}

// A channel member matching the word ("nick" or "<nick>"), or null.
clsUser *memberOf(frmChannel *channel, const QString &word)
{
    // An empty word can come from a spot without text and must not reach the user lookup.
    if (word.isEmpty())
        return nullptr;
    colUserList &users = channel->Users();
    if (clsUser *user = users.Find(word))
        return user;
    // More than two characters are required, so "<>" never becomes a lookup of an empty nick.
    // "<Ann>" has 5 characters, and mid(1, 3) gives "Ann". The plain lookup comes first, so
    // brackets are stripped only when the word as it stands matches nobody.
    if (word.size() > 2 && word.startsWith(QLatin1Char('<')) && word.endsWith(QLatin1Char('>')))
        return users.Find(word.mid(1, word.size() - 2));
    return nullptr;
}

// The cursor is also state: ShowsHand reads it back, and DoubleClick and RightClick decide by it.
// Setting this cursor elsewhere would change what a click does.
void setHand(ChatView *view, bool hand)
{
    const Qt::CursorShape wanted = hand ? Qt::PointingHandCursor : Qt::ArrowCursor;
    // Written only when it changes.
    if (view->viewport()->cursor().shape() != wanted)
        view->viewport()->setCursor(wanted);
}

void focusInput(const QString &from)
{
    MainWindow().FocusInput(from, false);
}

// networkText is true for lines built from chat words or nicks, which come from the network, and
// false for the fixed commands of the console tab menu.
void runLine(const QString &line, int key, bool networkText)
{
    CommandContext context;
    context.origin = CommandOrigin::Popup;
    context.networkText = networkText;
    ParseCommands(line, key, context);
}

// The kind of window a view belongs to and its connection key.
struct ViewOwner {
    // Callers test channel, then query, then console. With all three null the view gets no action.
    frmChannel *channel = nullptr;
    frmQuery *query = nullptr;
    frmConsole *console = nullptr;
};

// Sorts a view by the object behind its host window. A view without a host yields an empty owner,
// so its events fall through to the view's own handling.
ViewOwner ownerOf(ChatView *view)
{
    ViewOwner o;
    ChildWindow *host = view->Host();
    if (!host)
        return o;
    QObject *object = host->Object();
    o.channel = qobject_cast<frmChannel *>(object);
    if (o.channel && o.channel->ChatView() != view)
        o.channel = nullptr; // the topic box has none of this
    o.query = qobject_cast<frmQuery *>(object);
    o.console = qobject_cast<frmConsole *>(object);
    return o;
}

// Shows the window of a channel named by a word, or joins the channel.
void showOrJoin(const QString &word, const QString &channelName, int key, bool showOpen)
{
    clsServer *server = connection(key);
    if (!server)
        return;
    // An open window ends the step whether or not it is shown. With showOpen false, as a query's
    // double click passes it, an open channel is left where it is and no second join is sent.
    if (ChildWindow *open = OpenWindows().Find(WindowKey::Channel(key, word))) {
        if (showOpen) {
            SetActiveWindow(open);
            open->ShowAndFocus();
        }
        return;
    }
    QString name = channelName;
    server->JoinChannel(name);
}

// Where a view's popup opens: where its Copy and link menus open. The
// console's view takes the screen's factor as the others do (a fixed 15
// twips per pixel misplaced it on any other screen).
QPoint viewPopupPoint(const QPoint &globalPos)
{
    QWidget *main = popupMenus().Owner;
    return main ? ChatMenuPoint(main, globalPos) : globalPos;
}

// Where the console tab strip's popup opens: 200 twips above the strip's
// top, in the console's coordinates, at the pointer's x. (Measuring the x
// from the main window's left, in the console's coordinates, put the menu
// right of the pointer by all that lies left of the console: the nick list
// docked on the left.)
QPoint tabPopupPoint(frmConsole *console, const QPoint &globalPos)
{
    const int top = console->Tabs()->y() - TwipsToPixelsY(console, 200);
    return QPoint(globalPos.x(), console->mapToGlobal(QPoint(0, top)).y());
}

// Reads the connection's favourite again and marks its row connected.
void reconnect(clsServer &server, int key)
{
    // The favourite is read again before connecting, so settings edited since the last connection
    // are in place when the attempt starts. Its row is marked at once, without waiting for the
    // outcome. A server that is not a favourite just connects with the settings it holds.
    const int listIndex = server.ListIndex();
    if (IsFavoriteListIndex(listIndex)) {
        ReloadFavoriteSettings(server, listIndex);
        menuHost().MarkFavoriteConnected(listIndex, key);
    }
    server.SetConnectedState(true);
}

} // namespace

// Cuts the word at the first character the connected server counts as a channel sign and keeps the
// rest to its end. Where '#' is such a sign, "(#help" gives "#help" and "#help," keeps its comma.
// The signs come from the server's own tables, so the same word can give a name on one connection
// and nothing on another.
QString ChannelNameInWord(const QString &word, int connectionKey)
{
    clsServer *server = connection(connectionKey);
    if (!server)
        return QString();
    const ServerTables &tables = server->Tables();
    for (qsizetype i = 0; i < word.size(); ++i)
        if (tables.isChannelType(word[i]))
            return word.mid(i);
    return QString();
}

// Looks up the user's own nick, setting 9 of the current connection, among the active channel's
// members. The answer is false when the active window is no channel, no connection is current, or
// the nick is not in the list.
bool ActiveChannelOperator()
{
    auto *channel = qobject_cast<frmChannel *>(program().ActiveWindow.data());
    clsServer *server = connection(program().CurrentServerKey);
    if (!channel || !server)
        return false;
    const clsUser *me = channel->Users().Find(server->ServerSetting(9));
    return me && me->Opped;
}

ChatViewActions::ChatViewActions(QObject *parent)
    : QObject(parent)
{
}

// Gives an empty string when no word has been stored on the view yet.
QString ChatViewActions::PointedWord(const ChatView *view)
{
    return view->property(PointedWordProperty).toString();
}

bool ChatViewActions::ShowsHand(const ChatView *view)
{
    return view->viewport()->cursor().shape() == Qt::PointingHandCursor;
}

// Updates the cursor, and for channels and queries the pointed word, on each move. A console's
// word is stored on button release and right click instead, so hovering there changes only the
// cursor.
void ChatViewActions::Hover(ChatView *view, const QPoint &point)
{
    ViewOwner o = ownerOf(view);
    if (o.channel) {
        // Every member is looked at: the hash finds the one that matches.
        const bool nick = memberOf(o.channel, WordAtPoint(view, point, true)) != nullptr;
        Guarded(QStringLiteral("frmChannel"), QStringLiteral("ChannelMouseMove:0"), [&] {
            const QString word = WordAtPoint(view, point, false);
            view->setProperty(PointedWordProperty, word);
            // A channel name settles the cursor before nicks and links are considered. The
            // window's own name gets no hand: in #help the word "#HELP" compares equal without
            // regard to case, while "#other" shows the hand.
            if (!ChannelNameInWord(word, o.channel->ServerKey()).isEmpty()) {
                setHand(view, word.compare(o.channel->ChannelName, Qt::CaseInsensitive) != 0);
                return;
            }
            setHand(view, nick || IsLinkWord(word));
        });
    } else if (o.query) {
        const QString word = WordAtPoint(view, point, false);
        view->setProperty(PointedWordProperty, word);
        setHand(view, !ChannelNameInWord(word, o.query->ServerKey()).isEmpty() || IsLinkWord(word));
    } else if (o.console) {
        Guarded(QStringLiteral("frmConsole"), QStringLiteral("txtConsole_MouseMove:0"), [&] {
            if (!program().Connections)
                return;
            const QString word = WordAtPoint(view, point, false);
            const int key = program().CurrentServerKey;
            // Without a current connection no channel signs are known, so only link words can show
            // the hand.
            setHand(view, (key != 0 && !ChannelNameInWord(word, key).isEmpty()) || IsLinkWord(word, true));
        });
    }
}

// Acts on the word stored earlier, not on the click's position. Each window kind tries its
// specific targets first and falls back to a default: channel information, a whois of the partner,
// or LUSERS.
void ChatViewActions::DoubleClick(ChatView *view)
{
    ViewOwner o = ownerOf(view);
    const QString word = PointedWord(view);
    // The shared steps: a channel name, then IRC server words and links.
    // Returns true when a step took the click.
    const auto common = [&](int key, const QString &ownChannel, bool showOpen, bool *stoppedAtChannel) {
        // The whole word, not the cut-out name, is compared with the window's own channel. Callers
        // without a channel of their own pass an empty string, so any channel name found goes
        // through.
        const QString channel = ChannelNameInWord(word, key);
        if (!channel.isEmpty() && word.compare(ownChannel, Qt::CaseInsensitive) != 0) {
            showOrJoin(word, channel, key, showOpen);
            *stoppedAtChannel = true;
            return true;
        }
        if (const QString host = ServerOfLinkWord(word); !host.isEmpty()) {
            runLine(QStringLiteral("/server ") + host, key, true);
            return true;
        }
        // A hand means the word is clickable even if no step above took it, such as an ordinary
        // link. Counting the click as taken keeps the window's default action from running on top
        // of it.
        return ShowsHand(view);
    };
    bool stoppedAtChannel = false;
    if (o.channel) {
        Guarded(QStringLiteral("frmChannel"), QStringLiteral("ChannelDblClick:0"), [&] {
            const int key = o.channel->ServerKey();
            // Members come before channel names and links here, so a nick that could also be read
            // as one of those opens a query.
            if (const clsUser *member = memberOf(o.channel, word)) {
                runLine(QStringLiteral("/query ") + member->Nick_Name, key, true);
                return;
            }
            if (common(key, o.channel->ChannelName, true, &stoppedAtChannel))
                return;
            MainWindow().ShowChannelInfo(o.channel->Server(), o.channel->ChannelName);
        });
    } else if (o.query) {
        Guarded(QStringLiteral("frmQuery"), QStringLiteral("txtQuery_DblClick"), [&] {
            const int key = o.query->ServerKey();
            if (common(key, QString(), false, &stoppedAtChannel))
                return;
            runLine(QStringLiteral("/whois ") + o.query->User_Name(), key, true);
        });
    } else if (o.console) {
        Guarded(QStringLiteral("frmConsole"), QStringLiteral("Console_DblClick:0"), [&] {
            const int key = program().CurrentServerKey;
            clsServer *server = connection(key);
            if (!server)
                return;
            // A command run by the shared steps may close the window, so the view is touched
            // afterwards only through this guard.
            const QPointer<ChatView> guard(view);
            // LUSERS goes out only when no step took the click and the connection is not in state
            // 0.
            if (!common(key, QString(), true, &stoppedAtChannel) && server->ConnectedState() != 0)
                server->SendRaw(QStringLiteral("LUSERS"));
            // The filter runs before the view handles the double click, so the view has not
            // selected its word yet. Clearing right away would be undone by that selection; the
            // queued call runs once the event is finished. A click that ended at a channel name
            // leaves the selection alone.
            if (!stoppedAtChannel && guard) {
                // After the view's own word selection.
                QMetaObject::invokeMethod(
                    guard.data(),
                    [guard] {
                        // Tested again because the view can be destroyed between queuing and
                        // running.
                        if (guard)
                            guard->clearSelection();
                    },
                    Qt::QueuedConnection);
            }
        });
    }
}

// Returns true when the click is used up, which keeps the view from opening its own context menu.
// False leaves the event to the view, as for links.
bool ChatViewActions::RightClick(ChatView *view, const QPoint &point, const QPoint &globalPos)
{
    ViewOwner o = ownerOf(view);
    PopupMenuSet &popups = popupMenus();
    if (o.channel) {
        bool handled = false;
        Guarded(QStringLiteral("frmChannel"), QStringLiteral("ChannelMouseUp:0"), [&] {
            const QPointer<frmChannel> window(o.channel);
            const clsUser *member = memberOf(o.channel, WordAtPoint(view, point, true));
            // Links and hand words are left to the view's own menu, but a member's nick wins over
            // both.
            if (!member && (ShowsHand(view) || !view->LinkAt(point).isEmpty()))
                return;
            // Set before the popup is built, so a popup without entries still uses up the click.
            handled = true;
            // Nick and host are copied before the menu opens. The member may leave the channel
            // while it is open, and the pointer must not be used after that.
            const QString nick = member ? member->Nick_Name : QString();
            const QString host = member ? member->HostMask() : QString();
            const PopupKind kind = member ? PopupKind::NickList : PopupKind::Channel;
            popups.Build(kind);
            clsPopupMenu *menu = popups.Popup(kind);
            // No popup file (or an empty one): nothing more, not even the focus.
            if (!menu)
                return;
            if (member)
                AddAccountLine(*menu, member->Account());
            const qint32 chosen = menu->ShowPopupMenuAt(viewPopupPoint(globalPos));
            // Fetched again because the popup set may be rebuilt while the menu is open. The
            // choice counts from 1, so it must lie between 1 and the new menu's count before it is
            // used as an item key.
            menu = popups.Popup(kind);
            // The window may have closed while the menu was open.
            if (chosen > 0 && menu && chosen <= menu->Count() && window) {
                // The channel popup has no member, so its values stay empty; only the nick list
                // popup fills in nick and host.
                PopupValues values;
                if (member)
                    values = {{QStringLiteral("$nick"), nick}, {QStringLiteral("$$1"), nick},
                              {QStringLiteral("$host"), host}};
                RunPopupCommand(menu->ItemKey(chosen), values, window->ServerKey());
            }
            focusInput(QStringLiteral("ChannelMouseUp"));
        });
        return handled;
    }
    if (o.query) {
        // Unlike the other two windows, a query uses up the right click even over a link or
        // without a popup.
        Guarded(QStringLiteral("frmQuery"), QStringLiteral("QueryMouseUp:0"), [&] {
            const QPointer<frmQuery> window(o.query);
            popups.CreateQueryPopup();
            clsPopupMenu *menu = popups.Popup(PopupKind::Query);
            if (!menu)
                return;
            const QString nick = o.query->User_Name();
            const QString host = o.query->host_name();
            const qint32 chosen = menu->ShowPopupMenuAt(viewPopupPoint(globalPos));
            menu = popups.Popup(PopupKind::Query);
            if (chosen > 0 && menu && chosen <= menu->Count() && window)
                RunPopupCommand(menu->ItemKey(chosen),
                                {{QStringLiteral("$nick"), nick}, {QStringLiteral("$$1"), nick},
                                 {QStringLiteral("$host"), host}},
                                window->ServerKey());
            focusInput(QStringLiteral("QueryMouseUp"));
        });
        return true;
    }
    if (o.console) {
        bool handled = false;
        Guarded(QStringLiteral("frmConsole"), QStringLiteral("txtConsole_MouseUp:0"), [&] {
            // Stored even when the click is then left to the view, so a later double click finds
            // the word last clicked.
            view->setProperty(PointedWordProperty, WordAtPoint(view, point, false));
            if (ShowsHand(view) || !view->LinkAt(point).isEmpty())
                return;
            handled = true;
            const int key = o.console->Facts().selectedConnection;
            clsServer *server = connection(key);
            if (!server)
                return;
            const QPointer<clsServer> weak(server);
            popups.CreateConsolePopup();
            clsPopupMenu *menu = popups.Popup(PopupKind::Console);
            if (!menu)
                return;
            const QString me = server->ServerSetting(9);
            const qint32 chosen = menu->ShowPopupMenuAt(viewPopupPoint(globalPos));
            menu = popups.Popup(PopupKind::Console);
            // Both tests are needed: the server object may be gone, or it may still exist while
            // the key already leads to another connection. In either case the command is dropped
            // instead of reaching the wrong server.
            if (chosen > 0 && menu && chosen <= menu->Count() && weak && connection(key) == weak.data())
                RunPopupCommand(menu->ItemKey(chosen), {{QStringLiteral("$me"), me}}, key);
            focusInput(QStringLiteral("txtConsole_MouseUp"));
        });
        return handled;
    }
    return false;
}

// Handles a release on the console's tab strip for the current connection. Only the right button
// opens the command menu, but every button returns the focus to the input line and refreshes a
// visible buddy list. With key 0 only the focus moves.
void ChatViewActions::ConsoleTabRelease(frmConsole *console, Qt::MouseButton button, const QPoint &globalPos)
{
    Guarded(QStringLiteral("frmConsole"), QStringLiteral("Console_MouseUp:0"), [&] {
        const int key = program().CurrentServerKey;
        if (key == 0) {
            focusInput(QStringLiteral("Console_MouseUp"));
            return;
        }
        clsServer *server = connection(key);
        if (!server)
            return;
        if (button == Qt::RightButton) {
            const QPointer<clsServer> weak(server);
            // Each item carries its own command, fixed now: a state change
            // while the menu is open never turns one item into another.
            struct Item {
                // An empty run marks a heading or separator; choosing one does nothing.
                QString caption;
                std::function<void()> run;
            };
            // Builds an action that checks the connection again when it runs. The text is kept as
            // a bare pointer, so callers must pass string literals, which outlive the menu.
            const auto line = [key, weak](const char *text) {
                return [key, weak, text] {
                    if (weak && connection(key) == weak.data())
                        runLine(QLatin1String(text), key, false);
                };
            };
            QList<Item> items;
            // Setting 1 names the server in the heading; setting 0 stands in when it is empty.
            const QString name = server->ServerSetting(1).isEmpty() ? server->ServerSetting(0) : server->ServerSetting(1);
            items.append({QStringLiteral("-Server Commands for"), {}});
            items.append({QLatin1Char('-') + name, {}});
            switch (server->ConnectedState()) {
            case 0:
                items.append({QStringLiteral("Remove Server"), line("/remove")});
                items.append({QStringLiteral("Connect Server"), [key, weak] {
                                  if (weak && connection(key) == weak.data())
                                      reconnect(*weak, key);
                              }});
                break;
            case 1:
                items.append({QStringLiteral("Cancel Connect"), line("/disconnect")});
                break;
            case 2:
                items.append({QStringLiteral("Disconnect Server"), line("/disconnect")});
                break;
            default:
                items.append({QStringLiteral("Quit from Server"), line("/quit")});
                // Only a server that is not yet a favourite is offered for adding, so the position
                // of "Force Disconnect" varies: sixth in the menu here, fourth for a favourite.
                if (!IsFavoriteListIndex(server->ListIndex())) {
                    items.append({QStringLiteral("-"), {}});
                    items.append({QStringLiteral("Add Server to Favorites"), line("/addfave")});
                }
                items.append({QStringLiteral("Force Disconnect"), line("/disconnect")});
                break;
            }
            clsPopupMenu menu;
            menu.sethWndOwner(console);
            menu.setGradientHighlight(true);
            // Every entry is added in list order, headings and separators included, so menu
            // positions and list indexes stay in step. Choice 3 runs items[2], the first command
            // after the two headings.
            for (const Item &item : items)
                menu.AddItem(item.caption);
            const qint32 chosen = menu.ShowPopupMenuAt(tabPopupPoint(console, globalPos));
            if (chosen > 0 && chosen <= items.size() && items[chosen - 1].run)
                items[chosen - 1].run();
        }
        focusInput(QStringLiteral("Console_MouseUp"));
        // Any button, popup or not: the buddy window catches up with the
        // connection's state.
        MainWindowLink &host = MainWindow();
        if (host.ShowBuddyList())
            host.RefreshBuddyList();
    });
}

// Sees the events of every object in the application, so the cheap type test comes first. Apart
// from a used-up right click or a destroyed widget, it returns false and the event goes on to its
// receiver.
bool ChatViewActions::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease &&
        type != QEvent::ContextMenu)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;

    // The console's tab strip (once per release, also when the release
    // travels up to the strip's parents).
    static const QEvent *lastTabEvent = nullptr;
    // The address alone cannot identify a release, since a later event may be created at the same
    // place; the time tells them apart. The stored pointer is only compared, never followed,
    // because its event is long gone by then.
    static quint64 lastTabTime = 0;
    if (type == QEvent::MouseButtonRelease &&
        !(event == lastTabEvent && static_cast<QMouseEvent *>(event)->timestamp() == lastTabTime)) {
        // The release may land on a child of the strip, so the parents are searched up to the
        // window. The first strip found ends the search, and one that is not the console's own is
        // passed over without action.
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            if (auto *tabs = qobject_cast<gnTab *>(w)) {
                if (auto *console = qobject_cast<frmConsole *>(tabs->parentWidget()); console && console->Tabs() == tabs) {
                    auto *mouse = static_cast<QMouseEvent *>(event);
                    // Remembered before the call, because the menu opened there keeps processing
                    // events, which come back through this filter.
                    lastTabEvent = event;
                    lastTabTime = mouse->timestamp();
                    ConsoleTabRelease(console, mouse->button(), mouse->globalPosition().toPoint());
                }
                return false;
            }
            if (w->isWindow())
                break;
        }
    }

    // Mouse events of a scrolling view arrive at its viewport, so the view is the parent. Other
    // children of the view and topic views are left alone.
    auto *view = qobject_cast<ChatView *>(widget->parentWidget());
    if (!view || view->viewport() != widget || view->Role() == ChatViewRole::Topic)
        return false;
    // The actions below can close the window and destroy the widget. Returning true then stops Qt
    // from delivering the event to an object that no longer exists.
    const QPointer<QWidget> alive(widget);
    bool consumed = false;
    switch (type) {
    case QEvent::MouseMove:
        Hover(view, static_cast<QMouseEvent *>(event)->position().toPoint());
        break;
    case QEvent::MouseButtonDblClick:
        // The event is not used up, so the view still does its own word selection afterwards.
        DoubleClick(view);
        break;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The console remembers the word of every release for its double-click.
        if (ownerOf(view).console)
            view->setProperty(PointedWordProperty, WordAtPoint(view, mouse->position().toPoint(), false));
        break;
    }
    case QEvent::ContextMenu: {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // A selection counts only while the view scrolls by itself; otherwise the right click goes
        // to RightClick even with text selected.
        const bool hasSelection = view->AutoScroll() && view->hasSelection();
        // A selection keeps the view's own copy menu.
        if (!hasSelection)
            consumed = RightClick(view, menuEvent->pos(), menuEvent->globalPos());
        break;
    }
    default:
        break;
    }
    // The view may have gone with its window meanwhile.
    return consumed || !alive;
}

// Must run once the application object exists for the filter to be installed; an earlier call sets
// only the menu hook, and a later one can still add the filter.
void InstallChatViewActions()
{
    // The views' own copy and link menus take the popup menus' look.
    chatServices().ShowPopupMenu = [](const QStringList &items, const QPoint &globalPos) {
        clsPopupMenu menu;
        menu.sethWndOwner(popupMenus().Owner);
        menu.setGradientHighlight(false);
        for (const QString &item : items)
            menu.AddItem(item);
        return int(menu.ShowPopupMenuAt(globalPos));
    };
    // Guards against a second filter, which would run each click's action twice. The application
    // owns the filter, and the guarded pointer turns null when it is destroyed.
    static QPointer<ChatViewActions> installed;
    if (installed || !qApp)
        return;
    installed = new ChatViewActions(qApp);
    qApp->installEventFilter(installed);
}
