#include "windows/frmDebug.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include "connection/protocol/SendFilter.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/Program.h"
#include "platform/GuardedFile.h"
#include "servers/colServerSetting.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"

namespace {

QString logPath()
{
    const Program &p = program();
    return p.DebugLogPath.isEmpty() ? p.ProgramFolder + QStringLiteral("logs/debug.txt") : p.DebugLogPath;
}

// The text without its line end. Only a line end is cut, not any last two
// characters: a bouncer's data that arrives without one would otherwise
// lose its end in the file.
QString withoutLineEnd(const QString &text)
{
    if (text.endsWith(QLatin1String("\r\n")))
        return text.chopped(2);
    if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        return text.chopped(1);
    return text;
}

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

frmDebug::frmDebug(QWidget *parent) : ChildWindowBase(WindowKind::Debug, parent)
{
    setWindowTitle(QStringLiteral("Debug"));
    move(TwipsToPixelsX(this, 60), TwipsToPixelsY(this, 450));
    resize(TwipsToPixelsX(this, 4245), TwipsToPixelsY(this, 2220));
    m_view = new QPlainTextEdit(this);
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_view->setMaximumBlockCount(MaxLines);
    m_view->setUndoRedoEnabled(false);
    m_view->move(0, 0);
    m_view->installEventFilter(this);
    m_flush = new QTimer(this);
    m_flush->setSingleShot(true);
    m_flush->setInterval(500);
    connect(m_flush, &QTimer::timeout, this, &frmDebug::FlushLog);

    program().DebugWindowOpen = true;
    Register(WindowKey::Debug());
    FormResize();
}

frmDebug::~frmDebug()
{
    closing();
}

void frmDebug::closing()
{
    if (m_closed)
        return;
    m_closed = true;
    FlushLog();
    m_log.close();
    if (DebugWindow() == this || !WindowExists(WindowKey::Debug())) {
        program().DebugWindowOpen = false;
        Unregister();
    }
}

void frmDebug::closeEvent(QCloseEvent *e)
{
    // The window never refuses to close; its text goes, the file stays.
    closing();
    e->accept();
    DrawBar();
}

QStringList frmDebug::secrets() const
{
    QStringList out;
    const Program &p = program();
    if (!p.Connections)
        return out;
    for (const auto &c : p.Connections->NewEnum()) {
        clsServer *s = c->Server();
        if (!s)
            continue;
        out << s->ServerSetting(20);
        if (p.FavoriteServers) {
            if (const auto entry = p.FavoriteServers->Item(qint16(KeyOfListIndex(s->ListIndex()))))
                out << entry->Server_Password() << entry->NickServ_Pass() << entry->ProxyPassword()
                    << entry->BNCPassword() << entry->SaslPassword();
        }
    }
    out.removeAll(QString());
    out.removeDuplicates();
    return out;
}

bool frmDebug::openLog()
{
    if (m_log.isOpen())
        return true;
    if (m_logFailed)
        return false;
    const QString path = logPath();
    // A FIFO or a device at the path is refused without blocking.
    const GuardedFile::WriteResult opened = GuardedFile::openForWriting(m_log, path);
    if (!opened) {
        // The folder is missing, or the file is locked: this line is lost and
        // the next one tries again. A path that is no regular file is never
        // written to while the window is open (its refusal is named once).
        m_logFailed = opened.refused;
        return false;
    }
    // The traffic is the user's own: a file an older version left readable by
    // others is made owner-only too.
    if (!opened.created)
        QFile::setPermissions(path, OwnerOnly);
    return true;
}

void frmDebug::AddText(const QString &strData)
{
    const QString text = MaskDebugText(strData, secrets());
    const QString line = withoutLineEnd(text);

    // The caret goes to the end before and after: a selection is dropped and
    // the view shows the newest line.
    m_view->moveCursor(QTextCursor::End);
    m_view->appendPlainText(line);
    m_view->moveCursor(QTextCursor::End);

    if (openLog()) {
        m_log.write(line.toUtf8());
        m_log.write("\r\n", 2);
        if (!m_flush->isActive())
            m_flush->start();
    }
}

void frmDebug::FlushLog()
{
    if (m_log.isOpen())
        m_log.flush();
}

void frmDebug::ClearWindow()
{
    m_view->clear();
}

void frmDebug::FormResize()
{
    if (isMinimized() || (parentWidget() && parentWidget()->isMinimized()))
        return;
    if (!IsActive() && MainWindow().AllWindowsMaxed())
        return;
    m_view->setGeometry(0, 0, width(), height());
}

void frmDebug::resizeEvent(QResizeEvent *e)
{
    ChildWindowBase::resizeEvent(e);
    FormResize();
}

void frmDebug::Activated()
{
    ChildWindowBase::Activated();
    MainWindow().ClearNickList();
    MainWindow().SetNickListHeader(QStringLiteral("Debug Window"));
    MainWindow().RepaintNickPanel();
    FormResize();
}

bool frmDebug::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_view && e->type() == QEvent::KeyPress)
        MainWindow().FocusInput(QStringLiteral("Debug Window"), false);
    return ChildWindowBase::eventFilter(watched, e);
}

frmDebug *DebugWindow()
{
    const auto &windows = program().OpenWindows;
    if (!windows)
        return nullptr;
    ChildWindow *w = windows->Find(WindowKey::Debug());
    return w ? qobject_cast<frmDebug *>(w->Object()) : nullptr;
}

void DebugWindowText(const QString &text)
{
    if (!program().DebugWindowOpen)
        return;
    if (frmDebug *debug = DebugWindow())
        debug->AddText(text);
}

void ConnectDebugMirror(clsServer *server)
{
    QObject::connect(server, &clsServer::DebugText, server, [](const QString &text) { DebugWindowText(text); });
}
