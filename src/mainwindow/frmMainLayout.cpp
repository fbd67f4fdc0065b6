// The main window's layout: its widgets, the dock with the nick list and the
// favourite servers around the MDI area, the window bar's and the dock's
// sides, the colours, fonts and view settings, the stored places of the
// window, the dock and the console, and the dock's geometry.
#include "mainwindow/frmMain.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "commands/Interpreter.h"
#include "connection/server/colServerList.h"
#include "core/DrawingBuffer.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/ListHelpers.h"
#include "core/Program.h"
#include "core/Palette.h"
#include "core/StartupTrace.h"
#include "core/StoredFont.h"
#include "mainwindow/AuxOpeners.h"
#include "mainwindow/BuddyPoll.h"
#include "mainwindow/ChildFrames.h"
#include "mainwindow/ChildParking.h"
#include "mainwindow/DockPanel.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/InputLayout.h"
#include "mainwindow/NickCommands.h"
#include "mainwindow/StartupRules.h"
#include "mainwindow/WindowGeometry.h"
#include "windows/ChanBar.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListPanel.h"
#include "windows/Twips.h"
#include "windows/frmConsole.h"

namespace {

const QString frmMainLayoutModule = QStringLiteral("frmMain");

QString layoutViewKey(const QString &key, const QString &def)
{
    return ReadINI(program().MainIniPath, QStringLiteral("View Settings"), key, def);
}

QColor layoutSlotColor(int slot)
{
    return PaletteQColor(program().ColorSlots[size_t(slot)]);
}

} // namespace

void frmMain::buildWidgets()
{
    std::optional<StartupTrace::Step> traced;
    traced.emplace("MDI area");
    m_center = new QWidget(this);
    setCentralWidget(m_center);
    m_mdi = new QMdiArea(m_center);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &frmMain::subWindowActivated);
    m_parking = new ChildParking(this, [this](QWidget *window, bool background) {
        Guarded(frmMainLayoutModule, QStringLiteral("ShowChild"), [&] { frameChild(window, background); });
    });
    m_parking->setMoreWaiting([] { return program().Connections && program().Connections->ReceivedLinesWaiting(); });

    traced.reset();
    traced.emplace("window bar");
    m_chanBar = new ChanBar(m_center);
    m_chanBar->setObjectName(QStringLiteral("ChanBar"));
    connect(m_chanBar, &ChanBar::ChangeDock, this, [this](int side) {
        Guarded(frmMainLayoutModule, QStringLiteral("ChanBar_ChangeDock"), [&] {
            setChanBarSide(side);
            SizeControls();
        });
    });

    traced.reset();
    traced.emplace("nick list");
    m_dock = new DockPanel(this);
    m_dock->setParent(m_center);
    m_dock->setObjectName(QStringLiteral("picDock"));
    m_nickView = new NickListView(sharedNickList(), m_dock);
    m_nickView->setObjectName(QStringLiteral("picUpper"));
    m_nickView->List()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_nickView->List()->viewport()->installEventFilter(this);
    connect(m_nickView->List(), &QAbstractItemView::doubleClicked, this, [this] { NickListDoubleClicked(); });
    traced.reset();
    traced.emplace("nick buttons");
    buildNickButtons();
    traced.reset();
    traced.emplace("favourite servers");
    m_split = new QWidget(m_dock);
    m_split->setObjectName(QStringLiteral("picSplit"));
    m_split->setCursor(Qt::SplitVCursor);
    m_split->setAutoFillBackground(true);
    m_split->setBackgroundRole(QPalette::Highlight);
    m_splitUp = new QWidget(m_dock);
    m_splitUp->setObjectName(QStringLiteral("picSplitUp"));
    m_splitUp->setCursor(Qt::SplitHCursor);
    m_splitUp->setAutoFillBackground(true);
    m_splitUp->setBackgroundRole(QPalette::Highlight);
    buildServerPanel();
    // Presses on the headers and the bare panels stay with them: a header
    // press starts the header drag, never a dock-width drag.
    for (QWidget *w : {static_cast<QWidget *>(m_nickView->Header()), m_serverHeader,
                       static_cast<QWidget *>(m_nickView), m_lower})
        w->installEventFilter(this);
    m_nickView->List()->viewport()->setMouseTracking(true);

    DockDragFilter::Hooks drags;
    drags.twipsPerPixelX = TwipsPerPixelX(this);
    drags.twipsPerPixelY = TwipsPerPixelY(this);
    drags.side = [this] { return m_dockSide; };
    drags.dockWidthTwips = [this] { return DockWidthPixels() * TwipsPerPixelX(this); };
    drags.setDockWidthTwips = [this](double twips) {
        // No wider than the MDI area's smallest size leaves room for: a
        // wider dock would make the window itself grow.
        const int wanted = int(std::lround(twips / TwipsPerPixelX(this)));
        int room = wanted;
        if (QLayout *l = m_center->layout())
            room = m_center->width() - (l->minimumSize().width() - m_dock->minimumWidth());
        setDockWidthPixels(std::min(wanted, std::max(room, DockWidthPixels())));
    };
    drags.serverButtonsHeightTwips = [] { return double(DockLayoutInput{}.serverButtonsHeight); };
    drags.sizeControls = [this](double top) { SizeControls(top); };
    drags.normalPointer = [this] { setCursor(Qt::ArrowCursor); };
    m_dockDrags = new DockDragFilter(m_dock, m_splitUp, m_split, std::move(drags), this);

    traced.reset();
    traced.emplace("input area");
    m_input = new InputArea(m_center);
    m_input->setObjectName(QStringLiteral("picInput"));
    connect(m_input, &InputArea::helpRightClicked, this, [this] {
        Guarded(frmMainLayoutModule, QStringLiteral("cmdIRCHelp_MouseDown"), [&] {
            if (prompter().MessageBox(QStringLiteral("Clear the InputBox?"),
                                      int(Prompter::YesNo) + int(Prompter::Information),
                                      QStringLiteral("Velmora")) == Prompter::Yes)
                m_input->Clear();
            FocusInput(QStringLiteral("erase box"), false);
        });
    });
    connect(m_input, &InputArea::emoticonClicked, this, [this] {
        if (MainWindow().HelpMode())
            return; // the menus show the button's tip
        if (!program().Settings.Emoticons) {
            prompter().MessageBox(QStringLiteral("Emoticons are not enabled"), Prompter::OkOnly, QString());
            return;
        }
        ToggleEmoticonPicker(*this);
        FocusInput(QStringLiteral("cmdEmoticon"), false);
    });

    m_buddyTimer = new QTimer(this);
    m_buddyTimer->setInterval(20000);
    connect(m_buddyTimer, &QTimer::timeout, this, [] { PollBuddyLists(); });

    traced.reset();
    traced.emplace("bars placed");
    placeBars();
}

