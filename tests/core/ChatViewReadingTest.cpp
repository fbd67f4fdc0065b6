// Reading and selecting in a chat view as in any text view: every row of a
// line taller than the view can be brought on screen, the wheel moves the
// desktop's rows, a reader's place holds while lines come and go, the mouse
// and the keys select as elsewhere, find shows its match, and assistive
// technology reads the view as a text.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestaccessible.h>
#include <gtest/gtest.h>
#include <set>

#include "core/AddText.h"
#include "core/ChatView.h"
#include "core/ChatViewLayout.h"
#include "core/Program.h"
#include "support/CaseAgain.h"
#include "support/PrivateDisplay.h"
#include "support/WaitFor.h"

namespace {

// A channel window holding only its view.
class ReadingWindow : public QWidget, public ChildWindow {
public:
    explicit ReadingWindow(QSize size = QSize(640, 320))
    {
        setWindowTitle(QStringLiteral("#reading"));
        view = new ChatView(ChatViewRole::Channel, this);
        view->setHost(this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        resize(size);
    }
    WindowKind Kind() const override { return WindowKind::Channel; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}

    ChatView *view;
};

void showReading(QWidget &w)
{
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

QString wordsOf(int chars)
{
    QString words;
    for (int i = 0; words.size() < chars; ++i)
        words += QStringLiteral("w%1 ").arg(i);
    return words.left(chars);
}

// The text positions of a line whose characters stand whole on screen now.
void noteSeen(ChatView *view, int line, std::set<qint64> &seen)
{
    const qint64 from = view->Lines().LineStart(line), to = view->Lines().LineEnd(line);
    const int height = view->viewport()->height();
    for (qint64 p = from; p < to; ++p) {
        const QRect r = view->CursorRect(p);
        if (!r.isNull() && r.top() >= 0 && r.bottom() < height)
            seen.insert(p);
    }
}

void wheelOn(ChatView *view, QPoint angle, QPoint pixels = QPoint())
{
    const QPoint at(view->viewport()->width() / 2, view->viewport()->height() / 2);
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
}

// The line at the view's top row.
int topLine(ChatView *view)
{
    return view->Lines().LineAt(view->PositionAt(QPoint(8, 1)));
}

QPoint pointAt(ChatView *view, qint64 position)
{
    const QRect r = view->CursorRect(position);
    return QPoint(r.x() + 2, r.center().y());
}

// Where a click puts the caret before a position.
QPoint caretAt(ChatView *view, qint64 position)
{
    const QRect r = view->CursorRect(position);
    return QPoint(r.x(), r.center().y());
}

// A mouse event with its own time, as the platform sends them.
void mouseOn(ChatView *view, QEvent::Type type, QPoint at, quint64 time, Qt::KeyboardModifiers mods = {})
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, buttons, mods);
    event.setTimestamp(time);
    QApplication::sendEvent(view->viewport(), &event);
}

} // namespace

// A line taller than the view (a 5,000-character line in a small window
// with a big font): every row of it comes on screen, by the wheel, by Page
// Down and by the bar; before, rows below a piece's first screenful never did.
TEST(ChatViewReading, EveryRowOfALineTallerThanTheViewCanBeBroughtOnScreen)
{
    program().Fonts.ChannelFontSize = 20;
    ReadingWindow w;
    showReading(w);
    for (int i = 0; i < 5; ++i)
        AddTextToRTB(w.view, QStringLiteral("before %1").arg(i), 1, false);
    AddTextToRTB(w.view, wordsOf(5000), 1, false);
    for (int i = 0; i < 5; ++i)
        AddTextToRTB(w.view, QStringLiteral("after %1").arg(i), 1, false);
    ASSERT_TRUE(waitFor([&] { return w.view->AtEnd() && !w.view->LineRect(10).isNull(); }, 5000));
    const int tall = 5;
    ASSERT_GT(w.view->Lines().At(tall).pieceCount(), 4);
    w.view->setFocus(Qt::MouseFocusReason);
    const qint64 length = w.view->Lines().LineEnd(tall) - w.view->Lines().LineStart(tall);

    const struct {
        const char *how;
        std::function<void()> step;
    } ways[] = {
        {"wheel", [&] { wheelOn(w.view, QPoint(0, -120)); }},
        {"page down", [&] { QTest::keyClick(w.view, Qt::Key_PageDown); }},
        {"bar", [&] {
             QScrollBar *bar = w.view->verticalScrollBar();
             bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep() / 2));
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        QTest::keyClick(w.view, Qt::Key_Home);
        ASSERT_EQ(topLine(w.view), 0);
        std::set<qint64> seen;
        noteSeen(w.view, tall, seen);
        for (int steps = 0; steps < 500 && !w.view->AtEnd(); ++steps) {
            way.step();
            noteSeen(w.view, tall, seen);
        }
        EXPECT_TRUE(w.view->AtEnd());
        EXPECT_EQ(qint64(seen.size()), length);
    }
}

