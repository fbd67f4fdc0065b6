#pragma once
// The pointer behaviour of the chat views of the console, channel and query
// windows: the hand over words that act like links (channel names, IRC
// server words and links, web words, a channel's members), the double-click
// on such a word (query a member, show or join a channel, connect to a
// server, else the view's own action) and the right-click popups built from
// the popup files, whose commands get the nick, host or own nick filled in
// as plain text. Also the console tab strip's popup of server commands.
//
// One application-wide event filter serves every view, so the windows need
// not know about menus: the main window calls InstallChatViewActions() once.

#include <QObject>
#include <QPoint>
#include <QString>

class ChatView;
class frmChannel;
class frmConsole;

// The channel name in a word: from its first channel-type character of the
// connection (key) on; "" when it holds none or the connection is gone.
QString ChannelNameInWord(const QString &word, int connectionKey);

// True when the user is an operator of the active channel window (the
// "$isop" popup items): the current connection's own nick is a member there
// with Opped set.
bool ActiveChannelOperator();

class ChatViewActions : public QObject {
    Q_OBJECT
public:
    explicit ChatViewActions(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The handlers, by view and viewport point (pixels); public for tests
    // and for windows that forward their own events.
    void Hover(ChatView *view, const QPoint &point);
    void DoubleClick(ChatView *view);
    // True when the popup was taken care of (shown or refused); false lets
    // the view show its own copy or link menu.
    bool RightClick(ChatView *view, const QPoint &point, const QPoint &globalPos);
    void ConsoleTabRelease(frmConsole *console, Qt::MouseButton button, const QPoint &globalPos);

    // The word a double-click acts on (PointedWord).
    static QString PointedWord(const ChatView *view);
    // The view shows the hand.
    static bool ShowsHand(const ChatView *view);
};

// Installs the filter on the application (once).
void InstallChatViewActions();
