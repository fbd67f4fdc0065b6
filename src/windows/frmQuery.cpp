#include "windows/frmQuery.h"

#include <QCloseEvent>
#include <QEvent>
#include <QTextEdit>

#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "windows/ChatWindowSupport.h"
#include "windows/MainWindowHost.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"

namespace {
const QString Module = QStringLiteral("frmQuery");
}

frmQuery::frmQuery(QWidget *parent) : QWidget(parent), m_view(new QTextEdit(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmQuery"));
    setWindowTitle(QStringLiteral("Query"));
    m_view->setReadOnly(true);
    m_view->setUndoRedoEnabled(false);
    const auto &colorSlots = program().ColorSlots;
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Base, PaletteQColor(colorSlots[43]));
    m_view->setPalette(pal);
}

frmQuery::~frmQuery()
{
    if (!m_unloaded)
        unload();
}

bool frmQuery::IsActiveWindow() const { return program().ActiveWindow.data() == this; }

void frmQuery::setEventColor(int color)
{
    m_eventColor = color;
    m_level = Activity::CustomColor;
}

void frmQuery::setEventTrigger(int level)
{
    if (NewQuery) {
        m_level = Activity::Message;
        return;
    }
    const bool active = IsActiveWindow();
    m_level = ChatSupport::NextActivity(m_level, level, active);
    if (!active)
        mainHost().DrawBar();
}

void frmQuery::AddText(const QString &text, int color)
{
    ChatSupport::AppendLine(m_view, TimeStamp() + text, color, false);
}

void frmQuery::setUser_Name(const QString &nick)
{
    m_nick = nick;
    if (m_server)
        setWindowTitle(nick + QStringLiteral(" {") + m_server->ServerSetting(1) + QLatin1Char('}'));
}

void frmQuery::sethost_name(const QString &host)
{
    m_host = host;
    UpdateCaption();
}

void frmQuery::UpdateCaption()
{
    if (!m_server)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    setWindowTitle(m_nick + QLatin1Char('!') + m_host + QStringLiteral(" {") + m_server->ServerSetting(1) +
                   QLatin1Char('}'));
    mainHost().DrawBar();
}

void frmQuery::FormResize()
{
    Guarded(Module, QStringLiteral("FormResize"), [&] {
        MainWindowHost &host = mainHost();
        if (ChatSupport::FrameOf(this)->isMinimized() || width() == 0 || height() == 0)
            return;
        if (host.AllWindowsMaxed() && !IsActiveWindow())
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

void frmQuery::Activate()
{
    Guarded(Module, QStringLiteral("Activate"), [&] {
        Program &p = program();
        if (isVisible() && !NewQuery) {
            p.ActiveWindow = this;
            m_level = 0;
        }
        if (m_server)
            p.CurrentServerKey = m_server->CollectionKey();
        NickListPanel &panel = sharedNickList();
        panel.Model().Clear();
        panel.setCaption(QStringLiteral("Query:") + m_nick);
        mainHost().DrawBar();
        panel.Repaint();
        mainHost().FocusInput(QStringLiteral("frmQuery Activate"), false);
        QWidget *frame = ChatSupport::FrameOf(this);
        if (frame->isMinimized())
            frame->showNormal();
        FormResize();
        NewQuery = false;
    });
}

void frmQuery::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !IsActiveWindow())
        Activate();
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
        Program &p = program();
        if (p.ActiveWindow.data() == this)
            p.ActiveWindow = nullptr;
        if (p.OpenWindows && m_server) {
            const WindowKey key(m_server->CollectionKey(), WindowKind::Query, m_nick);
            if (p.OpenWindows->Find(key) == this)
                p.OpenWindows->Remove(key);
        }
        mainHost().DrawBar();
    });
}
