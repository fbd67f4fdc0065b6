// The tab strip: its selection rules as a table over the plain model, and the
// gnTab widget driven offscreen by clicks.
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "windows/TabStrip.h"
#include "windows/gnTab.h"

namespace {

// Builds a strip whose captions are the upper-cased keys, then selects by position. Positions
// count from 1, so selected 2 of a, b, c, d is "b".
TabStrip stripOf(const QStringList &keys, int selected)
{
    TabStrip s;
    for (const QString &k : keys)
        s.AddTab(k.toUpper(), k);
    s.SelectIndex(selected);
    return s;
}

QStringList keysOf(const TabStrip &s)
{
    QStringList out;
    for (const TabEntry &t : s.Tabs())
        out << t.key;
    return out;
}

// Counts the flags on the entries themselves, so a test can compare them with SelectedTabIndex and
// notice when the two disagree.
int selectedFlags(const TabStrip &s)
{
    int n = 0;
    for (const TabEntry &t : s.Tabs())
        n += t.selected ? 1 : 0;
    return n;
}

} // namespace

TEST(TabStrip, RemoveTabChoosesTheNextSelection)
{
    // One removal from a fresh strip. Indices count from 1 and 0 means no selection; changes holds
    // the indices RemoveTab returns, in order, one for each change event.
    struct Case {
        const char *what;
        QStringList keys;
        int selected;
        QString remove;
        int selectedAfter;
        QString selectedKey;
        QList<int> changes;
    } cases[] = {
        {"selected 2 of 4: its right neighbour", {"a", "b", "c", "d"}, 2, "b", 2, "c", {2}},
        {"selected last: its left neighbour", {"a", "b", "c", "d"}, 4, "d", 3, "c", {3}},
        {"before the selected tab: same tab, no event", {"a", "b", "c", "d"}, 3, "a", 2, "c", {}},
        {"after the selected tab: nothing moves", {"a", "b", "c", "d"}, 1, "d", 1, "a", {}},
        {"just before a selected last tab: two events", {"a", "b", "c", "d"}, 4, "c", 3, "d", {3, 3}},
        {"the only tab", {"a"}, 1, "a", 0, "", {}},
        {"a missing key changes nothing", {"a", "b", "c", "d"}, 2, "x", 2, "b", {}},
        {"keys compare exactly", {"a", "b"}, 1, "B", 1, "a", {}},
        {"a repeated key removes the first", {"a", "b", "a"}, 3, "a", 2, "a", {2}},
    };
    for (const Case &c : cases) {
        TabStrip s = stripOf(c.keys, c.selected);
        const int before = s.TotalTabs();
        EXPECT_EQ(s.RemoveTab(c.remove), c.changes) << c.what;
        EXPECT_EQ(s.SelectedTabIndex(), c.selectedAfter) << c.what;
        EXPECT_EQ(s.SelectedTab(), c.selectedKey) << c.what;
        // Exactly one entry carries the flag while there are tabs, and none does once the strip is
        // empty.
        EXPECT_EQ(selectedFlags(s), s.TotalTabs() > 0 ? 1 : 0) << c.what;
        // One entry goes even when the key is repeated: a, b, a becomes b, a, and the selected
        // third tab ends up at index 2.
        EXPECT_EQ(s.TotalTabs(), c.keys.contains(c.remove) ? before - 1 : before) << c.what;
    }
}

TEST(TabStrip, AddingKeepsTheSelectedTab)
{
    TabStrip s;
    s.AddTab("One", "1");
    EXPECT_EQ(s.SelectedTabIndex(), 1); // the only tab is selected, no event
    s.AddTab("Two", "2");
    s.AddTab("Three", "3");
    EXPECT_EQ(s.Select("3"), 3);
    // The fourth argument names the tab to insert before. "0" lands in front, so the selected "3"
    // moves from index 3 to 4 and stays selected.
    s.AddTab("Zero", "0", QString(), "1"); // before the selected tab
    EXPECT_EQ(keysOf(s), (QStringList{"0", "1", "2", "3"}));
    EXPECT_EQ(s.SelectedTabIndex(), 4);
    EXPECT_EQ(s.SelectedTab(), "3");
    s.AddTab("Late", "9", QString(), "missing"); // appended
    EXPECT_EQ(keysOf(s).last(), "9");

    // A repeated key is accepted; lookups find the first.
    s.AddTab("Again", "2");
    // The keys are now 0, 1, 2, 3, 9, 2, so "2" stands at 3 and at 6, and the lower index wins. An
    // unknown key returns 0 and leaves the selection alone.
    EXPECT_EQ(s.Select("2"), 3);
    EXPECT_EQ(s.Select("nothing"), 0);
    EXPECT_EQ(s.SelectedTabIndex(), 3);

    // After the last tab went, the next tab added is selected again.
    TabStrip one = stripOf({"a"}, 1);
    one.RemoveTab("a");
    one.AddTab("B", "b");
    EXPECT_EQ(one.SelectedTabIndex(), 1);
    // Unlike RemoveTab on the only tab, which brings the index to 0, this leaves it at 1.
    one.RemoveAllTabs();
    EXPECT_EQ(one.SelectedTabIndex(), 1); // kept until the next tab is added
    one.AddTab("C", "c");
    EXPECT_EQ(one.SelectedTabIndex(), 1);

    s.RefreshToolTips();
    // The text is the tab's position and caption; "One" is second because "Zero" was inserted
    // before it.
    EXPECT_EQ(s.Tab(2).tooltip, "2 - One");
}

