#pragma once
// The base of the child windows (console, channel, query, debug, and later
// DCC, list and browser windows): a QWidget that keeps the window contract.
//
// - Activity: setEventTrigger applies the activity rule of the window's kind
//   (Rule(); a query overrides it while it is new) and asks the window bar to
//   repaint only when the level changed. setEventColor follows the kind's
//   table: a channel stores the colour and takes level 6 with a repaint, a
//   query takes level 6 without one, the other kinds ignore it.
// - Connection: Server() is weak; once the connection object is gone it is
//   null and ServerKey() is 0, so the bar gives the window no button.
// - Registry: Register(key) adds the window to OpenWindows (refused when
//   another window holds the key); the key goes away when the window is
//   destroyed, or earlier through Unregister() (from the close handling).
// - Activation: the main window calls Activated() when the window becomes
//   active; the base makes it ActiveWindow, sets its level to 0 and redraws
//   the bar. Kinds that do more override it and call the base first.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/ChildWindow.h"
#include "core/OpenWindows.h"

class clsServer;
class ChatView;
class TypingLine;

class ChildWindowBase : public QWidget, public ChildWindow {
    Q_OBJECT
public:
    explicit ChildWindowBase(WindowKind kind, QWidget *parent = nullptr);
    ~ChildWindowBase() override;

    WindowKind Kind() const override { return m_kind; }
    QObject *Object() override { return this; }
    // The destructor unregisters the window.
    bool LeavesOpenWindowsItself() const override { return true; }

    int EventTrigger() const override;
    void setEventTrigger(int level) override;
    int EventColor() const override;
    void setEventColor(int color) override;
    int WindowPos() const override
    {
        const int pos = BarPosition(this);
        return pos >= 0 ? pos : m_windowPos;
    }
    // The position a window has while no bar places it (a window tested
    // on its own).
    void setWindowPos(int pos) { m_windowPos = pos; }
    qint64 LastBeep() const override { return m_lastBeep; }
    void setLastBeep(qint64 ms) override { m_lastBeep = ms; }

    // The window's connection (channel, query, DCC and list windows); weak.
    clsServer *Server() const;
    void setServer(clsServer *server);
    int ServerKey() const override;

    // Adds the window to OpenWindows under the key; false when another open
    // window holds it (the window then stays unregistered).
    bool Register(const WindowKey &key);
    // Removes the window's key from OpenWindows when it is held there.
    void Unregister();
    // The key the window is registered under; false when it is not.
    bool RegisteredKey(WindowKey *key) const;

    void Activated() override;
    bool IsActive() const { return IsActiveWindow(this); }

    // Opened in the background and not shown yet: the window is open for the
    // window bar, the Window menu, scripts and commands, but has no frame in
    // the MDI area (the main window gives it one when it is first shown).
    bool Parked() const { return m_parked; }
    void setParked(bool parked) { m_parked = parked; }
    bool IsShown() const override;
    bool IsMinimized() const override;
    void ShowAndFocus() override;
    void ShowNormal() override;

    // Builds the window's widgets (its chat views) unless they are built:
    // a window opened in the background keeps its lines until first shown.
    void EnsureWidgets();
    bool WidgetsBuilt() const { return m_built; }

    // A window's title, kept here until the window is first shown or put in
    // a frame: Qt keeps a widget's title in a block of some 370 bytes that
    // it also makes for a widget with no parent, and thousands of windows
    // opened in the background need neither. These hide QWidget's own, so
    // every caller that knows the window as one of ours reads and sets the
    // title it shows; windowTitleChanged is emitted as QWidget does.
    void setWindowTitle(const QString &title);
    QString windowTitle() const;
    WindowFacts Facts() const override;
    void setVisible(bool visible) override;

    // Who is typing here (channels and queries): the line under the chat
    // view, made with the first notice; FormResize places it.
    TypingLine &Typing();
    TypingLine *TypingIfAny() const { return m_typing; }
    // The view the typing line sits under: null until it is built, and in
    // the kinds that get no typing notices (console, debug, DCC).
    virtual ChatView *TypingView() const { return nullptr; }

protected:
    // How the window takes an offered level; by default the kind's rule.
    virtual ActivityRule Rule() const;
    // Sets the level without any rule (activation, the bar's reset to 0),
    // asking for a repaint when it changed.
    void setLevelDirectly(int level);

    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    // A kind that builds its widgets only when first shown (or asked for)
    // names that step here, in its constructor; the lines it kept meanwhile
    // go into them. The other kinds build theirs at once.
    void BuildWidgetsLater(std::function<void()> build) { m_buildWidgets = std::move(build); }

private:
    WindowKind m_kind;
    int m_level = 0;
    int m_color = 0;
    int m_windowPos = 0;
    qint64 m_lastBeep = 0;
    QPointer<clsServer> m_server;
    bool m_parked = false;
    bool m_built = false;
    std::function<void()> m_buildWidgets;
    TypingLine *m_typing = nullptr;
    void applyTitle();
    QString m_title;
    bool m_titleApplied = false;
    bool m_applyingTitle = false;
};
