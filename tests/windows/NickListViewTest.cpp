// The docked nick list as the user drives it: whole rows selected by mouse
// and keys, type-ahead on the nicks, the column header, row heights that
// follow the font, and a large channel costing the view little memory.
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <malloc.h>

#include "servers/QtPrinters.h"
#include "support/NickRows.h"
#include "support/WaitFor.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/NickRank.h"
#include "windows/colUserList.h"

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {
size_t heapInUse()
{
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    // Large blocks are mapped on their own, outside the arena.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

struct Shown {
    NickListPanel panel;
    NickListView view{panel};
    NickListTable *list = view.List();
    NickListModel &model = panel.Model();

    explicit Shown(int rows)
    {
        for (int i = 0; i < rows; ++i) {
            const QString nick = QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'));
            AddNickRow(model, nick, nick, QStringLiteral("id@h%1.example").arg(i));
        }
        view.resize(240, 200);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &i : list->selectionModel()->selectedRows())
            rows.append(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QPoint cell(int row, int column) const { return list->visualRect(model.index(row, column)).center(); }
};
} // namespace

TEST(NickListView, MouseAndKeysSelectWholeRows)
{
    Shown s(30);
    QWidget *viewport = s.list->viewport();
    // A click on a host selects the whole row.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, s.cell(2, NickListModel::HostColumn));
    EXPECT_EQ(s.selectedRows(), QList<int>{2});

    QList<int> oneToLast;
    for (int r = 1; r < 30; ++r)
        oneToLast.append(r);
    struct Case {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QList<int> selected;
        int current;
    };
    const Case cases[] = {
        {"end: the last row", Qt::Key_End, {}, {29}, 29},
        {"home: the first row", Qt::Key_Home, {}, {0}, 0},
        {"down", Qt::Key_Down, {}, {1}, 1},
        {"shift down", Qt::Key_Down, Qt::ShiftModifier, {1, 2}, 2},
        {"shift down again", Qt::Key_Down, Qt::ShiftModifier, {1, 2, 3}, 3},
        {"right keeps the rows", Qt::Key_Right, {}, {1, 2, 3}, 3},
        {"left keeps the rows", Qt::Key_Left, {}, {1, 2, 3}, 3},
        {"shift end: every row to the last", Qt::Key_End, Qt::ShiftModifier, oneToLast, 29},
        {"up", Qt::Key_Up, {}, {28}, 28},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTest::keyClick(s.list, c.key, c.modifiers);
        EXPECT_EQ(s.list->currentIndex().row(), c.current);
        EXPECT_EQ(s.selectedRows(), c.selected);
        EXPECT_TRUE(s.list->viewport()->rect().intersects(s.list->visualRect(s.list->currentIndex())));
    }
    // Page up: a page of rows up, not one row and not the top.
    QTest::keyClick(s.list, Qt::Key_PageUp);
    EXPECT_LT(s.list->currentIndex().row(), 27);
    EXPECT_GT(s.list->currentIndex().row(), 0);
    EXPECT_EQ(s.selectedRows().size(), 1);

    // Ctrl+click adds a row; the current row stays in view.
    QTest::keyClick(s.list, Qt::Key_Home);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, s.cell(4, NickListModel::NicknameColumn));
    EXPECT_EQ(s.selectedRows(), (QList<int>{0, 4}));
}

TEST(NickListView, TypingFindsANickAfterAHostWasClicked)
{
    Shown s(30);
    QTest::mouseClick(s.list->viewport(), Qt::LeftButton, {}, s.cell(0, NickListModel::HostColumn));
    // "h1" would be a host's start; the nicks start with "n".
    QTest::keyClicks(s.list, QStringLiteral("n17"));
    EXPECT_EQ(s.list->currentIndex().row(), 17);
    EXPECT_EQ(s.selectedRows(), QList<int>{17});
}

TEST(NickListView, DoubleClickNamesTheRowUnderIt)
{
    Shown s(5);
    QSignalSpy clicked(s.list, &QAbstractItemView::doubleClicked);
    // A double-click is a press, a release and the double-click event.
    QTest::mouseClick(s.list->viewport(), Qt::LeftButton, {}, s.cell(3, NickListModel::HostColumn));
    QTest::mouseDClick(s.list->viewport(), Qt::LeftButton, {}, s.cell(3, NickListModel::HostColumn));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(s.list->indexAt(s.cell(3, NickListModel::HostColumn)).row(), 3);
}

TEST(NickListView, HeaderNamesTheColumnsSelectsNothingAndHides)
{
    Shown s(5);
    QHeaderView *header = s.list->header();
    ASSERT_TRUE(header->isVisible());
    EXPECT_EQ(s.model.headerData(0, Qt::Horizontal).toString(), "Nickname");
    EXPECT_EQ(s.model.headerData(1, Qt::Horizontal).toString(), "Host");
    EXPECT_EQ(header->count(), 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(0) + 5, header->height() / 2));
    EXPECT_TRUE(s.selectedRows().isEmpty());
    // No row header beside the rows: the nicks start at the list's left.
    EXPECT_FALSE(s.list->verticalHeader()->isVisible());
    EXPECT_EQ(s.list->visualRect(s.model.index(0, 0)).left(), 0);

    // Hidden, the rows move up into its place.
    const int headerHeight = header->height();
    ASSERT_GT(headerHeight, 0);
    s.list->setHeaderHidden(true);
    EXPECT_TRUE(s.list->isHeaderHidden());
    EXPECT_FALSE(header->isVisible());
    ASSERT_TRUE(waitFor([&] { return s.list->viewport()->geometry().top() < headerHeight; }, 5000));
    s.list->setHeaderHidden(false);
    EXPECT_TRUE(header->isVisible());
    ASSERT_TRUE(waitFor([&] { return s.list->viewport()->geometry().top() >= headerHeight; }, 5000));

    // Without hosts the nick column alone is shown.
    s.list->setColumnHidden(1, true);
    EXPECT_TRUE(s.list->isColumnHidden(1));
    EXPECT_FALSE(s.list->indexAt(QPoint(s.list->viewport()->width() - 2, 2)).column() == 1);
}

