// The chat view driven offscreen: rendering through AddTextToRTB, scrolling,
// trimming, links, menus, paste and typing.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <QAbstractTextDocumentLayout>
#include <algorithm>
#include <gtest/gtest.h>
#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "core/AddText.h"
#include "core/ChatServices.h"
#include "core/ChatText.h"
#include "core/ChatView.h"
#include "core/Emoticons.h"
#include "core/ErrorLog.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "core/Settings.h"
#include "core/SettingsSchema.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

namespace {

// A chat window: holds the view, records the menus the view passes on.
class Window : public QWidget, public ChildWindow {
public:
    explicit Window(ChatViewRole role = ChatViewRole::Channel, WindowKind kind = WindowKind::Channel) : m_kind(kind)
    {
        view = new ChatView(role, this);
        view->setHost(this);
        view->AttachLog(nullptr, [this] { return log; });
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(view);
        resize(400, 200);
    }
    WindowKind Kind() const override { return m_kind; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}
    qint64 LastBeep() const override { return lastBeep; }
    void setLastBeep(qint64 tick) override { lastBeep = tick; }

    ChatView *view;
    ChatLogTarget log;
    qint64 lastBeep = 0;
    int ownMenus = 0;

protected:
    void contextMenuEvent(QContextMenuEvent *) override { ++ownMenus; }

private:
    WindowKind m_kind;
};

struct RecordingInterpreter : CommandInterpreter {
    QStringList lines;
    void ParseCommands(const QString &line, int key, const CommandContext &context) override
    {
        lines << QStringLiteral("%1:%2").arg(key).arg(line);
        EXPECT_EQ(context.origin, CommandOrigin::Typed);
    }
};

struct AnsweringPrompter : Prompter {
    int answer = Yes;
    int asked = 0;
    int MessageBox(const QString &, int, const QString &) override
    {
        ++asked;
        return answer;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

struct Opened {
    QStringList urls;
    UrlOpenerHook previous;
    Opened()
    {
        previous = setUrlOpenerHook([this](const QUrl &url) {
            urls << url.toString();
            return true;
        });
    }
    ~Opened() { setUrlOpenerHook(previous); }
};

// The view shows its end: the newest line whole on screen, the bar at its end.
bool newestInView(ChatView *view)
{
    const ChatLineStore &lines = view->Lines();
    if (lines.IsEmpty())
        return false;
    const QRect last = view->LineRect(lines.Count() - 1);
    const QScrollBar *bar = view->verticalScrollBar();
    return !last.isNull() && last.bottom() <= view->viewport()->height() && bar->value() == bar->maximum();
}

// The lines of the text as a text document had them: an empty first one,
// then each line.
int blockCount(const ChatView *view)
{
    return int(view->toPlainText().count(QLatin1Char('\n'))) + 1;
}

// The window's view logs as channel #a of network Net.
void logAsChannel(Window &w)
{
    w.log.kind = ChatLogKind::Channel;
    w.log.connectionReady = true;
    w.log.network = QStringLiteral("Net");
    w.log.name = QStringLiteral("#a");
    w.view->AttachLog(std::make_shared<ChatLogWriter>(), [&w] { return w.log; });
}

QString blockText(const ChatView *view, int n)
{
    return view->toPlainText().section(QLatin1Char('\n'), n, n);
}

QString lastText(const ChatView *view)
{
    return view->Lines().IsEmpty() ? QString() : view->Lines().At(view->Lines().Count() - 1).text;
}

// Where line n of the text (after the empty first one) starts.
qint64 startOf(const ChatView *view, int block)
{
    return view->Lines().LineStart(block - 1);
}

void show(QWidget &w)
{
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// Where the character at `position` of the view is drawn (viewport pixels).
QPoint pointOf(ChatView *view, qint64 position)
{
    const QRect r = view->CursorRect(position);
    return QPoint(r.x() + 2, r.center().y());
}

QString lineOf(int n, int width)
{
    QString s = QStringLiteral("L%1").arg(n, 3, 10, QLatin1Char('0'));
    return s.leftJustified(width, QLatin1Char('.'));
}

// Bytes the program holds on the heap now.
size_t heapInUse()
{
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

} // namespace

TEST(ChatView, LinesBecomeFormatRunsNeverMarkup)
{
    Window w;
    program().ColorSlots[47] = 0;
    w.view->RefreshColors();
    AddTextToRTB(w.view, QString::fromUtf16(u"a \x03" u"4,1red\x03 b"), 1, false);
    AddTextToRTB(w.view, QStringLiteral("<b>bold?</b> &amp; {\\rtf1 x}"), 2, false);
    AddTextToRTB(w.view, QString(), 1, false);
    // Every line starts after a break, the first one too; an empty text adds nothing.
    ASSERT_EQ(blockCount(w.view), 3);
    EXPECT_EQ(blockText(w.view, 0), QString());
    EXPECT_EQ(blockText(w.view, 1), QStringLiteral("a red  b"));
    EXPECT_EQ(blockText(w.view, 2), QStringLiteral("<b>bold?</b> &amp; {\\rtf1 x}"));

    const StoredLine &b = w.view->Lines().At(0);
    QStringList runs;
    for (const StoredRun &r : b.runs) {
        const QTextCharFormat f = w.view->FormatAt(startOf(w.view, 1) + r.start);
        runs << QStringLiteral("%1:%2:%3")
                    .arg(b.text.mid(r.start, r.length), f.foreground().color().name(),
                         f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color().name() : QStringLiteral("-"));
    }
    EXPECT_EQ(runs, (QStringList{QStringLiteral("a :#000000:-"), QStringLiteral("red :#ff0000:#000000"),
                                 QStringLiteral(" b:#000000:-")}));
}

// The box's background changed away from its text's background: each new
// line is drawn on its text's background from edge to edge (no boxes behind
// the characters only); a colour code's own background still marks its run.
TEST(ChatView, TextBackgroundFillsWholeLines)
{
    Window w;
    program().ColorSlots[42] = 1; // the box black
    program().ColorSlots[47] = 0; // its text's background white
    w.view->RefreshColors();
    show(w);
    AddTextToRTB(w.view, QStringLiteral("short"), 1, false);
    AddTextToRTB(w.view, QString::fromUtf16(u"x " u"4,2blue"), 1, false);
    AddTextToRTB(w.view, QStringLiteral("last"), 1, false);
    w.view->ScrollToEnd();
    const QImage shot = w.view->viewport()->grab().toImage();
    const QColor white = PaletteQColor(0), black = PaletteQColor(1);
    for (int block = 1; block <= 3; ++block) {
        SCOPED_TRACE(block);
        const QRect line = w.view->LineRect(block - 1);
        // Past the text, at the right edge of the line, and in the gap
        // between this line and the next.
        EXPECT_EQ(shot.pixelColor(shot.width() - 8, line.center().y()), white);
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, line.bottom()), white);
        EXPECT_FALSE(w.view->FormatAt(startOf(w.view, block)).hasProperty(QTextFormat::BackgroundBrush));
    }
    // Below the last line the box's own colour.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 3), black);
    // The coloured run keeps its background; the rest of its line none.
    const StoredLine &coded = w.view->Lines().At(1);
    QStringList backs;
    for (const StoredRun &r : coded.runs) {
        const QTextCharFormat f = w.view->FormatAt(startOf(w.view, 2) + r.start);
        backs << (f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color().name() : QStringLiteral("-"));
    }
    EXPECT_EQ(backs, (QStringList{QStringLiteral("-"), PaletteQColor(2).name()}));
}

namespace {
// The slots of a built-in theme (slots 56 to 58 as they were).
ColorSlotArray themeSlots(const char *name)
{
    ColorSlotArray colorSlots = DefaultColorSlots();
    for (const Ini::ColorTheme &theme : Ini::DefaultColorThemes())
        if (QLatin1String(theme.name) == QLatin1String(name))
            ParseColorList(QString::fromLatin1(theme.colors), colorSlots);
    return colorSlots;
}

QColor foregroundOf(const ChatView *view, int block)
{
    return view->FormatAt(startOf(view, block)).foreground().color();
}

// Pixels of the area drawn in (about, glyph edges are smoothed) the colour.
int pixelsOf(const QImage &shot, const QRect &area, const QColor &color)
{
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(shot.height() - 1, area.bottom()); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            n += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                     std::abs(c.blue() - color.blue()) < 90;
        }
    return n;
}
} // namespace

TEST(ChatView, LinesAlreadyShownTakeTheColoursOfANewTheme)
{
    const ColorSlotArray light = DefaultColorSlots(), dark = themeSlots("Dark");
    ASSERT_NE(light[0], dark[0]);
    program().ColorSlots = light;
    Window w;
    w.view->RefreshColors();
    show(w);
    AddTextToRTB(w.view, QStringLiteral("a channel message"), light[0], false);
    AddTextToRTB(w.view, QStringLiteral("* ann has joined"), light[5], false);
    // A colour no slot holds (a colour code of the sender's) stays.
    AddTextToRTB(w.view, QString::fromUtf16(u"\x0003" u"13pink by code"), light[0], false);
    // The same palette colour drawn for "Notices" and "Server Message".
    AddTextToRTB(w.view, QStringLiteral("a server message"), light[11], false);

    const auto lineRect = [&](int block) { return w.view->LineRect(block - 1); };
    program().ColorSlots = dark;
    w.view->RefreshColors();
    EXPECT_EQ(w.view->palette().color(QPalette::Base), PaletteQColor(dark[42]));
    EXPECT_EQ(foregroundOf(w.view, 1), PaletteQColor(dark[0]));
    EXPECT_EQ(foregroundOf(w.view, 2), PaletteQColor(dark[5]));
    EXPECT_EQ(foregroundOf(w.view, 3), PaletteQColor(13));
    const QColor server = foregroundOf(w.view, 4);
    EXPECT_TRUE(server == PaletteQColor(dark[3]) || server == PaletteQColor(dark[11]));
    // Drawn: the first line in the new text colour on the new background,
    // every line readable on it.
    w.view->ScrollToEnd();
    QImage shot = w.view->viewport()->grab().toImage();
    EXPECT_GT(pixelsOf(shot, lineRect(1), PaletteQColor(dark[0])), 20);
    EXPECT_EQ(shot.pixelColor(shot.width() - 8, lineRect(1).center().y()), PaletteQColor(dark[47]));
    for (int block = 1; block <= 4; ++block)
        EXPECT_GE(ContrastRatio(foregroundOf(w.view, block), PaletteQColor(dark[42])), 3.0) << block;

    // A line written under the new colours, then back: every line as it
    // would be drawn now, the first ones exactly as they were.
    AddTextToRTB(w.view, QStringLiteral("written in the dark"), dark[0], false);
    program().ColorSlots = light;
    w.view->RefreshColors();
    EXPECT_EQ(foregroundOf(w.view, 1), PaletteQColor(light[0]));
    EXPECT_EQ(foregroundOf(w.view, 2), PaletteQColor(light[5]));
    EXPECT_EQ(foregroundOf(w.view, 3), PaletteQColor(13));
    EXPECT_EQ(foregroundOf(w.view, 4), PaletteQColor(light[11]));
    EXPECT_EQ(foregroundOf(w.view, 5), PaletteQColor(light[0]));
    w.view->ScrollToEnd();
    shot = w.view->viewport()->grab().toImage();
    EXPECT_GT(pixelsOf(shot, lineRect(5), PaletteQColor(light[0])), 20);
    // Nothing changed, nothing done: the same slots keep the lines laid out.
    w.view->grab();
    const qint64 laidOut = w.view->LayoutCount();
    w.view->RefreshColors();
    w.view->grab();
    EXPECT_EQ(w.view->LayoutCount(), laidOut);
}

TEST(ChatView, InPlaceReplacesTheSelectionWithoutALineBreak)
{
    Window w(ChatViewRole::Topic);
    w.view->setAutoScroll(false);
    w.view->setTopic(true);
    AddTextToRTB(w.view, QStringLiteral("Topic: one :)"), 0, true);
    EXPECT_EQ(w.view->toPlainText(), QStringLiteral("Topic: one :)"));
    w.view->clear();
    AddTextToRTB(w.view, QString::fromUtf16(u"Topic: \x02two"), 0, true);
    EXPECT_EQ(blockCount(w.view), 1);
    EXPECT_EQ(w.view->toPlainText(), QStringLiteral("Topic: two"));
}

TEST(ChatView, ExtraFontsOnlyWithKnownFontsAndSaneSizes)
{
    Window w;
    program().Settings.ExtraFonts = true;
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    // The window's font is one the system has (a missing one gives way to the desktop's).
    QString windowFont;
    for (const QString &f : families)
        if (f != families.first() && QFontDatabase::hasFamily(f) && windowFont.isEmpty())
            windowFont = f;
    ASSERT_FALSE(windowFont.isEmpty());
    program().Fonts.ChannelFontName = windowFont;
    program().Fonts.ChannelFontSize = 9;
    AddTextToRTB(w.view, QString::fromUtf16(u"\x04NoSuchFontAtAll:20\x04x"), 1, false);
    AddTextToRTB(w.view, QString(QChar(4)) + families.first() + QStringLiteral(":999") + QChar(4) + QStringLiteral("y"), 1, false);
    AddTextToRTB(w.view, QStringLiteral("z"), 1, false);
    const auto fmt = [&](int n) { return w.view->FormatAt(startOf(w.view, n)); };
    EXPECT_EQ(fmt(1).fontFamilies().toStringList(), QStringList{windowFont});
    EXPECT_EQ(fmt(1).fontPointSize(), 20);
    EXPECT_EQ(fmt(2).fontFamilies().toStringList(), QStringList{families.first()});
    EXPECT_EQ(fmt(2).fontPointSize(), MaxChatFontSize);
    EXPECT_EQ(fmt(3).fontPointSize(), 9);
}

TEST(ChatView, FollowsNewTextUnlessTheUserHasASelection)
{
    Window w;
    show(w);
    for (int i = 0; i < 100; ++i)
        AddTextToRTB(w.view, QStringLiteral("line %1").arg(i), 1, false);
    QScrollBar *bar = w.view->verticalScrollBar();
    QTest::qWait(20);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The user selects a word near the top and reads there.
    w.view->setSelection(startOf(w.view, 1), startOf(w.view, 1) + 4);
    bar->setValue(0);
    for (int i = 0; i < 50; ++i)
        AddTextToRTB(w.view, QStringLiteral("more %1").arg(i), 1, false);
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(w.view->SelectedPlainText(), QStringLiteral("line"));
    EXPECT_EQ(w.view->SelectionStart(), startOf(w.view, 1));
    EXPECT_EQ(lastText(w.view), QStringLiteral("more 49"));

    // Reading at the end with a selection: the page stays, new lines come below it.
    bar->setValue(bar->maximum());
    w.view->setSelection(startOf(w.view, 140), startOf(w.view, 140) + 4);
    const QRect reading = w.view->LineRect(139);
    ASSERT_FALSE(reading.isNull());
    for (int i = 0; i < 5; ++i)
        AddTextToRTB(w.view, QStringLiteral("below %1").arg(i), 1, false);
    QTest::qWait(20);
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_LE(std::abs(w.view->LineRect(139).top() - reading.top()), reading.height());

    // A selection that reaches the end does not grow with new text.
    w.view->setSelection(w.view->TextLength() - 5, w.view->TextLength());
    const QString selected = w.view->SelectedPlainText();
    AddTextToRTB(w.view, QStringLiteral("after"), 1, false);
    EXPECT_EQ(w.view->SelectedPlainText(), selected);

    // A selection whose text was trimmed is none: the view follows again.
    for (int i = 0; i < 300; ++i)
        AddTextToRTB(w.view, lineOf(i, 99), 1, false);
    EXPECT_FALSE(w.view->hasSelection());
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), bar->maximum());
    w.view->setSelection(startOf(w.view, 1), startOf(w.view, 1) + 4);
    AddTextToRTB(w.view, QStringLiteral("held"), 1, false);
    QTest::qWait(20);
    EXPECT_LT(bar->value(), bar->maximum());

    // Without the selection the view follows again.
    w.view->clearSelection();
    AddTextToRTB(w.view, QStringLiteral("last"), 1, false);
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(ChatView, ScrollLockFreezesTheActiveWindowOnly)
{
    Window w;
    show(w);
    bool scrollLock = true;
    chatServices().ScrollLockOn = [&] { return scrollLock; };
    QScrollBar *bar = w.view->verticalScrollBar();
    for (int i = 0; i < 60; ++i)
        AddTextToRTB(w.view, QStringLiteral("line %1").arg(i), 1, false);
    QTest::qWait(20);
    ASSERT_EQ(bar->value(), bar->maximum()); // no active window yet: not frozen

    program().ActiveWindow = &w;
    bar->setValue(10);
    AddTextToRTB(w.view, QStringLiteral("held"), 1, false);
    QTest::qWait(20);
    EXPECT_TRUE(w.view->Frozen());
    EXPECT_EQ(bar->value(), 10);

    // Another window active: this one follows again.
    QWidget other;
    program().ActiveWindow = &other;
    AddTextToRTB(w.view, QStringLiteral("moves"), 1, false);
    QTest::qWait(20);
    EXPECT_FALSE(w.view->Frozen());
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scroll Lock off takes effect with the next text.
    program().ActiveWindow = &w;
    scrollLock = false;
    AddTextToRTB(w.view, QStringLiteral("free"), 1, false);
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Lines are kept at once; a view lays out only the lines it shows, when it
// draws them: a flood through the view in front costs the pages it draws,
// and a view nobody sees lays out nothing until it is shown.
TEST(ChatView, AFloodLaysOutOnlyWhatTheViewShows)
{
    Window w;
    show(w);
    auto hidden = std::make_unique<Window>();
    show(*hidden);
    hidden->hide();
    const qint64 before = w.view->LayoutCount();
    const qint64 hiddenBefore = hidden->view->LayoutCount();
    int n = 0;
    for (int slice = 0; slice < 100; ++slice) {
        {
            const ChatView::ReceiveBatch batch;
            for (int i = 0; i < 200; ++i, ++n) {
                AddTextToRTB(w.view, lineOf(n, 99), 1, false);
                AddTextToRTB(hidden->view, lineOf(n, 99), 1, false);
            }
        }
        QCoreApplication::processEvents();
    }
    // 20,000 lines: the front view laid out about what a hundred pages hold
    // (a page is a dozen lines), the hidden one nothing.
    EXPECT_LT(w.view->LayoutCount() - before, 100 * 40);
    EXPECT_EQ(hidden->view->LayoutCount(), hiddenBefore);
    EXPECT_LE(w.view->TextLength(), ChatView::TrimLimit);
    EXPECT_LE(hidden->view->TextLength(), ChatView::TrimLimit);
    EXPECT_TRUE(waitFor([&] { return newestInView(w.view); }, 5000));
    EXPECT_EQ(lastText(hidden->view), lineOf(n - 1, 99));
    show(*hidden);
    EXPECT_TRUE(waitFor([&] { return newestInView(hidden->view); }, 5000));
}

// Lines that come one a turn to a view at its end are drawn by moving the
// page up and painting only the new part: what is on screen must be what a
// whole repaint draws, through a line taller than the rest, colours and a
// view that fills for the first time.
TEST(ChatView, FollowingLinesPaintOnlyTheNewPartAndLookTheSame)
{
    Window w;
    show(w);
    struct PaintAreas : QObject {
        int viewportHeight = 0;
        int partial = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && static_cast<QPaintEvent *>(event)->rect().height() < viewportHeight / 2)
                ++partial;
            return false;
        }
    } areas;
    areas.viewportHeight = w.view->viewport()->height();
    w.view->viewport()->installEventFilter(&areas);
    const auto onScreen = [&] {
        const QPoint at = w.view->viewport()->mapTo(&w, QPoint(0, 0));
        const QSize size = w.view->viewport()->size();
        return w.screen()->grabWindow(w.winId(), at.x(), at.y(), size.width(), size.height()).toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto redrawn = [&] { return w.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    for (int i = 0; i < 40; ++i) {
        const QString text = i % 7 == 3 ? lineOf(i, 260)
                             : i % 5 == 1 ? QStringLiteral("\x03") + QString::number(i % 16) + QStringLiteral("coloured %1").arg(i)
                                          : QStringLiteral("line %1").arg(i);
        AddTextToRTB(w.view, text, 1, false);
        QTest::qWait(15);
        ASSERT_EQ(onScreen().size(), redrawn().size());
        // A busy machine may still be drawing; a wrong move stays on screen.
        ASSERT_TRUE(waitFor([&] { return onScreen() == redrawn(); }, 3000)) << "after line " << i;
    }
    EXPECT_TRUE(newestInView(w.view));
    EXPECT_GT(areas.partial, 20);
}

// With a long history a new line does not move the bar's handle by a pixel:
// the bar is drawn again only when it does, and what is on screen is what a
// fresh drawing of the bar shows.
TEST(ChatView, TheBarDrawsAgainOnlyWhenItsHandleMoves)
{
    Window w;
    show(w);
    {
        const ChatView::ReceiveBatch batch;
        for (int i = 0; i < 2000; ++i)
            AddTextToRTB(w.view, QStringLiteral("history %1").arg(i), 1, false);
    }
    QScrollBar *bar = w.view->verticalScrollBar();
    ASSERT_TRUE(waitFor([&] { return newestInView(w.view); }, 5000));
    QTest::qWait(30);
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    bar->installEventFilter(&paints);
    const auto onScreen = [&] {
        const QPoint at = bar->mapTo(&w, QPoint(0, 0));
        return w.screen()->grabWindow(w.winId(), at.x(), at.y(), bar->width(), bar->height()).toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    for (int i = 0; i < 40; ++i) {
        AddTextToRTB(w.view, QStringLiteral("new %1").arg(i), 1, false);
        QTest::qWait(5);
    }
    EXPECT_TRUE(newestInView(w.view));
    EXPECT_LT(paints.count, 10);
    EXPECT_TRUE(onScreen() == bar->grab().toImage().convertToFormat(QImage::Format_RGB32));

    // Moved by the user, it is drawn where it now stands.
    const int before = paints.count;
    bar->setValue(0);
    QTest::qWait(30);
    EXPECT_GT(paints.count, before);
    EXPECT_TRUE(onScreen() == bar->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// A tall bar is drawn in bands; what is on screen is what a plain bar of
// the same size and place draws, at its top, in its middle and at its end,
// with an end of the range where the bands meet.
TEST(ChatView, ATallBarLooksLikeAPlainOneWhereverItsHandleStands)
{
    Window w;
    w.resize(420, 1000);
    show(w);
    {
        const ChatView::ReceiveBatch batch;
        for (int i = 0; i < 3000; ++i)
            AddTextToRTB(w.view, QStringLiteral("history %1").arg(i), 1, false);
    }
    ASSERT_TRUE(waitFor([&] { return newestInView(w.view); }, 5000));
    QScrollBar *bar = w.view->verticalScrollBar();
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->height() > 300; }, 5000)) << bar->height();
    // The flood's queued move to the end runs before the bar is moved by hand.
    QCoreApplication::sendPostedEvents();
    QScrollBar plain(Qt::Vertical);
    plain.resize(bar->size());
    const auto onScreen = [&] {
        const QPoint at = bar->mapTo(&w, QPoint(0, 0));
        return w.screen()->grabWindow(w.winId(), at.x(), at.y(), bar->width(), bar->height()).toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const int maximum = bar->maximum();
    for (const int value : {maximum, 0, maximum / 2, maximum - 1}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        const auto plainLooksTheSame = [&] {
            plain.setRange(bar->minimum(), bar->maximum());
            plain.setPageStep(bar->pageStep());
            plain.setValue(bar->value());
            return onScreen() == plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        // The screen shows the bar once its update is drawn and flushed.
        EXPECT_TRUE(waitFor(plainLooksTheSame, 3000));
        EXPECT_EQ(bar->value(), value);
    }
}

// Lines coming to a view that follows its end shrink the bar's handle line by
// line; only the rows the handle leaves and takes are drawn again, and the
// bar on screen still matches a plain one after every line.
TEST(ChatView, ABarFollowingNewLinesLooksLikeAPlainOneAfterEach)
{
    Window w;
    w.resize(420, 600);
    show(w);
    QScrollBar *bar = w.view->verticalScrollBar();
    {
        const ChatView::ReceiveBatch batch;
        for (int i = 0; i < 150; ++i)
            AddTextToRTB(w.view, QStringLiteral("history %1").arg(i), 1, false);
    }
    ASSERT_TRUE(waitFor([&] { return newestInView(w.view); }, 5000));
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->height() > 300; }, 5000)) << bar->height();
    QCoreApplication::sendPostedEvents();
    QScrollBar plain(Qt::Vertical);
    QImage plainBefore;
    const auto plainLooksTheSame = [&] {
        plain.resize(bar->size());
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setValue(bar->value());
        const QPoint at = bar->mapTo(&w, QPoint(0, 0));
        const QImage onScreen = w.screen()->grabWindow(w.winId(), at.x(), at.y(), bar->width(), bar->height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        return onScreen == plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    struct PaintedRows : QObject {
        qint64 rows = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                rows += static_cast<QPaintEvent *>(event)->rect().height();
            return false;
        }
    } painted;
    bar->installEventFilter(&painted);
    int handleMoves = 0;
    const int lines = 40;
    for (int i = 0; i < lines; ++i) {
        SCOPED_TRACE(i);
        AddTextToRTB(w.view, QStringLiteral("new line %1").arg(i), 1, false);
        const int maximum = bar->maximum();
        ASSERT_TRUE(waitFor([&] { return bar->maximum() > maximum && newestInView(w.view); }, 3000));
        ASSERT_TRUE(waitFor(plainLooksTheSame, 3000));
        const QImage plainNow = plain.grab().toImage();
        handleMoves += plainNow != plainBefore;
        plainBefore = plainNow;
    }
    // The case is only worth its name if the handle did change; a small
    // handle leaves most of the bar's height undrawn.
    EXPECT_GT(handleMoves, 10);
    EXPECT_LT(painted.rows, qint64(lines) * bar->height() / 2);
}

// The text keeps its limit however many lines one batch brings: the heap
// grows by what the view keeps, not by the flood.
TEST(ChatView, AFloodInOneBatchKeepsItsTextNearTheLimit)
{
    Window w;
    show(w);
    const ChatView::ReceiveBatch batch;
    for (int i = 1; i <= 1000; ++i)
        AddTextToRTB(w.view, lineOf(i, 99), 1, false);
    const size_t before = heapInUse();
    size_t most = before;
    // 2 M characters, seventy times the view's limit.
    for (int i = 1001; i <= 21000; ++i) {
        AddTextToRTB(w.view, lineOf(i, 99), 1, false);
        most = std::max(most, heapInUse());
    }
    // Kept: about 60 KB of text and its runs.
    EXPECT_LT(most - before, size_t(512 * 1024));
    EXPECT_LE(w.view->TextLength(), ChatView::TrimLimit);
    EXPECT_EQ(lastText(w.view), lineOf(21000, 99));
}

// Of maximised windows in the window area, those behind the front one are
// not seen: they lay nothing out until they come to the front.
TEST(ChatView, ACoveredWindowLaysOutWhenItComesToTheFront)
{
    QMdiArea area;
    area.resize(500, 400);
    auto *behind = new Window;
    auto *front = new Window;
    area.addSubWindow(behind)->showMaximized();
    area.addSubWindow(front)->showMaximized();
    show(area);
    area.setActiveSubWindow(qobject_cast<QMdiSubWindow *>(front->parentWidget()));
    QCoreApplication::processEvents();
    ASSERT_TRUE(behind->view->isVisible());
    const qint64 laidOut = behind->view->LayoutCount();
    for (int slice = 0; slice < 3; ++slice) {
        {
            const ChatView::ReceiveBatch batch;
            for (int i = 0; i < 40; ++i) {
                AddTextToRTB(front->view, QStringLiteral("front %1 %2").arg(slice).arg(i), 1, false);
                AddTextToRTB(behind->view, QStringLiteral("behind %1 %2").arg(slice).arg(i), 1, false);
            }
        }
        EXPECT_TRUE(waitFor([&] { return newestInView(front->view); }, 2000)) << slice;
        EXPECT_EQ(behind->view->LayoutCount(), laidOut) << slice;
    }
    area.setActiveSubWindow(qobject_cast<QMdiSubWindow *>(behind->parentWidget()));
    EXPECT_TRUE(waitFor([&] { return newestInView(behind->view); }, 2000));
    EXPECT_EQ(lastText(behind->view), QStringLiteral("behind 2 39"));
}

// Resized or emptied in the middle of a flood, the view ends at its newest
// line, laid out at its width then.
TEST(ChatView, ResizedOrEmptiedDuringAFloodTheViewEndsAtItsNewestLine)
{
    Window w;
    show(w);
    const auto flood = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            AddTextToRTB(w.view, lineOf(i, 99), 1, false);
    };
    const int narrow = w.view->viewport()->width();
    {
        const ChatView::ReceiveBatch batch;
        flood(1, 3000);
        w.resize(w.width() + 80, w.height());
        QCoreApplication::processEvents();
        flood(3001, 6000);
    }
    EXPECT_EQ(w.view->viewport()->width(), narrow + 80);
    EXPECT_TRUE(waitFor([&] { return newestInView(w.view); }, 2000));
    EXPECT_EQ(lastText(w.view), lineOf(6000, 99));
    EXPECT_EQ(w.view->LineRect(w.view->Lines().Count() - 1).width(), narrow + 80);
    // 99 characters wrap at either width: the wider view needs fewer rows.
    {
        const ChatView::ReceiveBatch batch;
        flood(6001, 9000);
        w.view->clear();
    }
    AddTextToRTB(w.view, QStringLiteral("after"), 1, false);
    EXPECT_EQ(w.view->toPlainText(), QStringLiteral("\nafter"));
    EXPECT_TRUE(waitFor([&] { return newestInView(w.view); }, 2000));
}

