/*
 * Keeps a text view for each server connection behind a tab strip, plus a base view that exists
 * before the first connection. Both sides are joined by the connection key written as text: it is
 * the key of the tab and the tag of the entry in m_views. AddServer builds the pair and selects
 * it, tabChange shows the view of the selected tab and hides the others, and RemoveServer takes
 * the pair down again. These steps also keep program().CurrentServerKey in line with the selected
 * tab, and FormResize reads that key, so it has to be set before a layout. The window's place is
 * read from and written to an INI entry in twips.
 */
#include "windows/frmConsole.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTextEdit>

#include "core/AddText.h"
#include "core/ChatLog.h"
#include "core/ChatView.h"
#include "core/SkinFrame.h"

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/StoredFont.h"
#include "core/TextHelpers.h"
#include "windows/ChatWindowSupport.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/Twips.h"
#include "windows/frmChannel.h"
#include "windows/gnTab.h"

namespace {
const QString frmConsoleModule = QStringLiteral("frmConsole");
// In field order: top 0, left 0, height 5000 and width 6000 twips, then state 2, which
// LoadGeometry turns into a maximised window.
const QString GeometryDefault = QStringLiteral("0,0,5000,6000,2");

// Gives nullptr for key 0, for a negative key and while the program has no Connections, so callers
// need a single null test. Keys have to fit 16 bits, because the lookup narrows them to qint16.
clsServer *connection(int key)
{
    const auto &connections = program().Connections;
    return connections && key > 0 ? connections->Server(qint16(key)) : nullptr;
}
} // namespace

// The tab strip and the log writer are made in the initialiser list because the body already needs
// both: makeView attaches m_log to the base view. LoadGeometry comes last, when the children that
// a resize lays out exist.
frmConsole::frmConsole(QWidget *parent) : ChildWindowBase(WindowKind::Console, parent), m_tabs(new gnTab(this)),
      m_log(std::make_shared<ChatLogWriter>())
{
    setObjectName(QStringLiteral("frmConsole"));
    setWindowTitle(QStringLiteral("Console"));
    // As every stored font: a family this system lacks becomes the
    // desktop's own, not the toolkit's substitute (a Type 1 Helvetica, two
    // more font files loaded with the first connection's tab).
    QFont f = StoredFont(QStringLiteral("Arial"), 0);
    f.setPointSizeF(8.25);
    setFont(f);
    m_tabs->setFont(StoredFont(QStringLiteral("Arial"), 9));
    m_tabs->setActiveTabBackColor(gnTab::SysHighlight);
    m_tabs->setActiveTabTextColor(gnTab::SysHighlightText);
    m_tabs->setSeperatorLineColor(gnTab::SysAppWorkspace);
    connect(m_tabs, &gnTab::Change, this, &frmConsole::tabChange);

    ::ChatView *base = makeView(QString());
    // Index 0 is reserved for the base view and is never erased. Other methods call View(0)
    // without a null test and take m_views.rbegin() without an empty test, so this entry must last
    // as long as the console.
    m_views[0] = {base, QString()};
    base->show();
    LoadGeometry();
}

frmConsole::~frmConsole() = default;

::ChatView *frmConsole::makeView(const QString &tag)
{
    // The console is the Qt parent and so deletes any view still there when it is destroyed;
    // RemoveServer deletes a view earlier. A view starts hidden, and the caller shows it.
    auto *v = new ::ChatView(ChatViewRole::Console, this);
    v->setHost(this);
    // Each view logs for its own connection; the base view belongs to none.
    v->AttachLog(m_log, [tag] {
        const auto &connections = program().Connections;
        clsServer *s = connections && !tag.isEmpty() ? connections->Server(qint16(tag.toInt())) : nullptr;
        return ChatSupport::LogTargetOf(ChatLogKind::Console, s, QString(), QString(), s == nullptr);
    });
    v->hide();
    return v;
}

::ChatView *frmConsole::View(int Index) const
{
    const auto it = m_views.find(Index);
    return it == m_views.end() ? nullptr : it->second.view;
}

// The map is sorted, so rbegin() holds the highest index. With views 0, 1 and 3 the result is 2;
// with 0, 1 and 2 there is no gap and the result is 0, which AddServer turns into 3.
int frmConsole::NewRTBBox() const
{
    const int highest = m_views.empty() ? 0 : m_views.rbegin()->first;
    for (int i = 1; i <= highest; ++i)
        if (!m_views.count(i))
            return i;
    return 0;
}

