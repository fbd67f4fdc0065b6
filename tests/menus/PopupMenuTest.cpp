// The popup menu class: items, identifiers, sub-menus, keys, showing (driven
// by real key presses on the open menu) and the drawn look.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/ErrorLog.h"
#include "menus/clsNCMetrics.h"
#include "menus/clsPopupMenu.h"

namespace {

// Appends the index that each event carries, so a test can check which items raised it, how often
// and in what order. The references are only read, which leaves the menu's own value unchanged.
struct Recorder : clsPopupMenuEvents {
    QList<qint32> clicks;
    QList<qint32> inits;
    void Click(qint32 &n) override { clicks.append(n); }
    void InitPopupMenu(qint32 &n) override { inits.append(n); }
};

// Presses keys on the menu that opens next, once it is on screen.
void pressOnOpenMenu(QList<int> keys)
{
    // Showing a menu blocks until it closes, so this has to be called before the show call. The
    // zero timer waits in the event queue and fires once the open menu's own loop runs. The keys
    // are captured by value because this function has returned by then.
    QTimer::singleShot(0, [keys] {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            return;
        for (int key : keys) {
            // The target is looked up again for each key, because Right can open a sub-menu, which
            // is then the active popup and must get the next key. If no popup is left, the
            // remaining keys go to the menu that was open first.
            QWidget *target = QApplication::activePopupWidget();
            QTest::keyClick(target ? target : popup, Qt::Key(key));
        }
    });
}

} // namespace

TEST(PopupMenu, CaptionsSeparatorsHeadersAndTabs)
{
    QWidget owner;
    clsPopupMenu menu;
    menu.sethWndOwner(&owner);
    const int h = menu.StandardItemHeight();
    // The expected heights in the table are computed from h, so a wrong base stops the test here.
    ASSERT_GE(h, 22);

    struct Case {
        const char *given;
        const char *shown;
        bool header;
        int height;
        bool choosable;
    };
    // One leading "-" marks a header and is cut from the caption, and a lone "-" is a separator.
    // "--" is therefore a header whose caption is "-". Text from the tab on is not part of the
    // caption. With h at 22 a header is 22 * 3 / 4 = 16 high.
    const Case cases[] = {
        {"-", "-", false, 6, false},
        {"-Channel Commands", "Channel Commands", true, h * 3 / 4, false},
        {"Join\tCtrl+J", "Join", false, h, true},
        {"-Head\tTail", "Head", true, h * 3 / 4, false},
        {"--", "-", true, h * 3 / 4, false},
        {"a-b", "a-b", false, h, true},
        // A "-" after blanks makes no header, but the item cannot be chosen.
        {"  -x", "  -x", false, h, false},
    };
    for (const Case &c : cases) {
        const int i = menu.AddItem(QString::fromUtf8(c.given));
        SCOPED_TRACE(c.given);
        EXPECT_EQ(menu.Caption(i), QString::fromUtf8(c.shown));
        EXPECT_EQ(menu.Header(i), c.header);
        EXPECT_EQ(menu.MenuItemHeight(i), c.height);
        // Separators and headers can never be chosen.
        QAction *action = menu.Action(i);
        ASSERT_NE(action, nullptr);
        // The two sides are compared as booleans, so a choosable row fails when its action is a
        // separator or is disabled, and any other row fails when its action is neither.
        EXPECT_EQ(action->isSeparator() || !action->isEnabled(), !c.choosable);
    }
    // The item that only cannot be chosen is as high as an ordinary one.
    QMenu *root = menu.RootMenu();
    // Polishing applies the style and its font to the menu that has not been shown yet, so the
    // geometry below is measured with the final look.
    root->ensurePolished();
    const QList<QAction *> actions = root->actions();
    // The list of actions counts from 0 while item indexes count from 1, so actions[2] is the
    // third row, "Join", and the last one is the row with blanks before its dash.
    EXPECT_EQ(root->actionGeometry(actions.last()).height(), root->actionGeometry(actions[2]).height());
}