// A long line and a flood right behind it: the view follows the end to the
// last of them, in a window that is in front, one that was just brought up,
// and one shown after the flood.
TEST(ChatView, AFloodBehindALongLineEndsWithTheNewestLineInView)
{
    enum class When { InFront, JustShown, ShownAfter };
    for (const When when : {When::InFront, When::JustShown, When::ShownAfter}) {
        SCOPED_TRACE(static_cast<int>(when));
        Window w;
        w.resize(600, 300);
        if (when == When::InFront)
            show(w);
        else if (when == When::JustShown)
            w.show();
        AddTextToRTB(w.view, QStringLiteral("* You join channel #t"), 1, false);
        {
            const ChatView::ReceiveBatch batch;
            AddTextToRTB(w.view, QStringLiteral("<bob> ") + QStringLiteral("word ").repeated(4000), 1, false);
            for (int i = 1; i <= 400; ++i)
                AddTextToRTB(w.view, QStringLiteral("<bob> line %1").arg(i), 1, false);
        }
        if (when == When::ShownAfter)
            show(w);
        EXPECT_TRUE(waitFor([&] { return newestInView(w.view); }, 5000));
        EXPECT_EQ(lastText(w.view), QStringLiteral("<bob> line 400"));
    }
}

TEST(ChatView, TrimKeepsTheHeadAndTheNewestQuarter)
{
    Window w;
    // Each line adds 100 characters: 99 and its line break.
    for (int i = 1; i <= 300; ++i)
        AddTextToRTB(w.view, lineOf(i, 99), 1, false);
    EXPECT_EQ(w.view->TextLength(), 30000);
    EXPECT_EQ(blockCount(w.view), 301); // nothing cut at 30000

    AddTextToRTB(w.view, lineOf(301, 99), 1, false);
    // 30100 characters: the newest quarter starts at 22575, inside line 226;
    // the first whole line from there is 227.
    EXPECT_EQ(blockText(w.view, 0), QString());
    EXPECT_EQ(blockText(w.view, 1), lineOf(227, 99));
    EXPECT_EQ(lastText(w.view), lineOf(301, 99));
    EXPECT_EQ(blockCount(w.view), 1 + 75);

    // The topic box (no auto-scroll) is never trimmed.
    Window topic(ChatViewRole::Topic);
    topic.view->setAutoScroll(false);
    for (int i = 1; i <= 310; ++i)
        AddTextToRTB(topic.view, lineOf(i, 99), 1, false);
    EXPECT_EQ(blockCount(topic.view), 311);
}

