// The window bar: its order, captions, tooltips, caption fitting and geometry
// as tables, and the ChanBar widget offscreen: pictures, blinking, repaint
// counts and the pointer actions.
#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "windows/ChanBar.h"
#include "windows/ChildWindowBase.h"
#include "windows/MainWindowLink.h"
#include "windows/WindowBarModel.h"

using WindowBar::Entry;

TEST(WindowBarOrder, DebugConsoleBrowsersThenEachConnection)
{
    using K = WindowKind;
    struct Case {
        const char *what;
        QList<Entry> windows;
        QList<int> connections;
        bool debugOpen;
        QList<int> order;
    } cases[] = {
        {"only the console", {{K::Console, true, 0}}, {}, false, {0}},
        {"the console even when hidden", {{K::Console, false, 0}}, {}, false, {0}},
        {"debug first while open", {{K::Console, true, 0}, {K::Debug, true, 0}}, {}, true, {1, 0}},
        {"no debug button once closed", {{K::Console, true, 0}, {K::Debug, true, 0}}, {}, false, {0}},
        {"browsers after the console, also hidden ones; hidden others get none",
         {{K::Console, true, 0}, {K::Channel, true, 1}, {K::Browser, false, 0}, {K::Query, false, 1}},
         {1},
         false,
         {0, 2, 1}},
        {"connections in their order, windows in collection order",
         {{K::Console, true, 0}, {K::Channel, true, 2}, {K::Channel, true, 1}, {K::Query, true, 2},
          {K::List, true, 1}},
         {2, 1},
         false,
         {0, 1, 3, 2, 4}},
        {"orphans and connection-less windows get none",
         {{K::Console, true, 0}, {K::Channel, true, 5}, {K::DccChat, true, 0}, {K::Channel, true, 1}},
         {1},
         false,
         {0, 3}},
        {"a window without a caption gets none",
         {{K::Console, true, 0}, {K::List, true, 1, false}, {K::Channel, true, 1}},
         {1},
         false,
         {0, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowBar::Order(c.windows, c.connections, c.debugOpen), c.order) << c.what;
}

TEST(WindowBarText, CaptionsAndToolTipsByKind)
{
    using K = WindowKind;
    WindowFacts f;
    f.caption = QStringLiteral("Bob!b@host {irc.a}");
    f.name = QStringLiteral("Bob");
    f.fileName = QStringLiteral("song.mp3");
    struct Case {
        K kind;
        int listType;
        const char *caption;
        const char *tip;
    } cases[] = {
        {K::Console, 0, " Console", "Bob!b@host {irc.a}: No Connection"},
        {K::Channel, 0, " Bob", "Bob on irc.a"},
        {K::Query, 0, " Bob!b@host {irc.a}", "Chat with Bob on irc.a"},
        {K::DccChat, 0, " Chat-Bob", "Dcc Chat with Bob on irc.a"},
        {K::DccFile, 0, " File-Bob", "Dcc File (song.mp3) with Bob on irc.a"},
        {K::Debug, 0, " Debug", "Debug Window"},
        {K::List, 1, " List - 42", "Channels - 42"},
        {K::List, 2, " URL List", "URL Detector"},
        {K::List, 3, " !Trigger List", "!Trigger Detector"},
        {K::List, 9, "", "Some other List"},
        {K::Browser, 0, " Browser", "Bob!b@host {irc.a}"},
        {K::Other, 0, " Other", "Other"},
    };
    for (const Case &c : cases) {
        f.listType = c.listType;
        f.totalChannels = 42;
        EXPECT_EQ(WindowBar::ButtonCaption(c.kind, f), QLatin1String(c.caption)) << c.caption;
        EXPECT_EQ(WindowBar::ToolTip(c.kind, f, QStringLiteral("irc.a")), QLatin1String(c.tip)) << c.tip;
    }
    f.selectedTabHasCaption = true;
    EXPECT_EQ(WindowBar::ToolTip(K::Console, f, QString()), f.caption);
}

TEST(WindowBarText, FitCaption)
{
    // A fixed metric: every character 100 twips wide.
    const auto fixed = [](const QString &s) { return double(s.size()) * 100; };
    struct Case {
        int width;
        const char *text;
        const char *fitted;
    } cases[] = {
        {1600, "0123456789", "0123456789"},    // 12 characters with ".." stay below 1300
        {1600, "0123456789A", "0123456789.."}, // the whole text plus ".." reaches the limit
        {1600, "0123456789ABCDEF", "0123456789.."},
        {400, "abc", ".."}, // not even the first character fits
        {1600, "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowBar::FitCaption(c.width, QLatin1String(c.text), fixed), QLatin1String(c.fitted)) << c.text;

    // With a real fixed-pitch font the result is the longest prefix that fits.
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetricsF fm(font);
    const auto real = [&](const QString &s) { return fm.horizontalAdvance(s) * 15; };
    const QString text = QStringLiteral("#a-rather-long-channel-name");
    const QString fitted = WindowBar::FitCaption(1600, text, real);
    ASSERT_TRUE(fitted.endsWith(QLatin1String("..")));
    const QString kept = fitted.chopped(2);
    EXPECT_TRUE(text.startsWith(kept));
    EXPECT_LT(real(kept + QStringLiteral("..")), 1300);
    EXPECT_GE(real(text.left(kept.size() + 1) + QStringLiteral("..")), 1300);
}

TEST(WindowBarGeometry, WidthsPositionsAndButtons)
{
    EXPECT_EQ(WindowBar::RowButtonWidth(9825, 12), 819);
    EXPECT_EQ(WindowBar::RowButtonWidth(9825, 6), 1600);
    EXPECT_EQ(WindowBar::PositionAt(1700, 0, false, 1600, 360), 2);
    EXPECT_EQ(WindowBar::PositionAt(1599, 0, false, 1600, 360), 1);
    EXPECT_EQ(WindowBar::PositionAt(0, 719, true, 1600, 360), 2);
    EXPECT_EQ(WindowBar::PositionAt(0, 720, true, 1600, 360), 3);
    const WindowBar::ButtonRect col = WindowBar::Button(3, true, 1600, 360, 0);
    EXPECT_EQ(col.top, 720);
    EXPECT_EQ(col.bottom, 1078);
    EXPECT_EQ(col.bottom - 45, 1033); // the face
    const WindowBar::ButtonRect row = WindowBar::Button(2, false, 1600, 360, 360);
    EXPECT_EQ(row.left, 1615);
    EXPECT_EQ(row.right, 3155);
}

namespace {

class Win : public ChildWindowBase {
public:
    Win(WindowKind kind, const QString &name, QWidget *parent) : ChildWindowBase(kind, parent)
    {
        facts.name = name;
        facts.caption = name;
    }
    WindowFacts Facts() const override
    {
        ++looks;
        return facts;
    }
    WindowFacts facts;
    mutable int looks = 0;
};

class BarLink : public MainWindowLink {
public:
    void ConnectionStateChanged(int) override {}
    void FocusInput(const QString &from, bool forced) override { focus << from; }
    void SetNickListHeader(const QString &text) override { header = text; }
    bool HelpMode() const override { return help; }
    bool UseSkins() const override { return skins; }
    QStringList focus;
    QString header;
    bool help = false;
    bool skins = false;
};

void sendMouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class Bar : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program &p = program();
        p.Connections = std::make_shared<colServerList>();
        for (int key : {1, 2})
            p.Connections->Add(qint16(key))->Server()->setServerSetting(1, QStringLiteral("irc%1.example").arg(key));
        link = std::make_shared<BarLink>();
        p.MainWindow = link;
        p.Fonts.ChannelBarFontSize = 12;
        // Bar colours: active red, levels 1-5 navy, green, maroon, purple, orange.
        const int barPalette[] = {4, 2, 3, 5, 6, 7, 0, 15};
        for (int i = 0; i < 8; ++i)
            p.ColorSlots[size_t(28 + i)] = qint16(barPalette[i]);

        console = add(WindowKind::Console, "Console", 0);
        chan1 = add(WindowKind::Channel, "#one", 1);
        query2 = add(WindowKind::Query, "Bob", 2);
        chan2 = add(WindowKind::Channel, "#two", 2);
        bar.resize(TwipsWide(9825), 24);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        bar.DrawBar();
    }
    int TwipsWide(int twips) const { return twips / 15; }
    Win *add(WindowKind kind, const char *name, int connection)
    {
        auto *w = new Win(kind, QLatin1String(name), &host);
        if (connection)
            w->setServer(program().Connections->Server(qint16(connection)));
        EXPECT_TRUE(w->Register(kind == WindowKind::Console ? WindowKey::Console()
                                                             : WindowKey(connection, kind, QLatin1String(name))));
        return w;
    }
    // Pixel centre of the button at a position (row docked).
    QPoint centre(int position) const
    {
        return {int((position - 1) * bar.ButtonWidth() / 15 + bar.ButtonWidth() / 30), 12};
    }
    // Pixels of a colour inside the button at a position.
    int pixelsOf(const QImage &img, QColor colour, int position, int margin = 0) const
    {
        const int left = (position - 1) * bar.ButtonWidth() / 15 + margin, right = position * bar.ButtonWidth() / 15;
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = left; x < std::min(right, img.width()); ++x)
                n += img.pixelColor(x, y) == colour ? 1 : 0;
        return n;
    }
    // Pixels that differ from the button face inside the icon's place.
    int iconPixels(const QImage &img, int position) const
    {
        const int x0 = (position - 1) * bar.ButtonWidth() / 15 + 3;
        const QColor face = img.pixelColor(x0 - 2, 1);
        int n = 0;
        for (int y = 3; y < 19; ++y)
            for (int x = x0; x < x0 + 12; ++x)
                n += img.pixelColor(x, y) != face ? 1 : 0;
        return n;
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QWidget host;
    ChanBar bar;
    std::shared_ptr<BarLink> link;
    Win *console = nullptr, *chan1 = nullptr, *query2 = nullptr, *chan2 = nullptr;
};

} // namespace

TEST_F(Bar, OrderAndWindowPos)
{
    EXPECT_EQ(bar.Buttons(), (QList<ChildWindow *>{console, chan1, query2, chan2}));
    EXPECT_EQ(chan2->WindowPos(), 4);
    EXPECT_EQ(bar.ButtonWidth(), 1600);

    // A hidden window and an orphan get no button and WindowPos 0.
    query2->hide();
    program().Connections->Remove(1);
    bar.DrawBar();
    EXPECT_EQ(bar.Buttons(), (QList<ChildWindow *>{console, chan2}));
    EXPECT_EQ(chan1->WindowPos(), 0);
    EXPECT_EQ(query2->WindowPos(), 0);
    EXPECT_EQ(chan2->WindowPos(), 2);

    // Only hidden windows: the bar keeps what it had.
    for (Win *w : {console, chan1, chan2})
        w->hide();
    bar.DrawBar();
    EXPECT_EQ(bar.Buttons().size(), 2);
}

// The bar as it follows windows opened, closed, hidden, shown and renamed
// turn by turn: always the order a full drawing gives, every WindowPos its
// button, and only the windows that changed looked at.
TEST_F(Bar, ChangesTurnByTurnKeepTheFullOrder)
{
    Program &p = program();
    const auto expected = [&] {
        const QList<ChildWindow *> all = p.OpenWindows->Windows();
        QList<Entry> entries;
        for (ChildWindow *w : all)
            entries.append({w->Kind(), w->IsShown(), w->ServerKey(),
                            !WindowBar::ButtonCaption(w->Kind(), static_cast<Win *>(w)->facts).isEmpty()});
        QList<int> connections;
        for (const auto &c : p.Connections->NewEnum())
            connections.append(c->CollectionKey());
        QList<ChildWindow *> out;
        for (int i : WindowBar::Order(entries, connections, p.DebugWindowOpen))
            out.append(all[i]);
        return out;
    };
    QList<Win *> windows{console, chan1, query2, chan2};
    quint32 x = 2463534242u;
    const auto next = [&](quint32 n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x % n;
    };
    int serial = 0;
    for (int step = 0; step < 400; ++step) {
        const quint32 what = next(10);
        Win *some = windows.size() > 1 ? windows[qsizetype(1 + next(quint32(windows.size() - 1)))] : nullptr;
        if (what < 4 || !some) {
            const bool query = what == 3;
            const int connection = int(1 + next(3));
            windows.append(add(query ? WindowKind::Query : WindowKind::Channel,
                               qPrintable((query ? QStringLiteral("nick%1") : QStringLiteral("#c%1")).arg(++serial)),
                               connection));
        } else if (what < 7) {
            windows.removeOne(some);
            delete some;
        } else if (what == 7) {
            some->setVisible(some->isHidden());
            ::DrawBar(some);
        } else if (what == 8) {
            some->facts.name = some->facts.caption = QStringLiteral("#renamed%1").arg(++serial);
            ::DrawBar(some);
        } else {
            // A third connection comes or goes, with no word to the bar but
            // the window opened beside it: orphans lose their buttons.
            if (p.Connections->ItemExists(3))
                p.Connections->Remove(3);
            else
                p.Connections->Add(qint16(3));
            windows.append(add(WindowKind::Channel, qPrintable(QStringLiteral("#c%1").arg(++serial)), 3));
        }
        if (next(3) == 0)
            continue; // more changes in the same turn
        settle();
        const QList<ChildWindow *> want = expected();
        ASSERT_EQ(bar.Buttons(), want) << "step " << step;
        for (Win *w : windows)
            ASSERT_EQ(w->WindowPos(), int(want.indexOf(w)) + 1) << "step " << step;
    }

    // A burst of 300 joins, one a turn, then closing them again: each new
    // window is looked at about once, not every window every turn.
    const auto looks = [&] {
        int n = 0;
        for (Win *w : windows)
            n += w->looks;
        return n;
    };
    QList<Win *> burst;
    const int before = looks();
    for (int i = 0; i < 300; ++i) {
        burst.append(add(WindowKind::Channel, qPrintable(QStringLiteral("#burst%1").arg(i)), 1 + i % 2));
        settle();
    }
    windows += burst;
    const int opened = looks() - before;
    std::printf("windows looked at for 300 joins among %d windows: %d\n", int(windows.size()), opened);
    EXPECT_LE(opened, 2 * 300);
    for (Win *w : burst)
        windows.removeOne(w);
    const int kept = looks();
    for (Win *w : burst) {
        delete w;
        settle();
    }
    EXPECT_EQ(bar.Buttons(), expected());
    std::printf("windows looked at for 300 parts: %d\n", looks() - kept);
    EXPECT_LE(looks() - kept, 300);
}

TEST_F(Bar, ManyWindowsShareTheWidth)
{
    for (int i = 0; i < 8; ++i)
        add(WindowKind::Channel, qPrintable(QStringLiteral("#c%1").arg(i)), 1);
    bar.DrawBar();
    EXPECT_EQ(bar.Buttons().size(), 12);
    EXPECT_EQ(bar.ButtonWidth(), 819);
}

TEST_F(Bar, CaptionColoursFollowTheLevels)
{
    SetActiveWindow(chan2);
    chan1->setEventTrigger(Activity::Message);
    query2->setEventTrigger(Activity::OwnNick);
    chan2->setEventTrigger(Activity::Join); // active: stays 0
    bar.DrawBar();
    const QImage img = bar.grab().toImage();
    const QColor red(255, 0, 0), navy(0, 0, 127), orange(255, 127, 0);
    EXPECT_GT(pixelsOf(img, Qt::black, 1), 0); // the console at level 0
    EXPECT_GT(pixelsOf(img, navy, 2), 0);
    EXPECT_EQ(pixelsOf(img, orange, 2), 0);
    EXPECT_GT(pixelsOf(img, orange, 3), 0);
    EXPECT_GT(pixelsOf(img, red, 4), 0); // the active window's colour
    EXPECT_EQ(pixelsOf(img, red, 2), 0);
    EXPECT_GT(iconPixels(img, 2), 0); // without blinking every icon shows

    // A custom colour (level 6) shows in the window's own palette colour.
    chan1->setEventColor(12); // blue
    const QImage custom = bar.grab().toImage();
    EXPECT_GT(pixelsOf(custom, QColor(0, 0, 255), 2), 0);
    EXPECT_EQ(pixelsOf(custom, navy, 2), 0);
}

// Beyond the last button the bar shows the button face, as under the
// buttons, until a colour is given: never the black of a stored 0.
TEST_F(Bar, TheEmptyPartShowsTheButtonFaceUntilAColourIsGiven)
{
    const QColor face = bar.palette().color(QPalette::Button);
    ASSERT_NE(face, QColor(Qt::black));
    const QImage img = bar.grab().toImage();
    const int right = img.width() - 3;
    ASSERT_GT(right, 4 * 1600 / 15 + 5); // four buttons, then the empty part
    EXPECT_EQ(bar.BackColor(), 0u);
    for (int y : {0, img.height() / 2, img.height() - 1})
        EXPECT_EQ(img.pixelColor(right, y), face) << "row " << y;
    // Row and column alike.
    bar.setDockSide(ChanBar::Left);
    bar.resize(bar.width(), 400);
    bar.DrawBar();
    const QImage column = bar.grab().toImage();
    EXPECT_EQ(column.pixelColor(column.width() / 2, column.height() - 3), face);
    bar.setDockSide(ChanBar::Top);
    bar.resize(TwipsWide(9825), 24);

    // A colour given is shown there, black too.
    bar.setBackColor(0x00FF00);
    EXPECT_EQ(bar.grab().toImage().pixelColor(right, 12), QColor(0, 255, 0));
    bar.setBackColor(0);
    EXPECT_EQ(bar.grab().toImage().pixelColor(right, 12), QColor(Qt::black));
}

TEST_F(Bar, SkinnedFacesComeFromTheToolbarBitmap)
{
    // Five faces side by side: test, hovered, active, other, unused.
    QPixmap skin(50, 20);
    QPainter p(&skin);
    const QColor faces[] = {Qt::white, QColor(0, 200, 200), QColor(200, 0, 200), QColor(200, 200, 0), Qt::gray};
    for (int k = 0; k < 5; ++k)
        p.fillRect(k * 10, 0, 10, 20, faces[k]);
    p.end();
    bar.setSkinBitmap(skin);
    bar.ChanBarResize(true);
    EXPECT_EQ(bar.BarHeight(), 345); // 20 pixels x 15 + 45
    link->skins = true;
    SetActiveWindow(chan1);
    sendMouse(&bar, QEvent::MouseMove, centre(3), Qt::NoButton, Qt::NoButton);
    bar.DrawBar();
    const QImage img = bar.grab().toImage();
    EXPECT_GT(pixelsOf(img, faces[3], 1), 0);
    EXPECT_GT(pixelsOf(img, faces[2], 2), 0);
    EXPECT_GT(pixelsOf(img, faces[1], 3), 0);
    // (A face is stretched from 15 twips into its button over the button's
    // width, so it reaches one pixel into the next.)
    EXPECT_EQ(pixelsOf(img, faces[2], 3, 2), 0);

    // Skins off: the flat look, whatever bitmap is loaded.
    link->skins = false;
    EXPECT_EQ(pixelsOf(bar.grab().toImage(), faces[3], 1), 0);
    bar.ChanBarResize(false);
    EXPECT_EQ(bar.BarHeight(), 360);
}

TEST_F(Bar, BlinkingFlipsOnlyOnTheTimer)
{
    SetActiveWindow(chan2);
    chan1->setEventTrigger(Activity::Message);
    bar.setFlashText(true);
    EXPECT_TRUE(bar.FlashPhase());
    const QImage before = bar.grab().toImage();
    EXPECT_GT(iconPixels(before, 2), 0);
    for (int i = 0; i < 5; ++i)
        bar.DrawBar(); // repaints never flip the phase
    EXPECT_TRUE(bar.FlashPhase());

    bar.BlinkTimer()->setInterval(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar.FlashPhase(); }, 2000));
    bar.BlinkTimer()->stop();
    const QImage off = bar.grab().toImage();
    EXPECT_EQ(iconPixels(off, 2), 0);   // pending activity: icon left out
    EXPECT_GT(iconPixels(off, 1), 0);   // level 0: icon shows
    EXPECT_GT(iconPixels(off, 4), 0);   // the active window's icon never goes
    bar.setFlashText(false);
    EXPECT_GT(iconPixels(bar.grab().toImage(), 2), 0);
}