TEST(PopupMenu, StandardHeightRule)
{
    // Each pair is a font height and the item height it gives. Heights 16 and 18 both give 22,
    // while 19 and 24 give 6 more than the font: 25 and 30.
    const int cases[][2] = {{16, 22}, {18, 22}, {19, 25}, {24, 30}};
    for (const auto &c : cases)
        EXPECT_EQ(clsPopupMenu::StandardHeightFor(c[0]), c[1]) << c[0];
    // A header is three quarters of it, remainder dropped.
    EXPECT_EQ(clsPopupMenu::StandardHeightFor(16) * 3 / 4, 16);
    // The multiplication comes first: 25 * 3 is 75, and 75 / 4 drops to 18. Dividing 3 by 4 first
    // would give 0 in whole numbers.
    EXPECT_EQ(clsPopupMenu::StandardHeightFor(19) * 3 / 4, 18);
}

TEST(PopupMenu, IdentifiersAndSubMenus)
{
    QWidget owner;
    clsPopupMenu menu;
    menu.sethWndOwner(&owner);
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(menu.AddItem(QStringLiteral("item %1").arg(i)), i);
    // Identifiers start above 2048, so the twenty items have 2049 to 2068. Indexes count from 1,
    // and 0 is the answer for an index outside the list, on either side.
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(menu.IDForItem(i), 2048 + i);
    EXPECT_EQ(menu.IDForItem(0), 0);
    EXPECT_EQ(menu.IDForItem(21), 0);
    EXPECT_EQ(menu.ItemForID(2051), 3);

    // The first child of item 3 opens its sub-menu: from then on the item's
    // identifier is the sub-menu's, and later children share that sub-menu.
    const int a = menu.AddItem(QStringLiteral("child a"), {}, 0, 3);
    // Item 3 gives up 2051 when it becomes a parent. The lookup by identifier has to follow the
    // change, so the new identifier must still lead back to 3.
    EXPECT_NE(menu.IDForItem(3), 2051);
    EXPECT_EQ(menu.ItemForID(menu.IDForItem(3)), 3);
    const int b = menu.AddItem(QStringLiteral("child b"), {}, 0, 3);
    // For a child, hMenu is the sub-menu that holds it, which is the same menu that the parent's
    // action opens.
    EXPECT_EQ(menu.hMenu(a), menu.hMenu(b));
    EXPECT_EQ(menu.Action(3)->menu(), menu.hMenu(a));
    EXPECT_NE(menu.IDForItem(b), menu.IDForItem(3));
    EXPECT_EQ(menu.ItemParentIndex(b), 3);

    // A parent that names no item: the item is listed but gets no entry.
    const int orphan = menu.AddItem(QStringLiteral("orphan"), {}, 0, 99);
    // The twenty items and two children come first, so the orphan has index 23. It counts like the
    // others even though no menu holds it.
    EXPECT_EQ(menu.Count(), orphan);
    EXPECT_EQ(menu.hMenu(orphan), nullptr);

    menu.Clear();
    EXPECT_EQ(menu.Count(), 0);
    // Clearing drops the root menu too, so a pointer taken from RootMenu earlier has to be fetched
    // again. Numbering restarts, which gives the next item 2049, and the owner need not be set
    // again.
    EXPECT_EQ(menu.RootMenu(), nullptr);
    menu.AddItem(QStringLiteral("again"));
    EXPECT_EQ(menu.IDForItem(1), 2049);
}

TEST(PopupMenu, KeysIndexesAndOutOfRange)
{
    QWidget owner;
    clsPopupMenu menu;
    menu.sethWndOwner(&owner);
    // The first two keys differ only in the case of one letter. The third is a number larger than
    // the item count, so a lookup of "5" shows whether keys are searched for numbers.
    menu.AddItem(QStringLiteral("a"), {}, 0, 0, -1, false, true, QStringLiteral("whois $nick"));
    menu.AddItem(QStringLiteral("b"), {}, 0, 0, -1, false, true, QStringLiteral("Whois $nick"));
    menu.AddItem(QStringLiteral("c"), {}, 0, 0, -1, false, true, QStringLiteral("5"));

    EXPECT_EQ(menu.IndexForKey(QStringLiteral("2")), 2);  // a number is an index, whatever the keys
    EXPECT_EQ(menu.IndexForKey(QStringLiteral("5")), 0);  // out of range: no key search
    EXPECT_EQ(menu.IndexForKey(QStringLiteral("99")), 0);
    EXPECT_EQ(menu.IndexForKey(QStringLiteral("Whois $nick")), 2); // case-sensitive
    EXPECT_EQ(menu.IndexForKey(QStringLiteral("nothing")), 0);
    EXPECT_EQ(menu.ItemKey(1), QStringLiteral("whois $nick"));

    // Valid indexes here are 1 to 3. Reading at 0 and writing at 4 both throw instead of being
    // ignored.
    EXPECT_THROW(menu.ItemKey(0), RuntimeError);
    EXPECT_THROW(menu.setCaption(4, QStringLiteral("x")), RuntimeError);

    // Setting the owner again discards the items.
    menu.sethWndOwner(&owner);
    EXPECT_EQ(menu.Count(), 0);
}

