#pragma once
// Ends a modal wait that a test's own driver failed to end: while the guard
// lives, a modal window still open after the deadline is rejected (a dialog)
// or closed, and the test fails with a message instead of waiting for good.
// Create it before the call that opens the modal window.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

class ModalGuard {
public:
    explicit ModalGuard(int deadlineMs = 8000) : m_deadline(deadlineMs)
    {
        m_clock.start();
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_clock.elapsed() >= m_deadline)
                closeModals();
        });
        m_timer.start();
    }
    ModalGuard(const ModalGuard &) = delete;
    ModalGuard &operator=(const ModalGuard &) = delete;
    ~ModalGuard()
    {
        m_timer.stop();
        if (!m_closed.isEmpty())
            ADD_FAILURE() << "a modal window was still open after " << m_deadline << " ms and was closed: "
                          << m_closed.join(QStringLiteral(", ")).toStdString();
    }
    // True once the guard had to close something.
    bool Fired() const { return !m_closed.isEmpty(); }

private:
    void closeModals()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || !w->isModal())
                continue;
            m_closed << QString::fromLatin1(w->metaObject()->className());
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
            else
                w->close();
        }
    }

    int m_deadline;
    QElapsedTimer m_clock;
    QTimer m_timer;
    QStringList m_closed;
};
