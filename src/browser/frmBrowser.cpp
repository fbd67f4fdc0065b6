/*
 * Shows web pages in a child window and puts the main window's input area and dock away while that
 * window is in front. OpenBrowserWindow tests the address, then either sends an open window there
 * or creates one, registers it, starts the load and shows it. Load signals from the page keep
 * m_busy and the address line up to date, and a timer started by the toolbar turns m_busy into the
 * caption. m_active links Activated with the sub-window signal, so that the main window's controls
 * are brought back by the browser window that had hidden them.
 */
#include "browser/frmBrowser.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QWebEngineView>

#include <unistd.h>

#include "core/HelpPages.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/SettingsSchema.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/frmMain.h"
#include "menus/clsPopupMenu.h"
#include "windows/Twips.h"

namespace {

const QString Module = QStringLiteral("frmBrowser");
// Raised before use, so the first window gets 1, and a number is not given out again after its
// window closes.
qint64 g_serial = 0;

QString homePage()
{
    const QString path = program().MainIniPath;
    // With no settings file path there is nothing to read, so the setting's built-in default
    // serves as the home page.
    return path.isEmpty() ? Ini::Main::HomePage.Default() : ReadKey(path, Ini::Main::HomePage);
}

} // namespace

frmBrowser::frmBrowser(frmMain &main, QWidget *parent) : ChildWindowBase(WindowKind::Browser, parent), m_main(main)
{
    setObjectName(QStringLiteral("frmBrowser"));
    // An accepted close deletes the window, so a pointer kept while events run has to be guarded,
    // as UrlPopup does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Velmora Browser"));
    resize(TwipsToPixelsX(this, 6465), TwipsToPixelsY(this, 5490));

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tbToolBar"));
    const struct {
        const char *key;
        QStyle::StandardPixmap icon;
    } buttons[] = {{"Back", QStyle::SP_ArrowBack},
                   {"Forward", QStyle::SP_ArrowForward},
                   {"Stop", QStyle::SP_BrowserStop},
                   {"Refresh", QStyle::SP_BrowserReload},
                   {"Home", QStyle::SP_DirHomeIcon}};
    for (const auto &b : buttons) {
        const QString key = QString::fromLatin1(b.key);
        QAction *a = m_toolbar->addAction(style()->standardIcon(b.icon), key);
        a->setObjectName(key);
        a->setToolTip(key);
        // The key is captured by value because the loop's string is gone by the time the button is
        // clicked.
        connect(a, &QAction::triggered, this, [this, key] { ButtonClick(key); });
    }

    m_pic = new QWidget(this);
    m_pic->setObjectName(QStringLiteral("picBrowser"));
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(9.75);
    m_addressLabel = new QLabel(QStringLiteral("Address:"), m_pic);
    m_addressLabel->setObjectName(QStringLiteral("lblAddress"));
    m_addressLabel->setAlignment(Qt::AlignCenter);
    m_addressLabel->setFont(arial);
    m_address = new QLineEdit(m_pic);
    m_address->setObjectName(QStringLiteral("txtBrowser"));
    m_address->setFont(arial);
    connect(m_address, &QLineEdit::returnPressed, this, &frmBrowser::AddressEntered);
    m_view = new QWebEngineView(m_pic);
    m_view->setObjectName(QStringLiteral("brwWebBrowser"));
    // A page's request for a new window is left to the engine's own
    // handling: the window supplies none of its own and cancels nothing.
    m_current = new QLabel(QStringLiteral("Current Web Site"), m_pic);
    m_current->setObjectName(QStringLiteral("lblCurrent"));
    m_current->setFont(arial);
    // A label has no signal for a right click; eventFilter picks the button release out of its
    // events.
    m_current->installEventFilter(this);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("timTimer"));
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &frmBrowser::timerTick);

    connect(m_view, &QWebEngineView::loadStarted, this, [this] { m_busy = true; });
    // The success flag is ignored: a failed load also ends the busy state and updates the address
    // line, otherwise the timer would keep showing the working caption.
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool) {
        m_busy = false;
        m_current->setText(m_view->url().toString());
    });
    connect(m_view, &QWebEngineView::titleChanged, this, [this](const QString &title) {
        // An empty title leaves the previous caption standing.
        if (!title.isEmpty())
            setWindowTitle(title);
    });
    // The window bar and the Window menu follow the caption.
    connect(this, &QWidget::windowTitleChanged, this, [] { ::DrawBar(); });

    if (QMdiArea *mdi = m_main.MdiArea())
        connect(mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *sub) {
            // The signal reaches every open browser window, so one that was not in front has
            // nothing to give back. A null sub-window means that no child is active now, and it
            // counts as leaving this one.
            if (!m_active || (sub && sub->widget() == this))
                return;
            // Another browser window keeps the input area and the dock put
            // away; it may have hidden them before this window hears of the
            // switch.
            if (sub && qobject_cast<frmBrowser *>(sub->widget())) {
                m_active = false;
                return;
            }
            deactivated();
        });
    layoutControls();
}

