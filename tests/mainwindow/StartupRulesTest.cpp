// Start-up decisions that need no window: the update gate, the wizard's
// arguments, the welcome and update texts, and the stored window geometry.
#include <gtest/gtest.h>

#include "mainwindow/StartupRules.h"
#include "mainwindow/WindowGeometry.h"

TEST(StartupRules, UpdateCheckRunsWeekly)
{
    const QDate today(2026, 12, 13);
    struct Case {
        const char *checkNew;
        const char *checkDate;
        bool ticked;
        bool runs;
    };
    const Case cases[] = {
        {"1", "", true, true},
        {"1", "12/07/2026", true, false}, // 6 days back
        {"1", "12/06/2026", true, true},  // 7 days back
        {"1", "01/20/2027", true, false}, // in the future
        {"1", "13/45/2026", true, true},  // not a date: the check runs
        {"0", "", false, false},
        {"", "", false, false},
        {"yes", "", false, false},
        {"1.0", "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.checkNew) + " / " + c.checkDate);
        const UpdateGate g = DecideUpdateCheck(c.checkNew, c.checkDate, today);
        EXPECT_EQ(g.menuTicked, c.ticked);
        EXPECT_EQ(g.runCheck, c.runs);
    }
    EXPECT_TRUE(DecideUpdateCheck("1", "bad", today).badDate);
    EXPECT_EQ(CheckDateText(QDate(2026, 3, 4)), "03/04/2026");
}

TEST(StartupRules, WizardGetsTheProfileName)
{
    const QStringList a{"-m", "a_velmora.ini", "-s", "a_servers.ini", "-a", "a_aliases.ini", "-i",
                        "a_identifiers.ini", "-c", "a_channel.ini"};
    EXPECT_EQ(WizardArguments(true, a), QStringList{"a"});
    // A name with "_" stays whole.
    EXPECT_EQ(WizardArguments(true, {"-c", "my_room_channel.ini"}), QStringList{"my_room"});
    // A path never reaches the wizard.
    EXPECT_EQ(WizardArguments(true, {"-c", "../../x_channel.ini"}), QStringList{"x"});
    EXPECT_EQ(WizardArguments(true, {"plain"}), QStringList{"plain"});
    EXPECT_TRUE(WizardArguments(false, a).isEmpty());
    EXPECT_TRUE(WizardArguments(true, {}).isEmpty());
}

TEST(StartupRules, WelcomeAndNoticeColours)
{
    ColorSlotArray colors{};
    colors[46] = 1; // black console
    const auto white = WelcomeLines(colors);
    ASSERT_EQ(white.size(), 5);
    EXPECT_EQ(white[0].text, "Thanks for using Velmora Version 5.50 Build 010905");
    for (const auto &l : white)
        EXPECT_EQ(l.color, 0);
    EXPECT_TRUE(white[3].text.contains(QChar(2)));
    const auto redNotice = UpdateNoticeLines(colors, "5.60", "02/03/2027");
    ASSERT_EQ(redNotice.size(), 3);
    EXPECT_EQ(redNotice[0].text, "- Newer Version of Velmora available as of Feb 03 2027.");
    EXPECT_EQ(redNotice[1].text, "- Velmora Version 5.60 now available for Download. ");
    EXPECT_EQ(redNotice[2].text, "- To Update now, press F12.");
    EXPECT_EQ(redNotice[0].color, 4);

    colors[46] = 4; // red console
    for (const auto &l : WelcomeLines(colors))
        EXPECT_EQ(l.color, 1);
    EXPECT_EQ(UpdateNoticeLines(colors, "5.60", "02/03/2027")[0].color, 1);
}

TEST(WindowGeometry, StoredValueRules)
{
    const QString def = DefaultMainPosition;
    // Normal: the window's own geometry.
    EXPECT_EQ(GeometryToStore(0, 0, 105, 8880, 12165, false, QString("1,2,3,4,2"), def), "0,105,8880,12165,0");
    EXPECT_EQ(GeometryToStore(0, 12.5, 34, 5000, 7000, false, std::nullopt, def), "12.5,34,5000,7000,0");
    // Maximised: the last normal geometry stays, the state changes.
    EXPECT_EQ(GeometryToStore(2, 0, 0, 1, 1, false, QString("12,34,5000,7000,0"), def), "12,34,5000,7000,2");
    EXPECT_EQ(GeometryToStore(2, 0, 0, 1, 1, false, std::nullopt, def), "0,105,8880,12165,2");
    EXPECT_EQ(GeometryToStore(1, 0, 0, 1, 1, false, QString("12,34,5000,7000,2"), def), "12,34,5000,7000,1");
    // In the tray: stored geometry, state 1.
    EXPECT_EQ(GeometryToStore(0, 9, 9, 9, 9, true, QString("12,34,5000,7000,2"), def), "12,34,5000,7000,1");
    // A stored value without a comma keeps nothing.
    EXPECT_EQ(GeometryToStore(2, 0, 0, 1, 1, false, QString("junk"), def), "2");

    const StoredGeometry g = ParseStoredGeometry("12,x,5000");
    EXPECT_EQ(g.top, 12);
    EXPECT_FALSE(g.left.has_value());
    EXPECT_EQ(g.height, 5000);
    EXPECT_FALSE(g.width.has_value());
    EXPECT_FALSE(g.state.has_value());
    EXPECT_EQ(ParseStoredGeometry(DefaultMainPosition).state, 2);
}

// A stored place comes onto the screen's free area with its frame: cut to
// what the screen holds, moved in from any edge it passes.
TEST(WindowGeometry, StoredPlacesComeOntoTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    const QMargins frame(4, 30, 4, 4);
    const struct {
        const char *name;
        QRect stored;
        QRect placed;
    } cases[] = {
        {"fits", QRect(100, 100, 600, 400), QRect(100, 100, 600, 400)},
        {"at the corner", QRect(0, 0, 600, 400), QRect(0, 0, 600, 400)},
        {"saved on a larger screen", QRect(0, 0, 1280, 800), QRect(0, 0, 1016, 734)},
        {"past the right and bottom", QRect(900, 700, 600, 400), QRect(420, 364, 600, 400)},
        {"left of and above the screen", QRect(-300, -50, 600, 400), QRect(0, 0, 600, 400)},
        {"on a screen now gone", QRect(3000, 200, 800, 600), QRect(220, 164, 800, 600)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClampToScreen(c.stored, screen, frame), c.placed) << c.name;
    // A second screen to the right: the same rules within it.
    EXPECT_EQ(ClampToScreen(QRect(1900, 0, 1280, 800), QRect(1024, 0, 1280, 720), frame), QRect(1028, 0, 1272, 686));
}