TEST_F(Bar, RepaintsOnlyForChangedLevelsAndCoalesced)
{
    settle();
    const int start = bar.PaintCount();
    chan1->setEventTrigger(Activity::Message);
    query2->setEventTrigger(Activity::Join);
    chan2->setEventTrigger(Activity::Other);
    settle();
    EXPECT_EQ(bar.PaintCount(), start + 1);
    for (int i = 0; i < 10; ++i)
        chan1->setEventTrigger(Activity::Message); // stays 1
    settle();
    EXPECT_EQ(bar.PaintCount(), start + 1);

    // One window's change repaints only its own button.
    struct Regions : QObject {
        QList<QRect> seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                seen.append(static_cast<QPaintEvent *>(e)->rect());
            return false;
        }
    } regions;
    bar.installEventFilter(&regions);
    chan2->setEventTrigger(Activity::OwnNick);
    settle();
    ASSERT_EQ(regions.seen.size(), 1);
    EXPECT_EQ(regions.seen[0].left(), 3 * 1600 / 15);
    EXPECT_LE(regions.seen[0].width(), 1600 / 15 + 1);
}

TEST_F(Bar, LeftPressActivatesTheWindowAndItsConnection)
{
    program().CurrentServerKey = 1;
    query2->setEventTrigger(Activity::Message);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(1700 / 15, 10)); // x = 1700 twips: position 2
    EXPECT_EQ(program().ActiveWindow.data(), chan1);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, centre(3));
    EXPECT_EQ(program().ActiveWindow.data(), query2);
    EXPECT_EQ(program().CurrentServerKey, 2);
    EXPECT_EQ(query2->EventTrigger(), 0);
    EXPECT_EQ(link->focus.last(), "picCHannelbar MouseDown");

    // The console: the header, and the connection of the selected tab.
    console->facts.selectedConnection = 1;
    QTest::mouseClick(&bar, Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(link->header, "Console");
    EXPECT_EQ(program().CurrentServerKey, 1);
    console->facts.selectedConnection = 0; // no tab selected: the key stays
    program().CurrentServerKey = 2;
    QTest::mouseClick(&bar, Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(program().CurrentServerKey, 2);

    // A hidden window loses its button; the click reaches the window now there.
    query2->hide();
    bar.DrawBar();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, centre(3));
    EXPECT_EQ(program().ActiveWindow.data(), chan2);
    EXPECT_TRUE(query2->isHidden());
}

