// A channel that receives a burst of lines as it opens shows on screen what
// its view holds: lines that come while part of the view is being drawn
// (an exposure, or the new strip of the last move, drawn before the new
// lines' move) must not leave the older page on screen for later moves to
// carry along.
#include <QMdiArea>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "core/ChatView.h"
#include "mainwindow/ChildParking.h"
#include "mainwindow/frmMain.h"
#include "MainWindowTestSupport.h"
#include "ProgramUnderLoad.h"
#include "support/ScriptedPeer.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/frmChannel.h"

namespace {

// Before each queued call to the view (its move to the new end among them),
// the bottom strip of its page is drawn, as a paint that was due comes
// first.
struct StripFirst : QObject {
    QPointer<ChatView> view;
    int strips = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == view && event->type() == QEvent::MetaCall && view->viewport()->isVisible()) {
            QWidget *port = view->viewport();
            port->repaint(0, port->height() - 4, port->width(), 4);
            ++strips;
        }
        return false;
    }
};

QByteArray channelLines(int from, int to)
{
    QByteArray out;
    for (int i = from; i < to; ++i)
        out += ":bob!b@h.example PRIVMSG #reading :short line " + QByteArray::number(i) + "\r\n";
    return out;
}

} // namespace

TEST(BurstOnScreen, WhatTheChannelShowsIsWhatItsViewHolds)
{
    constexpr int First = 120, Total = 400;
    ScriptedPeer peer;
    QList<QByteArray> later;
    for (int i = First; i < Total; i += 20)
        later << channelLines(i, std::min(Total, i + 20));
    peer.waitForLine(QStringLiteral("USER .*"))
        .send(QByteArray(":srv 001 ") + Nick + " :Welcome\r\n:srv 005 " + Nick +
              " PREFIX=(ov)@+ CHANTYPES=# NETWORK=Test :are supported\r\n:srv 422 " + Nick + " :No MOTD\r\n")
        .waitForLine(QStringLiteral("JOIN #reading.*"))
        .send(QByteArray(":") + Nick + "!u@h.example JOIN :#reading\r\n:srv 353 " + Nick + " = #reading :" + Nick +
              " bob\r\n:srv 366 " + Nick + " #reading :End of NAMES list\r\n" + channelLines(0, First))
        .pause(300)
        .sendChunks(later, 40);
    ASSERT_TRUE(peer.listen());
    TempProgramFolder folder;
    auto prompts = std::make_shared<OneAnswerPrompter>(Prompter::No);
    auto window = startProgram(folder, peer.port(), prompts, "#reading");
    ASSERT_TRUE(window);
    const auto unload = qScopeGuard([&] { window->QueryUnload(false); });
    window->resize(1024, 768);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    StripFirst strips;
    ASSERT_TRUE(waitFor([&] { return channelWindow(QStringLiteral("#reading")); }, 30000));
    frmChannel *channel = channelWindow(QStringLiteral("#reading"));
    ASSERT_TRUE(waitFor([&] { return !channel->Parked() && channel->WidgetsBuilt(); }, 30000));
    ChatView *view = channel->ChatView();
    strips.view = view;
    view->installEventFilter(&strips);

    ASSERT_TRUE(peer.waitFinished(60000)) << peer.failure().toStdString();
    const QString last = QStringLiteral("short line %1").arg(Total - 1);
    ASSERT_TRUE(waitFor([&] { return view->toPlainText().endsWith(last) && receivedAllHandled(); }, 30000));
    EXPECT_GT(strips.strips, 0);

    const auto onScreen = [&] {
        const QPoint at = view->viewport()->mapTo(window.get(), QPoint(0, 0));
        const QSize size = view->viewport()->size();
        return window->screen()
            ->grabWindow(window->winId(), at.x(), at.y(), size.width(), size.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto redrawn = [&] { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // A busy machine may still be drawing; an older page left behind stays.
    EXPECT_TRUE(waitFor([&] { return onScreen() == redrawn(); }, 5000));
    EXPECT_TRUE(view->AtEnd());
}