// A notch of the wheel moves the desktop's number of rows, over short lines
// and within a long one; a touchpad's pixels move the text by those pixels.
TEST(ChatViewReading, AWheelNotchMovesTheDesktopsRows)
{
    const int before = QApplication::wheelScrollLines();
    ReadingWindow w;
    showReading(w);
    for (int i = 0; i < 100; ++i)
        AddTextToRTB(w.view, QStringLiteral("short %1").arg(i), 1, false);
    AddTextToRTB(w.view, wordsOf(5000), 1, false);
    for (int i = 0; i < 50; ++i)
        AddTextToRTB(w.view, QStringLiteral("after %1").arg(i), 1, false);
    ASSERT_TRUE(waitFor([&] { return w.view->AtEnd() && !w.view->LineRect(150).isNull(); }, 5000));
    w.view->setFocus(Qt::MouseFocusReason);
    for (const int lines : {3, 1, 5}) {
        SCOPED_TRACE(lines);
        QApplication::setWheelScrollLines(lines);
        QTest::keyClick(w.view, Qt::Key_Home);
        wheelOn(w.view, QPoint(0, -120));
        EXPECT_EQ(topLine(w.view), lines);
        wheelOn(w.view, QPoint(0, -120));
        EXPECT_EQ(topLine(w.view), 2 * lines);
        // Half notches add up to a notch.
        wheelOn(w.view, QPoint(0, 60));
        wheelOn(w.view, QPoint(0, 60));
        EXPECT_EQ(topLine(w.view), lines);

        // Within the long line: its text moves up by as many rows.
        const qint64 inside = w.view->Lines().LineStart(100) + 2500;
        QScrollBar *bar = w.view->verticalScrollBar();
        bar->setValue(0);
        while (w.view->CursorRect(inside).isNull() || w.view->CursorRect(inside).top() > w.view->viewport()->height() / 2)
            wheelOn(w.view, QPoint(0, -120));
        const QRect from = w.view->CursorRect(inside);
        wheelOn(w.view, QPoint(0, -120));
        const QRect to = w.view->CursorRect(inside);
        ASSERT_FALSE(to.isNull());
        EXPECT_NEAR(from.top() - to.top(), lines * from.height(), 1);
    }
    QApplication::setWheelScrollLines(before);

    const qint64 inside = w.view->Lines().LineStart(100) + 2500;
    const QRect from = w.view->CursorRect(inside);
    ASSERT_FALSE(from.isNull());
    wheelOn(w.view, QPoint(0, -30), QPoint(0, -25));
    EXPECT_EQ(from.top() - w.view->CursorRect(inside).top(), 25);
    wheelOn(w.view, QPoint(0, 30), QPoint(0, 7));
    EXPECT_EQ(from.top() - w.view->CursorRect(inside).top(), 18);
}

