/*
 * Watches the input box's events to select pasted text and to win the focus back when it goes
 * while an arrow key is down. The event filter records arrow presses and releases in m_held; on
 * FocusOut, focusLost takes one held key, and a queued call then refocuses the box and replays
 * that key.
 */
#include "desktop/InputHooks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include "mainwindow/frmMain.h"

namespace {
bool isArrow(int key)
{
    return key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Left || key == Qt::Key_Right;
}
} // namespace

InputHooks::InputHooks(frmMain &window, QPlainTextEdit *box) : QObject(box), m_w(window), m_box(box)
{
    box->installEventFilter(this);
}

void InputHooks::Paste()
{
    const int before = m_box->toPlainText().size();
    const int start = m_box->textCursor().selectionStart();
    m_box->paste();
    const int grown = m_box->toPlainText().size() - before;
    QTextCursor cursor = m_box->textCursor();
    cursor.setPosition(start);
    if (grown > 0)
        cursor.setPosition(start + grown, QTextCursor::KeepAnchor);
    m_box->setTextCursor(cursor);
}

bool InputHooks::focusLost()
{
    static const struct {
        int key;
        const char *caller;
    } order[] = {{Qt::Key_Down, "gks down"}, {Qt::Key_Up, "gks up"}, {Qt::Key_Left, "gks left"}, {Qt::Key_Right, "gks right"}};
    for (const auto &o : order) {
        // The table's order decides between several held keys: with Up and Right both down, Up is
        // replayed and Right stays in m_held.
        if (!m_held.contains(o.key))
            continue;
        m_held.remove(o.key);
        // The focus moves back once this focus change has finished.
        QTimer::singleShot(0, this, [this, key = o.key, caller = QString::fromLatin1(o.caller)] {
            m_w.FocusInput(caller, false);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            // Both events pass through eventFilter like real ones, so the press puts the key back
            // into m_held and the release takes it out.
            QApplication::sendEvent(m_box, &press);
            QApplication::sendEvent(m_box, &release);
            m_held.remove(key);
        });
        return true;
    }
    return false;
}

bool InputHooks::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_box)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Paste)) {
            Paste();
            return true;
        }
        if (isArrow(key->key()) && !key->isAutoRepeat())
            m_held.insert(key->key());
        break;
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeat can deliver releases while the key is still down; counting them would empty
        // m_held too early and focusLost would find nothing to replay.
        if (isArrow(key->key()) && !key->isAutoRepeat())
            m_held.remove(key->key());
        break;
    }
    case QEvent::FocusOut:
        // Returning true keeps this FocusOut from the box, as the queued call is about to restore
        // its focus.
        if (focusLost())
            return true;
        // Keys released elsewhere never reach the box.
        m_held.clear();
        break;
    default:
        break;
    }
    return false;
}
