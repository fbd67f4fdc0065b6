#pragma once
// What the settings dialog tests share: a program folder with the records
// read from its velmora.ini as the start-up does, and a prompter that answers
// from a queue and keeps every message.
#include <QListWidget>
#include <deque>
#include <memory>

#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/Settings.h"
#include "settings/frmSettings.h"
#include "support/TempProgramFolder.h"

class QueuedPrompter : public Prompter {
public:
    struct Shown {
        QString text;
        int style;
        QString title;
    };
    int MessageBox(const QString &text, int style, const QString &title) override
    {
        shown.push_back({text, style, title});
        if (answers.empty())
            return Prompter::Ok;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override
    {
        if (inputs.empty())
            return std::nullopt;
        QString a = inputs.front();
        inputs.pop_front();
        return a;
    }
    QString last() const { return shown.empty() ? QString() : shown.back().text; }

    std::deque<int> answers;
    std::deque<QString> inputs;
    std::vector<Shown> shown;
};

// Points the program at the folder and reads the records from its velmora.ini.
inline void UseSettingsFolder(TempProgramFolder &folder, std::shared_ptr<Prompter> prompts)
{
    Program &p = program();
    p.ProgramFolder = folder.path();
    p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
    p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
    p.SkinsIniPath = folder.file(QStringLiteral("skins.ini"));
    p.Connections = std::make_shared<colServerList>();
    p.Prompts = std::move(prompts);
}

inline void LoadRecords()
{
    Program &p = program();
    p.Settings = LoadGlobalSettings(p.MainIniPath, QString());
    p.Fonts = LoadFonts(p.MainIniPath);
    p.ColorSlots = LoadColorSlots(p.MainIniPath);
    p.Highlights = LoadHighlights(p.MainIniPath);
    p.FloodExcludes = LoadFloodExcludes(p.MainIniPath);
}

inline QListWidgetItem *pageItem(frmSettings &dialog, const QString &text)
{
    const auto found = dialog.lvSelection()->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}
