#include "mainwindow/frmMain.h"

#include <QAction>
#include <utility>
#include <QApplication>
#include <QWindow>
#include <QCloseEvent>
#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "auxwindows/frmList.h"
#include "dcc/frmDccChat.h"
#include "dcc/frmDccFile.h"
#include "auxwindows/AuxWindowSet.h"
#include "commands/CommandHost.h"
#include "commands/CommandWindows.h"
#include "commands/Interpreter.h"
#include "connection/clsServer.h"
#include "connection/colServerList.h"
#include "core/ChatServices.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/ListHelpers.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/Settings.h"
#include "core/StoredFont.h"
#include "handlers/clsServerHandler.h"
#include "mainwindow/BuddyPoll.h"
#include "mainwindow/frmCertificate.h"
#include "mainwindow/ChildFrames.h"
#include "mainwindow/ChildParking.h"
#include "mainwindow/DockLayout.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/InputLayout.h"
#include "mainwindow/NickCommands.h"
#include "mainwindow/ServerEditorRequest.h"
#include "mainwindow/SettingsWindowLink.h"
#include "mainwindow/StartupRules.h"
#include "mainwindow/WindowGeometry.h"
#include "scripting/AliasStore.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/ScriptEngineCommands.h"
#include "scripting/ScriptHost.h"
#include "scripting/ScriptSetup.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"
#include "windows/ChanBar.h"
#include "mainwindow/AuxOpeners.h"
#include "windows/IconSet.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/Twips.h"
#include "windows/frmConsole.h"

namespace {

const QString frmMainModule = QStringLiteral("frmMain");
const QString LoadModule = QStringLiteral("MDIMain");
QPointer<frmMain> g_instance;

QString viewKey(const QString &key, const QString &def)
{
    return ReadINI(program().MainIniPath, QStringLiteral("View Settings"), key, def);
}

QColor slotColor(int slot)
{
    return PaletteQColor(program().ColorSlots[size_t(slot)]);
}

} // namespace

// ---- What the windows ask of the main window --------------------------------

class MainLink : public MainWindowLink {
public:
    explicit MainLink(frmMain *w) : m_w(w) {}
    void FocusInput(const QString &from, bool forced) override
    {
        if (m_w)
            m_w->FocusInput(from, forced);
    }
    bool AllWindowsMaxed() const override { return m_w && m_w->AllWindowsMaxed(); }
    int DockPanelWidth() const override
    {
        return m_w ? int(std::lround(m_w->DockWidthPixels() * TwipsPerPixelX(m_w))) : 0;
    }
    bool UseSkins() const override { return m_w && m_w->m_useSkins; }
    void ShowChild(QWidget *window, bool background) override
    {
        if (m_w)
            m_w->ShowChild(window, background);
        else
            MainWindowLink::ShowChild(window, background);
    }
    QRect MdiClientRect() const override { return m_w ? m_w->MdiArea()->viewport()->rect() : QRect(); }
    void SelectFavorite(int listIndex) override
    {
        if (m_w)
            m_w->SelectRow(listIndex);
    }
    void ClearFavoriteTag(int connectionKey) override
    {
        if (m_w)
            m_w->ClearTagOf(connectionKey);
    }
    void SetFavoriteIcon(int listIndex, int icon) override
    {
        if (m_w && listIndex > 0 && listIndex < 1000)
            m_w->SetRowIcon(listIndex, icon);
    }
    bool ShuttingDown() const override { return m_w && m_w->ShuttingDown(); }
    void MessageArrived(bool highlight, bool privateMessage) override
    {
        if (m_w && m_w->m_hooks.MessageArrived)
            m_w->m_hooks.MessageArrived(highlight, privateMessage);
    }
    // Help mode is the question-arrow pointer on the main window.
    bool HelpMode() const override
    {
        return m_w && m_w->testAttribute(Qt::WA_SetCursor) && m_w->cursor().shape() == Qt::WhatsThisCursor;
    }
    void EndHelpMode() override
    {
        if (m_w)
            m_w->setCursor(Qt::ArrowCursor);
    }
    // The nick list panel the main window docks is the shared one.
    void SetNickListHeader(const QString &text) override { MainWindowLink::SetNickListHeader(text); }
    void ClearNickList() override { MainWindowLink::ClearNickList(); }
    void RepaintNickPanel() override { MainWindowLink::RepaintNickPanel(); }
    // In the tray exactly while "Restore from Tray" is offered.
    bool InSystemTray() const override
    {
        if (!m_w)
            return false;
        if (!m_restoreTray && m_w->menuWidget())
            m_restoreTray = m_w->menuWidget()->findChild<QAction *>(QStringLiteral("mnuRestoreTray"));
        return m_restoreTray && m_restoreTray->isVisible();
    }
    void SetFavoriteText(int listIndex, const QString &text) override
    {
        if (m_w && listIndex > 0 && listIndex < 1000)
            m_w->SetRowText(listIndex, text);
    }
    // The helper windows (auxwindows/AuxWindowSet.h).
    void ShowChannelInfo(clsServer *server, const QString &channel) override
    {
        AuxWindowSet::Of().ShowChannelInfo(server, channel);
    }
    void ShowFavoriteChannels() override { AuxWindowSet::Of().ShowFavoriteChannels(false); }
    bool ShowBuddyList() const override { return AuxWindowSet::Of().BuddyListShown(); }
    void RefreshBuddyList() override { AuxWindowSet::Of().RefreshBuddyList(); }
    void RefreshChannelInfo(clsServer *server, const QString &channel) override
    {
        AuxWindowSet::Of().ChannelModeChanged(server, channel);
    }
    void CheckUserInfoChannel(clsServer *server, const QString &channel) override
    {
        // RefreshChannelInfo has checked the user information window already.
    }

private:
    QPointer<frmMain> m_w;
    mutable QPointer<QAction> m_restoreTray;
};

