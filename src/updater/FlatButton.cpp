/*
 * Paints a push button by hand and reports clicks from the mouse, the access key and Enter or
 * Space through one signal. The event handlers record pointer, button and key in flags and ask for
 * a repaint; CurrentLook turns the flags into a look, and paintEvent draws it. The caption is kept
 * with its '&' marks, from which both the shown text and the Alt shortcut are derived. Losing the
 * focus or being disabled clears pressed flags whose release might not arrive.
 */
#include "updater/FlatButton.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionFocusRect>

// Both colours are copied from the palette once; a later palette change does not alter them.
FlatButton::FlatButton(const QString &caption, QWidget *parent)
    : QWidget(parent), m_back(palette().color(QPalette::Button)), m_hover(palette().color(QPalette::Highlight))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCaption(caption);
}

namespace {
// Index of the '&' that marks the access key: the last single one, scanning
// back over escaped pairs; -1 when there is none.
qsizetype accessMark(const QString &caption)
{
    // In "&Save && Close" the scan meets the '&' at 7, sees its partner at 6 and steps over both,
    // then returns 0.
    for (qsizetype i = caption.size() - 1; i >= 0; --i) {
        if (caption.at(i) != QLatin1Char('&'))
            continue;
        if (i > 0 && caption.at(i - 1) == QLatin1Char('&')) {
            --i; // an escaped pair
            continue;
        }
        return i;
    }
    return -1;
}
} // namespace

QChar FlatButton::AccessKey(const QString &caption)
{
    const qsizetype mark = accessMark(caption);
    // A mark at the very end, as in "Save &", has no character after it and gives no key.
    return mark >= 0 && mark + 1 < caption.size() ? caption.at(mark + 1) : QChar();
}

QString FlatButton::ShownCaption(const QString &caption)
{
    const qsizetype mark = accessMark(caption);
    QString shown;
    // "&Save && Close" becomes "Save & Close": index 0 is dropped as the mark, and at 6 the loop
    // moves on to 7, so the pair adds one '&'.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (i == mark)
            continue;
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size() && caption.at(i + 1) == QLatin1Char('&'))
            ++i;
        shown.append(caption.at(i));
    }
    return shown;
}

void FlatButton::setCaption(const QString &caption)
{
    m_caption = caption;
    setAccessibleName(ShownCaption(caption));
    updateShortcut();
    update();
}

void FlatButton::updateShortcut()
{
    // The old shortcut goes first, or the previous caption's key would keep clicking the button.
    // On the first call the pointer is null and delete does nothing.
    delete m_shortcut;
    m_shortcut = nullptr;
    const QChar key = AccessKey(m_caption);
    if (key.isNull())
        return;
    m_shortcut = new QShortcut(QKeySequence(QStringLiteral("Alt+") + key), this);
    m_shortcut->setContext(Qt::WindowShortcut);
    connect(m_shortcut, &QShortcut::activated, this, [this] {
        if (isEnabled())
            emit Click(1);
    });
}

void FlatButton::setBackColor(const QColor &color)
{
    m_back = color;
    m_raisedUntilLeave = true;
    update();
}

void FlatButton::setAlwaysHighlighted(bool on)
{
    m_always = on;
    update();
}

FlatButton::Look FlatButton::CurrentLook() const
{
    // Pressed is tested first, so that a permanently highlighted button still sinks when pushed.
    if (m_mouseDown || m_keyDown)
        return Look::Sunken;
    if (m_always || m_hovered || m_raisedUntilLeave)
        return Look::Raised;
    return Look::Flat;
}

QSize FlatButton::sizeHint() const
{
    return QSize(81, 25);
}

void FlatButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_back);
    const Look look = CurrentLook();
    const QRect r = rect().adjusted(0, 0, -1, -1);
    if (look != Look::Flat) {
        const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
        const QColor topLeft = look == Look::Raised ? light : dark;
        const QColor bottomRight = look == Look::Raised ? dark : light;
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn second, these two lines overwrite the corners they share with the first pair.
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    // A permanently highlighted button keeps its normal text colour under the pointer.
    if (m_hovered && !m_always && isEnabled())
        text = m_hover;
    p.setPen(text);
    p.setFont(font());
    QRect textRect = rect();
    if (look == Look::Sunken)
        textRect.translate(1, 1);
    p.drawText(textRect, Qt::AlignCenter, ShownCaption(m_caption));
    if (m_focusRect && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(3, 3, -3, -3);
        option.backgroundColor = m_back;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void FlatButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void FlatButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    m_raisedUntilLeave = false;
    update();
}

// Any mouse button sinks the face, but only the left one clicks on release.
void FlatButton::mousePressEvent(QMouseEvent *)
{
    m_mouseDown = true;
    update();
}

void FlatButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release here even when the pointer has been dragged off, so the position
    // decides whether it counts. The old flag is read before it is cleared; without a recorded
    // press there is no click. The signal comes last, when the flags are settled.
    const bool wasDown = m_mouseDown;
    m_mouseDown = false;
    m_hovered = rect().contains(event->position().toPoint());
    if (!m_hovered)
        m_raisedUntilLeave = false;
    update();
    if (wasDown && event->button() == Qt::LeftButton && m_hovered)
        emit Click(0);
}

void FlatButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        // The key clicks as it goes down, while the face shows sunken; once:
        // a held key must not start the operation again and again.
        if (!event->isAutoRepeat()) {
            m_keyDown = true;
            update();
            emit Click(2);
        }
        return;
    }
    // Other keys go to QWidget, which ignores them so that the parent can handle them.
    QWidget::keyPressEvent(event);
}

void FlatButton::keyReleaseEvent(QKeyEvent *event)
{
    // Releases that belong to auto-repeat are left out, or a held key would make the face spring
    // up.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        !event->isAutoRepeat()) {
        m_keyDown = false;
        update();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void FlatButton::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void FlatButton::focusOutEvent(QFocusEvent *event)
{
    // With the focus gone, the key's release goes elsewhere and the face would stay sunken.
    m_keyDown = false;
    QWidget::focusOutEvent(event);
    update();
}

void FlatButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // A disabled widget gets no mouse or key releases, so both presses end here. A button
        // disabled and enabled again in mid-press does not click on release.
        m_mouseDown = m_keyDown = false;
        update();
    }
    QWidget::changeEvent(event);
}