// A line of the newest quarter's length or more is kept whole on its own: a
// view of long lines stays near the limit instead of growing without end.
TEST(ChatView, TrimKeepsANewestLineLongerThanTheQuarterAlone)
{
    Window w;
    const QString word(40000, QLatin1Char('w'));
    for (int i = 0; i < 3; ++i)
        AddTextToRTB(w.view, QString::number(i) + word, 1, false);
    EXPECT_EQ(w.view->toPlainText(), QStringLiteral("\n2") + word);
    // A short line after it: the long line is older than the newest quarter.
    AddTextToRTB(w.view, QStringLiteral("short"), 1, false);
    EXPECT_EQ(w.view->toPlainText(), QStringLiteral("\nshort"));
}

// A long line is shown in paragraphs of a bounded length, cut at a blank
// where one is near, and reads back whole: copied, saved, and on the log.
TEST(ChatView, ALongLineIsShownInBoundedParagraphsAndCopiedWhole)
{
    TempProgramFolder pf;
    program().Settings.ChannelLog = true;
    program().Settings.CombineLogs = true;
    program().Settings.NoColorMode = false;
    QString words;
    while (words.size() < 12000)
        words += QStringLiteral("word%1 ").arg(words.size());
    QString surrogates;
    for (int i = 0; i < 2000; ++i)
        surrogates += QString::fromUtf16(u"\U0001F600");
    const struct {
        const char *name;
        QString text;
        bool cutAtBlanks;
    } cases[] = {
        {"one word", QString(20000, QLatin1Char('x')), false},
        {"words", words, true},
        {"surrogate pairs", QStringLiteral("x") + surrogates, false},
        {"colours", QStringLiteral("\x03" "4") + QString(3000, QLatin1Char('r')) + QStringLiteral("\x03" "3") +
                        QString(3000, QLatin1Char('g')), false},
    };
    for (const auto &c : cases) {
        Window w;
        logAsChannel(w);
        show(w);
        AddTextToRTB(w.view, QStringLiteral("before"), 1, false);
        AddTextToRTB(w.view, c.text, 1, false);
        AddTextToRTB(w.view, QStringLiteral("after"), 1, false);
        QString plain = c.text;
        if (plain.startsWith(QChar(3)))
            plain = QString(3000, QLatin1Char('r')) + QString(3000, QLatin1Char('g'));
        const StoredLine &longLine = w.view->Lines().At(1);
        ASSERT_GT(longLine.pieceCount(), 4) << c.name;
        for (int piece = 0; piece < longLine.pieceCount(); ++piece) {
            const QString text = longLine.text.mid(longLine.pieceStart(piece), longLine.pieceEnd(piece) - longLine.pieceStart(piece));
            EXPECT_LE(text.size(), 1000) << c.name;
            if (c.cutAtBlanks && piece + 1 < longLine.pieceCount()) {
                EXPECT_TRUE(text.endsWith(QLatin1Char(' '))) << c.name << " " << text.right(20).toStdString();
            }
            EXPECT_FALSE(text.endsWith(QChar(0xD83D))) << c.name;
        }
        const QString expected = QStringLiteral("\nbefore\n") + plain + QStringLiteral("\nafter");
        EXPECT_TRUE(w.view->toPlainText() == expected) << c.name;
        w.view->selectAll();
        EXPECT_TRUE(w.view->SelectedPlainText() == expected) << c.name;
        // Shown: each piece laid out on its own, the pieces one below the other.
        w.view->ScrollToEnd();
        EXPECT_TRUE(newestInView(w.view)) << c.name;
        // Selected by the mouse from the last piece's last row into the next
        // line: the characters and the break between them.
        const qint64 nearEnd = w.view->Lines().LineEnd(1) - 6;
        const QPoint from = pointOf(w.view, nearEnd);
        const QPoint to = pointOf(w.view, w.view->Lines().LineStart(2) + 3);
        ASSERT_FALSE(w.view->CursorRect(nearEnd).isNull()) << c.name;
        QTest::mousePress(w.view->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(w.view->viewport(), to);
        QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, to);
        EXPECT_TRUE(w.view->SelectedPlainText() == plain.right(6) + QStringLiteral("\naft"))
            << c.name << " " << w.view->SelectedPlainText().toStdString();
        w.view->Log()->Close();
        const QString log = QString::fromUtf8(pf.read(QStringLiteral("logs/Net/Channels/#a.txt")));
        if (!c.text.startsWith(QChar(3))) {
            EXPECT_TRUE(log.contains(QStringLiteral("before\r\n") + plain + QStringLiteral("\r\nafter\r\n"))) << c.name;
        }
        QFile::remove(pf.file(QStringLiteral("logs/Net/Channels/#a.txt")));
    }
}

