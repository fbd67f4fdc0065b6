// What the window bar shows of the DCC windows: the button caption and the
// tooltip, made from the windows' own fields.
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "dcc/frmDccChat.h"
#include "dcc/frmDccFile.h"
#include "windows/WindowBarModel.h"

TEST(DccWindowBarFacts, CaptionAndToolTipNameTheNickAndTheFile)
{
    clsServer server;
    server.setServerSetting(1, QStringLiteral("irc.a"));
    const QString serverName = server.ServerSetting(1);

    // A receive and a send look alike on the bar; the tooltip names the file.
    for (int type : {0, 1}) {
        frmDccFile file;
        file.strType = type;
        file.strNick = QStringLiteral("Bob");
        file.strFileName = QStringLiteral("song_one.mp3");
        const WindowFacts facts = file.Facts();
        EXPECT_EQ(WindowBar::ButtonCaption(WindowKind::DccFile, facts), QStringLiteral(" File-Bob")) << type;
        EXPECT_EQ(WindowBar::ToolTip(WindowKind::DccFile, facts, serverName),
                  QStringLiteral("Dcc File (song_one.mp3) with Bob on irc.a"))
            << type;
    }

    frmDccChat chat;
    chat.strNick = QStringLiteral("Bob");
    EXPECT_EQ(WindowBar::ButtonCaption(WindowKind::DccChat, chat.Facts()), QStringLiteral(" Chat-Bob"));
    EXPECT_EQ(WindowBar::ToolTip(WindowKind::DccChat, chat.Facts(), serverName),
              QStringLiteral("Dcc Chat with Bob on irc.a"));
}