// Page Up and Down move a page less a row: the row at the edge stays in
// sight; the bar's range is the laid-out height less a page.
TEST(ChatViewReading, PagesOverlapByARowAndTheBarFollowsTheHeight)
{
    ReadingWindow w;
    showReading(w);
    for (int i = 0; i < 200; ++i)
        AddTextToRTB(w.view, QStringLiteral("line %1").arg(i), 1, false);
    ASSERT_TRUE(waitFor([&] { return w.view->AtEnd() && !w.view->LineRect(199).isNull(); }, 5000));
    w.view->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w.view, Qt::Key_Home);
    const int rows = w.view->viewport()->height() / w.view->LineRect(0).height();
    const int bottomRow = topLine(w.view) + rows - 1;
    QTest::keyClick(w.view, Qt::Key_PageDown);
    EXPECT_FALSE(w.view->LineRect(bottomRow).isNull());
    EXPECT_GE(topLine(w.view), rows - 2);
    QTest::keyClick(w.view, Qt::Key_PageUp);
    EXPECT_EQ(topLine(w.view), 0);

    // The bar stands where the text is: at the top 0, then as many pixels on
    // as the text moved; its range and a page are the lines' height.
    QScrollBar *bar = w.view->verticalScrollBar();
    QTest::keyClick(w.view, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(w.view, Qt::Key_PageDown);
    const qint64 probe = w.view->PositionAt(QPoint(8, w.view->viewport()->height() / 2));
    const QRect probeAt = w.view->CursorRect(probe);
    const int valueAt = bar->value();
    wheelOn(w.view, QPoint(0, -120));
    EXPECT_NEAR(bar->value() - valueAt, probeAt.top() - w.view->CursorRect(probe).top(), 1);
    // Read through to the end, every line laid out: the range is their height.
    while (!w.view->AtEnd())
        QTest::keyClick(w.view, Qt::Key_PageDown);
    const int lineHeight = w.view->LineRect(199).height();
    ASSERT_TRUE(waitFor([&] { return bar->value() == bar->maximum(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return std::abs(bar->maximum() + w.view->viewport()->height() - (200 * lineHeight + 8)) <= 1; }, 5000))
        << bar->maximum() << " + " << w.view->viewport()->height() << " for lines of " << lineHeight;
}

// A reader's place holds: a selection at the bottom of the page stays where
// it is while a hundred lines come, at once or a turn each, while the top
// of the text is trimmed, and a place without a selection stays at the top
// when the window is resized.
TEST(ChatViewReading, AHeldSelectionStaysWhileLinesComeAndTheTopIsTrimmed)
{
    ReadingWindow w;
    showReading(w);
    const auto lineOfWidth = [](int n) { return QStringLiteral("L%1 ").arg(n).leftJustified(99, QLatin1Char('.')); };
    int n = 0;
    for (; n < 100; ++n)
        AddTextToRTB(w.view, lineOfWidth(n), 1, false);
    ASSERT_TRUE(waitFor([&] { return w.view->AtEnd() && !w.view->LineRect(w.view->Lines().Count() - 1).isNull(); }, 5000));
    QString selected;
    QRect held;
    // The selection: the last line's first characters, at the page's bottom.
    const auto selectLast = [&] {
        const qint64 from = w.view->Lines().LineStart(w.view->Lines().Count() - 1) + 1;
        w.view->setSelection(from, from + 20);
        selected = w.view->SelectedPlainText();
        held = w.view->CursorRect(from);
    };
    const auto stillThere = [&](const char *when) {
        EXPECT_EQ(w.view->SelectedPlainText(), selected) << when;
        EXPECT_EQ(w.view->CursorRect(w.view->SelectionStart()), held) << when;
        EXPECT_FALSE(w.view->AtEnd()) << when;
    };
    selectLast();
    ASSERT_FALSE(held.isNull());
    for (int i = 0; i < 100; ++i, ++n)
        AddTextToRTB(w.view, lineOfWidth(n), 1, false);
    QCoreApplication::processEvents();
    stillThere("a hundred lines in a turn");
    for (int i = 0; i < 100; ++i, ++n) {
        AddTextToRTB(w.view, lineOfWidth(n), 1, false);
        QCoreApplication::processEvents();
    }
    stillThere("a hundred lines a turn each");
    // At the end again, near the limit: the next lines trim the top while
    // the selected line stays among the newest quarter kept.
    w.view->clearSelection();
    QTest::keyClick(w.view, Qt::Key_End);
    ASSERT_TRUE(waitFor([&] { return w.view->AtEnd() && !w.view->LineRect(w.view->Lines().Count() - 1).isNull(); }, 5000));
    selectLast();
    const qint64 origin = w.view->Lines().Origin();
    while (w.view->Lines().Origin() == origin) {
        AddTextToRTB(w.view, lineOfWidth(n++), 1, false);
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 10; ++i)
        AddTextToRTB(w.view, lineOfWidth(n++), 1, false);
    QCoreApplication::processEvents();
    stillThere("the top trimmed");

    // Without a selection, a width change keeps the row at the top.
    w.view->clearSelection();
    QTest::keyClick(w.view, Qt::Key_Home);
    for (int i = 0; i < 4; ++i)
        wheelOn(w.view, QPoint(0, -120));
    const qint64 top = w.view->PositionAt(QPoint(8, 1));
    w.resize(400, 300);
    ASSERT_TRUE(waitFor([&] { return w.view->viewport()->width() < 400; }, 5000));
    const QRect after = w.view->CursorRect(top);
    ASSERT_FALSE(after.isNull());
    EXPECT_LE(std::abs(after.top()), 1);
    EXPECT_FALSE(w.view->AtEnd());
}

// A drag past the bottom edge scrolls on and selects more than a screen, the
// farther out the faster; past the top edge the same upwards.
TEST(ChatViewReading, DraggingPastTheEdgeScrollsAndSelectsMoreThanAScreen)
{
    ReadingWindow w;
    showReading(w);
    for (int i = 0; i < 300; ++i)
        AddTextToRTB(w.view, QStringLiteral("line %1").arg(i), 1, false);
    ASSERT_TRUE(waitFor([&] { return w.view->AtEnd() && !w.view->LineRect(299).isNull(); }, 5000));
    const int height = w.view->viewport()->height();
    const int rows = height / w.view->LineRect(299).height();
    w.view->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w.view, Qt::Key_Home);
    const QPoint start = caretAt(w.view, w.view->Lines().LineStart(0));
    quint64 time = 1000;
    mouseOn(w.view, QEvent::MouseButtonPress, start, time);
    mouseOn(w.view, QEvent::MouseMove, QPoint(start.x(), height + 40), time += 10);
    ASSERT_TRUE(waitFor([&] { return w.view->SelectedPlainText().count(QLatin1Char('\n')) > 3 * rows; }, 10000));
    mouseOn(w.view, QEvent::MouseButtonRelease, QPoint(start.x(), height + 40), time += 10);
    EXPECT_TRUE(w.view->SelectedPlainText().startsWith(QStringLiteral("line 0\nline 1\n")))
        << w.view->SelectedPlainText().left(40).toStdString() << " ... " << w.view->SelectedPlainText().right(20).toStdString();
    const qint64 reached = w.view->SelectionEnd();
    EXPECT_FALSE(w.view->CursorRect(reached).isNull());

    // Up from the end.
    QTest::keyClick(w.view, Qt::Key_End);
    const QPoint bottom = caretAt(w.view, w.view->Lines().LineEnd(299));
    mouseOn(w.view, QEvent::MouseButtonPress, bottom, time += 1000);
    mouseOn(w.view, QEvent::MouseMove, QPoint(bottom.x(), -30), time += 10);
    ASSERT_TRUE(waitFor([&] { return w.view->SelectedPlainText().count(QLatin1Char('\n')) > 3 * rows; }, 10000));
    mouseOn(w.view, QEvent::MouseButtonRelease, QPoint(bottom.x(), -30), time += 10);
    EXPECT_TRUE(w.view->SelectedPlainText().endsWith(QStringLiteral("line 298\nline 299")))
        << w.view->SelectedPlainText().left(40).toStdString() << " ... " << w.view->SelectedPlainText().right(20).toStdString();
}