TEST_F(Bar, PressesThatDoNothing)
{
    SetActiveWindow(console);
    program().NickListRefreshing = true;
    QTest::mouseClick(&bar, Qt::LeftButton, {}, centre(2));
    EXPECT_EQ(program().ActiveWindow.data(), console);
    program().NickListRefreshing = false;

    QSignalSpy help(&bar, &ChanBar::ContextHelp);
    link->help = true;
    sendMouse(&bar, QEvent::MouseButtonPress, QPoint(600, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(help.size(), 1);
    EXPECT_FALSE(bar.BarDragging()); // help mode starts no drag
    EXPECT_EQ(program().ActiveWindow.data(), console);
}

TEST_F(Bar, RightPressRaisesOnePopupWithThePositionInOpenWindows)
{
    QSignalSpy popup(&bar, &ChanBar::PopupMenu);
    query2->hide(); // #two (4th entry of OpenWindows) moves to button 3
    bar.DrawBar();
    QTest::mouseClick(&bar, Qt::RightButton, {}, centre(3));
    ASSERT_EQ(popup.size(), 1);
    EXPECT_EQ(popup[0][0].toInt(), 4);
    EXPECT_EQ(popup[0][1].value<QObject *>(), chan2);
    QTest::mouseClick(&bar, Qt::RightButton, {}, centre(5)); // no button there
    EXPECT_EQ(popup.size(), 1);
}

TEST_F(Bar, HoverSetsTheToolTipByKindAndRepaintsOncePerButton)
{
    settle();
    int paints = bar.PaintCount();
    sendMouse(&bar, QEvent::MouseMove, centre(3), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(bar.toolTip(), "Chat with Bob on irc2.example");
    EXPECT_EQ(bar.HoverPosition(), 3);
    EXPECT_EQ(bar.TipWindow(), 3);
    settle();
    EXPECT_EQ(bar.PaintCount(), ++paints);
    sendMouse(&bar, QEvent::MouseMove, centre(3) + QPoint(5, 2), Qt::NoButton, Qt::NoButton);
    settle();
    EXPECT_EQ(bar.PaintCount(), paints); // within one button: no repaint
    sendMouse(&bar, QEvent::MouseMove, centre(2), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(bar.toolTip(), "#one on irc1.example");

    // Beyond the last button: no tooltip and no highlight.
    sendMouse(&bar, QEvent::MouseMove, centre(6), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(bar.toolTip(), "");
    EXPECT_EQ(bar.HoverPosition(), -1);

    // Leaving the bar clears the highlight.
    sendMouse(&bar, QEvent::MouseMove, centre(1), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(bar.HoverPosition(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(bar.HoverPosition(), -1);
}

namespace {

// A main window of 800 x 600 pixels (12000 x 9000 twips) with the bar along
// one side and only the console open.
class DragFixture : public ::testing::Test {
protected:
    void dockAt(int side, QRect geometry)
    {
        program().Connections = std::make_shared<colServerList>();
        main.resize(800, 600);
        bar = new ChanBar(&main);
        bar->setDockSide(side);
        bar->setGeometry(geometry);
        console.Register(WindowKey::Console());
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        bar->DrawBar();
    }
    QWidget main;
    Win console{WindowKind::Console, QStringLiteral("Console"), &main};
    ChanBar *bar = nullptr;
};

} // namespace

TEST_F(DragFixture, BeyondTheButtonsTheBarDocksAtTheLeftOnce)
{
    dockAt(ChanBar::Top, QRect(0, 0, 800, 24));
    QSignalSpy dock(bar, &ChanBar::ChangeDock);
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(400, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(bar->BarDragging());
    sendMouse(bar, QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(dock.isEmpty());
    sendMouse(bar, QEvent::MouseMove, QPoint(30, 300), Qt::NoButton, Qt::LeftButton); // 450 twips from the left
    sendMouse(bar, QEvent::MouseMove, QPoint(20, 300), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(dock.size(), 1);
    EXPECT_EQ(dock[0][0].toInt(), ChanBar::Left);
    EXPECT_FALSE(bar->BarDragging());
    sendMouse(bar, QEvent::MouseButtonRelease, QPoint(20, 300), Qt::LeftButton, Qt::NoButton);

    // Down to the bottom edge in a new drag (the main window left the bar at
    // the top).
    bar->setDockSide(ChanBar::Top);
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(400, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(400, 590), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(dock.size(), 2);
    EXPECT_EQ(dock[1][0].toInt(), ChanBar::Bottom);
}

TEST_F(DragFixture, FromTheBottomOnlyWellAboveTheBar)
{
    dockAt(ChanBar::Bottom, QRect(0, 576, 800, 24));
    QSignalSpy dock(bar, &ChanBar::ChangeDock);
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(400, 10), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(bar->BarDragging());
    sendMouse(bar, QEvent::MouseMove, QPoint(400, -300), Qt::NoButton, Qt::LeftButton); // 4500 twips up
    EXPECT_TRUE(dock.isEmpty());
    sendMouse(bar, QEvent::MouseMove, QPoint(400, -540), Qt::NoButton, Qt::LeftButton); // 8100 > 9000 - 1000
    ASSERT_EQ(dock.size(), 1);
    EXPECT_EQ(dock[0][0].toInt(), 1);
}