TEST(PopupMenu, ShowReturnsTheChosenItemAndRaisesClick)
{
    QWidget owner;
    owner.resize(200, 200);
    owner.show();
    clsPopupMenu menu;
    Recorder events;
    menu.setEvents(&events);
    menu.sethWndOwner(&owner);

    // No key press is queued for this call. It has to return by itself, as an opened menu would
    // wait for input that never comes.
    EXPECT_EQ(menu.ShowPopupMenu(100, 100), 0); // empty: nothing shown

    menu.AddItem(QStringLiteral("-Header"));
    menu.AddItem(QStringLiteral("First"), {}, 0, 0, -1, false, true, QStringLiteral("one"));
    menu.AddItem(QStringLiteral("Second"), {}, 0, 0, -1, false, true, QStringLiteral("two"));

    // The keyboard passes over the header: Down, Down lands on Second.
    pressOnOpenMenu({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
    // This returns only after the queued keys have closed the menu. The header is item 1, so First
    // is 2 and Second is 3, and the result and the Click event must carry the same index.
    const int chosen = menu.ShowPopupMenu(150, 150);
    EXPECT_EQ(chosen, 3);
    EXPECT_EQ(menu.ItemKey(chosen), QStringLiteral("two"));
    EXPECT_EQ(events.clicks, QList<qint32>{3});

    // Escape: nothing chosen, no Click.
    pressOnOpenMenu({Qt::Key_Escape});
    EXPECT_EQ(menu.ShowPopupMenu(150, 150), 0);
    // The list still holds the click from the first showing, so a size of 1 means that Escape
    // added none.
    EXPECT_EQ(events.clicks.size(), 1);

    // Typed letters select nothing.
    pressOnOpenMenu({Qt::Key_S, Qt::Key_Escape});
    // A letter that did choose Second would make the result 3 instead of 0.
    EXPECT_EQ(menu.ShowPopupMenu(150, 150), 0);
}

TEST(PopupMenu, SubMenuChoiceRaisesInitPopupMenu)
{
    QWidget owner;
    owner.show();
    clsPopupMenu menu;
    Recorder events;
    menu.setEvents(&events);
    menu.sethWndOwner(&owner);
    const int info = menu.AddItem(QStringLiteral("Information"));
    menu.AddItem(QStringLiteral("Whois"), {}, 0, info, -1, false, true, QStringLiteral("whois $nick"));
    // Down highlights Information, Right opens its sub-menu, and Return takes the first entry
    // there, which is item 2. The event recorded for the opening carries the parent's index, not
    // the child's.
    pressOnOpenMenu({Qt::Key_Down, Qt::Key_Right, Qt::Key_Return});
    EXPECT_EQ(menu.ShowPopupMenuAt(owner.mapToGlobal(QPoint(5, 5))), 2);
    EXPECT_EQ(events.inits, QList<qint32>{info});
}

TEST(PopupMenu, ChooserOnlyPicksWhatAUserCould)
{
    clsPopupMenu menu;
    menu.sethWndOwner(nullptr);
    menu.AddItem(QStringLiteral("-Header"));
    const int parent = menu.AddItem(QStringLiteral("Parent"));
    menu.AddItem(QStringLiteral("Child"), {}, 0, parent);
    menu.AddItem(QStringLiteral("Off"), {}, 0, 0, -1, false, false);
    // The refused picks are the header (1), an item that opens a sub-menu (2), a disabled item
    // (4), an index past the four items (9) and a negative one. All end as 0, just like a menu
    // closed without a choice.
    for (int pick : {1, 2, 4, 9, -1}) {
        clsPopupMenu::setChooser([pick](clsPopupMenu &) { return pick; });
        EXPECT_EQ(menu.ShowPopupMenuAt(QPoint()), 0) << pick;
    }
    clsPopupMenu::setChooser([](clsPopupMenu &) { return 3; });
    EXPECT_EQ(menu.ShowPopupMenuAt(QPoint()), 3);
    // The chooser is static and answers for every menu, so leaving it set would keep later tests
    // from opening a real one.
    clsPopupMenu::setChooser({});
}

TEST(PopupMenu, OneWidthPerMenuFromTheLongestCaption)
{
    QWidget owner;
    clsPopupMenu menu;
    menu.sethWndOwner(&owner);
    const int join = menu.AddItem(QStringLiteral("Join"));
    const int part = menu.AddItem(QStringLiteral("Part Channel"));
    menu.setDefault(part, true);
    // The longest caption belongs to the default item, so it is measured in the bold font. The
    // menu's width is that text width plus 32, and the shorter item reports the same width.
    const QFontMetrics bold(menu.Metrics().BoldenedFontHandle(clsNCMetrics::MenuFont));
    const int expected = 32 + bold.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic,
                                                QStringLiteral("Part Channel")).width();
    EXPECT_EQ(menu.MenuWidth(menu.RootMenu()), expected);
    EXPECT_EQ(menu.MenuItemWidth(join), expected);

    // Of two captions of one length the first decides (here: not bold).
    clsPopupMenu same;
    same.sethWndOwner(&owner);
    same.AddItem(QStringLiteral("abcd"));
    const int second = same.AddItem(QStringLiteral("wxyz"));
    // Both captions have four characters, and length is compared in characters, not pixels. The
    // later bold item does not displace the first, so the plain font decides the width.
    same.setDefault(second, true);
    const QFontMetrics plain(same.Metrics().FontHandle(clsNCMetrics::MenuFont));
    EXPECT_EQ(same.MenuWidth(same.RootMenu()),
              32 + plain.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, QStringLiteral("abcd")).width());
}

