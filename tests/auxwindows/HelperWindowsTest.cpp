// The helper windows offscreen: what the channel information window sends
// for each edit, the ban removals batched by MODES, the WHOIS channel list,
// the favourite channels round trip around an /addfave, the emoticon picker's
// cells and clicks, the organizer's edits on disk, the colour picker's codes
// and the About box's wrap.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QMessageBox>
#include <algorithm>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/ChannelModeEdit.h"
#include "auxwindows/frmAbout.h"
#include "auxwindows/frmChannelList.h"
#include "auxwindows/frmColorPicker.h"
#include "auxwindows/frmEmoticon.h"
#include "auxwindows/frmOrganizer.h"
#include "auxwindows/frmSplash.h"
#include "auxwindows/frmUserInfo.h"
#include "auxwindows/SplashPicture.h"
#include "auxwindows/SplashPixels.h"
#include "commands/Interpreter.h"
#include "connection/server/colServerList.h"
#include "core/Emoticons.h"
#include "core/FileDialogs.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/StoredFont.h"
#include "core/TextHelpers.h"
#include "support/FakeDrawingPace.h"
#include "windows/gnTab.h"
#include "support/RecordingCommands.h"
#include "support/TempProgramFolder.h"

namespace {

struct AnsweringPrompter : Prompter {
    int MessageBox(const QString &text, int, const QString &) override
    {
        shown << text;
        return answer;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return input; }
    QStringList shown;
    int answer = Yes;
    std::optional<QString> input;
};

void useFolder(TempProgramFolder &folder, std::shared_ptr<Prompter> prompts)
{
    Program &p = program();
    p.ProgramFolder = folder.path();
    if (!p.ProgramFolder.endsWith(QLatin1Char('/')))
        p.ProgramFolder += QLatin1Char('/');
    p.MainIniPath = p.ProgramFolder + QStringLiteral("velmora.ini");
    p.Prompts = std::move(prompts);
}

QImage picture(QRgb corner, QRgb rest, int size = 19)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(rest);
    image.setPixel(1, 1, corner);
    return image;
}

} // namespace

// ---- Channel information: edits to mode changes ----------------------------------------

TEST(ChannelModeEdit, EditsGiveExactlyTheChange)
{
    struct Case {
        const char *name;
        ChannelModeState current;
        std::function<void(ChannelModeBoxes &)> edit;
        QString change;
    };
    const auto boxesOf = [](const ChannelModeState &s) {
        ChannelModeBoxes b;
        for (QChar c : QStringLiteral("tnimpskl"))
            b.setTicked(c, s.has(c));
        b.key = s.key;
        b.limit = s.limit;
        return b;
    };
    const QList<Case> cases = {
        {"nothing changed", {QStringLiteral("tn"), {}, {}}, [](ChannelModeBoxes &) {}, QStringLiteral("+")},
        {"untick t and n", {QStringLiteral("tn"), {}, {}}, [](ChannelModeBoxes &b) { b.t = b.n = false; }, QStringLiteral("+-tn")},
        {"tick i and m", {QStringLiteral("tn"), {}, {}}, [](ChannelModeBoxes &b) { b.i = b.m = true; }, QStringLiteral("+im")},
        {"both signs", {QStringLiteral("t"), {}, {}}, [](ChannelModeBoxes &b) { b.t = false; b.s = true; }, QStringLiteral("+s-t")},
        {"limit and key, limit first",
         {QStringLiteral("t"), {}, {}},
         [](ChannelModeBoxes &b) {
             b.l = b.k = true;
             b.limit = QStringLiteral("25");
             b.key = QStringLiteral("sekrit");
         },
         QStringLiteral("+lk 25 sekrit")},
        {"unchanged limit is sent again", {QStringLiteral("l"), {}, QStringLiteral("25")}, [](ChannelModeBoxes &) {}, QStringLiteral("+l 25")},
        {"limit box text as it stands", {QString(), {}, {}}, [](ChannelModeBoxes &b) { b.l = true; b.limit = QStringLiteral("lots"); }, QStringLiteral("+l lots")},
        {"remove key carries the key box", {QStringLiteral("k"), QStringLiteral("old"), {}}, [](ChannelModeBoxes &b) { b.k = false; }, QStringLiteral("+-k old")},
        {"remove limit, no parameter", {QStringLiteral("nl"), {}, QStringLiteral("5")}, [](ChannelModeBoxes &b) { b.l = false; }, QStringLiteral("+-l")},
        {"present key edited sends nothing of it", {QStringLiteral("k"), QStringLiteral("old"), {}}, [](ChannelModeBoxes &b) { b.key = QStringLiteral("new"); }, QStringLiteral("+")},
        {"limit kept, key removed", {QStringLiteral("kl"), QStringLiteral("old"), QStringLiteral("9")}, [](ChannelModeBoxes &b) { b.k = false; }, QStringLiteral("+l-k 9 old")},
    };
    for (const Case &c : cases) {
        ChannelModeBoxes b = boxesOf(c.current);
        c.edit(b);
        EXPECT_EQ(ModeChange(c.current, b), c.change) << c.name;
    }
}

