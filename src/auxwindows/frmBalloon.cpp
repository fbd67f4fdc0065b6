#include "auxwindows/frmBalloon.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "windows/Twips.h"

namespace {
const QColor Background(255, 255, 128);

QColor toolTipText() { return QApplication::palette().color(QPalette::ToolTipText); }
} // namespace

frmBalloon::frmBalloon(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_icon(new QLabel(this)), m_title(new QLabel(this)),
      m_text(new QLabel(this)), m_x(new QLabel(this))
{
    setObjectName(QStringLiteral("frmBalloon"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette p = palette();
    p.setColor(QPalette::Window, Background);
    p.setColor(QPalette::WindowText, toolTipText());
    setPalette(p);
    setAutoFillBackground(true);

    m_icon->setObjectName(QStringLiteral("imgDisplayIcon"));
    m_icon->setScaledContents(true);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    m_icon->setCursor(Qt::PointingHandCursor);

    m_title->setObjectName(QStringLiteral("lblTitle"));
    QFont bold(QStringLiteral("MS Sans Serif"), 8);
    bold.setBold(true);
    m_title->setFont(bold);
    m_text->setObjectName(QStringLiteral("lblText"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The close cross: white on a dark square.
    m_x->setObjectName(QStringLiteral("lblX"));
    m_x->setText(QStringLiteral("\u00D7"));
    m_x->setAlignment(Qt::AlignCenter);
    m_x->setToolTip(QStringLiteral("Close"));
    m_x->setStyleSheet(QStringLiteral("QLabel { color: white; background: #7f7f7f; font-weight: bold; }"));
    m_x->setCursor(Qt::PointingHandCursor);

    for (QLabel *l : {m_icon, m_title, m_text, m_x})
        l->installEventFilter(this);
    m_autoClose.setSingleShot(true);
    connect(&m_autoClose, &QTimer::timeout, this, &frmBalloon::HideBalloon);
    resize(312, 128);
}

bool frmBalloon::TahomaExists()
{
    QFont font(QStringLiteral("Tahoma"));
    return QFontInfo(font).family() == QLatin1String("Tahoma");
}

void frmBalloon::SetBalloon(const QString &sTitle, const QString &sText, qint32 lPosX, qint32 lPosY, bool bShowClose,
                            qint32 lAutoCloseAfter, qint32 lHeight, qint32 lWidth, QString &sFont, double iFontSize)
{
    m_title->setText(sTitle);
    m_text->setText(sText);
    const double tppX = TwipsPerPixelX(this);
    const double tppY = TwipsPerPixelY(this);
    move(int(std::lround(lPosX / tppX)), int(std::lround(lPosY / tppY)));
    m_x->setVisible(bShowClose);
    if (lAutoCloseAfter != 0) {
        m_autoClose.setInterval(lAutoCloseAfter);
        m_autoClose.start();
    } else {
        m_autoClose.stop();
    }
    resize(std::max(1, int(std::lround(lWidth / tppX))), std::max(1, int(std::lround(lHeight / tppY))));
    layoutControls();
    if (sFont == QLatin1String("Tahoma, if exists"))
        sFont = TahomaExists() ? QStringLiteral("Tahoma") : QStringLiteral("MS Sans Serif");
    QFont face = font();
    face.setFamily(sFont);
    setFont(face);
    for (QLabel *l : {m_title, m_text}) {
        QFont f = l->font();
        f.setFamily(sFont);
        if (iFontSize > 0)
            f.setPointSizeF(iFontSize);
        l->setFont(f);
    }
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    // A text that needs more lines than the given height holds grows the
    // balloon downwards, so its last line is never cut off.
    const int needed = 42 + m_text->heightForWidth(m_text->width());
    if (needed > height()) {
        resize(width(), needed);
        layoutControls();
    }
}

void frmBalloon::ShowAsTip()
{
    m_tip = true;
    setWindowModality(Qt::NonModal);
    setFocusPolicy(Qt::NoFocus);
    qApp->installEventFilter(this);
    if (QWidget *host = parentWidget() ? parentWidget()->window() : nullptr) {
        // Inside its owner's window, where it points: a window system that
        // places windows itself (Wayland) would put a window of its own
        // anywhere, and a child goes wherever its owner goes.
        const QPoint at = host->mapFromGlobal(pos());
        setParent(host, Qt::Widget);
        const QRect room = host->rect();
        move(std::clamp(at.x(), 0, std::max(0, room.width() - width())),
             std::clamp(at.y(), 0, std::max(0, room.height() - height())));
        raise();
        // A window still being laid out puts its widgets in place later.
        if (m_standsOn)
            QTimer::singleShot(0, this, [this] { standOnAnchor(); });
    } else {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowFlags(windowFlags() | Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    }
    show();
}

void frmBalloon::setStandsOn(QWidget *below)
{
    m_standsOn = below;
}

void frmBalloon::standOnAnchor()
{
    QWidget *host = parentWidget();
    if (!m_standsOn || !host || isWindow() || m_standsOn->window() != host)
        return;
    const int top = m_standsOn->mapTo(host, QPoint(0, 0)).y();
    move(x(), std::clamp(top - height(), 0, std::max(0, host->height() - height())));
}

void frmBalloon::HideBalloon()
{
    if (m_tip) {
        m_tip = false;
        qApp->removeEventFilter(this);
    }
    m_autoClose.stop();
    done(QDialog::Accepted);
    close();
}

void frmBalloon::layoutControls()
{
    const int W = width();
    const int H = height();
    m_icon->setGeometry(8, 8, 16, 16);
    m_title->setGeometry(32, 8, std::max(0, W - 64), 17);
    m_text->setGeometry(8, 32, std::max(0, W - 16), std::max(0, H - 42));
    m_x->setGeometry(W - 22, 8, 14, 13);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, W + 1, H + 1), 14, 14);
    // Never past its own rectangle: shown inside a window, what it painted
    // there would stay behind when it closes.
    setMask(QRegion(shape.toFillPolygon().toPolygon()) & QRegion(0, 0, W, H));
}

void frmBalloon::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

void frmBalloon::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toolTipText(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 13, 13);
}

bool frmBalloon::eventFilter(QObject *watched, QEvent *event)
{
    // As the application's filter it sees every object's events, some of them
    // sent while the object is half destroyed: only input events, which go to
    // live widgets, are looked at further.
    const QEvent::Type t = event->type();
    // The widget it stands on, or one of the widgets holding it, moved.
    if (m_standsOn && !isWindow() && !m_placeQueued && (t == QEvent::Move || t == QEvent::Resize) &&
        watched->isWidgetType() &&
        (watched == m_standsOn || static_cast<QWidget *>(watched)->isAncestorOf(m_standsOn))) {
        // Once the window has laid itself out.
        m_placeQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_placeQueued = false;
            standOnAnchor();
        });
        return false;
    }
    const bool input = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::KeyPress ||
                       t == QEvent::ShortcutOverride || t == QEvent::Wheel;
    if (m_tip && input && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w != this && !isAncestorOf(w)) {
            // Closed, and the press or key goes on to where it was meant.
            HideBalloon();
            return false;
        }
    }
    if (watched == m_x || watched == m_icon) {
        // The close controls close on a click: the left button let go over
        // the control it went down on.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto *e = static_cast<QMouseEvent *>(event);
            m_pressedClose = e->button() == Qt::LeftButton ? watched : nullptr;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *e = static_cast<QMouseEvent *>(event);
            const QObject *pressed = std::exchange(m_pressedClose, nullptr);
            if (e->button() == Qt::LeftButton && pressed == watched &&
                static_cast<QWidget *>(watched)->rect().contains(e->position().toPoint()))
                HideBalloon();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *e = static_cast<QMouseEvent *>(event);
        if (watched == m_title || watched == m_text) {
            startDrag(e->globalPosition().toPoint());
            return true;
        }
    }
    if (m_dragging && (watched == m_title || watched == m_text)) {
        if (event->type() == QEvent::MouseMove) {
            move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_dragOffset);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            m_dragging = false;
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmBalloon::startDrag(const QPoint &globalPos)
{
    // The system's window move where the platform offers one; else follow the
    // mouse ourselves.
    if (QWindow *w = windowHandle(); w && w->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = globalPos - pos();
}

void frmBalloon::mousePressEvent(QMouseEvent *event) { startDrag(event->globalPosition().toPoint()); }

void frmBalloon::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void frmBalloon::mouseReleaseEvent(QMouseEvent *) { m_dragging = false; }