// ---- What the commands ask of the main window -------------------------------

class MainCommandHost : public BasicCommandHost {
public:
    explicit MainCommandHost(frmMain *w) : m_w(w) {}
    int FavoriteCount() const override { return m_w ? m_w->RowCount() : BasicCommandHost::FavoriteCount(); }
    void ConnectServer(int position, qint16 connectionKey) override
    {
        if (m_w)
            m_w->ConnectServer(position);
    }
    void MarkFavoriteConnected(int listIndex, qint16 connectionKey) override
    {
        if (!m_w || listIndex < 1 || listIndex > m_w->RowCount())
            return;
        m_w->SetRowTag(listIndex, connectionKey);
        m_w->SetRowIcon(listIndex, 2);
    }
    void EditSelectedServer(qint16) override
    {
        if (m_w)
            m_w->EditSelectedServer();
    }
    void OpenSavedChannelList(clsServer &server, qint16 connectionKey, const QString &name,
                              const QString &fileName) override
    {
        ::OpenSavedChannelList(server, connectionKey, name, fileName);
    }
    void EditServer(int row, qint16) override
    {
        if (!m_w)
            return;
        m_w->SelectRow(row);
        m_w->EditSelectedServer();
    }
    void AddServerTab(const QString &serverName, qint16 connectionKey) override
    {
        if (m_w && m_w->Console())
            m_w->Console()->AddServer(serverName, connectionKey);
        else
            BasicCommandHost::AddServerTab(serverName, connectionKey);
    }
    void ActivateConsole() override
    {
        if (m_w && m_w->Console())
            m_w->Console()->ShowAndFocus();
    }
    void ShowFontSettings(qint16) override
    {
        if (m_w)
            ShowSettingsDialog(m_w, 8);
    }
    void RebuildCommandMenu() override
    {
        if (m_w && m_w->Hooks().CreateScriptMenu)
            m_w->Hooks().CreateScriptMenu(*m_w);
        else if (m_w)
            m_w->NotAvailable(QStringLiteral("The command menu"));
    }
    void NewServerEditor(const NewServerFill &fill, qint16 connectionKey) override
    {
        if (m_w)
            m_w->OpenServerEditor(NewServerFromFill(fill));
        else
            BasicCommandHost::NewServerEditor(fill, connectionKey);
    }
    void ReloadSkins(qint16) override
    {
        if (m_w && m_w->Hooks().ReloadSkins)
            m_w->Hooks().ReloadSkins();
        else if (m_w)
            m_w->NotAvailable(QStringLiteral("Skins"));
    }
    // Both boxes, the multi-line one first, visible or not.
    QList<QWidget *> InputBoxes() override
    {
        if (!m_w)
            return {};
        return {m_w->Input()->txtInput(), m_w->Input()->txtEdit()};
    }
    void RemoveServerTab(qint16 connectionKey) override
    {
        if (m_w && m_w->Console())
            m_w->Console()->RemoveServer(connectionKey);
    }
    QString ActiveChildFormName() const override
    {
        if (!m_w)
            return QString();
        QMdiSubWindow *sub = m_w->MdiArea()->activeSubWindow();
        QWidget *form = sub ? sub->widget() : nullptr;
        if (ChildWindow *child = AsChildWindow(form))
            return WindowKindName(child->Kind());
        return form ? form->objectName() : QString();
    }
    void ShowChannelInfo(clsServer &server, qint16, const QString &channel) override
    {
        AuxWindowSet::Of().ShowChannelInfo(&server, channel);
    }
    void ShowUserInfo(clsServer &server, qint16, const QString &nick, const QString &channel) override
    {
        AuxWindowSet::Of().ShowUserInfo(&server, nick, channel);
    }
    bool BuddyListShown() const override { return AuxWindowSet::Of().BuddyListShown(); }
    void RefreshBuddyList() override { AuxWindowSet::Of().RefreshBuddyList(); }

private:
    QPointer<frmMain> m_w;
};

// ---- The dock: nick list above the splitter, favourites below ---------------

class DockPanel : public QWidget {
public:
    explicit DockPanel(frmMain *owner) : QWidget(owner), m_owner(owner) {}

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The server panel keeps its height; the nick panel takes the change.
        if (m_owner->m_isLoading || !isVisible() || height() <= 0)
            return;
        const double top =
            SplitTopAfterDockResize(m_owner->m_splitTop, m_owner->m_lowerPanelHeight, height());
        m_owner->SizeControls(top);
    }

private:
    frmMain *m_owner;
};

// ---- Construction -----------------------------------------------------------