TEST(PopupMenu, MetricsFontRules)
{
    EXPECT_EQ(clsNCMetrics::BoldenedWeight(400), 700);
    EXPECT_EQ(clsNCMetrics::BoldenedWeight(700), 900);
    // The expected values fit a factor of five sixths with the sign kept: -11 gives about -9.17,
    // so -9, and -12 gives exactly -10.
    EXPECT_EQ(clsNCMetrics::SmallerHeight(-11), -9);
    EXPECT_EQ(clsNCMetrics::SmallerHeight(-12), -10);
    EXPECT_EQ(clsNCMetrics::SmallerHeight(9), 8); // 7.5 rounds to the even 8
    clsNCMetrics metrics;
    ASSERT_TRUE(metrics.GetMetrics());
    EXPECT_THROW(metrics.FontHandle(7), RuntimeError);
    EXPECT_EQ(metrics.BoldenedFontHandle(4).weight(), QFont::Bold);
    EXPECT_NO_THROW(metrics.BoldenedFontHandle(0));
}

TEST(PopupMenu, SelectedEntryIsSolidOrAGradient)
{
    // The highlighted entry: one colour across without the gradient; with it
    // the highlight colour on the left fades into the menu colour.
    for (bool gradient : {false, true}) {
        QWidget owner;
        owner.show();
        clsPopupMenu menu;
        menu.sethWndOwner(&owner);
        menu.setGradientHighlight(gradient);
        menu.AddItem(QStringLiteral("A rather long caption here"));
        QMenu *root = menu.RootMenu();
        QImage image;
        // The lambda may capture locals by reference because the show call below does not return
        // until the menu has closed. Closing the menu at the end is what lets that call return.
        QTimer::singleShot(0, [&] {
            root->setActiveAction(menu.Action(1));
            image = root->grab().toImage();
            root->close();
        });
        menu.ShowPopupMenuAt(owner.mapToGlobal(QPoint(0, 0)));
        ASSERT_FALSE(image.isNull());
        const QRect r = root->actionGeometry(menu.Action(1));
        const int y = r.center().y();
        // The samples lie two pixels inside each edge, where a gradient has already moved slightly
        // from its end colours. That is why the comparison allows a difference of up to 15 in each
        // colour channel. A solid entry must match exactly.
        const QColor left = image.pixelColor(r.left() + 2, y);
        const QColor right = image.pixelColor(r.right() - 2, y);
        const QColor highlight = root->palette().color(QPalette::Highlight);
        const QColor menuColor = root->palette().color(QPalette::Window);
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) < 16 && qAbs(a.green() - b.green()) < 16 && qAbs(a.blue() - b.blue()) < 16;
        };
        EXPECT_TRUE(near(left, highlight)) << gradient;
        if (gradient) {
            EXPECT_TRUE(near(right, menuColor));
        } else {
            EXPECT_EQ(left, highlight);
            EXPECT_EQ(right, highlight);
        }
    }
}

