/*
 * Holds back early key events through a filter on the application and sends copies of them to the
 * input box later. Collecting goes on after HandOver until replay runs, set off by the box's focus
 * or by the timer. m_done makes the replay happen once and ends the collecting.
 */
#include "mainwindow/InputBoxStartupKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace {
// Read-only text views do not count, so keys that reach them are kept; a line edit or spin box
// counts in any state.
bool takesText(const QWidget *w)
{
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
        return true;
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    if (const auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    return false;
}
} // namespace

StartupKeys::StartupKeys(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

StartupKeys::~StartupKeys()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool StartupKeys::eventFilter(QObject *watched, QEvent *event)
{
    // Key events also pass through window objects on their way to a widget; skipping non-widgets
    // keeps a key from being stored twice.
    if (m_done || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // A box that takes text has it already; a dialog's keys are its answer.
    if (takesText(w) || qobject_cast<QDialog *>(w->window()))
        return false;
    // Taken here, the key goes no further up the window.
    event->accept();
    // The event lives only during its delivery, so a copy is stored. Releases are kept as well as
    // presses.
    m_keys.append(std::make_shared<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->text(),
                                              key->isAutoRepeat(), ushort(key->count())));
    return true;
}

void StartupKeys::HandOver(QWidget *box)
{
    m_box = box;
    if (!box || box->hasFocus()) {
        replay();
        return;
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now == m_box)
            replay();
    });
    QTimer::singleShot(HandOverWaitMs, this, [this] { replay(); });
}

void StartupKeys::replay()
{
    if (m_done)
        return;
    // Set before sending, so a focus change caused by a replayed key cannot start a second replay.
    // If the box is null or already deleted, the keys are dropped.
    m_done = true;
    qApp->removeEventFilter(this);
    if (m_box) {
        for (const std::shared_ptr<QKeyEvent> &key : std::as_const(m_keys)) {
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                           ushort(key->count()));
            QCoreApplication::sendEvent(m_box, &copy);
        }
    }
    m_keys.clear();
    deleteLater();
}
