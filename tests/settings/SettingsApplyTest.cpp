// Saved settings reach the running program: with the real main window, the
// console, a channel and a query open, a colour and a font change show in
// every open view and the input box without a restart; the menus and the
// toolbar open the one dialog on their pages; the auto-away timers of the
// connections follow the away page.
#include <QScrollBar>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTreeView>
#include <QFontDatabase>
#include <gtest/gtest.h>

#include "core/StoredFont.h"
#include "core/TextHelpers.h"

#include "core/CLiteTimer.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/AddText.h"
#include "core/ChatView.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "handlers/clsServerHandler.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/Toolbar.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "servers/colServerSetting.h"
#include "settings/SettingsApply.h"
#include "SettingsTestSupport.h"
#include "support/WaitFor.h"
#include "windows/NickListPanel.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"

namespace {

class SettingsApplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseSettingsFolder(folder, prompts);
        Program &p = program();
        p.ServersIniPath = folder.file(QStringLiteral("servers.ini"));
        p.FavoriteServers = std::make_shared<colServerSetting>();
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n[Color Themes]\nMine=1\n");
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=0\n");
        LoadRecords();
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
        window->Load();
        spinEventLoop(20);
    }
    void TearDown() override
    {
        if (frmSettings *d = frmSettings::Instance())
            delete d;
        for (QPointer<QWidget> w : opened)
            delete w.data();
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    // Chat windows of connection 1, shown in the background or on top.
    frmChannel *openChannel(const QString &name)
    {
        auto *channel = new frmChannel;
        channel->ChannelName = name;
        channel->Register(WindowKey::Channel(1, name));
        window->ShowChild(channel, false);
        opened << channel;
        return channel;
    }
    frmQuery *openQuery(const QString &nick, bool onTop)
    {
        auto *query = new frmQuery;
        query->setUser_Name(nick);
        query->Register(WindowKey::Query(1, nick));
        window->ShowChild(query, onTop);
        opened << query;
        return query;
    }
    // Connections 1 and 2 with their handlers (and auto-away timers).
    static std::pair<colServerList::Controller, colServerList::Controller> twoConnections()
    {
        Program &p = program();
        p.Connections->setFactory([] { return std::make_unique<clsServerHandler>(); });
        return {p.Connections->Add(1), p.Connections->Add(2)};
    }
    static CLiteTimer *timer(const colServerList::Controller &c)
    {
        return qobject_cast<clsServerHandler *>(c.get())->AutoAwayTimer();
    }
    frmSettings *openFromMenu(const char *item)
    {
        QAction *action = frmMainMenus::Of(*window)->Bar()->Item(QLatin1String(item));
        EXPECT_NE(action, nullptr) << item;
        if (action)
            action->trigger();
        return frmSettings::Instance();
    }

    TempProgramFolder folder;
    std::shared_ptr<QueuedPrompter> prompts = std::make_shared<QueuedPrompter>();
    std::unique_ptr<frmMain> window;
    QList<QPointer<QWidget>> opened;
};

TEST_F(SettingsApplyTest, MenusOpenTheOneDialogOnTheirPages)
{
    frmSettings *dialog = openFromMenu("mnuColors");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->lvSelection()->currentItem()->text(), QStringLiteral("Colors"));
    dialog->Control<QLineEdit>(QStringLiteral("txtDefaultNick"))->setText(QStringLiteral("typed"));
    // Fonts... while it is open switches the same dialog, keeping what was typed.
    EXPECT_EQ(openFromMenu("mnuFonts"), dialog);
    EXPECT_EQ(dialog->lvSelection()->currentItem()->text(), QStringLiteral("Fonts"));
    EXPECT_EQ(dialog->Control<QLineEdit>(QStringLiteral("txtDefaultNick"))->text(), QStringLiteral("typed"));
    EXPECT_EQ(openFromMenu("mnuDCCOptions"), dialog);
    EXPECT_EQ(dialog->lvSelection()->currentItem()->text(), QStringLiteral("DCC Settings"));
    frmMainMenus::Of(*window)->ToolBar()->ButtonClick(QStringLiteral("Settings"));
    EXPECT_EQ(frmSettings::Instance(), dialog);
    EXPECT_EQ(dialog->lvSelection()->currentItem()->text(), QStringLiteral("Program Settings"));
    dialog->close();
    EXPECT_TRUE(waitFor([] { return frmSettings::Instance() == nullptr; }, 2000));
}

