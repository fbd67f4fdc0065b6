#pragma once
// What every main window test starts from: the program's files in the
// test's own folder, no connections and no favourites yet, and the test's
// prompter answering the questions.
#include <QStringList>
#include <memory>
#include <optional>

#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "core/Services.h"
#include "servers/colServerSetting.h"
#include "support/TempProgramFolder.h"

// Answers every message box the same way and every input box with nothing,
// keeping what was asked.
class OneAnswerPrompter : public Prompter {
public:
    explicit OneAnswerPrompter(int answer) : m_answer(answer) {}
    int MessageBox(const QString &text, int, const QString &) override
    {
        asked << text;
        return m_answer;
    }
    std::optional<QString> InputBox(const QString &prompt, const QString &, const QString &) override
    {
        asked << prompt;
        return std::nullopt;
    }
    QStringList asked;

private:
    int m_answer;
};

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