TEST(ChannelModeEdit, LettersStopAtTheFirstBlank)
{
    EXPECT_EQ(ModeLetters(QStringLiteral("+tnkl 10")), QStringLiteral("tnkl"));
    EXPECT_EQ(ModeLetters(QStringLiteral("+t")), QStringLiteral("t"));
    EXPECT_EQ(ModeLetters(QString()), QString());
}

TEST(ChannelModeEdit, BanRemovalsBatchedByModes)
{
    const QStringList seven = {"a!*@*", "b!*@*", "c!*@*", "d!*@*", "e!*@*", "f!*@*", "g!*@*"};
    EXPECT_EQ(BanRemovalLines(QStringLiteral("#c"), seven, 0),
              (QStringList{"MODE #c -bbb a!*@* b!*@* c!*@*", "MODE #c -bbb d!*@* e!*@* f!*@*", "MODE #c -b g!*@*"}));
    EXPECT_EQ(BanRemovalLines(QStringLiteral("#c"), seven.mid(0, 5), 4),
              (QStringList{"MODE #c -bbbb a!*@* b!*@* c!*@* d!*@*", "MODE #c -b e!*@*"}));
    EXPECT_TRUE(BanRemovalLines(QStringLiteral("#c"), {}, 3).isEmpty());
}

// ---- User information ----------------------------------------------------------------

TEST(UserInfoWindow, ChannelListDropsOnePrefixCharacter)
{
    EXPECT_EQ(frmUserInfo::ParseChannels(QStringLiteral("@#chat +#help #misc")),
              (QStringList{"#chat", "#help", "#misc"}));
    EXPECT_EQ(frmUserInfo::ParseChannels(QStringLiteral("@+#chat +chat")), (QStringList{"+#chat", "chat"}));
    EXPECT_EQ(frmUserInfo::ParseChannels(QStringLiteral("#a  #b ")), (QStringList{"#a", "#b"}));
}

TEST(UserInfoWindow, StartShowsNothingOfThePreviousNick)
{
    frmUserInfo window;
    window.setUser_Name(QStringLiteral("anna"));
    window.SetField(ParserWindows::UserInfoField::Away, QStringLiteral("True"));
    window.SetField(ParserWindows::UserInfoField::AwayMessage, QStringLiteral("lunch"));
    window.SetField(ParserWindows::UserInfoField::IRCOp, QStringLiteral("True"));
    window.SetField(ParserWindows::UserInfoField::HostMask, QStringLiteral("anna.example"));
    window.SetField(ParserWindows::UserInfoField::Channels, QStringLiteral("@#a #b"));
    window.setUser_Name(QStringLiteral("bob"));
    window.Start();
    EXPECT_FALSE(window.AwayTicked());
    EXPECT_FALSE(window.IrcOpTicked());
    EXPECT_EQ(window.AwayCaption(), QStringLiteral("(No Reason/Not Away)"));
    EXPECT_EQ(window.FieldText("txtHostMask"), QStringLiteral("Unknown"));
    EXPECT_EQ(window.FieldText("txtNickName"), QStringLiteral("bob"));
    EXPECT_TRUE(window.ChannelList().isEmpty());
}

// ---- Favourite channels ------------------------------------------------------------------

