#pragma once
// What the identifier evaluator reads of the open windows and of each
// connection's controller: the channel windows with their members, the active
// window and the user-timer lists. The evaluator itself never holds a window;
// it asks here at each step, so a window that closes while a prompt is open
// simply stops being found.

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/ChildWindow.h"

class colTimerList;

// One member of a channel as the identifiers read it.
struct IdentifierUser {
    QString Nick;
    QString Ident;
    QString Host;
    // The mode prefix characters ("@", "@+").
    QString Mode;
    bool Opped = false;
    bool Voiced = false;
    bool UserMode = false;
    bool HalfOpped = false;
    bool Admin = false;
    bool Owner = false;
    bool Sopped = false;
    bool IrcOp = false;
    bool OwnerX = false;
};

// One channel window.
class IdentifierChannel {
public:
    virtual ~IdentifierChannel() = default;
    virtual QString ChannelName() const = 0;
    virtual QString Topic() const = 0;
    // "+" and the set mode letters, then the key and the limit.
    virtual QString ModeString() const = 0;
    virtual QString ChannelKey() const = 0;
    virtual qint32 Limit() const = 0;
    virtual qint64 WindowHandle() const = 0;
    virtual qint32 UserCount() const = 0;
    // The member at a 1-based position in list order; nullopt outside.
    virtual std::optional<IdentifierUser> UserAt(qint32 position) const = 0;
    // The 1-based position of a nick (letter case ignored); 0 when absent.
    virtual qint32 NickNameNumber(const QString &nick) const = 0;
};

// The active window: its kind and the name the identifiers show for it (the
// channel, the other party's nick). No window: present is false.
struct ActiveWindowFacts {
    bool present = false;
    WindowKind kind = WindowKind::Other;
    QString name;
};

class IdentifierSources {
public:
    virtual ~IdentifierSources() = default;
    // The channel windows of a connection, in the order they were opened.
    virtual QList<std::shared_ptr<IdentifierChannel>> ChannelWindows(int connectionKey) const = 0;
    // The channel window of a connection by name (IRC case folding), or null.
    virtual std::shared_ptr<IdentifierChannel> ChannelWindow(const QString &name, int connectionKey) const = 0;
    // The number of channel windows of all connections.
    virtual qint32 ChannelWindowCount() const = 0;
    virtual ActiveWindowFacts ActiveWindow() const = 0;
    // The connection's user-timer list; null when it has none (it was
    // dropped when the connection closed).
    virtual std::shared_ptr<colTimerList> Timers(int connectionKey) const = 0;
};

// The sources of the running program: program().OpenWindows, ActiveWindow
// and the controllers in program().Connections.
std::shared_ptr<IdentifierSources> MakeProgramSources();