// The pieces of a long line are drawn one below the other; the mouse
// selects across the cut between them as within one text, and copies it.
TEST(ChatView, SelectionRunsAcrossTheLinesPieces)
{
    Window w;
    w.resize(900, 700);
    show(w);
    QString words;
    while (words.size() < 1600)
        words += QStringLiteral("word%1 ").arg(words.size());
    AddTextToRTB(w.view, words, 1, false);
    const StoredLine &line = w.view->Lines().At(0);
    ASSERT_EQ(line.pieceCount(), 2);
    w.view->ScrollToEnd();
    const qint64 cut = w.view->Lines().LineStart(0) + line.pieceStart(1);
    const QRect before = w.view->CursorRect(cut - 4), after = w.view->CursorRect(cut + 4);
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    // The second piece starts on a row below the first piece's last row.
    EXPECT_GT(after.top(), before.top());
    QTest::mousePress(w.view->viewport(), Qt::LeftButton, {}, pointOf(w.view, cut - 4));
    QTest::mouseMove(w.view->viewport(), pointOf(w.view, cut + 4));
    QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, pointOf(w.view, cut + 4));
    EXPECT_EQ(w.view->SelectedPlainText(), words.mid(line.pieceStart(1) - 4, 8));
    w.view->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), words.mid(line.pieceStart(1) - 4, 8));
}