// Clicks select as in a text view: a double-click takes the word by the
// text's word boundaries, a third click the line, Shift+click extends from
// the last click; and Shift with the moving keys extends from the caret.
TEST(ChatViewReading, ClicksAndKeysSelectAsInATextView)
{
    ReadingWindow w;
    showReading(w);
    AddTextToRTB(w.view, QStringLiteral("first line here"), 1, false);
    AddTextToRTB(w.view, QStringLiteral("<alice> hello, bob_2 (again)"), 1, false);
    AddTextToRTB(w.view, QStringLiteral("third line of text"), 1, false);
    ASSERT_TRUE(waitFor([&] { return !w.view->LineRect(2).isNull(); }, 5000));
    const qint64 second = w.view->Lines().LineStart(1);
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    quint64 time = 10000;
    const auto doubleClick = [&](qint64 at) {
        const QPoint p = pointAt(w.view, at);
        mouseOn(w.view, QEvent::MouseButtonPress, p, time += 3 * interval);
        mouseOn(w.view, QEvent::MouseButtonRelease, p, time += 5);
        mouseOn(w.view, QEvent::MouseButtonDblClick, p, time += 5);
        mouseOn(w.view, QEvent::MouseButtonRelease, p, time += 5);
        return p;
    };
    const struct {
        int offset;
        const char *word;
    } words[] = {{10, "hello"}, {12, "hello"}, {2, "alice"}, {16, "bob_2"}, {23, "again"}};
    for (const auto &c : words) {
        doubleClick(second + c.offset);
        EXPECT_EQ(w.view->SelectedPlainText().toStdString(), c.word) << c.offset;
    }

    // A third click soon after on the same spot: the line; later: a click.
    const QPoint p = doubleClick(second + 10);
    mouseOn(w.view, QEvent::MouseButtonPress, p, time += 5);
    mouseOn(w.view, QEvent::MouseButtonRelease, p, time += 5);
    EXPECT_EQ(w.view->SelectedPlainText(), QStringLiteral("<alice> hello, bob_2 (again)"));
    doubleClick(second + 10);
    mouseOn(w.view, QEvent::MouseButtonPress, p, time += 3 * interval);
    mouseOn(w.view, QEvent::MouseButtonRelease, p, time += 5);
    EXPECT_FALSE(w.view->hasSelection());

    // A click, then Shift+click further on and back before the first click.
    const qint64 firstStart = w.view->Lines().LineStart(0);
    mouseOn(w.view, QEvent::MouseButtonPress, caretAt(w.view, firstStart + 6), time += 3 * interval);
    mouseOn(w.view, QEvent::MouseButtonRelease, caretAt(w.view, firstStart + 6), time += 5);
    EXPECT_FALSE(w.view->hasSelection());
    mouseOn(w.view, QEvent::MouseButtonPress, caretAt(w.view, second + 7), time += 3 * interval, Qt::ShiftModifier);
    mouseOn(w.view, QEvent::MouseButtonRelease, caretAt(w.view, second + 7), time += 5, Qt::ShiftModifier);
    EXPECT_EQ(w.view->SelectedPlainText().toStdString(), "line here\n<alice>");
    mouseOn(w.view, QEvent::MouseButtonPress, caretAt(w.view, firstStart + 1), time += 3 * interval, Qt::ShiftModifier);
    mouseOn(w.view, QEvent::MouseButtonRelease, caretAt(w.view, firstStart + 1), time += 5, Qt::ShiftModifier);
    EXPECT_EQ(w.view->SelectedPlainText().toStdString(), "irst ");

    // Keys, from a caret after a click; typing still goes elsewhere.
    w.view->setFocus(Qt::MouseFocusReason);
    mouseOn(w.view, QEvent::MouseButtonPress, caretAt(w.view, second + 8), time += 3 * interval);
    mouseOn(w.view, QEvent::MouseButtonRelease, caretAt(w.view, second + 8), time += 5);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *selected;
    } keys[] = {
        {Qt::Key_Right, Qt::ShiftModifier, "h"},
        {Qt::Key_Right, Qt::ShiftModifier, "he"},
        {Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier, "hello"},
        {Qt::Key_Left, Qt::ShiftModifier, "hell"},
        {Qt::Key_End, Qt::ShiftModifier, "hello, bob_2 (again)"},
        {Qt::Key_Right, Qt::ShiftModifier, "hello, bob_2 (again)\n"},
        {Qt::Key_Down, Qt::ShiftModifier, "hello, bob_2 (again)\nthird line of text"},
        {Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier, "\nfirst line here\n<alice> "},
        {Qt::Key_Down, Qt::ShiftModifier, "<alice> "},
        {Qt::Key_PageDown, Qt::ShiftModifier, "hello, bob_2 (again)\nthird line of text"},
    };
    for (const auto &k : keys) {
        QTest::keyClick(w.view, k.key, k.mods);
        EXPECT_EQ(w.view->SelectedPlainText().toStdString(), k.selected);
    }
}

