#include "auxwindows/frmSplash.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "auxwindows/SplashPicture.h"
#include "auxwindows/SplashPixels.h"
#include "core/StoredFont.h"

namespace {
void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// As with the stored fonts, a family this system lacks becomes the
// desktop's own: the substitutes the toolkit would pick for these (a
// calligraphic face, a Type 1 Helvetica) read badly and cost the start the
// loading of more font files.
QFont fontFor(const QString &family, qreal points, bool bold)
{
    QFont f = StoredFont(family, 0);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// The fixed picture as drawn at build time; drawn here only when that
// cannot be unpacked.
QImage fixedPicture()
{
    const QImage image = UnpackedSplashPicture();
    return image.isNull() ? SplashPicture::Draw(fontFor) : image;
}
} // namespace

frmSplash::frmSplash()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    // On X the splash is placed and stacked by the program itself. Handed to
    // a window manager it was mapped only once the manager had framed it,
    // after Show() had returned, and then stayed blank until it closed (the
    // load holds the event loop); the manager also framed and unframed it on
    // the processors the main window was loading and mapping on. It never
    // took the keyboard under one (a splash is not given focus), so keys
    // typed meanwhile go where they went before.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        setWindowFlag(Qt::X11BypassWindowManagerHint);
    setFixedSize(SplashPicture::Width, SplashPicture::Height);
    // The fixed lines of text are in the picture; the step line alone is a
    // label of its own.
    m_status = new QLabel(QStringLiteral("Loading Velmora..."), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setFont(fontFor(QStringLiteral("Arial"), 9, true));
    // Coloured through the palette: a style sheet would build the style
    // sheet machinery at start for two colours. Labels draw no background.
    setTextColour(m_status, QColor(0, 0, 255));
    m_status->move(8, 280);
    m_status->resize(414, 18);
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
    // Placed by the program itself, the window can be drawn as soon as the
    // display has mapped it; on a busy display that answer may come after
    // the events above, and the load gives no later chance before the splash
    // closes. A display that does not answer holds the start a little at most.
    // (The window's own paint starts m_drawn; no step is drawn before it shows.)
    if (!m_drawn.isValid() && windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) {
        QTimer deadline; // its timeout also ends the last wait
        deadline.setSingleShot(true);
        deadline.start(ShowDrawingWaitMs);
        while (!m_drawn.isValid() && isVisible() && deadline.isActive())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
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

void frmSplash::paintEvent(QPaintEvent *event)
{
    // The window's own first drawing counts: a step right after it waits
    // for the next frame instead of for the display to take this one.
    m_drawn.start();
    if (m_picture.isNull())
        m_picture = fixedPicture();
    QPainter painter(this);
    for (const QRect &r : event->region())
        painter.drawImage(r, m_picture, r);
}

void frmSplash::mouseDoubleClickEvent(QMouseEvent *)
{
    HideForGood();
}