TEST(NickListView, RowsAreOneLineOfTheListsFont)
{
    Shown s(5);
    const auto rowHeight = [&] { return s.list->visualRect(s.model.index(1, 0)).height(); };
    const int small = QFontMetrics(s.list->font()).height();
    EXPECT_GE(rowHeight(), small);
    EXPECT_LT(rowHeight(), small * 2);
    // Every row the same height, one under the other.
    EXPECT_EQ(s.list->visualRect(s.model.index(2, 0)).top(), s.list->visualRect(s.model.index(1, 0)).bottom() + 1);

    QFont big = s.list->font();
    big.setPointSizeF(big.pointSizeF() * 3);
    s.list->setFont(big);
    const int large = QFontMetrics(big).height();
    ASSERT_GT(large, small);
    EXPECT_GE(rowHeight(), large);
    EXPECT_LT(rowHeight(), large * 2);
}

// A tree view keeps an item of 40 bytes per row (in a list that grows by
// doubling); twenty thousand members must not cost the view a megabyte.
TEST(NickListView, ALargeChannelCostsTheViewLittleMemory)
{
    constexpr int Rows = 20000;
    colUserList members;
    for (int i = 0; i < Rows; ++i) {
        const QString nick = QStringLiteral("member%1").arg(i);
        clsUser &u = members.Add(nick);
        u.Nick_Name = nick;
        u.setHostMask(QStringLiteral("host.example"));
    }
    const NickListModel::RowText text = [](const clsUser &u) { return NickRank::RowText(u, {}, true); };
    // The rows alone, without a view.
    NickListModel bare;
    size_t before = heapInUse();
    bare.Rebuild(members, true, text);
    const size_t rowsOnly = heapInUse() - before;

    Shown s(0);
    before = heapInUse();
    s.model.Rebuild(members, true, text);
    // Laid out, scrolled through and drawn.
    s.list->scrollToBottom();
    s.list->viewport()->repaint();
    QApplication::processEvents();
    s.list->scrollToTop();
    s.list->viewport()->repaint();
    ASSERT_TRUE(s.list->indexAt(QPoint(2, 2)).isValid());
    const size_t withView = heapInUse() - before;
    EXPECT_LT(withView, rowsOnly + 400 * 1024) << "rows " << rowsOnly << " bytes, with the view " << withView;
    bare.Clear();
}
