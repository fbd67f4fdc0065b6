/*
 * Builds a complete client connection on the global program() and takes it down again. The
 * constructor fills program() with new registries, a console and a favourite entry, then has the
 * registry make the handler under key 1. A test sets the login fields on `entry`, calls connect(),
 * waits with registered() and may then join(); said() and dump() read what reached the console.
 * Because program() is shared state, one client has to be gone before the next is built.
 */
#pragma once
// The program's real pieces for one connection in the integration tests:
// the handler the connection registry makes, with its favourite server
// entry, a recording console and script host, and the user information and
// channel windows it opens (closed again at the end).
#include <QApplication>

#include "auxwindows/frmUserInfo.h"
#include "connection/ServerObjectSupport.h"
#include "connection/server/colServerList.h"
#include "core/OpenWindows.h"
#include "handlers/ChannelEventFixture.h"
#include "handlers/clsServerHandler.h"
#include "servers/clsServerSetting.h"
#include "servers/colServerSetting.h"
#include "support/WaitFor.h"
#include "windows/frmChannel.h"

class CapClient {
public:
    ServerTestFolder folder;
    ChannelRecordingConsole console;
    std::shared_ptr<ScriptRecorder> scripts = std::make_shared<ScriptRecorder>();
    std::shared_ptr<clsServerSetting> entry;
    clsServerHandler *handler = nullptr;
    clsServer *server = nullptr;

    CapClient()
    {
        Program &p = program();
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.Scripts = scripts;
        p.Settings.ChannelJoin = true;
        p.Connections = std::make_shared<colServerList>();
        p.FavoriteServers = std::make_shared<colServerSetting>();
        entry = p.FavoriteServers->Add(0);
        // Comes before Add(1), so the object the registry makes can be a clsServerHandler; for
        // another type the cast gives null and `server` stays null too.
        InstallServerHandlers(*p.Connections);
        handler = dynamic_cast<clsServerHandler *>(p.Connections->Add(1).get());
        server = handler ? handler->Server() : nullptr;
    }
    ~CapClient()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<frmUserInfo *>(w))
                delete w;
        program().InfoWindows.reset();
        // Disconnect while the channel windows and the registry that holds the handler still
        // exist; both go right after.
        if (server)
            server->SetConnectedState(false);
        for (const WindowKey &k : program().OpenWindows->Keys())
            if (k.kind == WindowKind::Channel || k.kind == WindowKind::Query)
                delete program().OpenWindows->Find(k)->Object();
        program().Connections.reset();
        program().FavoriteServers.reset();
    }
    void connect(const QString &host, quint16 port, const QString &nick = QStringLiteral("velnick"))
    {
        // List index 1 belongs to the entry added under 0: the index is one above the entry's key.
        server->setListIndex(1);
        entry->setNick_Name(nick);
        fillServer(*server, host, port, nick);
        server->SetConnectedState(true);
    }
    bool registered(int ms = 20000) const
    {
        return waitFor([&] { return server->ConnectedState() == 3; }, ms);
    }
    frmChannel *join(const QString &channel)
    {
        QString name = channel;
        server->JoinChannel(name);
        if (!waitFor([&] { return handler->ChannelWindow(channel) != nullptr; }, 10000))
            return nullptr;
        frmChannel *w = handler->ChannelWindow(channel);
        // A window alone is not enough: callers read the member list, so wait for the names too.
        return waitFor([&] { return w->HaveNamesList; }, 10000) ? w : nullptr;
    }
    QStringList said(const QString &part) const { return console.lines.filter(part); }
    QString dump() const { return console.lines.join(QLatin1Char('\n')); }
};