TEST(ChatView, LinksOpenOnlyAllowedSchemes)
{
    Opened opened;
    const std::pair<const char *, bool> cases[] = {
        {"http://example.org/a", true}, {"https://example.org", true}, {"ftp://example.org/f", true},
        {"irc://irc.example.net/#a", true}, {"ircs://irc.example.net:6697/#a", true},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"data:text/html,x", false},
{"/usr/bin/xterm", false}, {"http://", false},
    };
    for (const auto &[href, allowed] : cases) {
        opened.urls.clear();
        ChatView::OpenLink(QString::fromLatin1(href));
        EXPECT_EQ(opened.urls.size(), allowed ? 1 : 0) << href;
    }
}

TEST(ChatView, ClickOnALinkFollowsBrowserBehaviour)
{
    TempProgramFolder pf;
    program().MainIniPath = pf.file(QStringLiteral("velmora.ini"));
    Opened opened;
    QStringList builtIn;
    chatServices().OpenBrowserWindow = [&](const QString &a) { builtIn << a; };
    Window w;
    show(w);
    AddTextToRTB(w.view, QStringLiteral("see http://example.org/x now"), 1, false);
    const qint64 at = startOf(w.view, 1) + 6;
    ASSERT_EQ(w.view->LinkAt(pointOf(w.view, at)), QStringLiteral("http://example.org/x"));

    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, pointOf(w.view, at));
    EXPECT_EQ(opened.urls, QStringList{QStringLiteral("http://example.org/x")});
    EXPECT_TRUE(builtIn.isEmpty());

    pf.write(QStringLiteral("velmora.ini"), "[Main Settings]\nBrowserBehaviour=2\n");
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, pointOf(w.view, at));
    EXPECT_EQ(builtIn, QStringList{QStringLiteral("http://example.org/x")});
    EXPECT_EQ(opened.urls.size(), 1);
}

