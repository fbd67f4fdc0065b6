#pragma once
// The main window: hosts the chat windows in its MDI area, the window bar,
// the dock (nick list above, favourite servers below) and the input area;
// starts the program (Load), connects the favourites and shuts down.
//
// Menus and the toolbar are built by the menus layer through
// MainWindowHooks::InstallMenus (it may also call installMenuBar /
// installToolBar at any later time).

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <thread>

#include "mainwindow/MainWindowHooks.h"

class ChanBar;
class ChildParking;
class ChildWindow;
class frmConsole;
class InputArea;
class NickListView;
class QMdiArea;
class QMdiSubWindow;
class QMenuBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class DockPanel;
class DockDragFilter;
class clsServer;
struct StoredGeometry;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int IconAfterMapLatestMs = 1000;
    // commandLine: the program's arguments (without the program name).
    explicit frmMain(const QStringList &commandLine = {}, MainWindowHooks hooks = {}, QWidget *parent = nullptr);
    ~frmMain() override;

    // The one main window of the program, or null.
    static frmMain *Instance();

    // ---- Start-up -------------------------------------------------------------
    // The load steps in their order (the settings were read by the loader).
    // Shows the window. The first activation's auto-connect follows once the
    // event loop runs.
    void Load();
    bool IsLoading() const { return m_isLoading; }
    bool FirstActivationPending() const { return m_firstActivation; }
    // The first activation's steps (auto-connect); runs once.
    void FirstActivation();
    bool IsForeGround() const;
    // A status text of the load: the splash window's status line (and its
    // startup.txt trace) through the ChangeStatus hook. The texts are kept.
    void ChangeStatus(const QString &text);
    QStringList StatusTexts() const { return m_statusTexts; }
    // "Check for Update on Startup" as the load found CheckNew.
    bool CheckUpdateTicked() const { return m_checkUpdateTicked; }
    // The start-up update check has ended: the notice follows the welcome
    // when the load is still running, else it is printed now.
    void UpdateCheckEnded(bool newer);

    // ---- Parts of the program that are not built yet ---------------------------
    // One console line "* <what> is not available" (error colour). Lines
    // asked for before the console exists follow as soon as it does.
    void NotAvailable(const QString &what);
    // The same line, once per run: for notices that would otherwise repeat
    // on every event (a mode change, a tray flash).
    void NotAvailableOnce(const QString &what);
    // A line whose check waits for the console: check runs where its line
    // stands among the others (at once when the console is there) and returns
    // what is not available, or nothing for no line. During the load, a check
    // whose ready says no yet (an answer of the display still on its way) and
    // the lines after it wait on; the load runs it at the latest once the
    // window is shown, before the console shows.
    void NotAvailableLater(std::function<QString()> check, std::function<bool()> ready = {});

    // ---- Menus and toolbar hook (menus layer) ---------------------------------
    void installMenuBar(QMenuBar *bar);
    void installToolBar(QToolBar *bar);
    MainWindowHooks &Hooks() { return m_hooks; }

    // ---- Children -------------------------------------------------------------
    QMdiArea *MdiArea() const { return m_mdi; }
    ChanBar *WindowBar() const { return m_chanBar; }
    frmConsole *Console() const { return m_console; }
    InputArea *Input() const { return m_input; }
    NickListView *NickList() const { return m_nickView; }
    QTreeWidget *lvServers() const { return m_servers; }
    QToolButton *ServerButton(const QString &name) const;
    QToolButton *NickButton(int index) const;
    // Shows a chat window in the MDI area (background: keep the active one).
    void ShowChild(QWidget *window, bool background);
    // The chat windows that wait for their frame.
    ChildParking *Parking() const { return m_parking; }
    // The smallest frame a chat window gets from an arrangement or a stored place.
    QSize ChildMinimumSize() const;
    bool AllWindowsMaxed() const { return m_allWindowsMaxed; }
    void setAllWindowsMaxed(bool v) { m_allWindowsMaxed = v; }

    // ---- Favourite list ---------------------------------------------------------
    // Rebuilds the rows from FavoriteServers (all icon 1, no tag).
    void FillServerRows();
    // Row contract: 1-based position; icon 1/2/3; tag = connection key or 0.
    int RowCount() const;
    int SelectedRow() const;
    void SelectRow(int row);
    int RowIcon(int row) const;
    void SetRowIcon(int row, int icon);
    int RowTag(int row) const;
    void SetRowTag(int row, int key);
    void ClearTagOf(int connectionKey);
    // A row whose own favourite is not connected shows the state of a
    // connection made by a link or /server to its server (the same host, in
    // any case, and port); the row then names that connection (0: none).
    // Called whenever a connection's state changes.
    void ShowOtherConnections();
    int RowOtherConnection(int row) const;
    QString RowTip(int row) const;
    // The row's text (column "Nickname"); a row past the end changes nothing.
    QString RowText(int row) const;
    void SetRowText(int row, const QString &text);
    // The one way to the server editor (Add, Edit, /serveredit, the popups'
    // "Add to Favorites"): the ShowServerEditor hook, or the console line.
    void OpenServerEditor(const ServerEditorRequest &request);

    void ConnectServer(int index);
    void ConnectSelectedServer();
    void DisconnectSelectedServer();
    void ChangeSelectedNickname();
    void AddServerEntry();
    void EditSelectedServer();
    void MoveSelectedUp();
    void MoveSelectedDown();
    void DeleteSelectedServer();
    // Drag and drop: the entry at row `source` goes before row `target`.
    void MoveRowBefore(int source, int target);
    void ServersDoubleClicked();

    // ---- Nick list ----------------------------------------------------------------
    void NickListDoubleClicked();
    void NickButtonClicked(int index);

    // ---- Layout -------------------------------------------------------------------
    // The dock laid out with the splitter at a top the user chose: the
    // favourites keep the height that leaves them.
    void SizeControls(double splitTop);
    // The dock laid out again as it stands: the favourites take the height
    // last chosen for them, or what a dock too short for it leaves them for
    // now (a window on its way back from the tray or the taskbar).
    void SizeControls();
    void ChooseEditorType();
    // The lists', captions' and input boxes' fonts and colours from the records
    // (the settings dialog's Save).
    void ApplyColorsAndFonts() { applyColorsAndFonts(); }
    // Skins on or off: the window bar, the chat windows' frames and the dock
    // are laid out for the new look.
    bool UseSkinsOn() const { return m_useSkins; }
    void SetUseSkins(bool on);
    // The height of the skin's header bars over the dock panels (pixels).
    void setSkinBarHeight(int pixels) { m_skinBarHeight = pixels; }
    double SplitTop() const { return m_splitTop; }
    int DockSide() const { return m_dockSide; }
    void setDockSide(int side);
    void setChanBarSide(int side);
    // A bar or panel (picDock, picLower, picServerButtons, ChanBar) was
    // shown or hidden from outside (the View menu): the layout keeps it so.
    void SyncViewFlag(QWidget *widget);
    int DockWidthPixels() const;
    void setDockWidthPixels(int width);
    // The left press on a panel header that has not come up yet.
    bool HeaderDragging() const { return m_headerDragging; }
    void FocusInput(const QString &from, bool forced);

    // ---- Shut-down ------------------------------------------------------------------
    // The close handling: confirmation (when askUser), QUIT on registered
    // connections with one overall deadline, the saves, the other windows.
    // Returns false when the user said No.
    bool QueryUnload(bool askUser);
    bool ShuttingDown() const { return m_shuttingDown; }
    // Total wait for the QUIT lines to leave.
    static constexpr int ShutdownDeadlineMs = 3000;

    // ---- Buddy poll -----------------------------------------------------------------
    QTimer *BuddyTimer() const { return m_buddyTimer; }