TEST_F(SettingsApplyTest, AColourAndFontChangeReachEveryOpenViewAndTheInputBox)
{
    Program &p = program();
    frmChannel *channel = openChannel(QStringLiteral("#chat"));
    frmQuery *query = openQuery(QStringLiteral("henry"), false);
    frmConsole *console = window->Console();
    ASSERT_NE(console, nullptr);

    frmSettings *dialog = openFromMenu("mnuColors");
    ASSERT_NE(dialog, nullptr);
    // The boxes of console, channel and query, the input box's colours.
    for (const auto &[slot, box] : std::vector<std::pair<int, int>>{{41, 8}, {42, 9}, {43, 10}, {37, 4}, {51, 11}}) {
        dialog->ChooseSlot(slot);
        dialog->PickColor(box);
    }
    // A family this system has (a missing one falls back to the desktop's font at its size).
    const QString family = QFontDatabase::families().value(0);
    ASSERT_TRUE(HasFontFamily(family)) << family.toStdString();
    dialog->EditFontNames[1] = family;
    dialog->EditFontSizes[1] = QStringLiteral("15");
    dialog->EditFontNames[2] = family;
    dialog->EditFontSizes[2] = QStringLiteral("13");
    dialog->EditFontNames[0] = family;
    dialog->EditFontSizes[0] = QStringLiteral("11");
    dialog->EditFontNames[4] = family;
    dialog->EditFontSizes[4] = QStringLiteral("17");
    dialog->Control<QCheckBox>(QStringLiteral("chkNoUserHost"))->setChecked(true);
    ASSERT_TRUE(dialog->SaveSettings()) << prompts->last().toStdString();

    EXPECT_EQ(console->View(0)->palette().color(QPalette::Base), PaletteQColor(8));
    EXPECT_EQ(channel->ChatView()->palette().color(QPalette::Base), PaletteQColor(9));
    EXPECT_EQ(query->ChatView()->palette().color(QPalette::Base), PaletteQColor(10));
    EXPECT_EQ(channel->ChatView()->font().pointSize(), 15);
    EXPECT_EQ(query->ChatView()->font().pointSize(), 13);
    EXPECT_EQ(console->View(0)->font().pointSize(), 11);
    InputArea *input = window->Input();
    EXPECT_EQ(input->txtEdit()->font().pointSize(), 17);
    EXPECT_EQ(input->txtInput()->font().pointSize(), 17);
    EXPECT_EQ(input->txtEdit()->palette().color(QPalette::Text), PaletteQColor(4));
    EXPECT_EQ(input->txtEdit()->palette().color(QPalette::Base), PaletteQColor(11));
    EXPECT_TRUE(window->NickList()->List()->isColumnHidden(1));
    // New lines take the new font from the records.
    channel->AddText(QStringLiteral("after"), 1);
    const ::ChatView *shown = channel->ChatView();
    EXPECT_EQ(shown->FormatAt(shown->TextLength() - 1).fontPointSize(), 15);
    EXPECT_EQ(p.ColorSlots[42], 9);
}

TEST_F(SettingsApplyTest, AThemeSavedWithWindowsOpenRecoloursTheirLines)
{
    Program &p = program();
    frmChannel *channel = openChannel(QStringLiteral("#chat"));
    frmQuery *query = openQuery(QStringLiteral("henry"), true);
    // A query opened in the background keeps its lines until it is shown.
    frmQuery *hidden = openQuery(QStringLiteral("iris"), false);
    channel->AddText(QStringLiteral("<ann> hello"), p.ColorSlots[0]);
    query->AddText(QStringLiteral("<henry> psst"), p.ColorSlots[0]);
    hidden->AddText(QStringLiteral("<iris> are you there"), p.ColorSlots[0]);
    const auto lineColor = [](ChatView *view) {
        const ChatLineStore &lines = view->Lines();
        return view->FormatAt(lines.LineStart(lines.Count() - 1)).foreground().color();
    };
    const auto chooseTheme = [&](const QString &name) {
        frmSettings *dialog = openFromMenu("mnuColors");
        ASSERT_NE(dialog, nullptr);
        auto *themes = dialog->Control<QListWidget>(QStringLiteral("lstThemes"));
        const QList<QListWidgetItem *> found = themes->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        themes->setCurrentItem(found[0]);
        dialog->SelectTheme();
        ASSERT_TRUE(dialog->SaveSettings()) << prompts->last().toStdString();
    };
    // The dialog writes the built-in themes when the file has none.
    WriteINI(p.MainIniPath, QStringLiteral("Color Themes"), QStringLiteral("Mine"), std::nullopt);
    chooseTheme(QStringLiteral("Dark"));
    for (ChatView *view : {channel->ChatView(), query->ChatView(), hidden->ChatView()}) {
        EXPECT_EQ(view->palette().color(QPalette::Base), PaletteQColor(1));
        EXPECT_EQ(lineColor(view), PaletteQColor(p.ColorSlots[0]));
        EXPECT_GE(ContrastRatio(lineColor(view), PaletteQColor(1)), 3.0);
    }
    // The query on screen shows its line in the new colour.
    query->ChatView()->ScrollToEnd();
    const QImage shot = query->ChatView()->viewport()->grab().toImage();
    // Glyph edges are smoothed: pixels near the text colour count.
    const QColor text = PaletteQColor(p.ColorSlots[0]);
    int lit = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            lit += std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) + std::abs(c.blue() - text.blue()) < 90;
        }
    EXPECT_GT(lit, 20);

    // A line written under Dark, then back to Default: dark on white again.
    channel->AddText(QStringLiteral("<ann> in the dark"), p.ColorSlots[0]);
    chooseTheme(QStringLiteral("Default"));
    EXPECT_EQ(channel->ChatView()->palette().color(QPalette::Base), PaletteQColor(0));
    EXPECT_EQ(lineColor(channel->ChatView()), PaletteQColor(1));
    EXPECT_EQ(lineColor(query->ChatView()), PaletteQColor(1));
}

