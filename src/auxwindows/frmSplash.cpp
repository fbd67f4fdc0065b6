#include "auxwindows/frmSplash.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "core/StoredFont.h"
#include "handlers/ServerReplyRules.h"

namespace {
void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}
} // namespace

frmSplash::frmSplash()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    // 6465 x 4845 twips.
    setFixedSize(431, 323);
    auto *cool = new QLabel(QStringLiteral("How cool can ya get!"), this);
    cool->setObjectName(QStringLiteral("lblCool"));
    // As with the stored fonts, a family this system lacks becomes the
    // desktop's own: the substitutes the toolkit would pick for these
    // (a calligraphic face, a Type 1 Helvetica) read badly and cost the
    // start the loading of three more font files.
    QFont comic = StoredFont(QStringLiteral("Comic Sans MS"), 0);
    comic.setPointSizeF(12);
    cool->setFont(comic);
    cool->move(8, 0);
    cool->adjustSize();
    m_status = new QLabel(QStringLiteral("Loading Velmora..."), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    QFont arial = StoredFont(QStringLiteral("Arial"), 0);
    arial.setPointSizeF(9);
    arial.setBold(true);
    m_status->setFont(arial);
    // Coloured through the palette: a style sheet would build the style
    // sheet machinery at start for two colours. Labels draw no background.
    setTextColour(m_status, QColor(0, 0, 255));
    m_status->move(8, 280);
    m_status->resize(414, 18);
    auto *version = new QLabel(QString::fromLatin1(CtcpVersionText), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    QFont big = StoredFont(QStringLiteral("Comic Sans MS"), 0);
    big.setPointSizeF(14.25);
    version->setFont(big);
    setTextColour(version, QColor(192, 0, 0));
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    version->setGeometry(7, 296, 414, 22);
    // Every dialog of the program passes here before it shows.
    qApp->installEventFilter(this);
}

void frmSplash::Show()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    raise();
    // Start-up runs before the event loop: the window is drawn now, not later.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (m_pace)
        m_pace->Drawn();
}

void frmSplash::ChangeStatus(const QString &text)
{
    // The load goes on: back in front once the dialogs are gone.
    if (m_steppedAside && !m_hiddenForGood && !QApplication::activeModalWidget()) {
        m_steppedAside = false;
        show();
        raise();
    }
    m_status->setText(text);
    // Drawn now (the load holds the event loop); the label alone, not the
    // whole window again for every step; and once a frame at most: each
    // drawing waits for the display to have taken the one before, and a
    // step shown for less than a frame is not seen anyway. While the display
    // is still taking the last drawing (the window's first, a large image),
    // the step is not drawn: a later one is, once the display is free.
    if (isVisible() && (!m_drawn.isValid() || m_drawn.hasExpired(FrameMs)) && (!m_pace || m_pace->Shown())) {
        m_status->repaint();
        m_drawn.start();
        if (m_pace)
            m_pace->Drawn();
    }
    if (m_output)
        StartupLogSplash::AppendToStartupLog(text);
}

QString frmSplash::StatusText() const
{
    return m_status->text();
}

void frmSplash::HideForGood()
{
    m_hiddenForGood = true;
    hide();
}

bool frmSplash::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && isVisible() && watched != this && watched->isWidgetType()) {
        const auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && (qobject_cast<const QDialog *>(widget) || widget->isModal())) {
            m_steppedAside = true;
            hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool frmSplash::event(QEvent *event)
{
    // A splash window has no icon anywhere on the desktop: converting the
    // program's icon for it and sending it to the display would only cost
    // the start time.
    if (event->type() == QEvent::ApplicationWindowIconChange)
        return true;
    return QWidget::event(event);
}

void frmSplash::paintEvent(QPaintEvent *)
{
    // The window's own first drawing counts: a step right after it waits
    // for the next frame instead of for the display to take this one.
    m_drawn.start();
    // The background: a plain gradient with the program's name.
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(235, 242, 255));
    gradient.setColorAt(1, QColor(160, 185, 230));
    painter.fillRect(rect(), gradient);
    QFont title = StoredFont(QStringLiteral("Arial"), 40);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(40, 60, 120));
    painter.drawText(QRect(0, 90, width(), 90), Qt::AlignCenter, QStringLiteral("Velmora 5"));
    painter.setPen(QColor(90, 90, 90));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void frmSplash::mouseDoubleClickEvent(QMouseEvent *)
{
    HideForGood();
}