TEST(FavoriteChannels, RoundTripKeepsWhatAddfaveAppended)
{
    TempProgramFolder folder;
    auto prompts = std::make_shared<AnsweringPrompter>();
    useFolder(folder, prompts);
    Program &p = program();
    WriteINI(p.MainIniPath, QStringLiteral("Channels"), QStringLiteral("c1"), QStringLiteral("#one"));
    WriteINI(p.MainIniPath, QStringLiteral("Channels"), QStringLiteral("c2"), QStringLiteral("#two:sekrit"));
    WriteINI(p.MainIniPath, QStringLiteral("Channels"), QStringLiteral("c4"), QStringLiteral("#gap"));
    WriteINI(p.MainIniPath, QStringLiteral("Channels"), QStringLiteral("Number"), QStringLiteral("2"));
    p.Connections = std::make_shared<colServerList>();
    p.Connections->Add(1);
    InstallCommandInterpreter();

    auto *window = new frmChannelList;
    EXPECT_EQ(window->Rows(), (QStringList{"#one", "#two:sekrit"}));
    EXPECT_EQ(window->ShownRows(), (QStringList{"#one", "#two:****"}));
    window->setEntryText(QStringLiteral("#three"));
    window->AddClicked();
    window->selectRow(0);
    window->DeleteClicked();

    // Typed while the window is open.
    ParseCommands(QStringLiteral("/addfave #added"), 1);
    EXPECT_EQ(ReadINI(p.MainIniPath, QStringLiteral("Channels"), QStringLiteral("c3")), QStringLiteral("#added"));

    // Closing by the frame writes nothing.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmChannelList::ReadFavorites(p.MainIniPath), (QStringList{"#one", "#two:sekrit", "#added", "#gap"}));

    // The Close button saves. /addfave filled the gap at c3, so c4 belongs to
    // the list; what /addfave writes while the window is open is kept too.
    window = new frmChannelList;
    EXPECT_EQ(window->Rows(), (QStringList{"#one", "#two:sekrit", "#added", "#gap"}));
    window->setEntryText(QStringLiteral("#three"));
    window->AddClicked();
    window->selectRow(0);
    window->DeleteClicked();
    ParseCommands(QStringLiteral("/addfave #late"), 1);
    window->findChild<QPushButton *>(QStringLiteral("cmdClose"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList saved = {"#two:sekrit", "#added", "#gap", "#three", "#late"};
    EXPECT_EQ(frmChannelList::ReadFavorites(p.MainIniPath), saved);
    EXPECT_EQ(ReadINI(p.MainIniPath, QStringLiteral("Channels"), QStringLiteral("Number")), QStringLiteral("5"));

    // The next opening reads what was saved, once.
    auto *again = new frmChannelList;
    EXPECT_EQ(again->Rows(), saved);
    again->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    p.Commands.reset();
    p.Connections.reset();
}

// Join turns every ":" of the row (or the entry box) into a blank, a
// double-click splits at the first ":" only; the row stands as it is, and the
// line is marked as network text (a favourite may be a server's channel name).
TEST(FavoriteChannels, JoinAndDoubleClickBuildTheirLinesFromTheRow)
{
    TempProgramFolder folder;
    useFolder(folder, std::make_shared<AnsweringPrompter>());
    Program &p = program();
    WriteINI(p.MainIniPath, QStringLiteral("Channels"), QStringLiteral("c1"), QStringLiteral("velmora"));
    WriteINI(p.MainIniPath, QStringLiteral("Channels"), QStringLiteral("c2"), QStringLiteral("#a:k:ey"));
    auto commands = std::make_shared<RecordingCommands>();
    p.Commands = commands;
    p.CurrentServerKey = 1;
    frmChannelList window;
    window.selectRow(1);
    window.JoinClicked();
    window.RowDoubleClicked();
    window.selectRow(0);
    window.JoinClicked();
    window.setEntryText(QStringLiteral("#b:key"));
    window.JoinClicked();
    EXPECT_EQ(commands->lines, (QStringList{"1:/join #a k ey", "1:/join #a k:ey", "1:/join velmora", "1:/join #b key"}));
    EXPECT_EQ(commands->networkText, (QList<bool>{true, true, true, true}));
    // Without a current connection nothing is joined.
    p.CurrentServerKey = 0;
    window.JoinClicked();
    window.RowDoubleClicked();
    EXPECT_EQ(commands->lines.size(), 4);
    p.Commands.reset();
}

// ---- Emoticon picker and organizer ----------------------------------------------------------

class EmoticonWindows : public ::testing::Test {
protected:
    TempProgramFolder folder;
    std::shared_ptr<AnsweringPrompter> prompts = std::make_shared<AnsweringPrompter>();
    QString icons;

    void SetUp() override
    {
        useFolder(folder, prompts);
        program().Settings.Emoticons = true;
        icons = program().ProgramFolder + QStringLiteral("icons/");
        QDir().mkpath(icons);
    }
    void writeList(const QStringList &values)
    {
        for (int i = 0; i < values.size(); ++i)
            WriteINI(icons + QStringLiteral("icons.ini"), QStringLiteral("Emoticons"), u'n' + QString::number(i + 1),
                     values.at(i));
        LoadEmoticons();
    }
};

TEST_F(EmoticonWindows, PickerCellsAreWhereThePicturesAreDrawn)
{
    QStringList values;
    for (int i = 0; i < 24; ++i) {
        picture(0xFFFF00FF, 0xFF000000 + QRgb(i)).save(icons + QStringLiteral("e%1.bmp").arg(i));
        values << QStringLiteral("e%1.bmp :%2: alt%2").arg(i).arg(i);
    }
    picture(0xFFFF00FF, 0xFF00FF00).save(icons + QStringLiteral("nospace.bmp"));
    values.insert(3, QStringLiteral("nospace.bmp"));          // no trigger: left out, ends nothing
    values.insert(5, QStringLiteral("e0.bmp :0: alt0"));      // repeats a trigger: left out
    writeList(values);

    QLineEdit box;
    frmEmoticon picker;
    picker.InputBox = [&box]() -> QWidget * { return &box; };
    ASSERT_EQ(picker.Count(), 24);
    struct Hit {
        QPoint at;
        int picture;
    };
    const QList<Hit> hits = {{{1, 5}, -1},   // the 2 pixels left of the first drawn cell
                             {{2, 0}, 0},    {{21, 19}, 0}, {{22, 0}, 1},
                             {{2, 20}, 22},  // first cell of row 2, y exactly 20
                             {{22, 20}, 23}, {{42, 20}, -1}, // past the last picture
                             {{2, 100}, -1}};
    for (const Hit &h : hits)
        EXPECT_EQ(picker.PictureAt(h.at), h.picture) << h.at.x() << "," << h.at.y();
    EXPECT_EQ(frmEmoticon::CellRect(110), QRect()) << "five rows at most";
    // 980 twips for two rows (960 for one, 1940 for five), the grid inside.
    EXPECT_EQ(picker.size(), QSize(449, 65));
    EXPECT_EQ((QList<int>{picker.WindowHeight(1), picker.WindowHeight(3), picker.WindowHeight(5), picker.WindowHeight(9)}),
              (QList<int>{64, 87, 129, 129}));
    EXPECT_LE(picker.Grid()->geometry().bottom(), picker.height());

    picker.show();
    // A click inserts the first word of the trigger at the caret.
    box.setText(QStringLiteral("hi "));
    QTest::mouseClick(picker.Grid(), Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(box.text(), QStringLiteral("hi :23:"));
    EXPECT_FALSE(picker.isVisible()) << "not kept open";
    EXPECT_EQ(picker.TriggerOf(23), QStringLiteral(":23: alt23"));

    WriteINI(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("EmoticonWindowDock"), QStringLiteral("1"));
    picker.show();
    QTest::mouseClick(picker.Grid(), Qt::LeftButton, {}, QPoint(45, 30)); // no picture there
    EXPECT_EQ(box.text(), QStringLiteral("hi :23:"));
    EXPECT_TRUE(picker.isVisible());

    // Refresh in the same window: one row left, the heights stay.
    QFile::remove(icons + QStringLiteral("icons.ini"));
    writeList({QStringLiteral("e1.bmp :1:")});
    picker.Refresh();
    EXPECT_EQ(picker.Count(), 1);
    EXPECT_EQ(picker.size(), QSize(449, 65));

    // A click on the window's own background unloads it.
    QPointer<frmEmoticon> loose(new frmEmoticon);
    loose->show();
    QTest::mouseClick(loose.data(), Qt::LeftButton, {}, QPoint(loose->width() - 2, loose->height() - 2));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(loose.isNull());
}

// The grid grows by 320 twips a row (more than its 20-pixel cells: a
// grid of five rows has room under the fifth), the window by its designed
// heights, while the pictures stand 20 pixels a row apart.
TEST_F(EmoticonWindows, PickerGridGrowsByARowsTwipsWhileRowsStandTwentyPixelsApart)
{
    // Each picture its own colour, the index in red.
    const auto colourOf = [](int i) { return QRgb(0xFF000040u | (uint(i) << 16)); };
    QStringList values;
    for (int i = 0; i < 115; ++i) {
        picture(0xFFFF00FF, colourOf(i)).save(icons + QStringLiteral("e%1.bmp").arg(i));
        values << QStringLiteral("e%1.bmp :e%1:").arg(i);
    }
    const int windowTwips[] = {960, 980, 1300, 1620, 1940};
    for (int rows = 1; rows <= 6; ++rows) {
        SCOPED_TRACE(rows);
        // The first picture of the row (115 fills five rows and runs past them).
        QByteArray list = "[Emoticons]\n";
        const int count = rows <= 5 ? 22 * (rows - 1) + 1 : 115;
        for (int i = 0; i < count; ++i)
            list += "n" + QByteArray::number(i + 1) + '=' + values.at(i).toUtf8() + '\n';
        QFile file(icons + QStringLiteral("icons.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(list);
        file.close();
        LoadEmoticons();
        frmEmoticon picker;
        picker.show();
        const int shownRows = std::min(rows, 5);
        const double tpy = 1440.0 / picker.logicalDpiY();
        EXPECT_LE(std::abs(picker.Grid()->height() * tpy - 320 * shownRows), tpy / 2) << picker.Grid()->height();
        EXPECT_LE(std::abs(picker.height() * tpy - windowTwips[shownRows - 1]), tpy / 2) << picker.height();
        EXPECT_LE(picker.Grid()->geometry().bottom(), picker.height() - 1) << "the grid lies inside the window";
        const QImage drawn = picker.Grid()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int row = 1; row <= shownRows; ++row) {
            const int first = 22 * (row - 1);
            EXPECT_EQ(drawn.pixel(2 + 7, 20 * (row - 1) + 7), colourOf(first)) << "row " << row;
            EXPECT_EQ(drawn.pixel(2 + 20 * 21 + 7, 20 * (row - 1) + 7),
                      row < shownRows || rows == 6 ? colourOf(first + 21) : 0xFFFFFFFFu)
                << "row " << row << " right end";
        }
        // Under the last row, the grid's own white.
        EXPECT_EQ(drawn.pixel(9, drawn.height() - 1), 0xFFFFFFFFu);
    }
}

// Rows with and without a picture are one height, before and after a
// removal, so a click picks the row under the pointer.
TEST_F(EmoticonWindows, OrganizerRowsKeepTheirHeightAfterARemoval)
{
    picture(0xFFFF00FF, 0xFFFFFF00, 24).save(icons + QStringLiteral("a.bmp"));
    picture(0xFFFF00FF, 0xFF00FFFF, 24).save(icons + QStringLiteral("c.bmp"));
    writeList({QStringLiteral("gone.bmp :g:"), QStringLiteral("a.bmp :a:"), QStringLiteral("gone2.bmp :h:"),
               QStringLiteral("c.bmp :c:"), QStringLiteral("a.bmp :a2:")});
    frmOrganizer *organizer = AuxWindowSet::Of().ShowOrganizer(false);
    auto *list = organizer->findChild<QTreeWidget *>(QStringLiteral("lvEmot"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(organizer->Rows().size(), 5);
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        QCoreApplication::processEvents();
        const int rows = list->topLevelItemCount();
        const QRect first = list->visualItemRect(list->topLevelItem(0));
        for (int row = 0; row < rows; ++row) {
            const QRect rect = list->visualItemRect(list->topLevelItem(row));
            EXPECT_EQ(rect.height(), first.height()) << row;
            EXPECT_EQ(rect.top(), first.top() + row * first.height()) << row;
        }
        // Clicks from the bottom row up pick the row under the pointer.
        for (int row = rows - 1; row >= 0; --row) {
            const QPoint at(first.center().x(), first.top() + row * first.height() + first.height() / 2);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            EXPECT_EQ(organizer->SelectedRow(), row) << "click on row " << row;
        }
    };
    check("after loading");
    organizer->SelectRow(1);
    organizer->RemoveSelected();
    ASSERT_EQ(organizer->Rows().size(), 4);
    check("after a removal");
    organizer->SelectRow(0);
    organizer->RemoveSelected();
    check("after removing the first row");
    organizer->close();
}

TEST_F(EmoticonWindows, OrganizerEditsReachTheFileAndTheRenderer)
{
    picture(0xFFFF00FF, 0xFFFFFF00, 24).save(icons + QStringLiteral("smile.bmp"));
    picture(0xFFFFFFFF, 0xFFFEFEFE, 24).save(icons + QStringLiteral("white.bmp"));
    writeList({QStringLiteral(";"), QStringLiteral("smile.bmp :) :-)")});
    ASSERT_EQ(emoticons().Count(), 1);

    AuxWindowSet &set = AuxWindowSet::Of();
    frmOrganizer *organizer = set.ShowOrganizer(false);
    ASSERT_EQ(organizer->Rows().size(), 1);
    EXPECT_EQ(organizer->Rows().at(0).trigger, QStringLiteral(":) :-)"));

    // Add: the file dialog answers with a picture of the icons folder.
    const FileDialogHook previous = setFileDialogHook([&](const FileDialogRequest &) {
        FileDialogAnswer a;
        a.accepted = true;
        a.files = {icons + QStringLiteral("white.bmp")};
        return a;
    });
    organizer->AddClicked();
    setFileDialogHook(previous);
    ASSERT_EQ(organizer->Rows().size(), 2);
    EXPECT_TRUE(prompts->shown.contains(QStringLiteral("You will need to make this emoticon Transparent if not already done")));

    // An empty trigger blocks Save and names the file.
    prompts->shown.clear();
    organizer->Save();
    EXPECT_TRUE(prompts->shown.contains(QStringLiteral("No Trigger for white.bmp, add one, or remove the Emoticon")));
    EXPECT_EQ(ReadINI(icons + QStringLiteral("icons.ini"), QStringLiteral("Emoticons"), QStringLiteral("n1")), QStringLiteral(";"));

    organizer->SelectRow(1);
    organizer->UpdateTrigger(QStringLiteral(":white:"));
    // Make Transparent keeps the picture's own size and turns only pure white.
    organizer->MakeTransparent();
    const QImage made(icons + QStringLiteral("white.bmp"));
    ASSERT_EQ(made.size(), QSize(24, 24));
    EXPECT_EQ(made.pixel(1, 1) | 0xFF000000u, 0xFFFF00FFu);
    EXPECT_EQ(made.pixel(5, 5) | 0xFF000000u, 0xFFFEFEFEu);

    organizer->Save();
    EXPECT_EQ(ReadINI(icons + QStringLiteral("icons.ini"), QStringLiteral("Emoticons"), QStringLiteral("n1")),
              QStringLiteral("smile.bmp :) :-)"));
    EXPECT_EQ(ReadINI(icons + QStringLiteral("icons.ini"), QStringLiteral("Emoticons"), QStringLiteral("n2")),
              QStringLiteral("white.bmp :white:"));
    // The renderer's list is the new one at once.
    ASSERT_EQ(emoticons().Count(), 2);
    EXPECT_EQ(emoticons().At(1).trigger, QStringLiteral(":white:"));

    // Removing every row and saving changes nothing on disk.
    organizer->SelectRow(0);
    organizer->RemoveSelected();
    organizer->SelectRow(0);
    organizer->RemoveSelected();
    organizer->Save();
    EXPECT_EQ(ReadEmoticonListFile(icons + QStringLiteral("icons.ini")).size(), 2);
    organizer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Colour picker ------------------------------------------------------------------------------

TEST(ColorPicker, InsertsTwoDigitCodesAndClosesUnlessDocked)
{
    TempProgramFolder folder;
    useFolder(folder, std::make_shared<AnsweringPrompter>());
    QPlainTextEdit box;
    box.setPlainText(QStringLiteral("abcXYZ"));
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(3);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);

    auto *picker = new frmColorPicker;
    QPointer<frmColorPicker> alive(picker);
    picker->InputBox = [&box]() -> QWidget * { return &box; };
    picker->show();
    QTest::mouseClick(picker, Qt::LeftButton, {}, frmColorPicker::BoxRect(4).center());
    EXPECT_EQ(box.toPlainText(), QStringLiteral("abc") + ColorChar + QStringLiteral("04"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "ColorWindowDock missing: one pick closes the picker";

    WriteINI(program().MainIniPath, QStringLiteral("View Settings"), QStringLiteral("ColorWindowDock"), QStringLiteral("1"));
    picker = new frmColorPicker;
    alive = picker;
    picker->InputBox = [&box]() -> QWidget * { return &box; };
    picker->show();
    QTest::mouseClick(picker, Qt::LeftButton, {}, frmColorPicker::BoxRect(12).center());
    QTest::mouseClick(picker, Qt::LeftButton, {}, frmColorPicker::BoxRect(31).center());
    QTest::keyClick(picker, Qt::Key_Return);
    // Only the left button clicks a box.
    QTest::mouseClick(picker, Qt::RightButton, {}, frmColorPicker::BoxRect(7).center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive);
    EXPECT_TRUE(box.toPlainText().endsWith(ColorChar + QStringLiteral("12") + ColorChar + QStringLiteral("31")));
    EXPECT_EQ(frmColorPicker::BoxAt(QPoint(5, 5)), -1) << "the title is no box";
    delete picker;
}

// ---- About box and splash ------------------------------------------------------------------------

TEST(AboutBox, WrapPutsAnOverWideWordOnItsOwnLine)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(12);
    const QFontMetrics metrics(font);
    const int width = 400;
    const QString longWord(300, QLatin1Char('w'));
    const QString text = QStringLiteral("before the word ") + longWord + QStringLiteral(" after it");
    const QStringList lines = frmAbout::WrapText(text, metrics, width, 2).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines, (QStringList{"before the word", longWord, "after it", "", "", ""}));

    // A fitting line keeps its runs of blanks.
    const QString credits = QStringLiteral("->") + QString(18, QLatin1Char(' ')) + QStringLiteral("nick");
    EXPECT_TRUE(frmAbout::WrapText(credits, metrics, width, 0).startsWith(credits + QStringLiteral("\r\n")));

    frmAbout about;
    EXPECT_EQ(about.StartStopCaption(), QStringLiteral("Stop Scrolling"));
    about.StartStop();
    EXPECT_FALSE(about.Scrolling());
    about.SelectTab(3);
    EXPECT_TRUE(about.Scrolling()) << "another tab starts from its top";
    EXPECT_TRUE(about.Lines().value(0).startsWith(QStringLiteral("Original Developer:")));
    // The strip is the program's own, in the selection colours: picking the
    // shown tab again starts its text again too.
    auto *strip = about.findChild<gnTab *>(QStringLiteral("gnAbout"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->SelectedTab(), QStringLiteral("4"));
    // The loop runs past the end and starts again.
    const int steps = (about.Lines().size() + 2) * QFontMetrics(about.TextBox()->font()).height();
    for (int i = 0; i < steps; ++i)
        about.Tick();
}

TEST(Splash, StepsAsideForADialogAndComesBackOnlyWithTheNextStep)
{
    TempProgramFolder folder;
    useFolder(folder, std::make_shared<AnsweringPrompter>());
    frmSplash splash;
    splash.Show();
    ASSERT_TRUE(splash.isVisible());
    {
        QMessageBox question(QMessageBox::Question, QStringLiteral("Velmora"), QStringLiteral("Go on?"));
        question.setModal(true);
        question.show();
        EXPECT_FALSE(splash.isVisible());
        // A step while the question is open leaves it uncovered.
        splash.ChangeStatus(QStringLiteral("Checking Skins..."));
        EXPECT_FALSE(splash.isVisible());
    }
    splash.ChangeStatus(QStringLiteral("Initial Setup..."));
    EXPECT_TRUE(splash.isVisible());
    // Menus and other plain windows do not move it.
    QWidget plain;
    plain.show();
    EXPECT_TRUE(splash.isVisible());
    // Hidden for good (the wizard runs): no later step shows it again.
    splash.HideForGood();
    splash.ChangeStatus(QStringLiteral("Secondary Setup..."));
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(splash.StatusText(), QStringLiteral("Secondary Setup..."));
}

TEST(AboutBox, CreditsEndInColumn33AndNameTheChannelOperators)
{
    const QStringList lines = frmAbout::TabText(3).split(QStringLiteral("\r\n"));
    int people = 0;
    for (const QString &line : lines) {
        if (!line.startsWith(QStringLiteral("->")))
            continue;
        ++people;
        EXPECT_EQ(line.size(), 33) << line.toStdString();
        EXPECT_NE(line.back(), QLatin1Char(' ')) << line.toStdString();
        EXPECT_FALSE(line.mid(2).trimmed().contains(QLatin1Char(' '))) << "one nickname: " << line.toStdString();
    }
    EXPECT_GT(people, 0);
    const auto heading = [&](const QString &start) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
    };
    for (const QString &start : {QStringLiteral("Original Developer:"), QStringLiteral("Co-Developer:"),
                                 QStringLiteral("Useful people:"), QStringLiteral("Alpha/Beta Testers:")})
        EXPECT_TRUE(heading(start)) << start.toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString &l) { return l.startsWith(u'#') && l.endsWith(u"Channel Operators:"); }));
}

TEST(AboutBox, ShiftAndRightClickOnStartStopTogglesTheHiddenPicture)
{
    frmAbout about;
    about.show();
    auto *button = about.findChild<QPushButton *>(QStringLiteral("cmdStartStop"));
    ASSERT_TRUE(button);
    QWidget *picture = about.HiddenPicture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->objectName(), QStringLiteral("picCode"));
    EXPECT_FALSE(picture->isVisible());
    EXPECT_TRUE(picture->geometry().contains(about.rect())) << "it covers the whole window";

    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool shown;
    };
    const Case cases[] = {
        {Qt::RightButton, Qt::NoModifier, false},
        {Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier, false},
        {Qt::RightButton, Qt::ShiftModifier | Qt::AltModifier, false},
        {Qt::RightButton, Qt::ShiftModifier, true},
        {Qt::RightButton, Qt::ShiftModifier, false}, // the same click hides it again
        {Qt::LeftButton, Qt::ShiftModifier, false},
    };
    for (const Case &c : cases) {
        QTest::mouseClick(button, c.button, c.modifiers);
        EXPECT_EQ(picture->isVisible(), c.shown) << int(c.button) << " " << int(c.modifiers);
    }
    // The left click still starts and stops the scrolling.
    EXPECT_EQ(about.StartStopCaption(), QStringLiteral("Start Scrolling"));
}