void frmMain::buildServerPanel()
{
    m_lower = new QWidget(m_dock);
    m_lower->setObjectName(QStringLiteral("picLower"));
    auto *header = new QLabel(QStringLiteral("Favorite Server List"), m_lower);
    header->setObjectName(QStringLiteral("lblServList"));
    header->setAlignment(Qt::AlignCenter);
    header->setAutoFillBackground(true);
    m_serverHeader = header;
    m_servers = new QTreeWidget(m_lower);
    m_servers->setObjectName(QStringLiteral("lvServers"));
    m_servers->setColumnCount(3);
    m_servers->setHeaderLabels({QStringLiteral("Nickname"), QStringLiteral("Server Name"), QStringLiteral("Port")});
    m_servers->setRootIsDecorated(false);
    // Columns fit their text (FillServerRows); a stretched last column would
    // shrink the port to what is left of a narrow dock.
    m_servers->header()->setStretchLastSection(false);
    m_servers->setSelectionMode(QAbstractItemView::SingleSelection);
    m_servers->setMouseTracking(true);
    m_servers->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_servers->viewport()->installEventFilter(this);
    connect(m_servers, &QTreeWidget::itemDoubleClicked, this, [this] { ServersDoubleClicked(); });

    m_serverButtons = new QWidget(m_lower);
    m_serverButtons->setObjectName(QStringLiteral("picServerButtons"));
    auto *grid = new QGridLayout(m_serverButtons);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    struct B {
        const char *name;
        const char *caption;
        const char *tip;
        void (frmMain::*slot)();
    };
    const B buttons[] = {
        {"cmdConnect", "Connect", "", &frmMain::ConnectSelectedServer},
        {"cmdEdit", "Edit", "", &frmMain::EditSelectedServer},
        {"cmdAdd", "Add", "", &frmMain::AddServerEntry},
        {"cmdMoveUp", "Up", "Move selected server 1 up in List", &frmMain::MoveSelectedUp},
        {"cmdDisconnect", "Disconnect", "", &frmMain::DisconnectSelectedServer},
        {"cmdNickName", "NickName", "", &frmMain::ChangeSelectedNickname},
        {"cmdDelete", "Delete", "", &frmMain::DeleteSelectedServer},
        {"cmdMoveDown", "Dn", "Move selected server 1 down in List", &frmMain::MoveSelectedDown},
    };
    int i = 0;
    for (const B &b : buttons) {
        auto *button = new QToolButton(m_serverButtons);
        button->setObjectName(QLatin1String(b.name));
        button->setText(QLatin1String(b.caption));
        button->setToolTip(QLatin1String(b.tip));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        const auto slot = b.slot;
        connect(button, &QToolButton::clicked, this, [this, slot] { (this->*slot)(); });
        grid->addWidget(button, i / 4, i % 4);
        ++i;
    }
}