TEST_F(SettingsApplyTest, AwayPageDrivesEveryConnectionsTimer)
{
    const auto [first, second] = twoConnections();
    ASSERT_TRUE(timer(first) && timer(second));
    frmSettings *dialog = openFromMenu("mnuProgramSettings");
    dialog->Control<QCheckBox>(QStringLiteral("chkAutoAway"))->setChecked(true);
    dialog->Control<QLineEdit>(QStringLiteral("txtAutoAway"))->setText(QStringLiteral("10"));
    ASSERT_TRUE(dialog->SaveSettings());
    for (const auto &c : {first, second}) {
        EXPECT_EQ(timer(c)->Interval(), 600000);
        EXPECT_TRUE(timer(c)->Enabled());
    }
    // 0 minutes is the default of 30, as a new connection takes it.
    dialog = openFromMenu("mnuProgramSettings");
    dialog->Control<QLineEdit>(QStringLiteral("txtAutoAway"))->setText(QStringLiteral("0"));
    ASSERT_TRUE(dialog->SaveSettings());
    for (const auto &c : {first, second}) {
        EXPECT_EQ(timer(c)->Interval(), 30 * 60000);
        EXPECT_TRUE(timer(c)->Enabled());
    }
    dialog = openFromMenu("mnuProgramSettings");
    dialog->Control<QLineEdit>(QStringLiteral("txtAutoAway"))->setText(QStringLiteral("10"));
    ASSERT_TRUE(dialog->SaveSettings());
    dialog = openFromMenu("mnuProgramSettings");
    dialog->Control<QCheckBox>(QStringLiteral("chkAutoAway"))->setChecked(false);
    dialog->Control<QLineEdit>(QStringLiteral("txtAutoAway"))->clear();
    ASSERT_TRUE(dialog->SaveSettings());
    for (const auto &c : {first, second}) {
        EXPECT_EQ(timer(c)->Interval(), 600000);
        EXPECT_FALSE(timer(c)->Enabled());
    }
}

// A minutes value the timers cannot take reaches the apply step (the dialog
// refuses it first; a script or another caller may not): every timer keeps
// its interval, the switch still applies, and each connection's failure is
// one line of the error log. No active window is logged too.
TEST_F(SettingsApplyTest, AutoAwayMinutesTheTimersCannotTakeAreLoggedPerConnection)
{
    Program &p = program();
    const auto [first, second] = twoConnections();
    // A main window that takes each step without a word (the default one
    // prints, which makes the console the active window again).
    struct Quiet : SettingsMainWindow {
        void ApplyInputFont(const QFont &) override {}
        void ApplyNickListColumns(bool) override {}
        void ApplyListColorsAndFonts() override {}
        void ChooseEditorType() override {}
        void RefreshWindowBar(bool) override {}
        void LayoutInputArea() override {}
        void SizeControls() override {}
    } quiet;
    p.ActiveWindow = window.get();
    ApplyRequest request;
    request.autoAway = true;
    request.autoAwayMinutes = QStringLiteral("10");
    ApplySavedSettings(request, quiet);
    ASSERT_EQ(timer(first)->Interval(), 600000);
    QStringList logged;
    const ErrorLogSink previous = setErrorLogSink([&](const QString &line) { logged << line; });
    const auto logLines = [&](const char *part) { return logged.filter(QLatin1String(part)).size(); };
    struct Case {
        const char *minutes;
        bool on;
        const char *logged;
    };
    const Case cases[] = {{"35792", false, "Overflow: 35792"}, {"ten", true, "Type mismatch: ten"}};
    for (const Case &c : cases) {
        request.autoAwayMinutes = QLatin1String(c.minutes);
        request.autoAway = c.on;
        ApplySavedSettings(request, quiet);
        for (const auto &t : {first, second}) {
            EXPECT_EQ(timer(t)->Interval(), 600000) << c.minutes;
            EXPECT_EQ(timer(t)->Enabled(), c.on) << c.minutes;
        }
        EXPECT_EQ(logLines(c.logged), 2) << c.minutes;
    }

    p.ActiveWindow = nullptr;
    const int before = logLines("No active window");
    ApplySavedSettings(request, quiet);
    EXPECT_EQ(logLines("No active window"), before + 1) << logged.join(u'\n').toStdString();
    EXPECT_EQ(logged.filter(QStringLiteral("cmdSave:27")).size(), logged.size());
    setErrorLogSink(previous);
}

} // namespace

