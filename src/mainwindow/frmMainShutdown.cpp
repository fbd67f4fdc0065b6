// The shut-down of the main window.
#include <QApplication>
#include <QDeadlineTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QToolBar>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatLogFlush.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/UnsavedWork.h"
#include "mainwindow/ChildFrames.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/WindowGeometry.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/ChildParking.h"
#include "scripting/ScriptHost.h"
#include "scripting/ScriptSetup.h"
#include "servers/colServerSetting.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListPanel.h"
#include "windows/Twips.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"

namespace {
const QString frmMainShutdownModule = QStringLiteral("frmMain");

int toolBarSide(QMainWindow *w, QToolBar *bar)
{
    if (!bar)
        return 1;
    switch (w->toolBarArea(bar)) {
    case Qt::BottomToolBarArea:
        return 2;
    case Qt::LeftToolBarArea:
        return 3;
    case Qt::RightToolBarArea:
        return 4;
    default:
        return 1;
    }
}
// Every channel window's place, written in one go: one window after another
// would rewrite the file once per window, and each would take its number
// from a bar that shrinks as the others close. The closing windows write
// none (SaveWindowPosition is off from here on).
void saveChannelPlaces()
{
    Program &p = program();
    if (!p.OpenWindows || !p.Settings.SaveWindowPosition)
        return;
    p.Settings.SaveWindowPosition = false;
    ::FlushBar();
    QStringList keys;
    QHash<QString, QString> places; // lower-case key -> value
    for (ChildWindow *w : p.OpenWindows->Windows()) {
        auto *channel = qobject_cast<frmChannel *>(w ? w->Object() : nullptr);
        if (!channel)
            continue;
        const QString value = channel->GeometryValue();
        if (value.isEmpty())
            continue;
        const QString key = QStringLiteral("Window") + QString::number(channel->WindowPos());
        if (!places.contains(key.toLower()))
            keys << key;
        places.insert(key.toLower(), ProtectINIValue(value));
    }
    if (keys.isEmpty())
        return;
    const QString section = QStringLiteral("Windows");
    const QString stored = ReadINISection(p.ChannelIniPath, section);
    QStringList lines = stored.isEmpty() ? QStringList() : stored.split(QChar(0));
    // A key already there keeps its line and spelling, as a single write does.
    for (QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = line.left(eq).trimmed();
        const auto it = places.constFind(name.toLower());
        if (eq <= 0 || it == places.cend())
            continue;
        line = name + QLatin1Char('=') + *it;
        places.remove(name.toLower());
    }
    for (const QString &key : std::as_const(keys))
        if (const auto it = places.constFind(key.toLower()); it != places.cend())
            lines << key + QLatin1Char('=') + *it;
    WriteINISection(p.ChannelIniPath, section, lines.join(QChar(0)));
}
// True when the window held unsaved work and has put it aside.
bool keepUnsavedWork(QWidget *window)
{
    auto *work = dynamic_cast<UnsavedWork *>(window);
    if (!work || !work->HasUnsavedWork())
        return false;
    work->KeepForRecovery();
    return true;
}
} // namespace

bool frmMain::QueryUnload(bool askUser)
{
    if (m_shuttingDown)
        return false;
    Program &p = program();
    int step = 1;
    const auto run = [&](int n, auto &&body) {
        step = n;
        Guarded(frmMainShutdownModule, QStringLiteral("QueryUnload:") + QString::number(n), body);
    };
    // 1. Confirmation: nothing has changed when the answer is No.
    bool cancel = false;
    if (askUser)
        run(1, [&] {
            const QString value =
                ReadINI(p.MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CheckBeforeClose"), QStringLiteral("1"));
            bool isNumber = false;
            const double n = value.trimmed().toDouble(&isNumber);
            if (isNumber && n != 1)
                return;
            const QString title = QStringLiteral("Close Velmora");
            if (p.OpenWindows && p.OpenWindows->Count() > 1) {
                cancel = prompter().MessageBox(QStringLiteral("Are you sure you want to close Velmora?\r\nYou still have "
                                                              "Windows open."),
                                               Prompter::YesNo, title) != Prompter::Yes;
                return;
            }
            if (!p.Connections)
                return;
            for (const auto &controller : p.Connections->NewEnum()) {
                clsServer *s = controller ? controller->Server() : nullptr;
                if (s && s->ConnectedState() != 0) {
                    cancel = prompter().MessageBox(QStringLiteral("Are you sure you want to close Velmora?\r\nYou "
                                                                  "still have Servers Connected."),
                                                   Prompter::YesNo, title) != Prompter::Yes;
                    return;
                }
            }
        });
    if (cancel || m_shuttingDown)
        return false;
    // Committed from here on; a second close request is ignored.
    m_shuttingDown = true;
    Q_EMIT shutDownStarted();
    // The windows and nick lists are about to go: lines the connections
    // still hand on at their close (a backlog, a held batch) go to the logs
    // only.
    ++p.LogsOnly;
    run(2, [&] { takeDownConnections(); });
    --p.LogsOnly;
    run(3, [&] {
        m_buddyTimer->stop();
        if (m_console)
            m_console->NoCancel = true;
        m_isLoading = false;
    });
    run(4, [&] {
        saveLayout();
        if (m_console)
            m_console->SavePlace();
    });
    run(5, [&] { saveChannelPlaces(); });
    run(6, [&] {
        if (p.OpenWindows)
            for (ChildWindow *w : p.OpenWindows->Windows())
                if (auto *channel = qobject_cast<frmChannel *>(w ? w->Object() : nullptr))
                    channel->DoPart = false;
        // Windows that never had a frame close without touching the MDI
        // area; the framed ones close with nothing active, so closing one
        // never activates the next.
        m_parking->CloseAll();
        m_mdi->setUpdatesEnabled(false);
        m_mdi->setActiveSubWindow(nullptr);
        for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
            if (QWidget *child = sub->widget())
                child->close();
            sub->close();
        }
        // Without the user (a signal) an editor may not ask about its unsaved
        // text; one that refuses to close keeps it too. Either way the text
        // goes to a recovery file and the window closes.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w == this || !w->isVisible())
                continue;
            if (!askUser)
                keepUnsavedWork(w);
            if (!w->close() && keepUnsavedWork(w))
                w->close();
        }
    });
    run(7, [&] {
        if (ScriptEngineHost *host = InstalledScriptHost())
            host->Shutdown();
    });
    run(10, [&] {
        p.Connections.reset();
        p.OpenWindows.reset();
        p.FavoriteServers.reset();
    });
    (void)step;
    FlushErrorLog();
    // Logs of windows that outlive the shut-down (and the console's) are
    // written now, not when the process ends.
    FlushAllChatLogs();
    m_closed = true;
    Q_EMIT shutDownFinished();
    return true;
}