// The splash's background and fixed lines come drawn at build time: they
// are what the window's own drawing makes (a stale or broken picture shows as
// a difference), and outside the step line the window shows exactly them.
TEST(Splash, ShowsItsFixedPictureAsItsOwnDrawingMakesIt)
{
    const QImage built = UnpackedSplashPicture();
    ASSERT_FALSE(built.isNull());
    const QImage drawn = SplashPicture::Draw([](const QString &family, qreal points, bool bold) {
        QFont f = StoredFont(family, 0);
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    });
    EXPECT_TRUE(built == drawn);
    frmSplash splash;
    const QImage shown = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), built.size());
    // The title and "How cool can ya get!" above the step line, the version
    // below it.
    for (const QRect &part : {QRect(0, 0, 431, 280), QRect(0, 298, 431, 25)})
        EXPECT_TRUE(shown.copy(part) == built.copy(part)) << part.y();
    // The version line is there: dark red pixels right of the middle.
    int red = 0;
    for (int y = 298; y < 318; ++y)
        for (int x = 215; x < 421; ++x)
            red += built.pixelColor(x, y).red() > 150 && built.pixelColor(x, y).green() < 90;
    EXPECT_GT(red, 50);
}

TEST(Splash, StepsReachTheTraceOnlyWhileItIsOn)
{
    TempProgramFolder folder;
    useFolder(folder, std::make_shared<AnsweringPrompter>());
    frmSplash splash;
    EXPECT_EQ(splash.StatusText(), QStringLiteral("Loading Velmora..."));
    splash.ChangeStatus(QStringLiteral("not traced"));
    splash.ChangeOutput(true);
    splash.ChangeStatus(QStringLiteral("Getting Color Settings..."));
    splash.ChangeStatus(QStringLiteral("Loading Aliases..."));
    EXPECT_EQ(splash.StatusText(), QStringLiteral("Loading Aliases..."));
    EXPECT_EQ(folder.read(QStringLiteral("startup.txt")),
              QByteArray("Getting Color Settings...\r\nLoading Aliases...\r\n"));
}