// The address /help prints is a link to the page at its place; a file
// address that is no help page is none, wherever it came from.
TEST(ChatView, TheHelpPagesAddressIsALinkToItsAnchorAndNoOtherFileIs)
{
    TempProgramFolder pf;
    program().ProgramFolder = QDir(pf.path()).absolutePath() + QLatin1Char('/');
    program().MainIniPath = pf.file(QStringLiteral("velmora.ini"));
    QDir().mkpath(program().ProgramFolder + QStringLiteral("help"));
    pf.write(QStringLiteral("help/index.htm"), "<html></html>");
    pf.write(QStringLiteral("help/commands.htm"), "<html></html>");
    pf.write(QStringLiteral("secret.htm"), "<html></html>");
    QUrl join = QUrl::fromLocalFile(program().ProgramFolder + QStringLiteral("help/commands.htm"));
    join.setFragment(QStringLiteral("join"));
    const QString address = join.toString(QUrl::FullyEncoded);
    const QString other = QUrl::fromLocalFile(program().ProgramFolder + QStringLiteral("secret.htm")).toString();
    Opened opened;
    Window w;
    show(w);
    AddTextToRTB(w.view, QStringLiteral("* More: ") + address, 1, false);
    AddTextToRTB(w.view, QStringLiteral("* Not: ") + other, 1, false);
    const qint64 onHelp = startOf(w.view, 1) + 12;
    const qint64 onOther = startOf(w.view, 2) + 12;
    EXPECT_EQ(w.view->LinkAt(pointOf(w.view, onHelp)), address);
    EXPECT_EQ(w.view->LinkAt(pointOf(w.view, onOther)), QString());

    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, pointOf(w.view, onHelp));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(QUrl(opened.urls.first()).fragment(), QStringLiteral("join"));
    EXPECT_TRUE(opened.urls.first().endsWith(QStringLiteral("/help/commands.htm#join"))) << opened.urls.first().toStdString();
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, pointOf(w.view, onOther));
    EXPECT_EQ(opened.urls.size(), 1);
}

