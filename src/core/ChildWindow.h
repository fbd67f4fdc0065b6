#pragma once
// What every child window kept in OpenWindows offers. Windows are QObjects
// (widgets) that also implement this interface; the registry holds them
// weakly, so a window that closes simply drops out.
//
// Chat windows usually derive from ChildWindowBase (windows/ChildWindowBase.h),
// which implements the activity rule, the colour, the button position, the
// weak connection reference and the registration.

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

// The class name the window bar and scripts know a kind by ("frmChannel").
QString WindowKindName(WindowKind kind);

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

// How a window takes an offered activity level.
enum class ActivityRule {
    Standard, // console, channel, query once shown
    NewQuery, // a query window not yet activated: always 1
    DccChat,  // a mention does not stick
    Ignored,  // debug, DCC file, list, browser: always 0
};

struct ActivityChange {
    int level = 0;
    // Whether the window bar must be asked to repaint. False whenever the
    // level did not change, so traffic that keeps a level costs no repaint.
    bool repaint = false;
};

// The level a window at `current` takes when `offered` is set; `active` is
// true when the window is the active window.
ActivityChange OfferActivity(ActivityRule rule, int current, int offered, bool active);

// What the window bar shows of a window besides its kind: the button caption
// and the tooltip are made from these (windows/WindowBarModel.h).
struct WindowFacts {
    QString caption;       // the window caption (query button, console and browser tooltips)
    QString name;          // channel name, query user name or DCC nick
    QString fileName;      // DCC file: the file part
    int listType = 0;      // list window: 1 channels, 2 URLs, 3 triggers
    qint32 totalChannels = 0;
    // Console: the key of the connection whose tab is selected (0 for none)
    // and whether that tab's caption is not empty.
    int selectedConnection = 0;
    bool selectedTabHasCaption = false;
};

class ChildWindow {
public:
    virtual ~ChildWindow() = default;

    virtual WindowKind Kind() const = 0;
    // The window object itself, for weak references and registry entries.
    virtual QObject *Object() = 0;
    // The window takes its key out of OpenWindows (the program's registry)
    // when it is destroyed, so that registry need not watch it.
    virtual bool LeavesOpenWindowsItself() const { return false; }

    virtual int EventColor() const { return 0; }
    virtual void setEventColor(int color) {}
    virtual int EventTrigger() const = 0;
    virtual void setEventTrigger(int level) = 0;
    // 1-based position of the window's button on the window bar; 0 while the
    // window has no button.
    virtual int WindowPos() const { return 0; }

    // Chat windows (console, channel, query, DCC chat): stamps the time,
    // renders and logs one line in a palette colour. Other windows ignore it.
    virtual void AddText(const QString &text, int color) {}
    // The console's form: writes into that connection's text view and
    // highlights its tab when it is not the selected one.
    virtual void AddTextForConnection(const QString &text, int connectionKey, int color) { AddText(text, color); }

    virtual void FormResize() {}

    // The connection key of the window's connection (its Server), 0 when it
    // has none or the connection is gone.
    virtual int ServerKey() const { return 0; }

    // Monotonic milliseconds of the last alert sound for text in this window
    // (console, channel, query); the renderer reads and writes it.
    virtual qint64 LastBeep() const { return 0; }
    virtual void setLastBeep(qint64 ms) {}

    virtual WindowFacts Facts() const;

    // The window has become the one the user works in (the main window calls
    // this when the window is activated). The default makes it ActiveWindow.
    virtual void Activated();
    // The window stopped being the one the user works in: another became
    // active, or the program lost the desktop's focus while it was active.
    // The default keeps nothing: only channels and queries mark the last line
    // read (frmChannel, frmQuery).
    virtual void Deactivated();

    // Ordinary window properties, through the window's frame (its MDI
    // sub-window when it has one).
    virtual bool IsShown() const;
    virtual bool IsMinimized() const;
    // Makes the window visible and gives it the focus (a failure to focus is
    // ignored).
    virtual void ShowAndFocus();
    virtual void ShowNormal();

protected:
    // The window as a widget; null when the object is no widget.
    class QWidget *widget() const;
};