// Find brings its match on screen in whatever piece of a long line it
// stands, centred where the text allows; before, it showed the line's first
// piece and said "1 of 1" with the match off screen.
TEST(ChatViewReading, FindShowsAMatchInAnyPieceOfALongLine)
{
    ReadingWindow w;
    showReading(w);
    for (int i = 0; i < 20; ++i)
        AddTextToRTB(w.view, QStringLiteral("before %1").arg(i), 1, false);
    QString longLine = wordsOf(5000);
    longLine.replace(4900, 6, QStringLiteral("needle"));
    AddTextToRTB(w.view, longLine, 1, false);
    for (int i = 0; i < 40; ++i)
        AddTextToRTB(w.view, QStringLiteral("after %1").arg(i), 1, false);
    ASSERT_TRUE(waitFor([&] { return w.view->AtEnd() && !w.view->LineRect(60).isNull(); }, 5000));
    const QList<FindMatch> matches = w.view->FindAll(QStringLiteral("needle"), Qt::CaseInsensitive);
    ASSERT_EQ(matches.size(), 1);
    ASSERT_TRUE(w.view->CursorRect(matches[0].start).isNull());
    w.view->ShowFindMatches(matches, 0);
    const QRect at = w.view->CursorRect(matches[0].start);
    ASSERT_FALSE(at.isNull());
    const int height = w.view->viewport()->height();
    EXPECT_GE(at.top(), 0);
    EXPECT_LE(at.bottom(), height);
    EXPECT_LE(std::abs(at.center().y() - height / 2), at.height());
    ASSERT_EQ(w.view->ShownHighlights().size(), 1);

    // A match in the first lines cannot be centred: the view's top.
    const QList<FindMatch> early = w.view->FindAll(QStringLiteral("before 1"), Qt::CaseSensitive);
    w.view->ShowFindMatches(early, 0);
    EXPECT_EQ(topLine(w.view), 0);
    // Lines that come keep the match where it is.
    const QRect shown = w.view->CursorRect(early[0].start);
    for (int i = 0; i < 30; ++i)
        AddTextToRTB(w.view, QStringLiteral("later %1").arg(i), 1, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.view->CursorRect(early[0].start), shown);
}

