#pragma once
// A favourite of a servers file written by the test, read as the program reads
// it, and its connection (for integration tests against real servers).
//
//   FavouriteEntry f({"ServerName=localhost", "Port=6697", "UseSSL=1", "Nickname=me"});
//   ASSERT_TRUE(f.registers());
//   f.startProgram(); // a new start: the file read again, a new connection

#include <memory>

#include "connection/ServerObjectSupport.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"
#include "support/FakeTlsQuestioner.h"

struct FavouriteEntry {
    ServerTestFolder folder;
    std::shared_ptr<FakeTlsQuestioner> questions = std::make_shared<FakeTlsQuestioner>();
    std::unique_ptr<clsServer> server;
    std::unique_ptr<ServerRecorder> rec;

    // keys: the lines of entry [1] of the servers file.
    explicit FavouriteEntry(const QStringList &keys)
    {
        Program &p = program();
        p.ServersIniPath = folder.file(QStringLiteral("servers.ini"));
        p.TlsQuestions = questions;
        QByteArray text = "[ServerList]\r\nList=1\r\n[1]\r\n";
        for (const QString &k : keys)
            text += k.toUtf8() + "\r\n";
        folder.write(QStringLiteral("servers.ini"), text);
        // Tests that want the reconnect rules switch them on.
        folder.set(QStringLiteral("Main Settings"), QStringLiteral("ReconnectServer"), QStringLiteral("0"));
        startProgram();
    }
    // A start of the program: the servers file read afresh, a new connection
    // (not yet connecting).
    void startProgram()
    {
        // The last run ended as the program ends: QUIT, so the nick is free.
        if (server)
            server->CloseFinally(QStringLiteral("QUIT :restart"));
        rec.reset();
        server.reset();
        ReloadFavoriteServers(1);
        const auto entry = program().FavoriteServers->Item(0);
        server = std::make_unique<clsServer>();
        rec = std::make_unique<ServerRecorder>(*server);
        fillServer(*server, entry->Server_Name(), quint16(entry->ServerPort()), entry->Nick_Name());
        server->setListIndex(1);
        server->setSSLConnection(entry->UseSSL());
    }
    ::testing::AssertionResult registers(int ms = 60000)
    {
        server->SetConnectedState(true);
        return waitRegistered(ms);
    }
    ::testing::AssertionResult waitRegistered(int ms = 60000)
    {
        if (waitFor([&] { return server->ConnectedState() == 3; }, ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "state " << server->ConnectedState() << "; console: "
                                             << rec->console.join(QStringLiteral(" | ")).toStdString()
                                             << "; errors: " << rec->errors.join(QStringLiteral(" | ")).toStdString()
                                             << "; received: " << rec->received.toStdString();
    }
    bool consoleHas(const QString &part) const
    {
        for (const QString &line : rec->console)
            if (line.contains(part))
                return true;
        return false;
    }
    QStringList said(const QString &part) const { return rec->console.filter(part); }
    QString console() const { return rec->console.join(QStringLiteral("\n")); }
};