// The result 0 is also the base view's index, so View(RTBBoxFromKey(key)) falls back to the base
// view for an unknown key. Code that removes a view must test for 0 first, as RemoveServer does.
int frmConsole::RTBBoxFromKey(int Key) const
{
    const QString tag = QString::number(Key);
    for (const auto &[index, entry] : m_views)
        if (index >= 1 && entry.tag == tag)
            return index;
    return 0;
}

// Tab positions run from 1 and can differ from view indexes: a new view fills a gap in m_views,
// whatever the position of its tab. Never use one number for the other.
int frmConsole::TabOf(int connectionKey) const
{
    const QString key = QString::number(connectionKey);
    for (int i = 1; i <= m_tabs->TotalTabs(); ++i)
        if (m_tabs->TabKey(i) == key)
            return i;
    return 0;
}

// ---- Text -------------------------------------------------------------------------

void frmConsole::AddTextForConnection(const QString &text, int connectionKey, int color)
{
    try {
        AddTextToRTB(View(RTBBoxFromKey(connectionKey)), TimeStamp() + text, color, false);
        // The view gets the text in either case, but only a key with a live connection can
        // highlight a tab. The highlight stays until tabChange clears it.
        if (connection(connectionKey)) {
            const int tab = TabOf(connectionKey);
            if (tab > 0 && tab != m_tabs->SelectedTabIndex())
                m_tabs->ChangeHighLight(tab, true);
        }
    } catch (...) {
        // The console's text entry ends silently on an error.
    }
}

// For a tab "Net" with nick "Bob" and modes "iw" the title starts "Console - Net [+iw] (Bob)";
// without modes it starts "Console - Net (Bob)". The lag text ends it in both forms.
void frmConsole::RefreshCaption()
{
    Guarded(frmConsoleModule, QStringLiteral("RefreshCaption:1:") + QString::number(m_tabs->SelectedTabIndex()), [&] {
        const int selected = m_tabs->SelectedTabIndex();
        const QString caption = selected > 0 ? m_tabs->TabCaption(selected) : QString();
        clsServer *s = selected > 0 ? connection(m_tabs->SelectedTab().toInt()) : nullptr;
        // A tab whose connection has already gone (the shut-down removes
        // connections before their tabs) reads as no tab, not as a failure
        // that would leave the old connection's caption standing.
        if (caption.isEmpty() || !s) {
            setWindowTitle(QStringLiteral("Console"));
            DrawBar();
            return;
        }
        const QString nick = s->ServerSetting(9), modes = s->ServerSetting(17), lag = s->ServerSetting(18);
        if (!modes.isEmpty())
            setWindowTitle(QStringLiteral("Console - ") + caption + QStringLiteral(" [+") + modes + QStringLiteral("] (") +
                           nick + QLatin1Char(')') + lag);
        else
            setWindowTitle(QStringLiteral("Console - ") + caption + QStringLiteral(" (") + nick + QStringLiteral(") ") + lag);
        DrawBar();
    });
}

// ServerIndex is the connection key, not a tab position. The tab is renamed before RefreshCaption,
// which builds the window title from the tab's caption.
void frmConsole::RenameServer(int ServerIndex, const QString &name)
{
    const int tab = TabOf(ServerIndex);
    if (tab > 0)
        m_tabs->ChangeCaption(tab, name);
    RefreshToolTips();
    RefreshCaption();
}

void frmConsole::RefreshToolTips()
{
    m_tabs->RefreshToolTips();
}

// ---- Connections --------------------------------------------------------------------

void frmConsole::AddServer(const QString &strServerName, int ServerIndex)
{
    int step = 1;
    Guarded(frmConsoleModule, QStringLiteral("AddServer:") + QString::number(step), [&] {
        int n = NewRTBBox();
        step = 2;
        const QString key = QString::number(ServerIndex);
        // The tooltip starts with the position the tab is about to take. The count is read before
        // the tab is added, hence the + 1: with one tab present the new one reads "2 - " and the
        // name.
        m_tabs->AddTab(strServerName, key, QString::number(m_tabs->TotalTabs() + 1) + QStringLiteral(" - ") + strServerName);
        step = 3;
        // No gap was found, so the view goes after the highest index. With only the base view
        // present that is 0 + 1 = 1.
        if (n == 0)
            n = m_views.rbegin()->first + 1;
        ::ChatView *v = makeView(key);
        v->setFont(View(0)->font());
        // The entry must be in the map before the tab is selected, because tabChange finds the
        // view by its tag and logs an error when no entry matches.
        m_views[n] = {v, key};
        v->show();
        step = 6;
        program().CurrentServerKey = ServerIndex;
        m_tabs->setSelectedTab(key);
        step = 7;
        clsServer *s = connection(ServerIndex);
        // Run directly, so that hiding the other views and laying out the new one does not depend
        // on the strip signalling the selection. It does nothing unless the connection is already
        // in Connections.
        tabChange(m_tabs->SelectedTabIndex(), s ? s->ServerSetting(0) : strServerName, key);
        RefreshCaption();
    });
}