// Assistive technology reads the view as a text: its window's name, the
// text copy gives, a selection's offsets, the caret, where characters stand.
TEST(ChatViewReading, AssistiveTechnologyReadsTheViewAsAText)
{
    {
        ReadingWindow w;
        showReading(w);
        for (int i = 0; i < 5; ++i)
            AddTextToRTB(w.view, QStringLiteral("line %1").arg(i), 1, false);
        QCoreApplication::processEvents();
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(w.view);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::EditableText);
        EXPECT_TRUE(node->state().readOnly);
        EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("#reading"));
        QAccessibleTextInterface *text = node->textInterface();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->characterCount(), w.view->TextLength());
        EXPECT_EQ(text->text(0, text->characterCount()), w.view->toPlainText());
        int start = 0, end = 0;
        const QString third = text->textAtOffset(int(w.view->Lines().LineStart(3)) + 2, QAccessible::LineBoundary, &start, &end);
        EXPECT_TRUE(third.startsWith(QStringLiteral("line 3"))) << third.toStdString();

        w.view->setSelection(w.view->Lines().LineStart(1), w.view->Lines().LineStart(1) + 4);
        EXPECT_EQ(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        EXPECT_EQ(text->text(start, end), QStringLiteral("line"));
        EXPECT_EQ(text->cursorPosition(), end);
        text->setSelection(0, int(w.view->Lines().LineStart(2)), int(w.view->Lines().LineEnd(2)));
        EXPECT_EQ(w.view->SelectedPlainText(), QStringLiteral("line 2"));
        text->removeSelection(0);
        EXPECT_FALSE(w.view->hasSelection());

        const int offset = int(w.view->Lines().LineStart(4)) + 1;
        const QRect box = text->characterRect(offset);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_EQ(text->offsetAtPoint(box.center() - QPoint(box.width() / 4, 0)), offset);
    }
}