namespace {
// The splash status label's drawings, and the text it drew last.
struct LabelDrawings : QObject {
    int paints = 0;
    QString text;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            text = watched->property("text").toString();
        }
        return false;
    }
};
} // namespace

// A step is drawn at once, unless the last drawing is less than a frame old:
// the load does not wait for the display at every step. Such a step shows
// with the next one that comes after the frame. The window's own first
// drawing counts as a drawing.
TEST(Splash, StepsWithinAFrameOfTheLastDrawingWaitForTheNextStep)
{
    TempProgramFolder folder;
    useFolder(folder, std::make_shared<AnsweringPrompter>());
    frmSplash splash;
    QElapsedTimer shown;
    shown.start();
    splash.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    auto *status = splash.findChild<QWidget *>(QStringLiteral("lblStatus"));
    ASSERT_TRUE(status);
    LabelDrawings count;
    status->installEventFilter(&count);

    splash.ChangeStatus(QStringLiteral("Checking Text Highlites..."));
    // (A machine too busy to get here within the frame draws it, rightly.)
    if (!shown.hasExpired(frmSplash::FrameMs)) {
        EXPECT_EQ(count.paints, 0) << "a step right after the window's first drawing waits for the next frame";
    }
    QElapsedTimer settle;
    settle.start();
    while (!settle.hasExpired(frmSplash::FrameMs + 1))
        QThread::msleep(2);
    count.paints = 0;

    QElapsedTimer burst;
    burst.start();
    splash.ChangeStatus(QStringLiteral("Getting Color Settings..."));
    EXPECT_EQ(count.paints, 1) << "a step a frame after the last drawing is drawn at once";
    EXPECT_EQ(count.text, QStringLiteral("Getting Color Settings..."));
    for (int i = 0; i < 20; ++i)
        splash.ChangeStatus(QStringLiteral("Loading Aliases..."));
    // One drawing per frame that passed during the burst, at most (a busy
    // machine may stretch it).
    EXPECT_LE(count.paints, 1 + int(burst.elapsed() / frmSplash::FrameMs) + 1);
    EXPECT_EQ(splash.StatusText(), QStringLiteral("Loading Aliases..."));

    // A frame later the next step is drawn at once, its own text.
    QElapsedTimer frame;
    frame.start();
    while (!frame.hasExpired(frmSplash::FrameMs + 1))
        QThread::msleep(2);
    const int before = count.paints;
    splash.ChangeStatus(QStringLiteral("Loading Font Settings..."));
    EXPECT_EQ(count.paints, before + 1);
    EXPECT_EQ(count.text, QStringLiteral("Loading Font Settings..."));
}