void frmMain::buildNickButtons()
{
    m_sideButtons = new QWidget(m_nickView);
    m_sideButtons->setObjectName(QStringLiteral("picButton1"));
    m_bottomButtons = new QWidget(m_nickView);
    m_bottomButtons->setObjectName(QStringLiteral("picButton2"));
    auto *side = new QVBoxLayout(m_sideButtons);
    auto *bottom = new QHBoxLayout(m_bottomButtons);
    for (auto *l : {static_cast<QBoxLayout *>(side), static_cast<QBoxLayout *>(bottom)}) {
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
    }
    m_sideButtons->hide();
    m_bottomButtons->hide();
    m_sideButtons->installEventFilter(this);
    m_bottomButtons->installEventFilter(this);
}

// The twenty buttons are hidden unless the view settings show a strip: they
// are made when a strip first shows or a button is asked for.
void frmMain::makeNickButtons() const
{
    if (!m_nickButtons.isEmpty())
        return;
    auto *self = const_cast<frmMain *>(this);
    for (int index = 0; index < 20; ++index) {
        QWidget *strip = index < 10 ? m_sideButtons : m_bottomButtons;
        auto *b = new QToolButton(strip);
        b->setObjectName(QStringLiteral("cmdNickCommand%1").arg(index));
        b->setText(NickButtonCaption(index));
        b->setToolTip(NickButtonTip(index));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        if (index < 10)
            b->setFont(QFont(QStringLiteral("Fixedsys")));
        connect(b, &QToolButton::clicked, self, [self, index] { self->NickButtonClicked(index); });
        static_cast<QBoxLayout *>(strip->layout())->addWidget(b);
        if (strip->isVisible())
            b->show();
        m_nickButtons.append(b);
    }
}

QToolButton *frmMain::ServerButton(const QString &name) const
{
    return m_serverButtons->findChild<QToolButton *>(name);
}

QToolButton *frmMain::NickButton(int index) const
{
    makeNickButtons();
    return index >= 0 && index < m_nickButtons.size() ? m_nickButtons[index] : nullptr;
}

void frmMain::installMenuBar(QMenuBar *bar)
{
    setMenuBar(bar);
}

void frmMain::installToolBar(QToolBar *bar)
{
    if (m_toolBar)
        removeToolBar(m_toolBar);
    m_toolBar = bar;
    addToolBar(Qt::TopToolBarArea, bar);
}

// The window bar and the dock around the MDI area, by their sides.
void frmMain::placeBars()
{
    delete m_center->layout();
    auto *outer = new QVBoxLayout(m_center);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    const bool barVertical = m_chanBarSide == 3 || m_chanBarSide == 4;
    m_chanBar->setDockSide(m_chanBarSide);
    if (m_chanBarSide == 1)
        outer->addWidget(m_chanBar);
    if (m_chanBarSide == 3)
        middle->addWidget(m_chanBar);
    if (m_dockSide == 3)
        middle->addWidget(m_dock);
    middle->addWidget(m_mdi, 1);
    if (m_dockSide != 3)
        middle->addWidget(m_dock);
    if (m_chanBarSide == 4)
        middle->addWidget(m_chanBar);
    outer->addLayout(middle, 1);
    if (m_chanBarSide == 2)
        outer->addWidget(m_chanBar);
    outer->addWidget(m_input);
    if (barVertical)
        m_chanBar->setFixedHeight(QWIDGETSIZE_MAX), m_chanBar->setMinimumHeight(0);
    m_chanBar->setVisible(m_chanBarVisible);
    m_dock->setVisible(m_dockVisible);
}