namespace {

// Runs a program on the test's display and bus while this program's event
// loop goes on (it answers the program's questions); its output, or nothing.
std::optional<QByteArray> askWhileRunning(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return std::nullopt;
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().constData()
                      << p.readAllStandardOutput().constData();
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

} // namespace

// On an X display every selection the user makes becomes the primary
// selection another program pastes with the middle button: Ctrl+A, a
// double-click, a drag, Shift with a key. Run again on a display of its own.
TEST(ChatViewReading, EverySelectionBecomesThePrimarySelection)
{
    static const char OnDisplay[] = "VELMORA_CHAT_PRIMARY_ON_DISPLAY";
    if (qEnvironmentVariableIsEmpty(OnDisplay)) {
        PrivateDisplay xvfb;
        ASSERT_TRUE(xvfb.start());
        QProcessEnvironment env = xvfb.environment();
        env.insert(QString::fromLatin1(OnDisplay), QStringLiteral("1"));
        EXPECT_TRUE(RunThisCaseAgain(env, {}, 120000));
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(QApplication::clipboard()->supportsSelection());
    // What another X client reads from the primary selection.
    const auto primary = [] {
        const std::optional<QByteArray> out =
            askWhileRunning(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")});
        return out ? QString::fromUtf8(*out) : QStringLiteral("<xclip failed>");
    };
    ReadingWindow w;
    showReading(w);
    AddTextToRTB(w.view, QStringLiteral("<alice> hello, bob"), 1, false);
    AddTextToRTB(w.view, QStringLiteral("second line"), 1, false);
    ASSERT_TRUE(waitFor([&] { return !w.view->LineRect(1).isNull(); }, 5000));
    w.view->setFocus(Qt::MouseFocusReason);

    QTest::keyClick(w.view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(primary(), w.view->toPlainText());

    const qint64 first = w.view->Lines().LineStart(0);
    quint64 time = 50000;
    const QPoint hello = pointAt(w.view, first + 10);
    mouseOn(w.view, QEvent::MouseButtonPress, hello, time += 2000);
    mouseOn(w.view, QEvent::MouseButtonRelease, hello, time += 5);
    mouseOn(w.view, QEvent::MouseButtonDblClick, hello, time += 5);
    mouseOn(w.view, QEvent::MouseButtonRelease, hello, time += 5);
    EXPECT_EQ(primary(), QStringLiteral("hello"));

    QTest::keyClick(w.view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(primary(), QStringLiteral("hello,"));

    const QPoint from = pointAt(w.view, w.view->Lines().LineStart(1));
    const QPoint to = pointAt(w.view, w.view->Lines().LineStart(1) + 6);
    mouseOn(w.view, QEvent::MouseButtonPress, from, time += 2000);
    mouseOn(w.view, QEvent::MouseMove, to, time += 5);
    mouseOn(w.view, QEvent::MouseButtonRelease, to, time += 5);
    EXPECT_EQ(primary(), QStringLiteral("second"));
}

// A screen reader's library (pyatspi over the accessibility bus, in the
// system's Python that the Debian package serves) finds the
// view by its window's name with its text, its selection and its caret, and
// is told of new text once a turn. Run again on a display and a session bus
// of its own.
TEST(ChatViewReading, AScreenReaderReadsTheViewOverTheAccessibilityBus)
{
    static const char OnBus[] = "VELMORA_CHAT_ATSPI_ON_BUS";
    if (qEnvironmentVariableIsEmpty(OnBus)) {
        PrivateDisplay xvfb;
        ASSERT_TRUE(xvfb.start());
        QProcessEnvironment env = xvfb.environment();
        env.insert(QString::fromLatin1(OnBus), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        EXPECT_TRUE(RunThisCaseAgain(env, {QStringLiteral("dbus-run-session"), QStringLiteral("--")}, 180000));
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // A desktop session starts the accessibility bus; this bus starts it when
    // asked, and the toolkit joins it once it is there.
    ASSERT_TRUE(askWhileRunning(QStringLiteral("dbus-send"),
                                {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                                 QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")}));
    ASSERT_TRUE(waitFor([] { return QAccessible::isActive(); }, 30000));
    {
        // Lines tell assistive technology once a turn: a flood in one turn
        // is one insertion; lines trimmed from the top are told as removed,
        // before the new text.
        QTestAccessibility::initialize();
        QTestAccessibility::clearEvents();
        ReadingWindow w;
        showReading(w);
        for (int i = 0; i < 5; ++i)
            AddTextToRTB(w.view, QStringLiteral("line %1").arg(i), 1, false);
        QCoreApplication::processEvents();
        // A flood in one turn: one insertion, the flood's text at its offset.
        QTestAccessibility::clearEvents();
        const int before = w.view->TextLength();
        QString added;
        for (int i = 0; i < 50; ++i) {
            AddTextToRTB(w.view, QStringLiteral("flood %1").arg(i), 1, false);
            added += QStringLiteral("\nflood %1").arg(i);
        }
        QCoreApplication::processEvents();
        int inserts = 0;
        for (const QAccessibleEvent *e : QTestAccessibility::events()) {
            if (e->type() != QAccessible::TextInserted || e->object() != w.view)
                continue;
            ++inserts;
            const auto *insert = static_cast<const QAccessibleTextInsertEvent *>(e);
            EXPECT_EQ(insert->changePosition(), before);
            EXPECT_EQ(insert->textInserted(), added);
        }
        EXPECT_EQ(inserts, 1);

        // Lines trimmed from the top are told as removed, before the new text.
        QTestAccessibility::clearEvents();
        const QString head = w.view->toPlainText();
        const qint64 origin = w.view->Lines().Origin();
        while (w.view->Lines().Origin() == origin)
            AddTextToRTB(w.view, QStringLiteral("x").repeated(200), 1, false);
        QCoreApplication::processEvents();
        // The told text went (lines that came and went within the turn were
        // never told); what is left comes as one insertion at the start.
        QStringList told;
        for (const QAccessibleEvent *e : QTestAccessibility::events()) {
            if (e->object() != w.view)
                continue;
            if (e->type() == QAccessible::TextRemoved) {
                const auto *remove = static_cast<const QAccessibleTextRemoveEvent *>(e);
                told << QStringLiteral("removed %1 %2").arg(remove->changePosition()).arg(remove->textRemoved() == head);
            } else if (e->type() == QAccessible::TextInserted) {
                const auto *insert = static_cast<const QAccessibleTextInsertEvent *>(e);
                told << QStringLiteral("inserted %1 %2").arg(insert->changePosition()).arg(insert->textInserted() == w.view->toPlainText());
            }
        }
        EXPECT_EQ(told.join(QLatin1String(", ")).toStdString(), "removed 0 1, inserted 0 1");
        QTestAccessibility::cleanup();
    }
    ReadingWindow w;
    showReading(w);
    AddTextToRTB(w.view, QStringLiteral("<alice> hello, bob"), 1, false);
    AddTextToRTB(w.view, QStringLiteral("second line"), 1, false);
    ASSERT_TRUE(waitFor([&] { return !w.view->LineRect(1).isNull(); }, 5000));
    const qint64 hello = w.view->Lines().LineStart(0) + 8;
    w.view->setSelection(hello, hello + 5);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile script(dir.filePath(QStringLiteral("read.py")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(R"py(import sys, time
try:
    import pyatspi
except ImportError as e:
    print("pyatspi is missing (package python3-pyatspi): %s" % e)
    sys.exit(2)

def find(node, name, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if node.name == name and "Text" in pyatspi.listInterfaces(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), name, depth + 1)
            if found is not None:
                return found
    except Exception:
        pass
    return None

deadline = time.time() + 40
while time.time() < deadline:
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != sys.argv[1]:
            continue
        node = find(app, sys.argv[2])
        if node is None:
            continue
        text = node.queryText()
        start, end = text.getSelection(0) if text.getNSelections() > 0 else (-1, -1)
        print("role=" + node.getRoleName())
        print("count=%d" % text.characterCount)
        print("text=" + text.getText(0, -1).replace("\n", "|"))
        print("selection=%d,%d" % (start, end))
        print("caret=%d" % text.caretOffset)
        sys.exit(0)
    time.sleep(0.2)
print("no text named " + sys.argv[2])
sys.exit(1)
)py");
    script.close();
    const std::optional<QByteArray> out =
        askWhileRunning(QStringLiteral("/usr/bin/python3"), {script.fileName(), QCoreApplication::applicationName(), QStringLiteral("#reading")});
    ASSERT_TRUE(out.has_value());
    const QStringList lines = QString::fromUtf8(*out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("role=text"))) << out->constData();
    EXPECT_TRUE(lines.contains(QStringLiteral("count=%1").arg(w.view->TextLength()))) << out->constData();
    EXPECT_TRUE(lines.contains(QStringLiteral("text=|<alice> hello, bob|second line"))) << out->constData();
    EXPECT_TRUE(lines.contains(QStringLiteral("selection=%1,%2").arg(hello).arg(hello + 5))) << out->constData();
    EXPECT_TRUE(lines.contains(QStringLiteral("caret=%1").arg(hello + 5))) << out->constData();
}

// A view squeezed to a few pixels (a splitter pulled over it) still paints,
// takes lines and answers where its text is; grown again it shows the end.
TEST(ChatViewReading, AViewOnlyAFewPixelsHighStillPaintsAndAnswers)
{
    ReadingWindow w;
    showReading(w);
    for (int i = 0; i < 20; ++i)
        AddTextToRTB(w.view, QStringLiteral("line %1").arg(i), 1, false);
    const int frame = w.view->height() - w.view->viewport()->height();
    for (int height = 0; height <= 6; ++height) {
        SCOPED_TRACE(height);
        w.view->setFixedHeight(frame + height);
        QCoreApplication::processEvents();
        AddTextToRTB(w.view, QStringLiteral("squeezed %1").arg(height), 1, false);
        EXPECT_FALSE(w.view->grab().isNull());
        // No higher than its margin it shows no text, and no place is in it.
        EXPECT_EQ(w.view->PositionAt(QPoint(4, 0)) < 0, w.view->viewport()->height() <= ChatViewLayout::Margin);
        w.view->CursorRect(0);
    }
    w.view->setMinimumHeight(0);
    w.view->setMaximumHeight(QWIDGETSIZE_MAX);
    w.view->setFixedHeight(frame + 200);
    EXPECT_TRUE(waitFor([&] { return w.view->AtEnd() && !w.view->LineRect(26).isNull(); }, 5000));
}