namespace {

// The text font of a view's line (by its first character).
QTextCharFormat lineFormat(::ChatView *view, int block)
{
    // Block n of the text is line n - 1 (the text starts with a break).
    return view->FormatAt(view->Lines().LineStart(block - 1));
}

// The stored family is one this system lacks (the default "Arial"): a new
// size reaches the lines already shown in every open view, in the desktop's
// family, and the text is laid out again at that size; a line in a font of
// its own keeps it.
TEST_F(SettingsApplyTest, AFontSizeChangeRedrawsTheLinesAlreadyShown)
{
    ASSERT_FALSE(QFontDatabase::hasFamily(QStringLiteral("Arial"))) << "this check needs a system without Arial";
    Program &p = program();
    const QString desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QString own = QFontDatabase::families().value(0);
    ASSERT_NE(own, desktop);
    p.Settings.ExtraFonts = true;
    auto *channel = new frmChannel;
    channel->ChannelName = QStringLiteral("#fonts");
    channel->Register(WindowKey::Channel(1, QStringLiteral("#fonts")));
    window->ShowChild(channel, true);
    opened << channel;
    ::ChatView *view = channel->ChatView();
    for (int i = 0; i < 20; ++i)
        channel->AddText(QStringLiteral("an earlier line of chat"), 1);
    channel->AddText(FontChar + own + QStringLiteral(":10") + FontChar + QStringLiteral("in a font of its own"), 1);
    frmConsole *console = window->Console();
    console->View(0)->clear();
    AddTextToRTB(console->View(0), QStringLiteral("a console line"), 1, false);
    spinEventLoop(20);
    EXPECT_EQ(lineFormat(view, 1).fontFamilies().toStringList().value(0), desktop);
    EXPECT_EQ(qRound(lineFormat(view, 1).fontPointSize()), 8);
    // The height of a row of line 19 (a line in the window font), shown at
    // the top of the view.
    const auto heightOfLine19 = [&] {
        QScrollBar *bar = view->verticalScrollBar();
        view->LayOutBatch();
        const qint64 line19 = view->Lines().LineStart(19);
        bar->setValue(0);
        while (view->CursorRect(line19).isNull() && bar->value() < bar->maximum())
            bar->setValue(bar->value() + bar->singleStep());
        return view->CursorRect(line19).height();
    };
    const int before = heightOfLine19();
    ASSERT_GT(before, 0);

    frmSettings *dialog = openFromMenu("mnuFonts");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->EditFontNames[1], QStringLiteral("Arial"));
    dialog->EditFontSizes[1] = QStringLiteral("16");
    dialog->EditFontSizes[0] = QStringLiteral("14");
    ASSERT_TRUE(dialog->SaveSettings()) << prompts->last().toStdString();
    spinEventLoop(20);

    for (int block : {1, 20}) {
        SCOPED_TRACE(block);
        EXPECT_EQ(lineFormat(view, block).fontFamilies().toStringList().value(0), desktop);
        EXPECT_EQ(qRound(lineFormat(view, block).fontPointSize()), 16);
    }
    EXPECT_EQ(lineFormat(view, 21).fontFamilies().toStringList().value(0), own);
    EXPECT_EQ(qRound(lineFormat(view, 21).fontPointSize()), 10);
    EXPECT_GT(heightOfLine19(), before * 1.5);
    const QTextCharFormat consoleLine = lineFormat(console->View(0), 1);
    EXPECT_EQ(qRound(consoleLine.fontPointSize()), 14);
    // A line after the change comes in the same font as those before it.
    channel->AddText(QStringLiteral("a later line"), 1);
    EXPECT_EQ(qRound(lineFormat(view, 22).fontPointSize()), 16);
    EXPECT_EQ(lineFormat(view, 22).fontFamilies().toStringList().value(0), desktop);
}

} // namespace