void frmMain::setDockSide(int side)
{
    m_dockSide = side == 3 ? 3 : 4;
    placeBars();
}

void frmMain::setChanBarSide(int side)
{
    m_chanBarSide = (side >= 1 && side <= 4) ? side : 1;
    placeBars();
}

void frmMain::SyncViewFlag(QWidget *widget)
{
    if (!widget || !widget->parentWidget())
        return;
    const bool shown = widget->isVisibleTo(widget->parentWidget());
    if (widget == m_dock)
        m_dockVisible = shown;
    else if (widget == m_lower)
        m_lowerVisible = shown;
    else if (widget == m_serverButtons)
        m_serverButtonsVisible = shown;
    else if (widget == m_chanBar)
        m_chanBarVisible = shown;
}

int frmMain::DockWidthPixels() const
{
    return m_dock->width();
}

void frmMain::setDockWidthPixels(int width)
{
    m_dock->setFixedWidth(std::max(5, width));
}

void frmMain::applyColorsAndFonts()
{
    const Program &p = program();
    if (!p.Fonts.InputBoxFontName.isEmpty())
        m_input->setEditorFont(StoredFont(p.Fonts.InputBoxFontName, p.Fonts.InputBoxFontSize));
    m_input->setEditorColors(layoutSlotColor(37), layoutSlotColor(51));
    if (!p.Fonts.NickListFontName.isEmpty())
        m_nickView->List()->setFont(StoredFont(p.Fonts.NickListFontName, p.Fonts.NickListFontSize));
    if (!p.Fonts.ServerListFontName.isEmpty()) {
        m_servers->setFont(StoredFont(p.Fonts.ServerListFontName, p.Fonts.ServerListFontSize));
        for (int column = 0; column < m_servers->columnCount(); ++column)
            m_servers->resizeColumnToContents(column);
    }
    auto colour = [](QWidget *w, QPalette::ColorRole role, const QColor &c) {
        QPalette pal = w->palette();
        pal.setColor(role, c);
        w->setPalette(pal);
    };
    colour(m_nickView->Header(), QPalette::Window, layoutSlotColor(52));
    colour(m_nickView->Header(), QPalette::WindowText, layoutSlotColor(38));
    colour(m_serverHeader, QPalette::Window, layoutSlotColor(53));
    colour(m_serverHeader, QPalette::WindowText, layoutSlotColor(39));
    colour(m_nickView->List(), QPalette::Base, layoutSlotColor(54));
    colour(m_servers, QPalette::Base, layoutSlotColor(55));
    colour(m_servers, QPalette::Text, layoutSlotColor(40));
}

void frmMain::applyViewSettings()
{
    const int chanBar = LeadingNumber(layoutViewKey(QStringLiteral("ChanBarDock"), QStringLiteral("1")));
    m_chanBarSide = (chanBar >= 1 && chanBar <= 4) ? chanBar : 1;
    // The toolbar's side is the menus layer's (it owns the toolbar).
    m_dockSide = layoutViewKey(QStringLiteral("NickDockSide"), QStringLiteral("4")) == QLatin1String("3") ? 3 : 4;
    // Nickname 1500 and Host 3000 twips, or the nick alone across the list.
    NickListTable *nicks = m_nickView->List();
    if (program().Settings.NoUserHost) {
        nicks->setColumnHidden(1, true);
        nicks->setColumnWidth(0, std::max(0, nicks->viewport()->width()));
    } else {
        nicks->setColumnHidden(1, false);
        nicks->setColumnWidth(0, TwipsToPixelsX(this, 1500));
        nicks->setColumnWidth(1, TwipsToPixelsX(this, 3000));
    }
    m_servers->setHeaderHidden(LeadingNumber(layoutViewKey(QStringLiteral("HideServerHeader"), QStringLiteral("0"))) == 1);
    m_nickView->List()->setHeaderHidden(
        LeadingNumber(layoutViewKey(QStringLiteral("HideNicklistHeader"), QStringLiteral("0"))) == 1);
    m_chanBarVisible = layoutViewKey(QStringLiteral("HideChanBar"), QStringLiteral("0")) != QLatin1String("1");
    placeBars();
}