frmBrowser::~frmBrowser() = default;

WindowFacts frmBrowser::Facts() const
{
    WindowFacts f;
    f.caption = windowTitle();
    return f;
}

bool frmBrowser::nickListTicked() const
{
    // The tick is read from the menu at each call, so a change made while the browser is in front
    // decides whether the dock comes back. A missing menu or action counts as not ticked.
    const QAction *a = m_main.menuWidget() ? m_main.menuWidget()->findChild<QAction *>(QStringLiteral("mnuViewNicklist"))
                                           : nullptr;
    return a && a->isChecked();
}

void frmBrowser::Activated()
{
    ChildWindowBase::Activated();
    m_active = true;
    // The keyboard moves here before the input box goes: hiding the box while it
    // has the keyboard hands it to the next widget in line, often the console's
    // text, whose frame then comes back to the front.
    m_address->setFocus();
    if (nickListTicked())
        if (QWidget *dock = m_main.findChild<QWidget *>(QStringLiteral("picDock")))
            dock->hide();
    m_main.Input()->hide();
}

void frmBrowser::deactivated()
{
    m_active = false;
    m_main.Input()->show();
    if (nickListTicked()) {
        if (QWidget *dock = m_main.findChild<QWidget *>(QStringLiteral("picDock")))
            dock->show();
        m_main.SizeControls();
    }
}

void frmBrowser::restoreMainWindow()
{
    if (nickListTicked())
        if (QWidget *dock = m_main.findChild<QWidget *>(QStringLiteral("picDock")))
            dock->show();
    m_main.Input()->show();
}

void frmBrowser::closeEvent(QCloseEvent *event)
{
    // Cleared first, so that the activation of another window during the close does not run
    // deactivated() as well.
    m_active = false;
    restoreMainWindow();
    Unregister();
    ChildWindowBase::closeEvent(event);
}

void frmBrowser::resizeEvent(QResizeEvent *event)
{
    ChildWindowBase::resizeEvent(event);
    Guarded(Module, QStringLiteral("Form_Resize"), [this] { layoutControls(); });
}

void frmBrowser::layoutControls()
{
    // A minimized window has no useful size to divide; the controls keep their places until it is
    // restored.
    if (isMinimized())
        return;
    const int bar = m_toolbar->sizeHint().height();
    m_toolbar->setGeometry(0, 0, width(), bar);
    m_pic->setGeometry(0, bar, width(), std::max(0, height() - bar));
    const int labelWidth = m_addressLabel->sizeHint().width() + 8;
    const int row = m_address->sizeHint().height();
    m_addressLabel->setGeometry(0, 0, labelWidth, row);
    m_address->setGeometry(labelWidth, 0, std::max(0, m_pic->width() - labelWidth), row);
    // The address label and the page meet edge to edge: the label is as high
    // as its text here, so setting it five pixels lower cut its text off.
    const int currentHeight = m_current->sizeHint().height();
    m_current->setGeometry(0, m_pic->height() - currentHeight, m_pic->width(), currentHeight);
    // The page takes what the address row and the bottom line leave, in m_pic's coordinates. With
    // a window 400 high, a toolbar of 30, a row of 24 and a bottom line of 16, m_pic is 370 high,
    // the page runs from 24 for 330 pixels and the line starts at 354. The lower limit of zero
    // keeps a very small window from giving a negative height.
    m_view->setGeometry(0, row, width(), std::max(0, m_pic->height() - currentHeight - row));
}

void frmBrowser::Navigate(const QString &address)
{
    const QString target = address.isEmpty() ? homePage() : address;
    // The box shows the address asked for; where the page really ended up appears in m_current
    // once the load finishes.
    m_address->setText(target);
    m_view->load(QUrl(target));
}

