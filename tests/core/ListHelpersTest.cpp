// Window and list-view helpers: nick and numeric sorts, control-code keys,
// scrolling to the end, the skin frame and the browser opener.
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/ChatServices.h"
#include "core/ChildWindow.h"
#include "core/ListHelpers.h"
#include "core/Program.h"

namespace {

// Builds small lists, editors and a painted widget, runs the helpers on them and reads back the
// visible result. Sort tests put data in with fill and compare the display order through rows,
// which counts columns from 0, while SortListViewNumeric counts them from 1. Framed serves the
// skin test: its paint handler calls the frame painter, and the test samples pixels from a grabbed
// image. The skin and browser tests work through skinFrame() and chatServices(), whose settings
// must be in place before the paint or the call.
QStringList rows(const QTreeWidget &list, int column = 0)
{
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        out << list.topLevelItem(i)->text(column);
    return out;
}

// Rows may be shorter than the two columns; the missing cell then reads as empty. The list takes
// ownership of the items.
void fill(QTreeWidget &list, const QList<QStringList> &data)
{
    list.setColumnCount(2);
    for (const QStringList &r : data)
        list.addTopLevelItem(new QTreeWidgetItem(r));
}

// A window whose own paint leaves red, then asks for the frame.
class Framed : public QWidget, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Channel; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}

protected:
    // Red goes down first, so a pixel that is still red was not touched by the frame painter, and
    // a white one was cleared by it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::red);
        PaintSkinFrame(p, this);
    }
};

} // namespace

TEST(ListHelpers, NickOrder)
{
    // In each pair the left nick sorts first. The prefix decides before the name, so "@ bob"
    // precedes "+ alice", and a nick with a prefix precedes one without. Names compare without
    // regard to case.
    const std::pair<const char *, const char *> before[] = {
        {"@ bob", "+ alice"}, {"+ alice", "bob"}, {"* x", "! y"}, {"- z", "alice"},
        {"alice", "Bob"},     {"~ o", "& a"},     {". d", "& c"}, {"% h", "+ v"},
    };
    // Checks both directions, because a sort needs a comparison that changes sign when its
    // arguments are swapped.
    for (const auto &[a, b] : before) {
        EXPECT_LT(CompareNicks(QString::fromUtf8(a), QString::fromUtf8(b)), 0) << a << " / " << b;
        EXPECT_GT(CompareNicks(QString::fromUtf8(b), QString::fromUtf8(a)), 0) << b << " / " << a;
    }
    EXPECT_EQ(CompareNicks(QStringLiteral("@ Bob"), QStringLiteral("@ bob")), 0);

    QTreeWidget list;
    // Switched on beforehand so that the check after the sort proves LVSortNicks turns it off; the
    // widget would otherwise go on ordering rows by its own rule.
    list.setSortingEnabled(true);
    fill(list, {{QStringLiteral("bob")}, {QStringLiteral("@ Zed")}, {QStringLiteral("+ amy")}, {QStringLiteral("@ al")},
                {QStringLiteral("~ own")}, {QStringLiteral("- x")}, {QStringLiteral("Carl")}});
    LVSortNicks(&list);
    EXPECT_FALSE(list.isSortingEnabled());
    EXPECT_EQ(rows(list), (QStringList{QStringLiteral("~ own"), QStringLiteral("@ al"), QStringLiteral("@ Zed"),
                                      QStringLiteral("+ amy"), QStringLiteral("- x"), QStringLiteral("bob"),
                                      QStringLiteral("Carl")}));
}