void frmMain::applyViewSettingsLate()
{
    m_dockVisible = layoutViewKey(QStringLiteral("HideNickList"), QStringLiteral("0")) != QLatin1String("1");
    m_lowerVisible = layoutViewKey(QStringLiteral("HideServerList"), QStringLiteral("0")) != QLatin1String("1");
    m_serverButtonsVisible = layoutViewKey(QStringLiteral("HideServerButtons"), QStringLiteral("0")) != QLatin1String("1");
    if (m_toolBar && layoutViewKey(QStringLiteral("HideToolbar"), QStringLiteral("0")) == QLatin1String("1"))
        m_toolBar->hide();
    m_dock->setVisible(m_dockVisible);
    m_lower->setVisible(m_lowerVisible);
    m_serverButtons->setVisible(m_serverButtonsVisible);
}

StoredGeometry frmMain::placeStored()
{
    const double tppX = TwipsPerPixelX(this), tppY = TwipsPerPixelY(this);
    StoredGeometry g = ParseStoredGeometry(ReadINI(program().ChannelIniPath, QStringLiteral("Window Positions"),
                                                   QStringLiteral("Main"), DefaultMainPosition));
    QRect r = geometry();
    if (g.top)
        r.moveTop(int(std::lround(*g.top / tppY)));
    if (g.left)
        r.moveLeft(int(std::lround(*g.left / tppX)));
    if (g.height)
        r.setHeight(int(std::lround(*g.height / tppY)));
    if (g.width)
        r.setWidth(int(std::lround(*g.width / tppX)));
    // On the screen it opens on: the one its middle lies on, else the one it
    // is given (a layout saved on a larger or a removed screen).
    QScreen *screen = QGuiApplication::screenAt(r.center());
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Not framed yet, the frame is not known: room for a title bar.
        QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                       frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
        if (frame.isNull())
            frame = QMargins(4, 30, 4, 4);
        const QRect available = screen->availableGeometry();
        // Larger than this screen (saved on another), it opens maximised, so
        // it takes the room the desktop leaves it: its panels are known only
        // to the window manager, on Wayland only to the compositor. The cut
        // size is its normal size.
        if ((r.width() > available.width() || r.height() > available.height()) && g.state.value_or(0) == 0)
            g.state = 2;
        r = ClampToScreen(r, available, frame);
    }
    setGeometry(r);
    return g;
}

// Made at the start of the load, the window's drawing buffer is brought in
// on the core the load leaves idle, not beside the window manager's work on
// the map, where it would slow both.
void frmMain::prepareFirstShow()
{
    if (testAttribute(Qt::WA_WState_Created) || isVisible())
        return;
    // Making the native window (which setting a state does too) converts the
    // program's icon for the display twice (87 KB each). Made without an
    // application icon, and holding the icon's return back, the window maps
    // and draws first and takes the icon once, after (giveIconAfterMap).
    const QIcon icon = QApplication::windowIcon();
    m_iconAfterMap = !icon.isNull();
    if (m_iconAfterMap)
        QApplication::setWindowIcon(QIcon());
    placeBeforeShow();
    create();
    if (m_iconAfterMap)
        QApplication::setWindowIcon(icon);
    m_drawingBufferHelper = PrepareDrawingBuffer(this, ComingWindowSize(this));
}

void frmMain::showWithIconAfterMap()
{
    prepareFirstShow();
    if (!m_placedBeforeShow)
        placeBeforeShow();
    show();
    // The icon follows the first drawing (see event()): given beside the map,
    // the window manager reads and scales its 87 KB while it maps and frames
    // the window and the program draws it. A window not drawn within
    // IconAfterMapLatestMs (one started minimised) takes it then.
    if (m_iconAfterMap)
        QTimer::singleShot(IconAfterMapLatestMs, this, [this] { giveIconAfterMap(); });
}

void frmMain::giveIconAfterMap()
{
    if (!std::exchange(m_iconAfterMap, false))
        return;
    QEvent changed(QEvent::ApplicationWindowIconChange);
    QCoreApplication::sendEvent(this, &changed);
}

void frmMain::placeBeforeShow()
{
    const Program &p = program();
    // Shown already (a second load) or not in its normal state: the state it
    // has once shown decides, as ever.
    if (isVisible() || windowState() != Qt::WindowNoState || !p.Settings.SaveWindowPosition)
        return;
    const StoredGeometry g = placeStored();
    // Set while hidden, the state goes to the window manager with the map,
    // and the geometry above stays the normal one to return to.
    setWindowState(g.state == 2 ? Qt::WindowMaximized : g.state == 1 ? Qt::WindowMinimized : Qt::WindowNoState);
    m_placedBeforeShow = true;
}