namespace {

struct Change {
    int index;
    QString caption, key;
    bool operator==(const Change &) const = default;
};

// Shows a real gnTab with tabs a, b and c and records its signals. Both handlers append to events,
// which gives the order between the two signals; changes keeps the arguments of Change alone.
class Strip : public ::testing::Test {
protected:
    void SetUp() override
    {
        tab.resize(600, 23);
        for (const char *k : {"a", "b", "c"})
            tab.AddTab(QStringLiteral("Tab ") + QLatin1String(k), QLatin1String(k), QStringLiteral("tip ") + k);
        tab.show();
        // Clicks and grabs need the widget laid out and on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        // Connected after the tabs are added, so nothing raised while filling the strip is
        // recorded.
        QObject::connect(&tab, &gnTab::Change, [this](int i, const QString &c, const QString &k) {
            events << QStringLiteral("Change %1").arg(i);
            changes.append({i, c, k});
        });
        QObject::connect(&tab, &gnTab::MouseUp, [this](int b, int, float, float) {
            events << QStringLiteral("MouseUp %1").arg(b);
        });
    }
    // In the coordinates of TabSurface, the child that holds the tabs, which is why click() sends
    // its events there and not to the gnTab itself.
    QPoint centreOf(int index) const { return {tab.TabLeft(index) + tab.TabWidth(index) / 2, 10}; }
    void click(Qt::MouseButton b, QPoint at) { QTest::mouseClick(tab.TabSurface(), b, {}, at); }

