#pragma once
// The desktop around the main window: the system tray and its hot key, the
// link from other programs, skins and the input box's hooks. DesktopHooks
// fills the main window's hooks with them (Velmora5 and the tests that build
// the real main window use it); the objects live as children of frmMain.
//
//   MainWindowHooks hooks = DesktopHooks(MainWindowMenuHooks());
//   frmMain window(arguments, hooks);

#include <QObject>
#include <QPointer>
#include <QString>

#include "mainwindow/MainWindowHooks.h"

class frmMain;
class GlobalHotKey;
struct IrcLinkResult;
class InputHooks;
class LinkServer;
class SkinController;
class TrayController;

class DesktopIntegration : public QObject {
    Q_OBJECT
public:
    // The integration of the window (made on first use).
    static DesktopIntegration &Of(frmMain &window);

    TrayController &Tray() const { return *m_tray; }
    SkinController &Skins() const { return *m_skins; }
    GlobalHotKey &HotKey() const { return *m_hotKey; }
    LinkServer *Links() const { return m_links; }
    InputHooks *Input() const { return m_input; }

    // A text from another program: an irc:// link connects and joins (a
    // link to a server already connected joins there and brings its window
    // forward); a command line runs only when [Main Settings]
    // AcceptLinkCommands is "1". Refusals print one console line.
    void LinkExecute(const QString &text);
    // What the link socket hands over. An empty text is a second start of
    // the program on the same settings: the main window comes to the front
    // (out of the tray, too). An irc:// link that is accepted brings it to
    // the front too, then runs; a command line (when allowed) runs where it
    // is, and a refused text only prints its refusal.
    void HandedOver(const QString &text);
    void BringToFront();

private:
    explicit DesktopIntegration(frmMain &window);
    void execute(const QString &text, const IrcLinkResult &parsed);
    friend MainWindowHooks DesktopHooks(MainWindowHooks hooks, const QString &startLink);

    frmMain &m_w;
    TrayController *m_tray = nullptr;
    SkinController *m_skins = nullptr;
    GlobalHotKey *m_hotKey = nullptr;
    LinkServer *m_links = nullptr;
    InputHooks *m_input = nullptr;
};

// The hooks with the desktop's parts set (hooks already set are kept).
// startLink: an irc:// link of the command line that no running program
// took; it runs once the load has finished.
MainWindowHooks DesktopHooks(MainWindowHooks hooks = {}, const QString &startLink = QString());