void frmConsole::RemoveServer(int ServerIndex)
{
    Guarded(frmConsoleModule, QStringLiteral("RemoveServer:1"), [&] {
        // Only the base view is left, so there is no connection to take down.
        if (m_views.rbegin()->first == 0)
            return;
        const int view = RTBBoxFromKey(ServerIndex);
        if (view != 0) {
            // The tab goes first, while the entry still holds its tag and a valid view. The view
            // is deleted before the entry is erased, because the map holds a plain pointer and
            // erasing it would not free the widget.
            m_tabs->RemoveTab(m_views[view].tag);
            delete m_views[view].view;
            m_views.erase(view);
        }
        // The connection's channel (without PART), query and list windows.
        if (const auto &windows = program().OpenWindows) {
            for (ChildWindow *w : windows->Windows()) {
                const WindowKind kind = w->Kind();
                // Windows of other kinds, the console among them, stay open when a connection
                // goes.
                if (kind != WindowKind::Channel && kind != WindowKind::Query && kind != WindowKind::List)
                    continue;
                if (w->ServerKey() != ServerIndex)
                    continue;
                if (auto *channel = qobject_cast<frmChannel *>(w->Object()))
                    channel->DoPart = false;
                if (auto *widget = qobject_cast<QWidget *>(w->Object()))
                    widget->close();
            }
        }
        MainWindow().ClearFavoriteTag(ServerIndex);
        Program &p = program();
        // The strip's selection after the removal decides which connection is current, 0 when no
        // tab is left. It is set before FormResize and tabChange below.
        p.CurrentServerKey = m_tabs->SelectedTabIndex() > 0 ? m_tabs->SelectedTab().toInt() : 0;
        if (m_tabs->SelectedTabIndex() == 0) {
            View(0)->show();
            FormResize();
        }
        // Key 0 gives no connection here, so with the last tab gone the base view shown above
        // stays up. Otherwise tabChange brings up the view of the tab now selected.
        if (clsServer *s = connection(p.CurrentServerKey))
            tabChange(TabOf(p.CurrentServerKey), s->ServerSetting(0), QString::number(p.CurrentServerKey));
        RefreshToolTips();
        RefreshCaption();
    });
}

void frmConsole::ShowConnection(int connectionKey)
{
    // A key without a tab leaves the selection alone, and so does a tab already selected; the
    // console comes forward in each case.
    if (TabOf(connectionKey) > 0 && m_tabs->SelectedTab() != QString::number(connectionKey))
        m_tabs->setSelectedTab(QString::number(connectionKey));
    ShowAndFocus();
}

// The strip's own selection decides what is shown, not the arguments: index serves only to clear a
// highlight. If the selected key has no live connection, nothing changes and the visible view
// stays.
void frmConsole::tabChange(int index, const QString &caption, const QString &key)
{
    Q_UNUSED(caption)
    Q_UNUSED(key)
    Guarded(frmConsoleModule, QStringLiteral("Console_Change:1"), [&] {
        const QString selected = m_tabs->SelectedTab();
        const int k = selected.toInt();
        clsServer *s = connection(k);
        if (!s)
            return;
        s->setTabIndex(qint16(m_tabs->SelectedTabIndex()));
        if (index > 0)
            m_tabs->ChangeHighLight(index, false);
        bool found = false;
        for (auto &[i, entry] : m_views) {
            // A live connection has a key above 0, so selected is not empty here and the base
            // view, whose tag is empty, is hidden along with the other connections' views.
            const bool shown = entry.tag == selected;
            entry.view->setVisible(shown);
            found = found || shown;
        }
        if (!found)
            LogError(frmConsoleModule, QStringLiteral("Tab Change-Tab not found:") + selected, 0, QStringLiteral("Internal Error"));
        // Set before FormResize, which uses this key to choose the view it keeps at its end.
        program().CurrentServerKey = k;
        if (s->ListIndex() > 0 && s->ListIndex() < 1000)
            MainWindow().SelectFavorite(s->ListIndex());
        s->setTabIndex(qint16(m_tabs->SelectedTabIndex()));
        RefreshCaption();
        FormResize();
        // A tab chosen comes up at its end, as an activated window does; only
        // a resize leaves a reader's place alone.
        ChatSupport::EndScroll(View(RTBBoxFromKey(k)));
    });
}

