// A reader's place in the chat windows of the real main window when the
// main window is resized: a view scrolled back keeps its top line (the
// window's own layout no longer pulls it to the end), and a view at its end
// stays at its end.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ChatView.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "MainWindowTestSupport.h"
#include "mainwindow/frmMain.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/MainWindowLink.h"
#include "windows/frmChannel.h"
#include "windows/frmConsole.h"
#include "windows/frmQuery.h"

namespace {

class ReaderPlaceOnResize : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, std::make_shared<OneAnswerPrompter>(Prompter::Yes));
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
        window = std::make_unique<frmMain>();
        window->Load();
        window->resize(1270, 920);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        server = program().Connections->Add(7)->Server();
    }
    void TearDown() override
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
    }

    // The text of the line at the view's top row.
    static QString topLine(ChatView *view)
    {
        const qint64 at = view->PositionAt(QPoint(8, 1));
        if (at < 0)
            return QString();
        const int line = view->Lines().LineAt(at);
        return view->toPlainText().split(QLatin1Char('\n')).value(line);
    }
    // Moves the bar, as a reader drags it, until the line stands at the top.
    static bool scrollLineToTop(ChatView *view, int line)
    {
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(0);
        for (int tries = 0; tries < 2000; ++tries) {
            const QRect r = view->LineRect(line);
            if (!r.isNull()) {
                bar->setValue(bar->value() + r.top());
                return view->LineRect(line).top() == 0 || view->Lines().LineAt(view->PositionAt(QPoint(8, 1))) == line;
            }
            bar->setValue(bar->value() + std::max(1, view->viewport()->height() / 2));
        }
        return false;
    }
    // Resizes the main window and waits until the view has taken the new size.
    void resizeTo(ChatView *view, QSize size)
    {
        const QSize before = view->viewport()->size();
        window->resize(size);
        ASSERT_TRUE(waitFor([&] { return view->viewport()->size() != before; }, 10000))
            << "the view keeps " << before.width() << "x" << before.height();
        // What a turn of the loop after the resize does (a queued scroll).
        spinEventLoop(0);
    }

    TempProgramFolder folder;
    std::unique_ptr<frmMain> window;
    clsServer *server = nullptr;
};

} // namespace

TEST_F(ReaderPlaceOnResize, AViewScrolledBackKeepsItsTopLineAndOneAtItsEndStaysThere)
{
    struct Case {
        const char *kind;
        std::function<QWidget *()> open;
        std::function<ChatView *(QWidget *)> view;
        std::function<void(QWidget *, const QString &)> add;
    };
    const Case cases[] = {
        {"channel",
         [&]() -> QWidget * {
             auto *c = new frmChannel;
             SetActiveWindow(c);
             c->setServer(server);
             c->ChannelName = QStringLiteral("#reading");
             c->Register(WindowKey::Channel(7, QStringLiteral("#reading")));
             MainWindow().ShowChild(c, false);
             return c;
         },
         [](QWidget *w) { return static_cast<frmChannel *>(w)->ChatView(); },
         [](QWidget *w, const QString &text) { static_cast<frmChannel *>(w)->AddText(text, 1); }},
        {"query",
         [&]() -> QWidget * {
             auto *q = new frmQuery;
             q->setServer(server);
             q->setUser_Name(QStringLiteral("bob"));
             q->Register(WindowKey::Query(7, QStringLiteral("bob")));
             MainWindow().ShowChild(q, false);
             return q;
         },
         [](QWidget *w) { return static_cast<frmQuery *>(w)->ChatView(); },
         [](QWidget *w, const QString &text) { static_cast<frmQuery *>(w)->AddText(text, 1); }},
        {"console",
         [&]() -> QWidget * {
             // The connection's own tab, as a connection opens it.
             frmConsole *console = window->Console();
             console->AddServer(QStringLiteral("irc.example"), 7);
             console->ShowAndFocus();
             return console;
         },
         [](QWidget *w) {
             auto *console = static_cast<frmConsole *>(w);
             return console->View(console->RTBBoxFromKey(7));
         },
         [](QWidget *w, const QString &text) { static_cast<frmConsole *>(w)->AddTextForConnection(text, 7, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        window->resize(1270, 920);
        QWidget *w = c.open();
        // Framed once the event loop has turned.
        ASSERT_TRUE(waitFor([&] { return qobject_cast<QMdiSubWindow *>(w->parentWidget()) != nullptr; }, 10000));
        auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget());
        frame->showMaximized();
        ChatView *view = c.view(w);
        ASSERT_NE(view, nullptr);
        const int before = view->Lines().Count();
        for (int i = 1; i <= 400; ++i)
            c.add(w, QStringLiteral("short line %1").arg(i, 5, 10, QLatin1Char('0')));
        const int last = view->Lines().Count() - 1;
        // Settled: maximised, the scroll bar shown beside the view, the end
        // on screen.
        ASSERT_TRUE(waitFor(
            [&] {
                return view->viewport()->width() > 900 && view->verticalScrollBar()->isVisible() &&
                       view->AtEnd() && !view->LineRect(last).isNull();
            },
            10000));
        spinEventLoop(0);

        const int line132 = int(view->toPlainText().split(QLatin1Char('\n')).indexOf(
            QRegularExpression(QStringLiteral(".*short line 00132$"))));
        ASSERT_GE(line132, before);
        // The place holds while nothing is resized.
        ASSERT_TRUE(scrollLineToTop(view, line132));
        spinEventLoop(0);
        ASSERT_TRUE(topLine(view).endsWith(QStringLiteral("short line 00132"))) << topLine(view).toStdString();
        struct Step {
            const char *what;
            QSize size;
        };
        const Step steps[] = {{"narrower", {1150, 920}}, {"wider again", {1270, 920}}, {"lower", {1270, 850}}};
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            resizeTo(view, s.size);
            EXPECT_TRUE(topLine(view).endsWith(QStringLiteral("short line 00132"))) << topLine(view).toStdString();
            EXPECT_FALSE(view->AtEnd());
        }

        // At its end: stays at its end through the same resizes.
        QTest::keyClick(view, Qt::Key_End);
        ASSERT_TRUE(waitFor([&] { return view->AtEnd() && !view->LineRect(last).isNull(); }, 10000));
        for (const QSize size : {QSize(1150, 920), QSize(1270, 920), QSize(1270, 850)}) {
            resizeTo(view, size);
            EXPECT_TRUE(waitFor([&] { return view->AtEnd() && !view->LineRect(last).isNull(); }, 10000))
                << size.width() << "x" << size.height();
        }
        window->resize(1270, 920);
    }
}