TEST(ListHelpers, NumericColumnSort)
{
    QTreeWidget list;
    fill(list, {{QStringLiteral("#a"), QStringLiteral("20")}, {QStringLiteral("#b"), QStringLiteral("500")},
                {QStringLiteral("#c"), QStringLiteral("3")}, {QStringLiteral("#d"), QString()}});
    // Column 2 here is column 1 for rows(). The first call puts the largest first: 500, 20, 3,
    // whereas a text sort would place 3 ahead of 20. The row without a number counts as 0 and
    // comes last.
    SortListViewNumeric(&list, 2);
    EXPECT_EQ(rows(list, 1), (QStringList{QStringLiteral("500"), QStringLiteral("20"), QStringLiteral("3"), QString()}));
    // A repeated call on the same column reverses the direction.
    SortListViewNumeric(&list, 2);
    EXPECT_EQ(rows(list, 1), (QStringList{QString(), QStringLiteral("3"), QStringLiteral("20"), QStringLiteral("500")}));
    // Another column and back starts largest first again; names are no
    // numbers, so their rows keep their order.
    const QStringList names = rows(list);
    SortListViewNumeric(&list, 1);
    EXPECT_EQ(rows(list), names);
    SortListViewNumeric(&list, 2);
    EXPECT_EQ(rows(list, 1).first(), QStringLiteral("500"));

    EXPECT_EQ(ItemNumericValue(QString()), 0);
    // Surrounding blanks are ignored, but a trailing letter or a number too large for 32 bits
    // gives no value at all, which is different from 0.
    EXPECT_EQ(ItemNumericValue(QStringLiteral(" 42 ")), 42);
    EXPECT_FALSE(ItemNumericValue(QStringLiteral("4x")).has_value());
    EXPECT_FALSE(ItemNumericValue(QStringLiteral("99999999999")).has_value());
}

TEST(ListHelpers, FindDeleteAndReadRows)
{
    QTreeWidget list;
    // Longer than the 63 characters LVGetItemText returns, so the cut can be seen.
    const QString longNick(70, QLatin1Char('n'));
    fill(list, {{QStringLiteral("@ Bob"), QStringLiteral("x")}, {longNick}});
    // The search ignores case but needs the whole text, prefix included, so "bob" alone is not
    // found.
    EXPECT_EQ(LVFindItem(&list, QStringLiteral("@ bob")), 0);
    EXPECT_EQ(LVFindItem(&list, QStringLiteral("bob")), -1);
    EXPECT_EQ(LVGetItemText(&list, 1, 0), longNick.left(63));
    EXPECT_EQ(LVGetItemText(&list, 0, 1), QStringLiteral("x"));
    EXPECT_EQ(LVGetItemText(&list, 5, 0), QString());
    // Only rows 0 and 1 exist, so 2 is refused. The last check also shows that the long nick is
    // stored in full and cut only when read.
    EXPECT_FALSE(LVDeleteItem(&list, 2));
    EXPECT_TRUE(LVDeleteItem(&list, 0));
    EXPECT_EQ(rows(list), QStringList{longNick});
}

TEST(ListHelpers, ControlCodeKeys)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString inserted; // empty: nothing happens
    };
    // Ctrl alone with 1, B, K, Q or U inserts code 1, 2, 3, 4 or 31. Adding Shift or Alt, leaving
    // out Ctrl, or pressing R must change nothing.
    const Case cases[] = {
        {Qt::Key_1, Qt::ControlModifier, QString(QChar(1))},  {Qt::Key_B, Qt::ControlModifier, QString(QChar(2))},
        {Qt::Key_K, Qt::ControlModifier, QString(QChar(3))},  {Qt::Key_Q, Qt::ControlModifier, QString(QChar(4))},
        {Qt::Key_U, Qt::ControlModifier, QString(QChar(31))}, {Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier, {}},
        {Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, {}}, {Qt::Key_B, Qt::NoModifier, {}},
        {Qt::Key_R, Qt::ControlModifier, {}},
    };
    for (const Case &c : cases) {
        QLineEdit line(QStringLiteral("abcd"));
        line.setSelection(1, 2); // "bc"
        // A copy, because ControlCodeKey takes the key by reference and sets it to 0 once handled;
        // the original is needed for the comparison.
        int key = c.key;
        EXPECT_EQ(ControlCodeKey(&line, key, c.mods), !c.inserted.isEmpty()) << c.key;
        // The code replaces the selected "bc", leaving "a", the code and "d".
        EXPECT_EQ(line.text(), c.inserted.isEmpty() ? QStringLiteral("abcd") : QStringLiteral("a") + c.inserted + QStringLiteral("d"));
        EXPECT_EQ(key, c.inserted.isEmpty() ? c.key : 0);
    }
    QPlainTextEdit plain(QStringLiteral("xy"));
    QTextCursor c = plain.textCursor();
    c.setPosition(1);
    // textCursor() returns a copy, so the moved position takes effect only when it is set back.
    plain.setTextCursor(c);
    int key = Qt::Key_U;
    EXPECT_TRUE(ControlCodeKey(&plain, key, Qt::ControlModifier));
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("x") + QChar(31) + QStringLiteral("y"));
}

