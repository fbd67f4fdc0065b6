// Where the dock's splitter comes up when channel.ini names no split: two
// thirds down for a window shown in its normal state (whatever state its
// stored place then gives it), one half when the window is shown maximised
// or its place is not kept.
#include <QWidget>
#include <gtest/gtest.h>

#include "MainWindowTestSupport.h"
#include "core/Services.h"
#include "mainwindow/frmMain.h"

namespace {

class SplitDefaultPrompter : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return Prompter::Yes; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

TEST(DockSplitDefaultTest, TheStateAtTheShowPicksTheDefaultSplit)
{
    struct Case {
        const char *main; // nullptr: nothing stored
        bool save;
        double share; // of the dock's height above the splitter
    };
    const Case cases[] = {
        {"0,0,10500,12000,0", true, 2.0 / 3.0},
        // Shown normal, then maximised by the stored state.
        {"0,0,10500,12000,2", true, 2.0 / 3.0},
        {nullptr, true, 2.0 / 3.0},
        {"0,0,10500,12000,2", false, 1.0 / 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.main ? c.main : "nothing stored") + (c.save ? "" : ", not kept"));
        TempProgramFolder folder;
        UseFolderForMainWindow(folder, std::make_shared<SplitDefaultPrompter>());
        program().Settings.SaveWindowPosition = c.save;
        program().Settings.MultiLineEdit = false;
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=irc.one.example\n");
        folder.write(QStringLiteral("channel.ini"),
                     c.main ? QByteArray("[Window Positions]\nMain=") + c.main + "\n" : QByteArray());
        auto window = std::make_unique<frmMain>(QStringList{}, MainWindowHooks{});
        window->Load();
        // As the load leaves it: a later resize keeps the lower panel's height.
        const auto *dock = window->findChild<QWidget *>(QStringLiteral("picDock"));
        ASSERT_NE(dock, nullptr);
        ASSERT_GT(dock->height(), 150);
        EXPECT_NEAR(window->SplitTop(), dock->height() * c.share, 2.0);
        window->QueryUnload(false);
    }
    program().Settings.SaveWindowPosition = true;
}

} // namespace
