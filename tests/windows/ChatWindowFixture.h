/*
 * Sets up settings paths in a temporary folder, a new window registry and a connection with key 3,
 * then opens "#test" through the same helper that tests call for further windows. The prefix and
 * mode tables are filled before that window is opened, so it starts with a complete table. The row
 * helpers read the one shared nick list and not a given window, so what they return depends on
 * what that list shows at the moment.
 */
#pragma once
// A channel window of a connection with a prefix table, active, with the
// settings the nick list reads, for the channel and nick-list tests.

#include <gtest/gtest.h>
#include <memory>

#include "connection/server/clsServer.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "servers/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"

struct ChannelFixture : ::testing::Test {
    TempProgramFolder folder;
    clsServer server;
    std::unique_ptr<frmChannel> window;

    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.Settings.SortNickList = true;
        server.setCollectionKey(3);
        // Letters and signs pair up by position: q with ~, a with &, o with @, h with % and v with
        // +.
        server.Tables().setPrefixes(u"(qaohv)~&@%+");
        server.Tables().setChannelModeGroups(u"beI,k,l,imnpst");
        window = open(QStringLiteral("#test"));
    }

    // The caller owns the window. The registry is given a plain pointer under the connection's
    // key, the kind and the name.
    std::unique_ptr<frmChannel> open(const QString &name)
    {
        auto w = std::make_unique<frmChannel>();
        w->setServer(&server);
        w->ChannelName = name;
        program().OpenWindows->Add(WindowKey(server.CollectionKey(), WindowKind::Channel, name), w.get());
        return w;
    }

    NickListModel &model() { return sharedNickList().Model(); }

    // "text|host|slot|bold" per row, top to bottom.
    QStringList rows()
    {
        QStringList out;
        for (int r = 0; r < model().rowCount(); ++r)
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(model().Text(r), model().Host(r))
                       .arg(model().ColorSlot(r))
                       .arg(model().Bold(r) ? 1 : 0);
        return out;
    }
    QStringList texts()
    {
        QStringList out;
        for (int r = 0; r < model().rowCount(); ++r)
            out << model().Text(r);
        return out;
    }

    // The flags stand in the order in which AddUser takes them, so a row of a test table reads
    // like the call.
    struct Member {
        const char *nick;
        const char *ident;
        bool ircop, op, voice, halfop, sop, admin, owner, ircx;
    };
    // Pass refresh as false to add several members before the list is brought up to date.
    void add(frmChannel &w, const Member &m, bool refresh = true)
    {
        w.AddUser(QString::fromLatin1(m.nick), QStringLiteral("host.example"), QString::fromLatin1(m.ident), m.ircop,
                  m.op, m.voice, m.halfop, m.sop, m.admin, m.owner, m.ircx, refresh);
    }
};