TEST(ListHelpers, EndScroll)
{
    QTextEdit view;
    view.resize(200, 80);
    view.show();
    // Waits for the window to appear, so that the view has its real size when the scroll range is
    // measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 200; ++i)
        view.append(QStringLiteral("line %1").arg(i));
    // Appending can scroll by itself, so the view goes back to the top to make EndScroll do the
    // work.
    view.verticalScrollBar()->setValue(0);
    EndScroll(&view);
    // Lets events run, so the check holds whether the scrolling happens at once or is queued.
    QTest::qWait(10);
    // Without this the next check would prove nothing, since value and maximum are also equal when
    // there is nothing to scroll.
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    QTextEdit empty;
    EndScroll(&empty);
    // A null view must be accepted without effect.
    EndScroll(nullptr);
    QTest::qWait(10);
    EXPECT_EQ(empty.verticalScrollBar()->value(), 0);
}

TEST(ListHelpers, SkinFramePaintedOnlyWithSkins)
{
    Framed w;
    w.resize(100, 60);
    w.setAutoFillBackground(false);
    QPalette pal = w.palette();
    // White differs from the red paint and from both picture colours, so cleared pixels can be
    // recognised.
    pal.setColor(QPalette::Window, Qt::white);
    w.setPalette(pal);
    // A frame picture of 40 x 30: blue corners, green edges.
    QPixmap picture(40, 30);
    picture.fill(Qt::green);
    {
        QPainter p(&picture);
        // The two blue corners differ in size, 20 by 10 at the top left and 10 by 10 at the bottom
        // right, so swapped left and right widths would show.
        p.fillRect(0, 0, 20, 10, Qt::blue);
        p.fillRect(30, 20, 10, 10, Qt::blue);
    }
    skinFrame().Picture = picture;

    // The picture is already set, so red pixels here prove that the switch, not a lack of picture,
    // keeps the frame away.
    skinFrame().UseSkins = false;
    QImage off = w.grab().toImage();
    EXPECT_EQ(off.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(off.pixelColor(50, 30), QColor(Qt::red));

    skinFrame().UseSkins = true;
    QImage on = w.grab().toImage();
    EXPECT_EQ(on.pixelColor(0, 0), QColor(Qt::blue));     // top-left corner
    EXPECT_EQ(on.pixelColor(99, 59), QColor(Qt::blue));   // bottom-right corner
    // In a 100 by 60 widget, y = 30 lies below the 10 high top corner and above the bottom one, so
    // this pixel comes from the edge piece.
    EXPECT_EQ(on.pixelColor(5, 30), QColor(Qt::green));   // left edge, stretched
    EXPECT_EQ(on.pixelColor(50, 30), QColor(Qt::white));  // cleared inside
    EXPECT_EQ(on.pixelColor(25, 30), QColor(Qt::white));  // the frame is 20 wide on the left
}

TEST(ListHelpers, OpenBrowserGoesToTheBrowserWindow)
{
    QStringList opened;
    // Records the addresses instead of opening a window; the hook must be set before OpenBrowser
    // is called.
    chatServices().OpenBrowserWindow = [&](const QString &a) { opened << a; };
    OpenBrowser(QStringLiteral("http://example.org/"));
    // With no address given, a default page is opened, so the recorder sees two entries.
    OpenBrowser(QString());
    EXPECT_EQ(opened, (QStringList{QStringLiteral("http://example.org/"), QStringLiteral("https://velmora.example/")}));
}