    gnTab tab;
    QList<Change> changes;
    QStringList events;
};

// Pixels of a colour inside the horizontal span of a tab.
int pixelsOf(const QImage &img, QColor colour, int left, int right)
{
    // Only exact matches count, so blended edges of letters are left out. The span is clipped to
    // the image and its right end is exclusive.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = std::max(0, left); x < std::min(img.width(), right); ++x)
            n += img.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

} // namespace

TEST_F(Strip, ClicksRaiseChangeAlsoForTheSelectedTabAndRightClicksOnlyMouseUp)
{
    click(Qt::LeftButton, centreOf(1)); // already selected
    EXPECT_EQ(changes, (QList<Change>{{1, "Tab a", "a"}}));
    EXPECT_EQ(events, (QStringList{"Change 1", "MouseUp 1"})); // the host sees Change first

    click(Qt::LeftButton, centreOf(3));
    EXPECT_EQ(tab.SelectedTabIndex(), 3);
    // In the gap between two tabs and beyond the last: the selection stays.
    click(Qt::LeftButton, {tab.TabLeft(2) - 2, 10});
    click(Qt::LeftButton, {tab.TabLeft(3) + tab.TabWidth(3) + 5, 10});
    EXPECT_EQ(tab.SelectedTabIndex(), 3);
    // Four left clicks gave four changes: the two that missed every tab raise Change as well, the
    // last one again naming the selected tab 3.
    EXPECT_EQ(changes.size(), 4);
    EXPECT_EQ(changes.last(), (Change{3, "Tab c", "c"}));

    events.clear();
    click(Qt::RightButton, centreOf(2));
    EXPECT_EQ(events, (QStringList{"MouseUp 2"}));
    EXPECT_EQ(tab.SelectedTabIndex(), 3);
}

TEST_F(Strip, SelectedTabRaisesChangeAndClearsTheHighlightAClickKeepsIt)
{
    // Both tabs start highlighted so the two ways of selecting can be compared: setSelectedTab
    // clears the flag on tab 2, a click leaves it on tab 3.
    tab.ChangeHighLight(2, true);
    tab.ChangeHighLight(3, true);
    tab.setSelectedTab("b");
    tab.setSelectedTab("b");
    EXPECT_EQ(changes, (QList<Change>{{2, "Tab b", "b"}, {2, "Tab b", "b"}}));
    EXPECT_FALSE(tab.TabHighLight(2));
    click(Qt::LeftButton, centreOf(3));
    EXPECT_TRUE(tab.TabHighLight(3));
    tab.setSelectedTab("missing"); // nothing happens
    EXPECT_EQ(tab.SelectedTabIndex(), 3);
    // Two from the repeated setSelectedTab("b") and one from the click; the missing key added
    // none.
    EXPECT_EQ(changes.size(), 3);
    // With three tabs, index 9 is out of range: the setters do nothing and the getter returns an
    // empty string.
    tab.ChangeHighLight(9, true); // ignored
    tab.ChangeCaption(9, "x");
    EXPECT_EQ(tab.GetToolTip(9), "");
}

TEST_F(Strip, RemovingRaisesChangeAndEmptiesCleanly)
{
    tab.setSelectedTab("b");
    // Drops the Change raised by the selection above, so only those from removing are compared.
    changes.clear();
    tab.RemoveTab("b");
    // "c" moves from index 3 to 2 as "b" goes, and the event carries the new index.
    EXPECT_EQ(changes, (QList<Change>{{2, "Tab c", "c"}}));
    tab.RemoveTab("a");
    tab.RemoveTab("c");
    EXPECT_EQ(tab.TotalTabs(), 0);
    EXPECT_EQ(tab.SelectedTabIndex(), 0);
    EXPECT_EQ(tab.TabSurface()->width(), 1);
    click(Qt::LeftButton, {5, 5}); // an empty strip selects nothing
    tab.AddTab("New", "n");
    EXPECT_EQ(tab.SelectedTabIndex(), 1);
}

TEST_F(Strip, ToolTipsBorderTypeAndFixedHeight)
{
    QTest::mouseMove(tab.TabSurface(), centreOf(2));
    EXPECT_EQ(tab.TabSurface()->toolTip(), "tip b");
    tab.RefreshToolTips();
    EXPECT_EQ(tab.GetToolTip(2), "2 - Tab b");

    // 7 is not accepted and becomes 1, while 3 is kept as given.
    tab.setTabBorderType(7);
    EXPECT_EQ(tab.TabBorderType(), 1);
    tab.setTabBorderType(3);
    EXPECT_EQ(tab.TabBorderType(), 3);

    tab.resize(600, 40); // 600 twips
    // The height goes back to 23 whatever is asked for.
    EXPECT_EQ(tab.height(), 23);

    // Stored settings: absent values take their defaults, present ones apply.
    tab.ReadProperties({{"TabTextColor", 0xFF}});
    EXPECT_EQ(tab.TabTextColor(), 0xFFu);
    EXPECT_EQ(tab.ActiveTabBackColor(), gnTab::SysWindow);
    EXPECT_EQ(tab.BackColor(), gnTab::SysButtonFace);
    EXPECT_EQ(tab.WriteProperties().value("TabTextColor").toLongLong(), 0xFF);
}

TEST_F(Strip, HighlightShowsRedOnlyWhileNotSelected)
{
    tab.setTabTextColor(0x000000);
    tab.setActiveTabTextColor(0x00FF00); // green
    tab.ChangeHighLight(2, true);
    click(Qt::LeftButton, centreOf(3));
    QImage img = tab.grab().toImage();
    // The image covers the whole gnTab while TabLeft counts from the surface, so spans are shifted
    // by the surface's own position.
    const int off = tab.TabSurface()->x();
    const auto span = [&](int i) { return std::pair{off + tab.TabLeft(i), off + tab.TabLeft(i) + tab.TabWidth(i)}; };
    EXPECT_GT(pixelsOf(img, Qt::red, span(2).first, span(2).second), 0);
    // Tab 1 is neither highlighted nor selected, which shows that the red comes from the flag.
    EXPECT_EQ(pixelsOf(img, Qt::red, span(1).first, span(1).second), 0);
    EXPECT_GT(pixelsOf(img, QColor(0, 255, 0), span(3).first, span(3).second), 0);

    // Selected by a click it keeps the flag but is drawn as the selected tab.
    click(Qt::LeftButton, centreOf(2));
    EXPECT_TRUE(tab.TabHighLight(2));
    img = tab.grab().toImage();
    EXPECT_EQ(pixelsOf(img, Qt::red, span(2).first, span(2).second), 0);
    EXPECT_GT(pixelsOf(img, QColor(0, 255, 0), span(2).first, span(2).second), 0);
}

TEST_F(Strip, ScrollButtonsOnlyWhenTabsDoNotFit)
{
    EXPECT_FALSE(tab.ScrollOn());
    // Makes the strip 20 pixels narrower than the right edge of its last tab.
    tab.resize(tab.TabLeft(3) + tab.TabWidth(3) - 20, 23);
    EXPECT_TRUE(tab.ScrollOn());
    EXPECT_TRUE(tab.ScrollButton(0)->isVisible());
    // The right button advances until the last tab's right edge is inside.
    for (int i = 0; i < 5; ++i)
        tab.ScrollButton(1)->click();
    const int first = tab.FirstVisibleTab();
    EXPECT_GT(first, 1);
    // Five clicks are more than three tabs can need, so the extra ones must not scroll too far.
    // Scrolling ends when the last tab fits or is itself the first visible one.
    EXPECT_TRUE(tab.TabSurface()->x() + tab.TabLeft(3) + tab.TabWidth(3) <= tab.width() || first == 3);
    tab.ScrollButton(0)->click();
    EXPECT_EQ(tab.FirstVisibleTab(), first - 1);

    // A single tab that does not fit gets no buttons.
    gnTab single;
    single.resize(30, 23);
    single.AddTab("A rather long caption", "x");
    EXPECT_FALSE(single.ScrollOn());
    // Once everything fits again the buttons go and the strip scrolls back to its first tab.
    tab.resize(2000, 23);
    EXPECT_FALSE(tab.ScrollOn());
    EXPECT_EQ(tab.FirstVisibleTab(), 1);
}
