#include "windows/frmQuery.h"

#include <QCloseEvent>
#include <QEvent>
#include <QTextEdit>

#include "core/AddText.h"
#include "core/ChatLog.h"
#include "core/ChatView.h"

#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "windows/ChatWindowSupport.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"

namespace {
const QString Module = QStringLiteral("frmQuery");
}

frmQuery::frmQuery(QWidget *parent) : ChildWindowBase(WindowKind::Query, parent), m_view(new ::ChatView(ChatViewRole::Query, this)), m_log(std::make_shared<ChatLogWriter>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmQuery"));
    setWindowTitle(QStringLiteral("Query"));
    m_view->setHost(this);
    m_view->AttachLog(m_log, [this] {
        return ChatSupport::LogTargetOf(ChatLogKind::Query, Server(), m_nick, m_host, DisableLogging);
    });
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
    AddTextToRTB(m_view, TimeStamp() + text, color, false);
}

void frmQuery::setUser_Name(const QString &nick)
{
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
    DrawBar();
}

void frmQuery::FormResize()
{
    Guarded(Module, QStringLiteral("FormResize"), [&] {
        MainWindowLink &host = MainWindow();
        // Laid out whether or not it is the active one: a window behind a
        // maximised one still has to fill its frame once it comes forward.
        if (ChatSupport::FrameOf(this)->isMinimized() || width() == 0 || height() == 0)
            return;
        if (host.UseSkins())
            m_view->setGeometry(20, 10, std::max(0, width() - 30), std::max(0, height() - 20));
        else
            m_view->setGeometry(0, 0, width(), height());
        ChatSupport::EndScroll(m_view);
    });
}

void frmQuery::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void frmQuery::Activated()
{
    Guarded(Module, QStringLiteral("Activate"), [&] {
        Program &p = program();
        if (isVisible() && !NewQuery)
            ChildWindowBase::Activated();
        if (Server())
            p.CurrentServerKey = Server()->CollectionKey();
        NickListPanel &panel = sharedNickList();
        panel.Model().Clear();
        panel.setCaption(QStringLiteral("Query:") + m_nick);
        DrawBar();
        panel.Repaint();
        MainWindow().FocusInput(QStringLiteral("frmQuery Activate"), false);
        if (IsMinimized())
            ShowNormal();
        FormResize();
        NewQuery = false;
    });
}

void frmQuery::closeEvent(QCloseEvent *event)
{
    unload();
    event->accept();
}

void frmQuery::unload()
{
    m_unloaded = true;
    Guarded(Module, QStringLiteral("Form_Unload:0"), [&] {
        if (IsActive())
            SetActiveWindow(nullptr);
        Unregister();
        DrawBar();
    });
}