frmMain::frmMain(const QStringList &commandLine, MainWindowHooks hooks, QWidget *parent)
    : QMainWindow(parent), m_hooks(std::move(hooks)), m_commandLine(commandLine)
{
    g_instance = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Velmora 5.50"));
    // The main window, the dialogs and the program's other windows take the
    // program's icon from here. Set on the main window as well, it would be
    // converted for the display twice when the window is made.
    QApplication::setWindowIcon(ProgramIcon());
    resize(655, 479);
    buildWidgets();
    program().MainWindow = std::make_shared<MainLink>(this);
}

frmMain::~frmMain()
{
    if (g_instance == this)
        g_instance = nullptr;
    if (program().MainWindow && dynamic_cast<MainLink *>(program().MainWindow.get()))
        program().MainWindow.reset();
}

frmMain *frmMain::Instance()
{
    return g_instance;
}

void frmMain::buildWidgets()
{
    m_center = new QWidget(this);
    setCentralWidget(m_center);
    m_mdi = new QMdiArea(m_center);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &frmMain::subWindowActivated);
    m_parking = new ChildParking(this, [this](QWidget *window, bool background) {
        Guarded(frmMainModule, QStringLiteral("ShowChild"), [&] { frameChild(window, background); });
    });

    m_chanBar = new ChanBar(m_center);
    m_chanBar->setObjectName(QStringLiteral("ChanBar"));
    connect(m_chanBar, &ChanBar::ChangeDock, this, [this](int side) {
        Guarded(frmMainModule, QStringLiteral("ChanBar_ChangeDock"), [&] {
            setChanBarSide(side);
            SizeControls(m_splitTop);
        });
    });

    m_dock = new DockPanel(this);
    m_dock->setParent(m_center);
    m_dock->setObjectName(QStringLiteral("picDock"));
    m_nickView = new NickListView(sharedNickList(), m_dock);
    m_nickView->setObjectName(QStringLiteral("picUpper"));
    m_nickView->List()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_nickView->List()->viewport()->installEventFilter(this);
    connect(m_nickView->List(), &QAbstractItemView::doubleClicked, this, [this] { NickListDoubleClicked(); });
    buildNickButtons();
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

    m_input = new InputArea(m_center);
    m_input->setObjectName(QStringLiteral("picInput"));
    connect(m_input, &InputArea::helpRightClicked, this, [this] {
        Guarded(frmMainModule, QStringLiteral("cmdIRCHelp_MouseDown"), [&] {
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

// ---- Services of the program -------------------------------------------------

void frmMain::installServices()
{
    Program &p = program();
    if (!p.Prompts)
        p.Prompts = std::make_shared<DialogPrompter>();
    if (!p.TlsQuestions)
        p.TlsQuestions = std::make_shared<CertificateQuestionWindows>();
    if (!p.Identifiers)
        InstallIdentifiers();
    if (!p.Commands) {
        Interpreter::Services services;
        services.host = std::make_shared<MainCommandHost>(this);
        services.windows = std::make_shared<FormCommandWindows>();
        services.aliases = LoadedAliases;
        InstallCommandInterpreter(std::move(services));
        InstallScriptEngineCommands();
    }
    InstallListWindows();
    if (!p.MakeDccChatWindow)
        InstallDccChatWindows();
    if (!chatServices().DccFiles)
        InstallDccFileWindows();
    if (p.Connections)
        InstallServerHandlers(*p.Connections);
    ChatServices &chat = chatServices();
    chat.FocusInput = [this](const QString &from, bool forced) -> QWidget * {
        FocusInput(from, forced);
        return m_input->Editor();
    };
    chat.IsForeGround = [this] { return IsForeGround(); };
    if (m_hooks.OpenBrowserWindow)
        chat.OpenBrowserWindow = m_hooks.OpenBrowserWindow;
    chat.InSystemTray = [this] {
        return m_hooks.InSystemTray ? m_hooks.InSystemTray() : MainWindow().InSystemTray();
    };
    chat.FlashTheTrayIcon = [this] {
        if (m_hooks.FlashTheTrayIcon)
            m_hooks.FlashTheTrayIcon();
        else
            NotAvailableOnce(QStringLiteral("The system tray"));
    };
}

// ---- Start-up ----------------------------------------------------------------

void frmMain::printUpdateNotice()
{
    const QString inf = program().ProgramFolder + QStringLiteral("update2.inf");
    for (const ConsoleLine &l :
         UpdateNoticeLines(program().ColorSlots, ReadINI(inf, QStringLiteral("Version"), QStringLiteral("Version")),
                           ReadINI(inf, QStringLiteral("Version"), QStringLiteral("DOR"))))
        m_console->AddText(l.text, l.color);
}

void frmMain::UpdateCheckEnded(bool newer)
{
    m_updateCheckState = newer ? UpdateCheckNewer : UpdateCheckEndedOnly;
    if (!m_isLoading)
        finishUpdateCheck();
    // During the load the notice follows the welcome (or the load's end).
}

void frmMain::finishUpdateCheck()
{
    Guarded(LoadModule, QStringLiteral("CheckNewVersion"), [&] {
        if (m_updateCheckState == UpdateCheckNewer && m_console)
            printUpdateNotice();
        m_updateCheckState = UpdateCheckDone;
        QFile::remove(program().ProgramFolder + QStringLiteral("update2.inf"));
    });
}

void frmMain::Load()
{
    int step = 1;
    const auto run = [&](int n, auto &&body) {
        // A close while the load waits (the first-start wizard) has already
        // taken the windows down: nothing is left to set up.
        if (m_shuttingDown)
            return;
        step = n;
        Guarded(LoadModule, QStringLiteral("Form_Load:") + QString::number(step), body);
        // Lines waiting for the console follow as soon as it is there; a
        // check waiting for the display (the hot key's) lets the load go on.
        if (!m_missingLines.isEmpty())
            flushMissingLines(false);
    };
    Program &p = program();
    m_isLoading = true;
    run(2, [&] { installServices(); });
    run(4, [&] {
        if (m_hooks.RegisterHotKey)
            m_hooks.RegisterHotKey(*this);
        else
            NotAvailable(QStringLiteral("The global hot key"));
    });
    run(5, [&] { QFile::remove(p.ProgramFolder + QStringLiteral("update2.inf")); });
    run(6, [&] {
        ChangeStatus(QStringLiteral("Checking for Velmora Update - Please wait..."));
        const QString checkNew = ReadINI(p.MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CheckNew"),
                                         QStringLiteral("0"));
        const QString checkDate = checkNew == QLatin1String("1")
                                      ? ReadINI(p.MainIniPath, QStringLiteral("Main Settings"),
                                                QStringLiteral("CheckDate"), QString())
                                      : QString();
        const QDate today = QDate::currentDate();
        const UpdateGate gate = DecideUpdateCheck(checkNew, checkDate, today);
        m_checkUpdateTicked = gate.menuTicked;
        if (gate.badDate)
            LogError(LoadModule, QStringLiteral("Form_Load:6"), 13, QStringLiteral("Type mismatch"));
        if (gate.runCheck) {
            if (m_hooks.CheckNewVersion) {
                ChangeStatus(QStringLiteral("Checking for Velmora Update.."));
                m_updateCheckState = UpdateCheckRunning;
                m_hooks.CheckNewVersion([w = QPointer<frmMain>(this)](bool newer) {
                    if (w)
                        w->UpdateCheckEnded(newer);
                });
            } else
                NotAvailable(QStringLiteral("The update check"));
            WriteINI(p.MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("CheckDate"), CheckDateText(today));
        }
    });
    run(8, [&] {
        ChangeStatus(QStringLiteral("Checking Skins..."));
        if (m_hooks.LoadSkins)
            m_useSkins = m_hooks.LoadSkins();
        else
            NotAvailable(QStringLiteral("Skins"));
    });
    run(9, [&] { setWindowTitle(QLatin1String(MainCaption)); });
    run(10, [&] {
        ChangeStatus(QStringLiteral("Initial Setup..."));
        applyColorsAndFonts();
    });
    run(11, [&] { ChooseEditorType(); });
    run(12, [&] {
        if (m_hooks.SetInputLinks)
            m_hooks.SetInputLinks(*this);
        else
            NotAvailable(QStringLiteral("The link from other programs"));
    });
    run(13, [&] {
        p.OpenWindows = std::make_shared<WindowRegistry>();
        m_console = new frmConsole;
        m_console->Register(WindowKey::Console());
        QMdiSubWindow *sub = m_mdi->addSubWindow(m_console);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->hide();
    });
    run(14, [&] {
        ChangeStatus(QStringLiteral("View Settings..."));
        applyViewSettings();
    });
    run(15, [&] {
        ChangeStatus(QStringLiteral("Loading Popup Menus (Help)..."));
        if (m_hooks.CreateHelpPopup)
            m_hooks.CreateHelpPopup(*this);
        else
            NotAvailable(QStringLiteral("The help popup"));
        if (m_hooks.InstallMenus)
            m_hooks.InstallMenus(*this);
        else
            NotAvailable(QStringLiteral("The menu bar and toolbar"));
    });
    run(16, [&] {
        ChangeStatus(QStringLiteral("Loading Popup Menus (Command)..."));
        if (m_hooks.CreateScriptMenu)
            m_hooks.CreateScriptMenu(*this);
        else
            NotAvailable(QStringLiteral("The command menu"));
    });
    run(17, [&] {
        ChangeStatus(QStringLiteral("Loading Emoticons..."));
        if (m_hooks.LoadEmoticonPicker)
            m_hooks.LoadEmoticonPicker();
        else
            NotAvailable(QStringLiteral("The emoticon picker"));
    });
    run(18, [&] { ChangeStatus(QStringLiteral("Setting up Fonts...")); });
    run(19, [&] {
        ChangeStatus(QStringLiteral("Checking Initial Setup..."));
        QString list = ReadINI(p.ServersIniPath, QStringLiteral("ServerList"), QStringLiteral("List"), QStringLiteral("0"));
        if (list == QLatin1String("0")) {
            const QStringList args = WizardArguments(
                LeadingNumber(ReadINI(p.ProgramFolder + QStringLiteral("velmora.ini"), QStringLiteral("Main Settings"),
                                      QStringLiteral("UserProfiles"), QStringLiteral("0"))) == 1,
                m_commandLine);
            // The wizard is a window of its own: nothing may cover it.
            if (m_hooks.HideSplash)
                m_hooks.HideSplash();
            if (m_hooks.RunWizard)
                m_hooks.RunWizard(args);
            else
                NotAvailable(QStringLiteral("The first-start wizard"));
            ReloadDefaultNick();
            list = ReadINI(p.ServersIniPath, QStringLiteral("ServerList"), QStringLiteral("List"), QStringLiteral("0"));
        }
        bool ok = false;
        const int count = list.trimmed().toInt(&ok);
        if (!ok)
            throw RuntimeError(13, QStringLiteral("Type mismatch"));
        ReadServerINI(qint16(std::clamp(count, 0, 32767)));
        FillServerRows();
    });
    run(20, [&] { applyViewSettingsLate(); });
    run(21, [&] {
        ChangeStatus(QStringLiteral("Secondary Setup..."));
        showWithIconAfterMap();
        m_chanBar->ChanBarResize(m_useSkins);
    });
    // Whatever still waits for the display is read now, with the window
    // already on its way to the screen, before the console shows.
    if (!m_shuttingDown)
        flushMissingLines(true);
    run(22, [&] { restoreGeometry(); });
    run(23, [&] {
        showConsole();
        m_chanBar->setFlashText(p.Settings.FlashChannelBar);
        ::DrawBar();
    });
    run(24, [&] { FocusInput(QStringLiteral("mdi form load"), false); });
    run(25, [&] {
        if (m_hooks.InstallMessageHooks)
            m_hooks.InstallMessageHooks(*this);
        else
            NotAvailable(QStringLiteral("The input box and main window hooks"));
    });
    run(26, [&] { m_buddyTimer->start(); });
    run(27, [&] {
        if (m_hooks.CloseSplash)
            m_hooks.CloseSplash();
    });
    run(28, [&] { welcome(); });
    if (m_updateCheckState == UpdateCheckNewer || m_updateCheckState == UpdateCheckEndedOnly)
        run(29, [&] { finishUpdateCheck(); });
    // A check still running removes its own file when it ends.
    if (m_updateCheckState != UpdateCheckRunning)
        run(30, [&] { QFile::remove(p.ProgramFolder + QStringLiteral("update2.inf")); });
    run(32, [&] {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(m_console->parentWidget()); sub && sub->isMaximized())
            m_allWindowsMaxed = true;
    });
    run(33, [&] {
        WriteINI(p.MainIniPath, QStringLiteral("Main Settings"), QStringLiteral("StartupLog"), QStringLiteral("1"));
    });
    m_isLoading = false;
    if (!m_shuttingDown && (m_updateCheckState == UpdateCheckNewer || m_updateCheckState == UpdateCheckEndedOnly))
        finishUpdateCheck(); // it ended after the welcome, before the load did
    m_firstActivation = true;
    run(35, [&] { SizeControls(m_splitTop); });
    run(36, [&] {
        if (!p.Scripts)
            InstallScriptHost();
        if (ScriptEngineHost *host = InstalledScriptHost())
            host->LoadScriptingInfo();
    });
    run(37, [&] { RunScript(false, QStringLiteral("ONSTART")); });
    // An offscreen or already active window may never report an activation:
    // the first-activation steps then run once the event loop turns.
    QTimer::singleShot(0, this, [this] { FirstActivation(); });
    // The tip waits for the whole load (layout, scripts) and shows over the
    // finished window; it holds nothing up while it is open.
    QTimer::singleShot(0, this, [this] {
        if (!m_shuttingDown)
            Guarded(LoadModule, QStringLiteral("Form_Load:31"), [&] { beginnerTip(); });
    });
}

void frmMain::applyColorsAndFonts()
{
    const Program &p = program();
    if (!p.Fonts.InputBoxFontName.isEmpty())
        m_input->setEditorFont(StoredFont(p.Fonts.InputBoxFontName, p.Fonts.InputBoxFontSize));
    m_input->setEditorColors(slotColor(37), slotColor(51));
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
    colour(m_nickView->Header(), QPalette::Window, slotColor(52));
    colour(m_nickView->Header(), QPalette::WindowText, slotColor(38));
    colour(m_serverHeader, QPalette::Window, slotColor(53));
    colour(m_serverHeader, QPalette::WindowText, slotColor(39));
    colour(m_nickView->List(), QPalette::Base, slotColor(54));
    colour(m_servers, QPalette::Base, slotColor(55));
    colour(m_servers, QPalette::Text, slotColor(40));
}

void frmMain::applyViewSettings()
{
    const int chanBar = LeadingNumber(viewKey(QStringLiteral("ChanBarDock"), QStringLiteral("1")));
    m_chanBarSide = (chanBar >= 1 && chanBar <= 4) ? chanBar : 1;
    // The toolbar's side is the menus layer's (it owns the toolbar).
    m_dockSide = viewKey(QStringLiteral("NickDockSide"), QStringLiteral("4")) == QLatin1String("3") ? 3 : 4;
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
    m_servers->setHeaderHidden(LeadingNumber(viewKey(QStringLiteral("HideServerHeader"), QStringLiteral("0"))) == 1);
    m_nickView->List()->setHeaderHidden(
        LeadingNumber(viewKey(QStringLiteral("HideNicklistHeader"), QStringLiteral("0"))) == 1);
    m_chanBarVisible = viewKey(QStringLiteral("HideChanBar"), QStringLiteral("0")) != QLatin1String("1");
    placeBars();
}

void frmMain::applyViewSettingsLate()
{
    m_dockVisible = viewKey(QStringLiteral("HideNickList"), QStringLiteral("0")) != QLatin1String("1");
    m_lowerVisible = viewKey(QStringLiteral("HideServerList"), QStringLiteral("0")) != QLatin1String("1");
    m_serverButtonsVisible = viewKey(QStringLiteral("HideServerButtons"), QStringLiteral("0")) != QLatin1String("1");
    if (m_toolBar && viewKey(QStringLiteral("HideToolbar"), QStringLiteral("0")) == QLatin1String("1"))
        m_toolBar->hide();
    m_dock->setVisible(m_dockVisible);
    m_lower->setVisible(m_lowerVisible);
    m_serverButtons->setVisible(m_serverButtonsVisible);
}

StoredGeometry frmMain::placeStored()
{
    const double tppX = TwipsPerPixelX(this), tppY = TwipsPerPixelY(this);
    const StoredGeometry g = ParseStoredGeometry(ReadINI(program().ChannelIniPath, QStringLiteral("Window Positions"),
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
    setGeometry(r);
    return g;
}

// Making the native window converts the program's icon for the display
// twice (87 KB each), all before the map request. Without an application
// icon then, the window maps first and takes the icon, once, right after.
void frmMain::showWithIconAfterMap()
{
    if (testAttribute(Qt::WA_WState_Created) || QApplication::windowIcon().isNull()) {
        placeBeforeShow();
        show();
        return;
    }
    const QIcon icon = QApplication::windowIcon();
    const auto restore = qScopeGuard([&icon] { QApplication::setWindowIcon(icon); });
    QApplication::setWindowIcon(QIcon());
    placeBeforeShow();
    show();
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
    if (p.Settings.SaveWindowPosition || isMaximized()) {
        const double def = isMaximized() ? inner / 2.0 : inner * 2.0 / 3.0;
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

void frmMain::beginnerTip()
{
    const Program &p = program();
    const int tips =
        LeadingNumber(ReadINI(p.MainIniPath, QStringLiteral("Beginner"), QStringLiteral("ShowTips"), QStringLiteral("0")));
    if (tips < 1)
        return;
    // Above the input area, 600 twips in from the main window's left edge
    // (screen twips).
    const QPoint input = m_input->mapToGlobal(QPoint(0, 0));
    const int x = int(std::lround(frameGeometry().left() * TwipsPerPixelX(this))) + 600;
    const int y = int(std::lround(input.y() * TwipsPerPixelY(this)));
    if (m_hooks.ShowContextHelp)
        m_hooks.ShowContextHelp(QStringLiteral("Velmora New User Tip"),
                                QStringLiteral("To learn Basic IRC Commands click the ? button below, and it "
                                               "will show some basic IRC Commands."),
                                1000, 4000, x, y);
    else
        NotAvailable(QStringLiteral("The tip balloon"));
    WriteINI(p.MainIniPath, QStringLiteral("Beginner"), QStringLiteral("ShowTips"), QString::number(tips - 1));
    // The wizard writes 5 for a user new to IRC: the quick start follows.
    if (tips == 5) {
        if (ShowQuickStart(*this))
            return;
        if (m_hooks.ShowHelpTopic)
            m_hooks.ShowHelpTopic(15, 1003, QStringLiteral("/pages/help/quickstart.htm"));
        else
            NotAvailable(QStringLiteral("The help file"));
    }
}

void frmMain::ChangeStatus(const QString &text)
{
    m_statusTexts << text;
    if (m_hooks.ChangeStatus)
        m_hooks.ChangeStatus(text);
    else
        NotAvailableOnce(QStringLiteral("The splash window"));
}

void frmMain::NotAvailable(const QString &what)
{
    if (!m_console || !m_missingLines.isEmpty()) {
        m_missingLines << MissingLine{[what] { return what; }, {}};
        return;
    }
    addMissingLine(what);
}

void frmMain::addMissingLine(const QString &what)
{
    m_console->AddText(QStringLiteral("* ") + what + QStringLiteral(" is not available"), program().ColorSlots[12]);
}

void frmMain::NotAvailableLater(std::function<QString()> check, std::function<bool()> ready)
{
    if (!m_console || !m_missingLines.isEmpty()) {
        m_missingLines << MissingLine{std::move(check), std::move(ready)};
        return;
    }
    if (const QString what = check(); !what.isEmpty())
        addMissingLine(what);
}

void frmMain::NotAvailableOnce(const QString &what)
{
    if (m_reportedMissing.contains(what))
        return;
    m_reportedMissing << what;
    NotAvailable(what);
}

void frmMain::flushMissingLines(bool wait)
{
    if (!m_console)
        return;
    while (!m_missingLines.isEmpty()) {
        if (!wait && m_missingLines.front().ready && !m_missingLines.front().ready())
            return;
        const MissingLine line = m_missingLines.takeFirst();
        if (const QString what = line.check(); !what.isEmpty())
            addMissingLine(what);
    }
}

void frmMain::welcome()
{
    for (const ConsoleLine &l : WelcomeLines(program().ColorSlots))
        m_console->AddText(l.text, l.color);
}

void frmMain::FirstActivation()
{
    if (!m_firstActivation || m_isLoading || m_firstActivationDone)
        return;
    m_firstActivationDone = true;
    Guarded(frmMainModule, QStringLiteral("Form_Activate"), [&] {
        SetActiveWindow(nullptr);
        const bool profileMode = program().ProfileMode;
        for (int key : AutoConnectKeys(!m_commandLine.isEmpty(), profileMode))
            ConnectServer(key);
    });
    m_firstActivation = false;
    FocusInput(QStringLiteral("mdiForm Activate"), false);
}

bool frmMain::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate) {
        const bool r = QMainWindow::event(e);
        FirstActivation();
        FocusInput(QStringLiteral("mdiForm Activate"), false);
        return r;
    }
    return QMainWindow::event(e);
}

bool frmMain::IsForeGround() const
{
    if (isMinimized())
        return false;
    QWidget *active = QApplication::activeWindow();
    // Offscreen (and some window managers) report no active window at all.
    if (!active)
        return QGuiApplication::platformName() == QLatin1String("offscreen") && isVisible();
    return true;
}

// ---- Children ----------------------------------------------------------------

void frmMain::ShowChild(QWidget *window, bool background)
{
    if (!window)
        return;
    QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    if (sub && sub->mdiArea() == m_mdi) {
        sub->show();
        if (!background)
            m_mdi->setActiveSubWindow(sub);
    } else if (!m_parking->Park(window, background)) {
        frameChild(window, background);
    }
    ::DrawBar();
}

void frmMain::frameChild(QWidget *window, bool background)
{
    m_parking->Unpark(window);
    // A place given to the window while it waited is its frame's place.
    const bool placed = window->testAttribute(Qt::WA_Moved);
    const QRect place = window->geometry();
    QMdiSubWindow *previous = m_mdi->activeSubWindow();
    QMdiSubWindow *sub = m_mdi->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (placed)
        sub->setGeometry(place);
    else
        placeNewFrame(sub);
    watchFrame(sub, window);
    bringInsideLater(sub);
    window->show();
    if (m_allWindowsMaxed)
        sub->showMaximized();
    else
        sub->show();
    if (background && previous) {
        m_mdi->setActiveSubWindow(previous);
    } else {
        m_mdi->setActiveSubWindow(sub);
        m_parking->Framed(window);
    }
    ::DrawBar();
}

void frmMain::subWindowActivated(QMdiSubWindow *window)
{
    if (!window || m_shuttingDown)
        return;
    // Coming back from the tray the MDI area activates each frame it shows
    // again on its way to the one that was active; none of them was looked
    // at, so none loses its activity mark.
    if (m_hooks.InSystemTray && m_hooks.InSystemTray())
        return;
    Guarded(frmMainModule, QStringLiteral("Activate"), [&] {
        if (ChildWindow *w = AsChildWindow(window->widget()))
            w->Activated();
    });
    focusInputLater(QStringLiteral("Form_Activate"));
}

// ---- Focus -------------------------------------------------------------------

void frmMain::FocusInput(const QString &from, bool forced)
{
    try {
        // These windows keep the focus while they are open, whether they are
        // windows of their own or children of the MDI area.
        static const QStringList keepers{
            QStringLiteral("frmSettings"),   QStringLiteral("frmServerEdit"), QStringLiteral("frmChannelList"),
            QStringLiteral("frmServerList"), QStringLiteral("frmAliases"),    QStringLiteral("frmPopupMenus"),
            QStringLiteral("frmOrganizer"),  QStringLiteral("frmBuddyList")};
        // Through the shown windows: the widget list holds every widget of
        // thousands of chat windows, and every new window comes here.
        for (QWindow *shown : QGuiApplication::topLevelWindows()) {
            if (!shown->isVisible() || !shown->handle())
                continue;
            const QWidget *w = QWidget::find(shown->winId());
            if (w && w->isVisible() && keepers.contains(w->objectName()))
                return;
        }
        for (QMdiSubWindow *sub : m_mdi->subWindowList())
            if (sub->widget() && sub->isVisible() && keepers.contains(sub->widget()->objectName()))
                return;
        if (isMinimized() || MainWindow().InSystemTray())
            return;
        if (!IsForeGround())
            return;
        // Put away while a browser window is in front: a hidden box given the
        // keyboard hands it on to the next widget, which can be another window's.
        if (m_input->isHidden())
            return;
        if (m_input->MultiLine()) {
            QPlainTextEdit *box = m_input->txtInput();
            box->setFocus();
            if (forced && !box->toPlainText().isEmpty()) {
                if (!box->toPlainText().endsWith(QLatin1Char('\n')))
                    box->appendPlainText(QString());
                box->moveCursor(QTextCursor::End);
            }
        } else {
            QLineEdit *edit = m_input->txtEdit();
            edit->setFocus();
            if (forced && !edit->text().isEmpty())
                edit->end(false);
        }
    } catch (...) {
    }
}

// ---- Layout ------------------------------------------------------------------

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
    SizeControls(m_splitTop);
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
    if (m_isLoading || isMinimized() || MainWindow().InSystemTray() || !m_dock->isVisible())
        return;
    Guarded(frmMainModule, QStringLiteral("SizeControls:1:") + QString::number(m_splitTop), [&] {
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
        in.sideNickButtons = viewKey(QStringLiteral("SideNickButton"), QStringLiteral("0")) == QLatin1String("1");
        in.bottomNickButtons =
            !in.sideNickButtons && viewKey(QStringLiteral("BottomNickButton"), QStringLiteral("0")) == QLatin1String("1");
        const DockLayoutResult r = ComputeDockLayout(in);
        if (!r.laidOut)
            return;
        if (r.dockWidth != in.dockWidth)
            setDockWidthPixels(r.dockWidth);
        m_splitTop = r.splitTop;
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

bool frmMain::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Show && (watched == m_sideButtons || watched == m_bottomButtons)) {
        makeNickButtons();
        return false;
    }
    if (headerEvent(watched, e))
        return true;
    if (watched == m_nickView->List()->viewport() && e->type() == QEvent::MouseMove) {
        nickListHover(static_cast<QMouseEvent *>(e)->position().toPoint());
        return false;
    }
    if (watched == m_servers->viewport()) {
        auto *me = dynamic_cast<QMouseEvent *>(e);
        if (!me)
            return false;
        const QPoint at = me->position().toPoint();
        QTreeWidgetItem *item = m_servers->itemAt(at);
        const int row = item ? m_servers->indexOfTopLevelItem(item) + 1 : 0;
        if (e->type() == QEvent::MouseMove) {
            if (me->buttons() & Qt::LeftButton) {
                if (m_dragRow == 0 && m_pressRow > 0 &&
                    (at - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
                    m_dragRow = m_pressRow;
                    m_servers->setCursor(Qt::DragMoveCursor);
                }
            } else {
                m_servers->setToolTip(row ? RowTip(row) : QString());
            }
        } else if (e->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            m_pressRow = row;
            m_pressPoint = at;
        } else if (e->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
            const int source = m_dragRow;
            // A drop off the rows (or outside the list) ends the drag and moves nothing.
            m_dragRow = 0;
            m_pressRow = 0;
            m_servers->unsetCursor();
            if (source > 0 && row > 0 && row != source) {
                MoveRowBefore(source, row);
                return true;
            }
        }
        return false;
    }
    return QMainWindow::eventFilter(watched, e);
}

// The panel headers: a left press starts the header drag, which moves the
// dock to the other side once the pointer comes near the window's far edge;
// the release of another button shows the panel's view menu. A press on a
// header or a bare panel stays there (it is never a dock-width drag).
bool frmMain::headerEvent(QObject *watched, QEvent *e)
{
    QWidget *nickHeader = m_nickView->Header();
    const bool header = watched == nickHeader || watched == m_serverHeader;
    const bool panel = watched == m_nickView || watched == m_lower;
    if (!header && !panel)
        return false;
    const QEvent::Type type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto *me = static_cast<QMouseEvent *>(e);
    const bool nickPanel = watched == nickHeader || watched == m_nickView;
    const QPoint global = me->globalPosition().toPoint();
    if (panel) {
        // A skinned panel paints its header bar where the hidden label sits.
        if (type == QEvent::MouseButtonRelease && me->button() != Qt::LeftButton) {
            const QWidget *label = nickPanel ? nickHeader : m_serverHeader;
            if (me->position().y() <= label->height())
                Q_EMIT headerMenuRequested(nickPanel, global);
        }
        return true;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (me->button() == Qt::LeftButton)
            m_headerDragging = true;
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        if (me->button() == Qt::LeftButton)
            m_headerDragging = false;
        else
            Q_EMIT headerMenuRequested(nickPanel, global);
        return true;
    }
    if (!m_headerDragging)
        return true;
    Guarded(frmMainModule, QStringLiteral("lblNickList_MouseMove"), [&] {
        const double tppX = TwipsPerPixelX(this);
        // From the label's left edge, which is the panel's.
        const double x = me->position().x() * tppX;
        const double c = m_chanBarSide == 3 || m_chanBarSide == 4 ? std::round(m_chanBar->width() * tppX) : 0;
        int side = 0;
        if (m_dockSide == 3 && width() * tppX - x - c < 1000)
            side = 4;
        else if (m_dockSide == 4 && m_dock->mapTo(this, QPoint(0, 0)).x() * tppX + x < c + 1000)
            side = 3;
        if (!side)
            return;
        setDockSide(side);
        SizeControls(m_splitTop);
        // A further move needs a new press.
        m_headerDragging = false;
        Q_EMIT nickDockSideChanged(side);
    });
    return true;
}

void frmMain::nickListHover(const QPoint &at)
{
    Guarded(frmMainModule, QStringLiteral("lvNickList_MouseMove"), [&] {
        NickListTable *list = m_nickView->List();
        const NickListModel &model = sharedNickList().Model();
        QString tip;
        const QModelIndex index = model.rowCount() > 0 ? list->indexAt(at) : QModelIndex();
        if (index.isValid()) {
            const QString host = model.Host(index.row());
            tip = NickOfRowText(model.Text(index.row()));
            if (!host.isEmpty())
                tip += QLatin1Char('!') + host;
        }
        list->setToolTip(tip);
    });
}

void frmMain::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && !isMinimized() && !m_isLoading)
        QTimer::singleShot(0, this, [this] { SizeControls(m_splitTop); });
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    // A second close while the shut-down waits is ignored.
    if (m_shuttingDown) {
        event->ignore();
        return;
    }
    if (!QueryUnload(true)) {
        event->ignore();
        return;
    }
    event->accept();
}
