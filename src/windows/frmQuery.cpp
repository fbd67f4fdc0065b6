/*
 * Shows one private conversation and takes in its text from before the widgets exist until the
 * window closes. Until the view is built, and while old lines are being restored, arriving text
 * goes to the log writer and a pending list, which is replayed once the restore calls back; later
 * text goes straight to the view. Nick and host feed both the title and the log target. Closing
 * and destruction share one teardown, which a flag keeps to a single run.
 */
#include "windows/frmQuery.h"

#include <QCloseEvent>
#include <QEvent>
#include <QTextEdit>

#include "core/AddText.h"
#include "core/ChatLog.h"
#include "core/ChatView.h"
#include "core/SkinFrame.h"

#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "windows/ChatWindowSupport.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/TypingLine.h"

namespace {
const QString frmQueryModule = QStringLiteral("frmQuery");
}

frmQuery::frmQuery(QWidget *parent)
    : ChildWindowBase(WindowKind::Query, parent), m_log(std::make_shared<ChatLogWriter>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Query"));
    // m_view stays null until this runs, so whatever is called earlier must cope with a window
    // that has no view.
    BuildWidgetsLater([this] { BuildWidgets(); });
}

ChatLogTarget frmQuery::logTarget() const
{
    return ChatSupport::LogTargetOf(ChatLogKind::Query, Server(), m_nick, m_host, DisableLogging);
}

void frmQuery::BuildWidgets()
{
    // Named with its widgets: a name costs a window that waits unseen an
    // allocation, and nothing looks a window of this kind up by it.
    setObjectName(QStringLiteral("frmQuery"));
    m_view = new ::ChatView(ChatViewRole::Query, this);
    m_view->setHost(this);
    // A callable is passed instead of a fixed target because nick, host and DisableLogging can
    // change after the view is built.
    m_view->AttachLog(m_log, [this] { return logTarget(); });
    // What arrived before (and while the restore waits) goes below the
    // restored lines.
    m_restoring = true;
    // m_restoring is set before this call so that the callback's reset comes last even if it runs
    // before the call returns; otherwise AddText would go on filling m_pending.
    ChatSupport::RestoreScrollback(m_view, m_log.get(), logTarget(), [this] {
        m_restoring = false;
        m_pending.ReplayInto(m_view);
    });
    m_view->show();
    FormResize();
}

::ChatView *frmQuery::TypingView() const { return m_view; }

::ChatView *frmQuery::ChatView() const
{
    const_cast<frmQuery *>(this)->EnsureWidgets();
    return m_view;
}

frmQuery::~frmQuery()
{
    if (!m_unloaded)
        unload();
}

WindowFacts frmQuery::Facts() const
{
    WindowFacts f = ChildWindowBase::Facts();
    f.name = m_nick;
    return f;
}

void frmQuery::AddText(const QString &text, int color)
{
    if (m_view && !m_restoring) {
        AddTextToRTB(m_view, TimeStamp() + text, color, false);
        return;
    }
    // Stamped on arrival, so a line replayed later still shows when it came.
    const QString line = TimeStamp() + text;
    RecordLineWithoutView(this, m_log.get(), logTarget(), line);
    if (program().LogsOnly == 0)
        m_pending.Add(line, color);
}

void frmQuery::setUser_Name(const QString &nick)
{
    // Runs before m_nick changes, because the typing line is given the old name as well as the new
    // one.
    if (TypingLine *typing = TypingIfAny())
        typing->Rename(m_nick, nick);
    m_nick = nick;
    if (Server())
        setWindowTitle(nick + QStringLiteral(" {") + Server()->ServerSetting(1) + QLatin1Char('}'));
}

void frmQuery::sethost_name(const QString &host)
{
    m_host = host;
    UpdateCaption();
}

void frmQuery::UpdateCaption()
{
    if (!Server())
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    setWindowTitle(m_nick + QLatin1Char('!') + m_host + QStringLiteral(" {") + Server()->ServerSetting(1) +
                   QLatin1Char('}'));
    DrawBar(this);
}

void frmQuery::FormResize()
{
    Guarded(frmQueryModule, QStringLiteral("FormResize"), [&] { ChatSupport::LayOutSingleView(this, m_view, TypingIfAny()); });
}

void frmQuery::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void frmQuery::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    PaintSkinFrame(this);
}

void frmQuery::Activated()
{
    Guarded(frmQueryModule, QStringLiteral("Activate"), [&] {
        Program &p = program();
        if (isVisible() && !NewQuery)
            ChildWindowBase::Activated();
        if (Server())
            p.CurrentServerKey = Server()->CollectionKey();
        NickListPanel &panel = sharedNickList();
        panel.Model().Clear();
        panel.setCaption(QStringLiteral("Query:") + m_nick);
        DrawBar(this);
        panel.Repaint();
        MainWindow().FocusInput(QStringLiteral("frmQuery Activate"), false);
        if (IsMinimized())
            ShowNormal();
        FormResize();
        // The layout leaves a reader's place alone; an activated window shows its end.
        ChatSupport::EndScroll(m_view);
        // Cleared last: the test above and Rule() must see a first activation as such until this
        // work is done.
        NewQuery = false;
    });
}

void frmQuery::Deactivated()
{
    ChatSupport::MarkLastRead(m_view);
}

void frmQuery::closeEvent(QCloseEvent *event)
{
    unload();
    event->accept();
}

void frmQuery::unload()
{
    // Set first, so the destructor that follows a close does not tear down a second time.
    m_unloaded = true;
    Guarded(frmQueryModule, QStringLiteral("Form_Unload:0"), [&] {
        if (IsActive())
            SetActiveWindow(nullptr);
        Unregister();
        // Redrawn after Unregister(), when this window has given up its key.
        DrawBar(this);
    });
}