void frmMain::takeDownConnections()
{
    const auto connections = program().Connections;
    if (!connections)
        return;
    // One deadline for all QUIT lines together: a server that stopped reading
    // never holds the program longer than that.
    const QDeadlineTimer deadline(ShutdownDeadlineMs);
    for (const auto &controller : connections->NewEnum()) {
        Guarded(frmMainShutdownModule, QStringLiteral("QueryUnload:2"), [&] {
            clsServer *s = controller ? controller->Server() : nullptr;
            if (!s)
                return;
            s->setStopReconnect(true);
            const int state = s->ConnectedState();
            if (state >= 0 && state <= 2) {
                s->SetConnectedState(false);
            } else if (state == 3) {
                QString quit = s->ServerSetting(16);
                const QString line = QStringLiteral("QUIT :") + ParseIdentifiers(quit, s->CollectionKey(), QString());
                s->CloseFinally(line, int(std::max<qint64>(1, deadline.remainingTime())));
            }
        });
    }
}

void frmMain::saveLayout()
{
    Program &p = program();
    const QString view = QStringLiteral("View Settings");
    WriteINI(p.MainIniPath, view, QStringLiteral("ChanBarDock"), QString::number(m_chanBarSide));
    WriteINI(p.MainIniPath, view, QStringLiteral("ToolBarDock"), QString::number(toolBarSide(this, m_toolBar)));
    WriteINI(p.MainIniPath, view, QStringLiteral("NickDockSide"), QString::number(m_dockSide));
    if (!p.Settings.SaveWindowPosition)
        return;
    const QString section = QStringLiteral("Window Positions");
    const double tppX = TwipsPerPixelX(this), tppY = TwipsPerPixelY(this);
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    const QRect g = geometry();
    const auto stored = ReadINI(p.ChannelIniPath, section, QStringLiteral("Main"), QString());
    const QString main = GeometryToStore(state, g.top() * tppY, g.left() * tppX, g.height() * tppY, g.width() * tppX,
                                         MainWindow().InSystemTray(),
                                         stored.isEmpty() ? std::optional<QString>() : std::optional<QString>(stored),
                                         QLatin1String(DefaultMainPosition));
    WriteINI(p.ChannelIniPath, section, QStringLiteral("Main"), main);
    if (p.Settings.MultiLineEdit)
        WriteINI(p.ChannelIniPath, section, QStringLiteral("InputBoxHeight"), ShortNumber(m_input->height() * tppY));
    // Never a split or width that would come back as an empty panel.
    const int dockHeight = m_nickView->parentWidget()->height();
    const double split = dockHeight > 0 ? SaneDockSplit(m_splitTop, dockHeight, dockUpperMinimum(), dockLowerMinimum())
                             : std::max(m_splitTop, double(dockUpperMinimum()));
    WriteINI(p.ChannelIniPath, section, QStringLiteral("DockWindowSplit"), ShortNumber(split));
    WriteINI(p.ChannelIniPath, section, QStringLiteral("DockWindowWidth"),
             ShortNumber(std::round(std::max(DockWidthPixels(), dockWidthMinimum()) * tppX)));
}
