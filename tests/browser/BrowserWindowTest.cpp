// The built-in browser window on the real main window, with pages served by
// the test on 127.0.0.1: navigation, back and forward, a page that asks for a
// new window, refused addresses from chat, and the windows' bar entries.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <unistd.h>

#include "browser/frmBrowser.h"
#include "core/ChatServices.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "mainwindow/MainWindowTestSupport.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"
#include "windows/frmConsole.h"

// Chromium inside Qt WebEngine frees some of its own objects through a base
// of another size; AddressSanitizer would stop every test at the first page.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace {

// What WebEngine needs before the test's QApplication exists; its Chromium
// sandbox refuses to start as root, which is how CI runs the tests.
const bool engineReady = [] {
    PrepareBrowserEngine();
    return true;
}();

// A tiny HTTP/1.0 server with fixed pages.
class PageServer : public QObject {
public:
    PageServer()
    {
        pages["/a"] = "<html><head><title>Page A</title></head><body><a id='b' href='/b'>to b</a></body></html>";
        pages["/b"] = "<html><head><title>Page B</title></head><body>bee</body></html>";
        pages["/c"] = "<html><head><title>Page C</title></head><body>"
                      "<a id='n' target='_blank' href='/b'>new window</a></body></html>";
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    requested << path;
                    const QByteArray body = pages.value(path, "<html><title>404</title></html>");
                    s->write("HTTP/1.0 " + QByteArray(pages.contains(path) ? "200 OK" : "404 Not Found") +
                             "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        server.listen(QHostAddress::LocalHost);
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path));
    }
    QTcpServer server;
    QHash<QByteArray, QByteArray> pages;
    QList<QByteArray> requested;
};

class NoPrompter : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return Prompter::No; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
};

class BrowserWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engineReady);
        UseFolderForMainWindow(folder, std::make_shared<NoPrompter>());
        program().ProgramFolder = folder.path() + QLatin1Char('/');
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\n");
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=1\n[1]\nServerName=127.0.0.1\nPort=1\nNickname=x\nAutoStartup=0\n");
        MainWindowHooks hooks = MainWindowMenuHooks();
        hooks.OpenBrowserWindow = [](const QString &address) {
            if (frmMain *main = frmMain::Instance())
                OpenBrowserWindow(*main, address);
        };
        window = std::make_unique<frmMain>(QStringList{}, hooks);
        window->Load();
        window->resize(1000, 800);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    bool shows(frmBrowser *b, const QString &url, int ms = 20000)
    {
        return waitFor([&] { return b->Current()->text() == url && !b->Busy(); }, ms);
    }
    QList<frmBrowser *> browsers() const
    {
        QList<frmBrowser *> list;
        for (ChildWindow *w : program().OpenWindows->Windows())
            if (w->Kind() == WindowKind::Browser)
                list << static_cast<frmBrowser *>(w);
        return list;
    }

    TempProgramFolder folder;
    PageServer pages;
    std::unique_ptr<frmMain> window;
};

TEST_F(BrowserWindow, NavigatesBackAndForward)
{
    frmBrowser *b = OpenBrowserWindow(*window, pages.url("/a"));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(shows(b, pages.url("/a"))) << b->Current()->text().toStdString();
    EXPECT_TRUE(waitFor([&] { return b->windowTitle() == QLatin1String("Page A"); }, 5000));

    b->AddressBox()->setText(pages.url("/b"));
    QTest::keyClick(b->AddressBox(), Qt::Key_Return);
    ASSERT_TRUE(shows(b, pages.url("/b")));
    // The address box keeps what was typed; the label follows navigations.
    EXPECT_EQ(b->AddressBox()->text(), pages.url("/b"));

    b->ButtonClick(QStringLiteral("Back"));
    EXPECT_TRUE(b->BusyTimer()->isActive());
    ASSERT_TRUE(shows(b, pages.url("/a")));
    EXPECT_TRUE(waitFor([&] { return !b->BusyTimer()->isActive(); }, 5000));
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Page A"));

    b->ButtonClick(QStringLiteral("Forward"));
    ASSERT_TRUE(shows(b, pages.url("/b")));
    EXPECT_TRUE(waitFor([&] { return b->windowTitle() == QLatin1String("Page B"); }, 5000));
}

// A page's request for a new window is the engine's own business: no browser
// window of ours is made for it, and the page it named is not fetched.
TEST_F(BrowserWindow, ANewWindowRequestIsLeftToTheEngine)
{
    frmBrowser *b = OpenBrowserWindow(*window, pages.url("/c"));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(shows(b, pages.url("/c")));
    // The click is scripted, so the page may open windows in this test.
    b->View()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    bool clicked = false;
    b->View()->page()->runJavaScript(QStringLiteral("document.getElementById('n').click(); true;"),
                                     [&clicked](const QVariant &) { clicked = true; });
    ASSERT_TRUE(waitFor([&] { return clicked; }, 20000));
    // Shows only that nothing follows the click.
    spinEventLoop(500);
    EXPECT_EQ(browsers().size(), 1);
    EXPECT_FALSE(pages.requested.contains("/b"));
    EXPECT_EQ(b->Current()->text(), pages.url("/c"));
}

