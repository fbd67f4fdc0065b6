#pragma once
// What every child window kept in OpenWindows offers. Windows are QObjects
// (widgets) that also implement this interface; the registry holds them
// weakly, so a window that closes simply drops out.

#include <QString>

class QObject;

enum class WindowKind {
    Console,
    Channel,
    Query,
    DccChat,
    DccFile,
    Debug,
    List,
    Browser,
    ChannelInfo,
    Other,
};

// Activity levels for the window bar.
namespace Activity {
inline constexpr int None = 0;
inline constexpr int Message = 1;
inline constexpr int Join = 2;
inline constexpr int PartOrQuit = 3;
inline constexpr int Other = 4;
inline constexpr int OwnNick = 5;
inline constexpr int CustomColor = 6;
} // namespace Activity

class ChildWindow {
public:
    virtual ~ChildWindow() = default;

    virtual WindowKind Kind() const = 0;
    // The window object itself, for weak references and registry entries.
    virtual QObject *Object() = 0;

    virtual int EventColor() const { return 0; }
    virtual void setEventColor(int color) {}
    virtual int EventTrigger() const = 0;
    virtual void setEventTrigger(int level) = 0;
    virtual int WindowPos() const { return 0; }
    virtual void setWindowPos(int pos) {}

    // Chat windows (console, channel, query, DCC chat): stamps the time,
    // renders and logs one line in a palette colour. Other windows ignore it.
    virtual void AddText(const QString &text, int color) {}
    // The console's form: writes into that connection's text view and
    // highlights its tab when it is not the selected one.
    virtual void AddTextForConnection(const QString &text, int connectionKey, int color) { AddText(text, color); }

    virtual void FormResize() {}
};