TEST(PopupMenu, TheKeyboardHighlightsADisabledEntryThePointerDoesNot)
{
    QWidget owner;
    owner.show();
    clsPopupMenu menu;
    Recorder events;
    menu.setEvents(&events);
    menu.sethWndOwner(&owner);
    menu.AddItem(QStringLiteral("Enabled entry"));
    menu.AddItem(QStringLiteral("Disabled entry"), {}, 0, 0, -1, false, false);
    QMenu *root = menu.RootMenu();
    QAction *active = nullptr;
    QColor byPointer, byKeyboard;
    const auto background = [&] {
        const QRect r = root->actionGeometry(menu.Action(2));
        // Sampling near the right edge at half height reads the background rather than the
        // caption. Each call grabs the menu again, so it shows the state at that moment.
        return root->grab().toImage().pixelColor(r.right() - 2, r.center().y());
    };
    QTimer::singleShot(0, [&] {
        const QPoint at = root->actionGeometry(menu.Action(2)).center();
        QMouseEvent move(QEvent::MouseMove, at, root->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers the move before it returns, so the next grab already shows how the
        // menu reacted to the pointer.
        QApplication::sendEvent(root, &move);
        byPointer = background();
        QTest::keyClick(root, Qt::Key_Up);
        QTest::keyClick(root, Qt::Key_Down);
        active = root->activeAction();
        byKeyboard = background();
        // Enter on it chooses nothing.
        QTest::keyClick(root, Qt::Key_Return);
        // Return on a disabled entry may leave the menu open, and then the show call below would
        // never return. The check covers both outcomes.
        if (root->isVisible())
            root->close();
    });
    EXPECT_EQ(menu.ShowPopupMenuAt(owner.mapToGlobal(QPoint(0, 0))), 0);
    EXPECT_TRUE(events.clicks.isEmpty());
    EXPECT_EQ(active, menu.Action(2));
    EXPECT_EQ(byPointer, root->palette().color(QPalette::Window));
    EXPECT_EQ(byKeyboard, root->palette().color(QPalette::Active, QPalette::Highlight));
}

TEST(PopupMenu, ADesktopFontChangeMeasuresTheItemsAgain)
{
    QWidget owner;
    clsPopupMenu menu;
    menu.sethWndOwner(&owner);
    menu.AddItem(QStringLiteral("Item"));
    const QFont before = QApplication::font();
    const qint32 height = menu.StandardItemHeight();
    QFont big = before;
    big.setPixelSize(60);
    QApplication::setFont(big);
    // Measured again when the menu is next shown.
    const clsPopupMenu::Chooser previous = clsPopupMenu::setChooser([](clsPopupMenu &) { return 0; });
    menu.ShowPopupMenuAt(QPoint(0, 0));
    const qint32 after = menu.StandardItemHeight();
    // The application font is shared by the whole test program, so it is restored before the
    // checks. The large height has been saved by then, and the second showing measures in the old
    // font again.
    QApplication::setFont(before);
    menu.ShowPopupMenuAt(QPoint(0, 0));
    clsPopupMenu::setChooser(previous);
    EXPECT_EQ(after, clsPopupMenu::StandardHeightFor(QFontMetrics(big).height()));
    EXPECT_GT(after, height);
    EXPECT_EQ(menu.StandardItemHeight(), height);
}