// While the display is still taking the last drawing (the window's first is
// a large image), a step due is not drawn: drawing it would wait for the
// display. The next step due once the display has caught up is drawn, its
// own text; every step still reaches the trace.
TEST(Splash, AStepIsDrawnOnlyOnceTheDisplayHasTakenTheLastDrawing)
{
    TempProgramFolder folder;
    useFolder(folder, std::make_shared<AnsweringPrompter>());
    frmSplash splash;
    auto display = std::make_shared<FakeDrawingPace::Display>();
    splash.SetPace(std::make_unique<FakeDrawingPace>(display));
    splash.ChangeOutput(true);
    splash.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    EXPECT_EQ(display->drawings, 1) << "the window's first drawing is sent in its show";
    auto *status = splash.findChild<QWidget *>(QStringLiteral("lblStatus"));
    ASSERT_TRUE(status);
    LabelDrawings count;
    status->installEventFilter(&count);
    const auto aFrameLater = [] {
        QElapsedTimer frame;
        frame.start();
        while (!frame.hasExpired(frmSplash::FrameMs + 1))
            QThread::msleep(2);
    };

    struct Step {
        const char *text;
        bool caughtUp; // the display has taken the last drawing when the step comes
        bool drawn;
    };
    const Step steps[] = {
        {"Getting Color Settings...", false, false},
        {"Loading Aliases...", false, false},
        {"Loading Font Settings...", true, true},
        {"Checking Text Highlites...", false, false},
        {"Loading Identifiers...", true, true},
    };
    QByteArray trace;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text);
        aFrameLater();
        display->caughtUp = step.caughtUp;
        const int paints = count.paints;
        const int drawings = display->drawings;
        splash.ChangeStatus(QLatin1String(step.text));
        EXPECT_EQ(count.paints, paints + (step.drawn ? 1 : 0));
        EXPECT_EQ(display->drawings, drawings + (step.drawn ? 1 : 0));
        if (step.drawn) {
            EXPECT_EQ(count.text, QLatin1String(step.text));
        }
        EXPECT_EQ(splash.StatusText(), QLatin1String(step.text));
        trace += QByteArray(step.text) + "\r\n";
    }
    EXPECT_EQ(folder.read(QStringLiteral("startup.txt")), trace);
}

// The status line draws in blue and the version line in red, over the
// gradient (no box of their own behind the text).
TEST(Splash, StatusAndVersionLinesDrawInTheirColoursOverTheGradient)
{
    frmSplash splash;
    const QImage picture = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto count = [&](const QRect &area, auto match) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += match(QColor(picture.pixel(x, y))) ? 1 : 0;
        return n;
    };
    const QRect status(8, 280, 414, 18), version(7, 296, 414, 22);
    EXPECT_GT(count(status, [](const QColor &c) { return c.blue() > 200 && c.red() < 80 && c.green() < 80; }), 20);
    EXPECT_GT(count(version, [](const QColor &c) { return c.red() > 150 && c.green() < 60 && c.blue() < 60; }), 20);
    // Beside the text the gradient shows through, not a plain fill.
    const QColor belowText(picture.pixel(420, 282));
    EXPECT_GT(belowText.blue(), belowText.red());
    EXPECT_NE(belowText, splash.palette().color(QPalette::Window));
}