TEST(ChatView, LinkAndCopyMenus)
{
    Opened opened;
    QStringList shown;
    int choice = 0;
    chatServices().ShowPopupMenu = [&](const QStringList &items, const QPoint &) {
        shown = items;
        return choice;
    };
    Window w;
    show(w);
    AddTextToRTB(w.view, QStringLiteral("go www.example.org today"), 1, false);
    const QPoint onLink = pointOf(w.view, startOf(w.view, 1) + 5);
    const auto rightClick = [&](const QPoint &p) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, w.view->viewport()->mapToGlobal(p));
        QApplication::sendEvent(w.view->viewport(), &e);
    };

    choice = 2; // Copy to Clipboard
    rightClick(onLink);
    EXPECT_EQ(shown.value(0), QStringLiteral("-URL Popup"));
    EXPECT_EQ(shown.size(), 5);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("http://www.example.org"));
    choice = 4; // Open in New Browser
    rightClick(onLink);
    EXPECT_EQ(opened.urls, QStringList{QStringLiteral("http://www.example.org")});

    // Off a link and without a selection the window's own menu runs.
    shown.clear();
    rightClick(QPoint(w.view->viewport()->width() - 5, w.view->viewport()->height() - 5));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(w.ownMenus, 1);

    // With a selection: the Copy menu, even over a link.
    w.view->setSelection(startOf(w.view, 1), startOf(w.view, 1) + w.view->Lines().At(0).text.size());
    choice = 2;
    rightClick(onLink);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("-Clipboard"), QStringLiteral("Copy")}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("go www.example.org today"));
    EXPECT_EQ(w.ownMenus, 1);
}

TEST(ChatView, MultiLinePasteRunsEachLineAfterAsking)
{
    auto commands = std::make_shared<RecordingInterpreter>();
    auto prompts = std::make_shared<AnsweringPrompter>();
    program().Commands = commands;
    program().Prompts = prompts;
    program().CurrentServerKey = 4;
    Window w;
    show(w);
    const auto paste = [&](const QString &text) {
        commands->lines.clear();
        QApplication::clipboard()->setText(text);
        QTest::keyClick(w.view, Qt::Key_V, Qt::ControlModifier);
        return commands->lines;
    };
    EXPECT_EQ(paste(QStringLiteral("a\r\n/join #b")), (QStringList{QStringLiteral("4:a"), QStringLiteral("4:/join #b")}));
    EXPECT_EQ(paste(QStringLiteral("a\r\nb\r\n")),
              (QStringList{QStringLiteral("4:a"), QStringLiteral("4:b"), QStringLiteral("4:")}));
    EXPECT_EQ(paste(QStringLiteral("x\ny")), (QStringList{QStringLiteral("4:x"), QStringLiteral("4:y")}));
    const int asked = prompts->asked;
    EXPECT_TRUE(paste(QStringLiteral("one line")).isEmpty());
    EXPECT_EQ(prompts->asked, asked);
    prompts->answer = Prompter::No;
    EXPECT_TRUE(paste(QStringLiteral("a\r\nb")).isEmpty());
}

