#include "mainwindow/CaretRest.h"

#include <QApplication>
#include <QEvent>

CaretRest *CaretRest::Install()
{
    static const QString name = QStringLiteral("CaretRest");
    if (auto *existing = qApp->findChild<CaretRest *>(name, Qt::FindDirectChildrenOnly))
        return existing;
    auto *rest = new CaretRest(qApp);
    rest->setObjectName(name);
    return rest;
}

CaretRest::CaretRest(QObject *parent) : QObject(parent), m_flashTime(QApplication::cursorFlashTime())
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(BlinkForMs);
    connect(&m_rest, &QTimer::timeout, this, &CaretRest::rest);
    qApp->installEventFilter(this);
    // A user who switched blinking off keeps it off; there is nothing to rest.
    if (m_flashTime > 0)
        m_rest.start();
}

bool CaretRest::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretRest::wake()
{
    if (m_flashTime <= 0)
        return;
    if (m_resting) {
        m_resting = false;
        QApplication::setCursorFlashTime(m_flashTime);
    }
    m_rest.start();
}

void CaretRest::rest()
{
    m_resting = true;
    // A flash time of 0 shows the caret steadily; the boxes follow the
    // change at once.
    QApplication::setCursorFlashTime(0);
}