// ---- Activation and layout -------------------------------------------------------------

void frmConsole::Activated()
{
    ChildWindowBase::Activated();
    Guarded(frmConsoleModule, QStringLiteral("Activate"), [&] {
        NickListPanel &panel = sharedNickList();
        // The nick list panel is shared with other windows, so it is emptied here and no names
        // from a window used before remain beside the console.
        panel.Model().Clear();
        panel.setCaption(QStringLiteral("Console"));
        panel.Repaint();
    });
    if (m_tabs->SelectedTabIndex() == 0) {
        FormResize();
        // The layout leaves a reader's place alone; an activated window shows its end.
        ChatSupport::EndScroll(View(RTBBoxFromKey(program().CurrentServerKey)));
        return;
    }
    // Bringing the console forward makes the selected tab's connection the current one. This
    // precedes the layout and the scroll below, which both find their view by this key.
    program().CurrentServerKey = m_tabs->SelectedTab().toInt();
    Guarded(frmConsoleModule, QStringLiteral("Activate"), [&] { MainWindow().FocusInput(QStringLiteral("frmConsole Activate"), false); });
    FormResize();
    ChatSupport::EndScroll(View(RTBBoxFromKey(program().CurrentServerKey)));
}

WindowFacts frmConsole::Facts() const
{
    WindowFacts f = ChildWindowBase::Facts();
    const int selected = m_tabs->SelectedTabIndex();
    f.selectedConnection = selected > 0 ? m_tabs->SelectedTab().toInt() : 0;
    f.selectedTabHasCaption = selected > 0 && !m_tabs->TabCaption(selected).isEmpty();
    return f;
}

void frmConsole::FormResize()
{
    Guarded(frmConsoleModule, QStringLiteral("FormResize:1"), [&] {
        MainWindowLink &host = MainWindow();
        // The console fills its own frame, active or not and maximised or
        // not: its frame's layout gives it the frame's whole inside, and a
        // view shown by a new connection's tab must not keep its first size.
        QWidget *frame = ChatSupport::FrameOf(this);
        if (frame->isMinimized())
            return;
        const QRect area = rect();
        if (area.width() <= 0 || area.height() <= 0 || width() == 0 || height() == 0)
            return;
        const int selected = m_tabs->SelectedTabIndex();
        ::ChatView *view = View(selected > 0 ? RTBBoxFromKey(m_tabs->SelectedTab().toInt()) : 0);
        // A selected tab can have no view of its own, and then the base view is laid out. It
        // always exists, so view is not null from here on.
        if (!view)
            view = View(0);
        const int w = area.width();
        const int h = area.height();
        const int stripHeight = TwipsToPixelsY(this, gnTab::HeightTwips);
        if (!host.UseSkins()) {
            m_tabs->setGeometry(0, 0, w, stripHeight);
            // Without skins the strip spans the top and the view takes the rest. In a 400 by 300
            // window with a 20 pixel strip, the view starts at y 20 and is 280 high; a window
            // lower than the strip gives height 0, not a negative one.
            view->setGeometry(0, stripHeight, w, h > stripHeight ? h - stripHeight : 0);
            view->setVisible(true);
        } else {
            // With skins a margin stays free for the frame: 20 pixels left and 10 on each other
            // side. For 400 by 300 and a 20 pixel strip, the strip is 370 wide at 20,10, and the
            // view is 370 by 260 at 20,30, ending 10 above the bottom.
            m_tabs->setGeometry(20, 10, std::max(0, w - 30), stripHeight);
            const int rest = h - 10 - stripHeight - 10;
            view->setGeometry(20, 10 + stripHeight, std::max(0, w - 30), rest > 0 ? rest : 0);
        }
        ChatSupport::KeepEndAfterLayout(View(RTBBoxFromKey(program().CurrentServerKey)));
    });
}

void frmConsole::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void frmConsole::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    PaintSkinFrame(this);
}

// ---- Geometry and closing --------------------------------------------------------------

