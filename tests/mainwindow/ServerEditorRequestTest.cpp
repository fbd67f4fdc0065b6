// What Add and Edit hand to the server editor.
#include <gtest/gtest.h>

#include "core/Program.h"
#include "mainwindow/ServerEditorRequest.h"
#include "servers/clsServerSetting.h"

// Sets the defaults on the shared program settings first, because NewServerRequest is given only a
// number and has to find them there; whatever has no default set here is checked against a fixed
// starting value.
TEST(ServerEditorRequest, NewEntryTakesTheProgramDefaults)
{
    program().Settings.DefaultNickName = "VelGuest_5";
    program().Settings.DefaultQuitMessage = "$randquit";
    program().Settings.DefaultFullName = "A user";
    const ServerEditorRequest r = NewServerRequest(3);
    EXPECT_TRUE(r.NewServer);
    EXPECT_EQ(r.AddServer, 3);
    EXPECT_EQ(r.Caption, "Server Editor - Add New Server");
    EXPECT_EQ(r.Fields.txtNickname, "VelGuest_5");
    // The quit message arrives as the literal text $randquit, not expanded on the way into the
    // editor.
    EXPECT_EQ(r.Fields.txtQuitMessage, "$randquit");
    EXPECT_EQ(r.Fields.txtFullName, "A user");
    EXPECT_TRUE(r.Fields.chkShowMOTD);
    EXPECT_TRUE(r.Fields.chkModeI);
    EXPECT_FALSE(r.Fields.chkAutoConnect);
    EXPECT_TRUE(r.Fields.txtServerName.isEmpty());
}

TEST(ServerEditorRequest, ExistingEntryFillsEveryControl)
{
    auto e = std::make_shared<clsServerSetting>();
    e->setServer_Name("irc.example.net");
    e->setServerPort(6697);
    e->setNick_Name("bob");
    e->setServer_Password("pw");
    e->setShowMOTD(false);
    e->setAutoStart(true);
    e->setProxyType(0);
    e->setIgnoreListItem(0, "*!*@spam");
    e->setIgnoreListEnabled(0, true);
    // Enabled like the entry in slot 0, so only the timed form can account for its absence from
    // lvIgnore.
    e->setIgnoreListItem(1, clsServerSetting::TimedIgnoreItem("*!*@timed"));
    e->setIgnoreListEnabled(1, true);
    // Channel and key share one stored string, split at the colon: "#secret:key" becomes "#secret"
    // and "key".
    e->setAutoJoinListItem(0, "#secret:key");
    e->setAutoJoinListEnabled(0, true);
    // No colon, so the password stays empty; switched off, the row is still listed, but unchecked.
    e->setAutoJoinListItem(1, "#open");
    e->setAutoJoinListEnabled(1, false);
    e->setAutoPerformListItem(0, "/mode $me +x");
    e->setAutoPerformListItem(1, ";kept");
    e->setBuddyListNick(0, "pal");
    e->setBuddyListEnabled(0, false);
    const ServerEditorRequest r = EditServerRequest(2, e);
    EXPECT_FALSE(r.NewServer);
    EXPECT_EQ(r.EntryKey, 2);
    // Compares shared pointers, so the request must carry this very record, not an equal copy.
    EXPECT_EQ(r.Record, e);
    EXPECT_EQ(r.Caption, "Server Editor - irc.example.net");
    const ServerEditorFields &f = r.Fields;
    EXPECT_EQ(f.txtPort, "6697");
    EXPECT_EQ(f.txtPassword, "pw");
    EXPECT_FALSE(f.chkShowMOTD);
    EXPECT_TRUE(f.chkAutoConnect);
    EXPECT_EQ(f.proxyOption, 0);
    // ASSERT rather than EXPECT: a wrong size ends the test before the indexing below reads past
    // the list.
    ASSERT_EQ(f.lvIgnore.size(), 1); // the timed entry is not listed
    EXPECT_EQ(f.lvIgnore[0].Text, "*!*@spam");
    ASSERT_EQ(f.lvAutoJoin.size(), 2);
    EXPECT_EQ(f.lvAutoJoin[0].Channel, "#secret");
    EXPECT_EQ(f.lvAutoJoin[0].Password, "key");
    EXPECT_TRUE(f.lvAutoJoin[0].Checked);
    EXPECT_EQ(f.lvAutoJoin[1].Channel, "#open");
    EXPECT_TRUE(f.lvAutoJoin[1].Password.isEmpty());
    EXPECT_FALSE(f.lvAutoJoin[1].Checked);
    // Each command ends in CRLF, the last one too, and the line starting with a semicolon is kept.
    EXPECT_EQ(f.txtAutoPerform, "/mode $me +x\r\n;kept\r\n");
    ASSERT_EQ(f.lvBuddyList.size(), 1);
    EXPECT_FALSE(f.lvBuddyList[0].Checked);
    // Made fresh each time: a second request lists the rows once.
    EXPECT_EQ(EditServerRequest(2, e).Fields.lvAutoJoin.size(), 2);
    for (int type : {1, 2, 3}) {
        e->setProxyType(qint16(type));
        EXPECT_EQ(EditServerRequest(2, e).Fields.proxyOption, type);
    }
    // The loop left the type at 3, so a 0 here shows that 7 falls back to the first option.
    e->setProxyType(7);
    EXPECT_EQ(EditServerRequest(2, e).Fields.proxyOption, 0);
}