Q_SIGNALS:
    // The shut-down is committed (no question left to cancel it).
    void shutDownStarted();
    void shutDownFinished();
    // A header drag moved the dock to that side (3 left, 4 right).
    void nickDockSideChanged(int side);
    // A release of another button than the left one on a panel's header:
    // the nick panel's (true) or the server panel's view menu.
    void headerMenuRequested(bool nickPanel, const QPoint &globalPos);
    // SizeControls has laid the dock out (the skin headers follow it).
    void controlsSized();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWidgets();
    void buildServerPanel();
    void layoutDock(double splitTop, bool chosen);
    void buildNickButtons();
    void makeNickButtons() const;
    void placeBars();
    void applyViewSettings();
    void applyViewSettingsLate();
    void applyColorsAndFonts();
    // Placed as stored, the native window made and its first drawing's
    // buffer brought in while the load goes on; without the program's icon.
    void prepareFirstShow();
    // The load's show: placed as stored, the program's icon given after the
    // first drawing (IconAfterMapLatestMs after the show at the latest).
    void showWithIconAfterMap();
    void giveIconAfterMap();
    void closeSplashAfterDrawing();
    // The stored place and state, given before the first show so that the
    // window comes up once, where it belongs, instead of at its first size
    // and then again moved and maximised.
    void placeBeforeShow();
    // Sets the stored Main geometry's fields that are numbers; returns them.
    StoredGeometry placeStored();
    void restoreGeometry();
    void installServices();
    void welcome();
    void beginnerTip();
    // Console lines that waited, in their order; without wait, up to a check
    // that is not ready.
    void flushMissingLines(bool wait);
    void addMissingLine(const QString &what);
    void subWindowActivated(QMdiSubWindow *window);
    // Gives a child window its frame in the MDI area and shows it.
    void frameChild(QWidget *window, bool background);
    // Child frames: a new frame's first place, a stored place brought inside
    // the MDI area, and what follows a frame's end (the nick list pane and
    // the keyboard go to the window that is active then).
    void placeNewFrame(QMdiSubWindow *sub);
    void watchFrame(QMdiSubWindow *sub, QWidget *window);
    void bringInsideLater(QMdiSubWindow *sub);
    void bringInside(QMdiSubWindow *sub);
    void frameGone();
    // FocusInput once the turn's activations have settled; a mouse button
    // still down (a click into a window) leaves the focus where it lands.
    void focusInputLater(const QString &from);
    // Splitter limits of the dock (pixels): nick panel above, favourites below.
    int dockUpperMinimum() const;
    int dockLowerMinimum() const;
    int dockWidthMinimum() const;
    bool connectionTest(const QString &title1, const QString &text1, const QString &title2, const QString &text2);
    void afterRenumber(bool ok, int selectRow, const QString &caller);
    void ghostServerRow(int row, bool on);
    void markDropRow(int row);
    void saveLayout();
    bool headerEvent(QObject *watched, QEvent *event);
    void nickListHover(const QPoint &at);
    void showConsole();
    void takeDownConnections();
    clsServer *connectionOf(int key) const;
    QStringList selectedNickRows(QList<struct NickRow> *rows) const;

    MainWindowHooks m_hooks;
    QStringList m_commandLine;
    bool m_isLoading = false;
    void printUpdateNotice();
    void finishUpdateCheck();
    enum UpdateCheckState { UpdateCheckNone, UpdateCheckRunning, UpdateCheckEndedOnly, UpdateCheckNewer, UpdateCheckDone };
    UpdateCheckState m_updateCheckState = UpdateCheckNone;
    bool m_firstActivation = false;
    bool m_firstActivationDone = false;
    bool m_allWindowsMaxed = false;
    bool m_shuttingDown = false;
    bool m_closed = false;
    bool m_useSkins = false;
    bool m_editorOpen = false;
    bool m_headerDragging = false;
    bool m_focusQueued = false;
    bool m_frameGoneQueued = false;
    double m_splitTop = 0;
    bool m_placedBeforeShow = false;
    // The native window was made without the program's icon: it takes it
    // after its first drawing.
    bool m_iconAfterMap = false;
    bool m_closeSplashAfterDrawing = false;
    // Brings the first drawing's buffer into memory beside the load.
    std::jthread m_drawingBufferHelper;
    double m_lowerPanelHeight = 0;
    int m_dockSide = 4;
    int m_chanBarSide = 1;
    int m_skinBarHeight = 0;

    QWidget *m_center = nullptr;
    QMdiArea *m_mdi = nullptr;
    ChildParking *m_parking = nullptr;
    ChanBar *m_chanBar = nullptr;
    DockPanel *m_dock = nullptr;
    NickListView *m_nickView = nullptr;
    QWidget *m_sideButtons = nullptr;
    QWidget *m_bottomButtons = nullptr;
    mutable QList<QToolButton *> m_nickButtons;
    QWidget *m_lower = nullptr;
    QWidget *m_serverHeader = nullptr;
    QTreeWidget *m_servers = nullptr;
    QWidget *m_serverButtons = nullptr;
    QWidget *m_split = nullptr;
    QWidget *m_splitUp = nullptr;
    DockDragFilter *m_dockDrags = nullptr;
    InputArea *m_input = nullptr;
    frmConsole *m_console = nullptr;
    QTimer *m_buddyTimer = nullptr;
    // Favourite row drag: the pressed row, where, and the row being dragged.
    int m_pressRow = 0;
    QPoint m_pressPoint;
    int m_dragRow = 0;
    int m_dropRow = 0; // the row the drag is over, marked as the drop place
    bool m_lowerVisible = true;
    bool m_serverButtonsVisible = true;
    bool m_dockVisible = true;
    bool m_chanBarVisible = true;
    QPointer<QToolBar> m_toolBar;
    QStringList m_statusTexts;
    bool m_checkUpdateTicked = false;
    struct MissingLine {
        std::function<QString()> check;
        std::function<bool()> ready;
    };
    QList<MissingLine> m_missingLines; // waiting for the console
    QStringList m_reportedMissing; // NotAvailableOnce

    friend class DockPanel;
    friend class MainLink;
};