void frmConsole::LoadGeometry()
{
    const QStringList f = ReadINI(program().ChannelIniPath, QStringLiteral("Window Positions"), QStringLiteral("Console"),
                                  GeometryDefault)
                              .split(QLatin1Char(','));
    QWidget *frame = ChatSupport::FrameOf(this);
    const double tpx = TwipsPerPixelX(this), tpy = TwipsPerPixelY(this);
    // All flags start false, so a missing field counts as malformed, just like one that is no
    // number.
    bool ok[5] = {};
    double v[5] = {};
    for (int i = 0; i < 5 && i < f.size(); ++i)
        v[i] = f[i].trimmed().toDouble(&ok[i]);
    // A malformed value applies the fields before the first bad one.
    QRect g = frame->geometry();
    // Each test repeats the ones before it, so the first bad field stops the rest. At 15 twips per
    // pixel, "300,abc,5000,6000,0" moves the top to 300 / 15 = 20 and leaves left, height, width
    // and state as they were.
    if (ok[0])
        g.moveTop(int(std::lround(v[0] / tpy)));
    if (ok[0] && ok[1])
        g.moveLeft(int(std::lround(v[1] / tpx)));
    if (ok[0] && ok[1] && ok[2])
        g.setHeight(int(std::lround(v[2] / tpy)));
    if (ok[0] && ok[1] && ok[2] && ok[3])
        g.setWidth(int(std::lround(v[3] / tpx)));
    frame->setGeometry(g);
    // Without its frame yet the state waits for the frame (the main window
    // gives it when it shows the console): set on the bare window it would
    // make a native window, only to drop it when the frame takes the console.
    const bool waitsForFrame = !parentWidget() && !testAttribute(Qt::WA_WState_Created);
    if (ok[0] && ok[1] && ok[2] && ok[3] && ok[4] && !waitsForFrame) {
        const int state = int(v[4]);
        // Any state other than 1 or 2 gives a normal window.
        frame->setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
    }
}

// Writes the field order that LoadGeometry reads. Whole pixels are stored, so a value can shift
// once: at 15 twips per pixel, 5000 loads as 333 pixels and is saved as 4995, which loads as 333
// again.
QString frmConsole::GeometryValue() const
{
    QWidget *frame = ChatSupport::FrameOf(const_cast<frmConsole *>(this));
    const int state = frame->isMinimized() ? 1 : frame->isMaximized() ? 2 : 0;
    if (state != 0) {
        // Keep the last normal geometry; only the state changes.
        const QString stored = ReadINI(program().ChannelIniPath, QStringLiteral("Window Positions"),
                                       QStringLiteral("Console"), QStringLiteral("0,0,5000,6000,0"));
        // Everything up to and including the last comma is kept and the state is put after it:
        // "0,0,5000,6000,0" becomes "0,0,5000,6000,2" for a maximised window. Saving the frame's
        // present size instead would lose the size to restore to.
        return stored.left(stored.lastIndexOf(QLatin1Char(',')) + 1) + QString::number(state);
    }
    const double tpx = TwipsPerPixelX(this), tpy = TwipsPerPixelY(this);
    const QRect g = frame->geometry();
    return QStringLiteral("%1,%2,%3,%4,0")
        .arg(qRound64(g.top() * tpy))
        .arg(qRound64(g.left() * tpx))
        .arg(qRound64(g.height() * tpy))
        .arg(qRound64(g.width() * tpx));
}

void frmConsole::SavePlace()
{
    Guarded(frmConsoleModule, QStringLiteral("Unload2"), [&] {
        // The main window's active child: also the MDI area's current frame
        // (the first activation leaves ActiveWindow empty until a window is
        // activated again, and an inactive main window has no active frame).
        QWidget *frame = ChatSupport::FrameOf(this);
        const auto *sub = qobject_cast<QMdiSubWindow *>(frame);
        const bool activeChild = IsActive() || (sub && sub->mdiArea() && sub->mdiArea()->currentSubWindow() == sub);
        if (program().Settings.SaveWindowPosition && activeChild)
            WriteINI(program().ChannelIniPath, QStringLiteral("Window Positions"), QStringLiteral("Console"), GeometryValue());
    });
}

void frmConsole::closeEvent(QCloseEvent *event)
{
    // NoCancel has to be set before close() is called; until then the request is ignored and
    // nothing is saved.
    if (!NoCancel) {
        event->ignore();
        return;
    }
    // SavePlace tests again whether the console is the current child, so a place saved earlier in
    // the shut-down is kept when the console is no longer current.
    SavePlace();
    event->accept();
}
