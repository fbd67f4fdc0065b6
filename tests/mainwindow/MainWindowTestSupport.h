#pragma once
// What every main window test starts from: the program's files in the
// test's own folder, no connections and no favourites yet, and the test's
// prompter answering the questions.
#include <memory>

#include "connection/colServerList.h"
#include "core/Program.h"
#include "core/Services.h"
#include "servers/colServerSetting.h"
#include "support/TempProgramFolder.h"

inline void UseFolderForMainWindow(TempProgramFolder &folder, std::shared_ptr<Prompter> prompts)
{
    Program &p = program();
    p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    p.ServersIniPath = folder.file(QStringLiteral("servers.ini"));
    p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
    p.Connections = std::make_shared<colServerList>();
    p.FavoriteServers = std::make_shared<colServerSetting>();
    p.Prompts = std::move(prompts);
}