void frmMain::restoreGeometry()
{
    const Program &p = program();
    const QString section = QStringLiteral("Window Positions");
    const double tppX = TwipsPerPixelX(this);
    // Placed before the show, the window was in its normal state then.
    const bool placed = std::exchange(m_placedBeforeShow, false);
    int state = placed ? 0 : isMaximized() ? 2 : isMinimized() ? 1 : 0;
    if (state == 1)
        return;
    if (state == 0 && p.Settings.SaveWindowPosition && !placed) {
        const StoredGeometry g = placeStored();
        if (g.state == 2)
            showMaximized();
        else if (g.state == 1)
            showMinimized();
    }
    // The dock's height once the window has its size: the layouts are
    // settled first, or the dock would still have its first, made-up size.
    if (layout())
        layout()->activate();
    if (m_center->layout())
        m_center->layout()->activate();
    const int inner = std::max(1, m_dock->height() > 0 ? m_dock->height() : m_center->height() - m_input->height());
    double split = 0;
    int widthTw = 3500;
    // The state the window had when shown decides the default, not the one
    // the stored value gave it since.
    if (p.Settings.SaveWindowPosition || state == 2) {
        const double def = state == 2 ? inner / 2.0 : inner * 2.0 / 3.0;
        bool ok = false;
        split = ReadINI(p.ChannelIniPath, section, QStringLiteral("DockWindowSplit"), QString::number(def)).toDouble(&ok);
        if (!ok)
            split = def;
        if (split < 0)
            split = inner / 2.0;
        widthTw = LeadingNumber(ReadINI(p.ChannelIniPath, section, QStringLiteral("DockWindowWidth"),
                                        QStringLiteral("3500")));
    } else {
        split = inner / 2.0;
    }
    // A stored split or width from another screen, or one saved while the
    // dock was squeezed, never leaves a panel below its minimum.
    m_splitTop = SaneDockSplit(split, inner, dockUpperMinimum(), dockLowerMinimum());
    m_lowerPanelHeight = inner - m_splitTop;
    const int widthLimit = std::max(dockWidthMinimum(), m_center->width() / 2);
    setDockWidthPixels(std::clamp(int(std::lround(widthTw / tppX)), dockWidthMinimum(), widthLimit));
}

// The console comes up as its stored value says: maximised (the default),
// else in its normal state at its stored place. A console stored minimised
// comes up in its normal state too, so the program never starts with no
// console to be seen; its stored place is kept.
void frmMain::showConsole()
{
    auto *sub = qobject_cast<QMdiSubWindow *>(m_console->parentWidget());
    if (!sub)
        return;
    const StoredGeometry g = ParseStoredGeometry(ReadINI(program().ChannelIniPath, QStringLiteral("Window Positions"),
                                                         QStringLiteral("Console"), QLatin1String(DefaultConsolePosition)));
    // The console read its place before it had its frame in the MDI area.
    // Fields are applied in their order up to the first one that is not a
    // number; the frame's own state is left alone (setting the normal state
    // on a normal MDI frame would give it back its previous size).
    const double tppX = TwipsPerPixelX(this), tppY = TwipsPerPixelY(this);
    QRect r = sub->geometry();
    if (g.top) {
        r.moveTop(int(std::lround(*g.top / tppY)));
        if (g.left) {
            r.moveLeft(int(std::lround(*g.left / tppX)));
            if (g.height) {
                r.setHeight(int(std::lround(*g.height / tppY)));
                if (g.width)
                    r.setWidth(int(std::lround(*g.width / tppX)));
            }
        }
    }
    sub->setGeometry(r);
    if (g.top && g.left && g.height && g.width && g.state == 2) {
        sub->showMaximized();
    } else {
        sub->showNormal();
        // A place stored on a larger screen comes inside today's area (as the
        // dock's restored width leaves it).
        if (m_center->layout())
            m_center->layout()->activate();
        bringInside(sub);
    }
    m_mdi->setActiveSubWindow(sub);
}

void frmMain::SetUseSkins(bool on)
{
    m_useSkins = on;
    skinFrame().UseSkins = on;
    if (program().OpenWindows) {
        for (ChildWindow *window : program().OpenWindows->Windows())
            window->FormResize();
    }
    m_chanBar->ChanBarResize(on);
    ::DrawBar();
    SizeControls();
}