TEST_F(BrowserWindow, OnlyWebAddressesFromChatOpen)
{
    for (const char *refused : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,hi", "ftp:", "about:blank"}) {
        chatServices().OpenBrowserWindow(QString::fromLatin1(refused));
        EXPECT_TRUE(browsers().isEmpty()) << refused;
    }
    EXPECT_TRUE(window->Console()->View(0)->toPlainText().contains(
        QStringLiteral("* Only http, https and ftp addresses open in the browser: javascript:alert(1)")));
    EXPECT_TRUE(pages.requested.isEmpty());
    chatServices().OpenBrowserWindow(pages.url("/a"));
    ASSERT_EQ(browsers().size(), 1);
    EXPECT_TRUE(shows(browsers().front(), pages.url("/a")));
}

// The program's own help pages are the one local content the window opens.
TEST_F(BrowserWindow, TheShippedHelpPagesOpenAndNoOtherLocalFile)
{
    QDir().mkpath(folder.file(QStringLiteral("help")));
    folder.write(QStringLiteral("help/index.htm"), "<html><body>Contents</body></html>");
    folder.write(QStringLiteral("other.htm"), "<html></html>");
    const QString help = QUrl::fromLocalFile(program().ProgramFolder + QStringLiteral("help/index.htm")).toString();
    const QString other = QUrl::fromLocalFile(program().ProgramFolder + QStringLiteral("other.htm")).toString();
    EXPECT_TRUE(BrowserAddressAllowed(help));
    EXPECT_FALSE(BrowserAddressAllowed(other));
    chatServices().OpenBrowserWindow(other);
    EXPECT_TRUE(browsers().isEmpty());
    chatServices().OpenBrowserWindow(help);
    ASSERT_EQ(browsers().size(), 1);
}

TEST_F(BrowserWindow, AWindowStillOpenShowsTheNextPageInsteadOfANewOne)
{
    frmBrowser *one = OpenBrowserWindow(*window, pages.url("/a"));
    ASSERT_TRUE(one);
    window->Console()->ShowAndFocus();
    EXPECT_EQ(OpenBrowserWindow(*window, pages.url("/b"), one), one);
    EXPECT_EQ(browsers().size(), 1);
    EXPECT_TRUE(shows(one, pages.url("/b")));
    EXPECT_EQ(program().ActiveWindow.data(), one);
    // Anything but a browser window is no window to reuse.
    frmBrowser *two = OpenBrowserWindow(*window, pages.url("/a"), window->Console());
    ASSERT_TRUE(two);
    EXPECT_NE(two, one);
    EXPECT_EQ(browsers().size(), 2);
}

TEST_F(BrowserWindow, EachWindowHasItsOwnEntryAndHidesTheInputWhileActive)
{
    frmBrowser *one = OpenBrowserWindow(*window, pages.url("/a"));
    frmBrowser *two = OpenBrowserWindow(*window, pages.url("/b"));
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(program().OpenWindows->Contains(one->Key()));
    EXPECT_TRUE(program().OpenWindows->Contains(two->Key()));
    EXPECT_FALSE(one->Key() == two->Key());
    // The window bar gives each a button.
    EXPECT_TRUE(waitFor([&] { return one->WindowPos() > 0 && two->WindowPos() > 0; }, 3000));
    EXPECT_NE(one->WindowPos(), two->WindowPos());
    EXPECT_FALSE(window->Input()->isVisible());

    // Back to the console: the input area returns.
    window->Console()->ShowAndFocus();
    EXPECT_TRUE(waitFor([&] { return window->Input()->isVisible(); }, 3000));

    const WindowKey twoKey = two->Key();
    two->close();
    EXPECT_TRUE(waitFor([&] { return !program().OpenWindows->Contains(twoKey); }, 3000));
    EXPECT_TRUE(program().OpenWindows->Contains(one->Key()));
}

// Typed in the input box, which has the keyboard: the box is put away while
// the browser is in front, and the window system takes the activation away and
// gives it back as the page's surface is made. The keyboard must not return to
// the hidden box, whose next widget in line is the console's.
TEST_F(BrowserWindow, BrowserCommandTypedInTheInputBoxStaysInFront)
{
    window->show();
    QApplication::setActiveWindow(window.get());
    QLineEdit *edit = window->Input()->txtEdit();
    edit->setFocus();
    ASSERT_TRUE(waitFor([&] { return edit->hasFocus(); }, 3000));
    QTest::keyClicks(edit, QStringLiteral("/browser ") + pages.url("/a"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return browsers().size() == 1; }, 3000));
    frmBrowser *b = browsers().front();
    EXPECT_TRUE(shows(b, pages.url("/a")));
    QApplication::setActiveWindow(nullptr);
    spinEventLoop(100);
    QApplication::setActiveWindow(window.get());
    spinEventLoop(300);
    QMdiSubWindow *front = window->MdiArea()->activeSubWindow();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->widget(), b);
    EXPECT_FALSE(window->Input()->isVisible());
}

} // namespace