void frmBrowser::ButtonClick(const QString &key)
{
    try {
        // Started for each button before its action. If the action starts no load, such as Back
        // without history, the next tick finds m_busy false, stops the timer and sets the page's
        // title.
        m_timer->start();
        if (key == QLatin1String("Back")) {
            m_view->back();
        } else if (key == QLatin1String("Forward")) {
            m_view->forward();
        } else if (key == QLatin1String("Refresh")) {
            m_view->reload();
        } else if (key == QLatin1String("Stop")) {
            m_timer->stop();
            m_view->stop();
            // The timer that would have put the title back has just been stopped, so it is done
            // here.
            setWindowTitle(m_view->title());
        } else if (key == QLatin1String("Home")) {
            m_view->load(QUrl(homePage()));
        }
    } catch (...) {
    }
}

void frmBrowser::timerTick()
{
    // For a load that is under way for 250 ms after the click, the ticks at 100 and 200 ms show
    // the working caption, and the one at 300 ms stops the timer and restores the title.
    if (m_busy) {
        setWindowTitle(QStringLiteral("Working..."));
        return;
    }
    m_timer->stop();
    setWindowTitle(m_view->title());
}

void frmBrowser::AddressEntered()
{
    m_view->load(QUrl(m_address->text()));
}

void frmBrowser::UrlPopupChoice(int item)
{
    // Items count from 1 in the order UrlPopup adds them, with the heading as 1. Other values, the
    // heading included, do nothing.
    if (item == 2) {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(m_current->text());
    } else if (item == 3) {
        OpenInDefaultBrowser(m_current->text());
    }
}

void frmBrowser::UrlPopup()
{
    Guarded(Module, QStringLiteral("lblCurrent_MouseUp"), [this] {
        clsPopupMenu menu(this);
        menu.sethWndOwner(this);
        menu.Clear();
        menu.setGradientHighlight(false);
        menu.AddItem(QStringLiteral("-URL Popup"));
        menu.AddItem(QStringLiteral("Copy to Clipboard"));
        menu.AddItem(QStringLiteral("Open in Main Browser"));
        // The window can be closed and deleted while the menu is open, so the choice is acted on
        // after checking that it still exists.
        QPointer<frmBrowser> self(this);
        const int chosen = menu.ShowPopupMenuAt(m_current->mapToGlobal(QPoint(0, 0)));
        if (self)
            UrlPopupChoice(chosen);
    });
}

bool frmBrowser::eventFilter(QObject *watched, QEvent *event)
{
    // The right button's release is consumed here; other events go on to the base class.
    if (watched == m_current && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        UrlPopup();
        return true;
    }
    return ChildWindowBase::eventFilter(watched, event);
}

bool BrowserAddressAllowed(const QString &address)
{
    // Strict parsing makes malformed text an invalid address instead of having it repaired into
    // something else.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The help pages that ship with the program are the one local content.
    if (IsLocalHelpPage(url))
        return true;
    // A host is required besides the scheme: a bare word such as news parses as a relative path
    // with neither, and is refused.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"));
}

frmBrowser *OpenBrowserWindow(frmMain &main, const QString &address, QWidget *reuse)
{
    // Text of blanks alone counts as empty. The home page from the settings passes through the
    // same test below as a given address.
    const QString target = address.trimmed().isEmpty() ? homePage() : address.trimmed();
    if (!BrowserAddressAllowed(target)) {
        const Program &p = program();
        if (ChildWindow *console = p.OpenWindows ? p.OpenWindows->Console() : nullptr)
            console->AddTextForConnection(QStringLiteral("* Only http, https and ftp addresses open in the browser: ") +
                                              target,
                                          0, p.ColorSlots[12]);
        return nullptr;
    }
    // The cast gives null for a null pointer or another kind of window, and a new browser window
    // is then opened. The pointer must be null or refer to a living widget, since the cast reads
    // the object.
    if (auto *open = qobject_cast<frmBrowser *>(reuse)) {
        open->Navigate(target);
        BringToFront(open);
        return open;
    }
    // Registered before it is first shown, so the activation that showing
    // brings already finds its button on the window bar.
    auto *window = new frmBrowser(main);
    // The key has to be set before Register, which is handed the stored one.
    window->setKey(WindowKey::Browser(++g_serial));
    window->Register(window->Key());
    window->Navigate(target);
    main.ShowChild(window, false);
    return window;
}

void PrepareBrowserEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A value already in the environment is kept, whatever it says; an unset or empty one is
    // replaced when running as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