void frmMain::ChooseEditorType()
{
    const bool multi = program().Settings.MultiLineEdit;
    m_input->setMultiLine(multi);
    if (multi) {
        const int tw = LeadingNumber(ReadINI(program().ChannelIniPath, QStringLiteral("Window Positions"),
                                             QStringLiteral("InputBoxHeight"), QStringLiteral("1080")));
        m_input->setFixedHeight(std::max(20, TwipsToPixelsY(this, tw)));
    } else {
        // One line of the font, whatever twice its point size would give.
        m_input->setFixedHeight(m_input->txtEdit()->sizeHint().height() + 4);
    }
}

void frmMain::SizeControls(double splitTop)
{
    layoutDock(splitTop, true);
}

void frmMain::SizeControls()
{
    layoutDock(SplitTopAfterDockResize(m_splitTop, m_lowerPanelHeight, m_dock->height()), false);
}

void frmMain::layoutDock(double splitTop, bool chosen)
{
    if (m_isLoading || isMinimized() || MainWindow().InSystemTray() || !m_dock->isVisible())
        return;
    Guarded(frmMainLayoutModule, QStringLiteral("SizeControls:1:") + QString::number(m_splitTop), [&] {
        DockLayoutInput in;
        in.tppX = TwipsPerPixelX(this);
        in.tppY = TwipsPerPixelY(this);
        in.side = m_dockSide;
        in.dockWidth = m_dock->width();
        in.dockHeight = m_dock->height();
        in.splitPos = splitTop;
        in.lowerVisible = m_lowerVisible;
        in.serverButtonsVisible = m_serverButtonsVisible;
        in.useSkins = m_useSkins;
        in.skinBarHeight = m_skinBarHeight;
        in.sideNickButtons = layoutViewKey(QStringLiteral("SideNickButton"), QStringLiteral("0")) == QLatin1String("1");
        in.bottomNickButtons =
            !in.sideNickButtons && layoutViewKey(QStringLiteral("BottomNickButton"), QStringLiteral("0")) == QLatin1String("1");
        const DockLayoutResult r = ComputeDockLayout(in);
        if (!r.laidOut)
            return;
        if (r.dockWidth != in.dockWidth)
            setDockWidthPixels(r.dockWidth);
        m_splitTop = r.splitTop;
        // A dock squeezed for a moment (shown at another size first on the
        // way back from the tray) does not make the squeeze the favourites'
        // height for good.
        if (chosen || m_lowerPanelHeight <= 0)
            m_lowerPanelHeight = r.lowerPanelHeight;
        m_nickView->setGeometry(r.upper);
        m_lower->setGeometry(r.lower);
        m_lower->setVisible(m_lowerVisible);
        m_split->setGeometry(r.split);
        m_split->setVisible(r.splitVisible);
        m_splitUp->setGeometry(r.splitUp);
        // The view keeps its header and list in its own layout; the strips
        // take the space the layout leaves them.
        if (auto *l = m_nickView->layout()) {
            const int right = r.upper.width() - (r.nickList.x() + r.nickList.width());
            const int bottom = r.upper.height() - (r.nickList.y() + r.nickList.height());
            // With skins the header bar is painted over the top.
            const int top = r.headersVisible ? 0 : std::max(0, r.nickList.y());
            l->setContentsMargins(0, top, std::max(0, right), std::max(0, bottom));
        }
        m_nickView->Header()->setVisible(r.headersVisible);
        m_sideButtons->setVisible(r.sideButtonsShown);
        m_bottomButtons->setVisible(r.bottomButtonsShown);
        if (r.sideButtonsShown)
            m_sideButtons->setGeometry(r.sideButtons);
        if (r.bottomButtonsShown)
            m_bottomButtons->setGeometry(r.bottomButtons);
        m_sideButtons->raise();
        m_serverHeader->setGeometry(r.serverHeader);
        m_serverHeader->setVisible(r.headersVisible);
        m_servers->setGeometry(r.serverList);
        m_serverButtons->setVisible(m_serverButtonsVisible);
        if (m_serverButtonsVisible)
            m_serverButtons->setGeometry(r.serverButtons);
        if (program().Settings.NoUserHost)
            m_nickView->List()->setColumnWidth(0, r.nickList.width());
        Q_EMIT controlsSized();
    });
}