TEST(ChatView, TypingGoesToTheInputBox)
{
    QLineEdit input;
    QStringList calls;
    chatServices().FocusInput = [&](const QString &from, bool forced) -> QWidget * {
        calls << from + (forced ? QStringLiteral("!") : QString());
        return &input;
    };
    Window w;
    show(w);
    w.view->setFocus();
    // Focus given to a view (not by a click) is handed on to the input box.
    EXPECT_EQ(calls, QStringList{QStringLiteral("clsRTB FocusIn")});
    calls.clear();
    input.setText(QStringLiteral("hi"));
    input.end(false);
    QTest::keyClicks(w.view, QStringLiteral(" there"));
    EXPECT_EQ(input.text(), QStringLiteral("hithere")); // a blank is dropped
    QTest::keyClick(w.view, Qt::Key_Backspace);
    EXPECT_EQ(input.text(), QStringLiteral("hither"));
    EXPECT_EQ(calls.value(0), QStringLiteral("clsRTB Scroll WM_CHAR!"));
    calls.clear();
    QTest::keyClick(w.view, Qt::Key_Up);
    EXPECT_EQ(calls, QStringList{QStringLiteral("clsRTB Scroll WM_KEYDOWN!")});
    // Copying keeps working.
    calls.clear();
    QTest::keyClick(w.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(input.text(), QStringLiteral("hither"));
    // Tab and another Ctrl+letter move the focus there and type nothing.
    for (const auto &[key, mods] : {std::pair{Qt::Key_Tab, Qt::KeyboardModifiers{}},
                                    std::pair{Qt::Key_Backtab, Qt::KeyboardModifiers{Qt::ShiftModifier}},
                                    std::pair{Qt::Key_K, Qt::KeyboardModifiers{Qt::ControlModifier}}}) {
        SCOPED_TRACE(int(key));
        calls.clear();
        w.view->setFocus(Qt::MouseFocusReason); // a click's focus stays in the view
        ASSERT_TRUE(w.view->hasFocus());
        QTest::keyClick(w.view, key, mods);
        EXPECT_EQ(calls, QStringList{QStringLiteral("clsRTB Scroll WM_CHAR!")});
        EXPECT_EQ(input.text(), QStringLiteral("hither"));
    }
}

TEST(ChatView, EmoticonsOnlyInTextOutsideLinksAndNicks)
{
    auto list = std::make_shared<EmoticonList>();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    picture.setPixel(1, 1, qRgb(255, 0, 0));
    list->Add(QStringLiteral("smile.bmp"), QStringLiteral(":) :-)"), picture);
    list->Add(QStringLiteral("x.bmp"), QStringLiteral("XD"), picture);
    program().EmoticonPictures = list;
    program().Settings.Emoticons = true;

    const auto pictures = [](ChatView *view) {
        int n = 0;
        for (const StoredRun &r : view->Lines().At(view->Lines().Count() - 1).runs)
            n += r.has(StoredRun::Picture) ? 1 : 0;
        return n;
    };
    Window w;
    AddTextToRTB(w.view, QStringLiteral("<a:)> hi :) and :-) http://h/:)x XDCC XD"), 1, false);
    EXPECT_EQ(pictures(w.view), 3);
    w.view->selectAll();
    EXPECT_EQ(w.view->SelectedPlainText(), QStringLiteral("\n<a:)> hi :) and :-) http://h/:)x XDCC XD"));
    EXPECT_EQ(list->At(0).picture.pixel(0, 0), 0u); // magenta became transparent

    // Drawn: the pictures' red dots stand in the line, its text does not.
    show(w);
    w.view->ScrollToEnd();
    const auto redDots = [&] {
        const QImage shot = w.view->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += shot.pixelColor(x, y) == QColor(255, 0, 0);
        return n;
    };
    EXPECT_EQ(redDots(), 3);

    // A reloaded list brings its own pictures to lines shown after it.
    auto reloaded = std::make_shared<EmoticonList>();
    QImage other(4, 4, QImage::Format_RGB32);
    other.fill(Qt::green);
    reloaded->Add(QStringLiteral("smile2.bmp"), QStringLiteral(":)"), other);
    program().EmoticonPictures = reloaded;
    AddTextToRTB(w.view, QStringLiteral("again :)"), 1, false);
    EXPECT_EQ(pictures(w.view), 1);
    EXPECT_EQ(w.view->Lines().At(w.view->Lines().Count() - 1).pictureSerial, reloaded->Serial());

    Window console(ChatViewRole::Console, WindowKind::Console);
    AddTextToRTB(console.view, QStringLiteral("hi :)"), 1, false);
    EXPECT_EQ(pictures(console.view), 0);
    program().Settings.Emoticons = false;
    AddTextToRTB(w.view, QStringLiteral("hi :)"), 1, false);
    EXPECT_EQ(pictures(w.view), 0);
}

TEST(ChatView, RendererLogsWhatItShows)
{
    TempProgramFolder pf;
    program().Settings.ChannelLog = true;
    program().Settings.CombineLogs = true;
    program().Settings.NoColorMode = true;
    Window w;
    logAsChannel(w);
    AddTextToRTB(w.view, QString::fromUtf16(u"\\%C4red \x02" u"b"), 1, false);
    AddTextToRTB(w.view, QString(), 1, false);
    w.view->Log()->Close();
    const QString log = QString::fromUtf8(pf.read(QStringLiteral("logs/Net/Channels/#a.txt")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("Session Ident: #a\r\nred b\r\n"))) << log.toStdString();
    // No-colour mode: the view shows the line without its colour either.
    const QTextCharFormat f = w.view->FormatAt(startOf(w.view, 1));
    EXPECT_EQ(f.foreground().color(), PaletteQColor(1));
    EXPECT_NE(f.fontWeight(), QFont::Bold);
}

TEST(ChatView, AFailingStepIsLoggedAndTheLineStillShows)
{
    TempProgramFolder pf;
    QDir(pf.path()).mkpath(QStringLiteral("logs"));
    chatServices().IsForeGround = []() -> bool { throw RuntimeError(5, QStringLiteral("no desktop")); };
    Window w;
    AddTextToRTB(w.view, QStringLiteral("still here"), 1, false);
    EXPECT_EQ(blockText(w.view, 1), QStringLiteral("still here"));
    const QString errors = QString::fromUtf8(pf.read(QStringLiteral("logs/errors.txt")));
    EXPECT_EQ(errors.count(QStringLiteral("\r\n")), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("Module: modAddtext Function: ParseRTFData:3:"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Error Number:5 : no desktop")));
    // No view at all: one line, nothing else.
    AddTextToRTB(nullptr, QStringLiteral("x"), 1, false);
    EXPECT_EQ(QString::fromUtf8(pf.read(QStringLiteral("logs/errors.txt"))).count(QStringLiteral("\r\n")), 2);
}

namespace {
// The text of the line the marker stands under.
int markedIndex(const ChatView *view)
{
    return view->Lines().LineAt(*view->MarkerPosition());
}
QString markedLine(const ChatView *view)
{
    return view->Lines().At(markedIndex(view)).text;
}
// The viewport row the marker is drawn on: right under its line.
int markerRow(ChatView *view)
{
    return view->LineRect(markedIndex(view)).bottom() + 1;
}
} // namespace

// The marker stands under the last line the view held when it was set, lines
// that come later go below it, and it is drawn, never written into the text.
TEST(ChatView, MarkerLineStandsUnderTheLastLineReadAndIsNoText)
{
    Window w;
    show(w);
    for (int i = 0; i < 20; ++i)
        AddTextToRTB(w.view, QStringLiteral("read %1").arg(i), 1, false);
    w.view->SetMarker();
    EXPECT_FALSE(w.view->MarkerShown()) << "nothing new yet";
    const QString before = w.view->toPlainText();
    for (int i = 0; i < 3; ++i)
        AddTextToRTB(w.view, QStringLiteral("new %1").arg(i), 1, false);
    ASSERT_TRUE(w.view->MarkerShown());
    EXPECT_EQ(markedLine(w.view), QStringLiteral("read 19"));
    EXPECT_EQ(w.view->Lines().At(markedIndex(w.view) + 1).text, QStringLiteral("new 0"));
    EXPECT_EQ(w.view->toPlainText(), before + QStringLiteral("\nnew 0\nnew 1\nnew 2"));
    w.view->selectAll();
    EXPECT_EQ(w.view->SelectedPlainText(), w.view->toPlainText());
    w.view->clearSelection();
    w.view->ScrollToEnd();

    // Drawn across the view in red on its row; gone once cleared.
    ASSERT_TRUE(waitFor([&] { return w.view->verticalScrollBar()->value() == w.view->verticalScrollBar()->maximum(); },
                        5000));
    const auto redAcross = [&](int row) {
        const QImage shot = w.view->viewport()->grab().toImage();
        if (row < 0 || row >= shot.height())
            return false;
        for (int x : {2, shot.width() / 2, shot.width() - 3})
            if (shot.pixelColor(x, row) != PaletteQColor(4))
                return false;
        return true;
    };
    const int row = markerRow(w.view);
    EXPECT_TRUE(redAcross(row)) << row;
    w.view->ClearMarker();
    EXPECT_FALSE(w.view->MarkerPosition());
    EXPECT_FALSE(redAcross(row));
    // Emptying the view takes the marker with the text.
    w.view->SetMarker();
    w.view->clear();
    EXPECT_FALSE(w.view->MarkerPosition());
}

// Trimming the top keeps the marker under its line, or, once its line is
// cut, at the top: every line left came after it.
TEST(ChatView, MarkerFollowsItsLineWhenTheTopIsTrimmed)
{
    Window w;
    for (int i = 0; i < 290; ++i)
        AddTextToRTB(w.view, lineOf(i, 99), 1, false);
    w.view->SetMarker();
    const int setAt = *w.view->MarkerPosition();
    for (int i = 290; i < 310; ++i)
        AddTextToRTB(w.view, lineOf(i, 99), 1, false);
    ASSERT_EQ(blockText(w.view, 1), lineOf(226, 99)) << "the top was trimmed";
    EXPECT_LT(*w.view->MarkerPosition(), setAt);
    EXPECT_EQ(markedLine(w.view), lineOf(289, 99));
    EXPECT_EQ(w.view->Lines().At(markedIndex(w.view) + 1).text, lineOf(290, 99));

    for (int i = 310; i < 600; ++i)
        AddTextToRTB(w.view, lineOf(i, 99), 1, false);
    ASSERT_NE(blockText(w.view, 1), lineOf(226, 99)) << "trimmed again";
    ASSERT_TRUE(w.view->MarkerShown());
    EXPECT_EQ(*w.view->MarkerPosition(), 0);
}

// The user's scroll to the end in the active window clears the marker; a
// scroll that stops short of it, or in a window in the background, does not.
// Jumping shows the last line read at the top.
TEST(ChatView, MarkerGoesWhenTheUserScrollsToTheEndOfTheActiveWindow)
{
    Window w;
    show(w);
    for (int i = 0; i < 100; ++i)
        AddTextToRTB(w.view, QStringLiteral("read %1").arg(i), 1, false);
    w.view->SetMarker();
    for (int i = 0; i < 100; ++i)
        AddTextToRTB(w.view, QStringLiteral("new %1").arg(i), 1, false);
    QScrollBar *bar = w.view->verticalScrollBar();
    // The bar shows a turn after the lines, and the view it narrows goes to
    // its end once more, a turn later again: the user scrolls after that.
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000));
    ASSERT_TRUE(drainPostedEvents());

    ASSERT_TRUE(w.view->JumpToMarker());
    EXPECT_EQ(w.view->LineRect(markedIndex(w.view)).top(), 0);
    EXPECT_LT(bar->value(), bar->maximum());

    program().ActiveWindow = nullptr;
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_TRUE(w.view->MarkerShown()) << "not the active window";

    program().ActiveWindow = &w;
    bar->setValue(0);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_TRUE(w.view->MarkerShown()) << "not at the end";
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_TRUE(waitFor([&] { return !w.view->MarkerPosition(); }, 5000));
    EXPECT_FALSE(w.view->JumpToMarker());
    program().ActiveWindow = nullptr;
}
