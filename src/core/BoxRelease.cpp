/*
 * Runs one action for a click on a box and for the release of another mouse button over it. The
 * clicked signal serves the first case and an event filter owned by the box the second; both end
 * with context.
 */
#include "core/BoxRelease.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPointer>

namespace {

class OtherButtonRelease : public QObject {
public:
    OtherButtonRelease(QAbstractButton *box, QObject *context, std::function<void()> action)
        : QObject(box), m_context(context), m_action(std::move(action))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonRelease || !m_context)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *box = static_cast<QAbstractButton *>(watched);
        // A release goes to the widget that was pressed, even if the pointer has left it, hence
        // the test of the position.
        if (mouse->button() != Qt::LeftButton && box->isEnabled() && box->rect().contains(mouse->position().toPoint()))
            m_action();
        return false;
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_action;
};

} // namespace

void OnBoxReleased(QAbstractButton *box, QObject *context, std::function<void()> action)
{
    if (!box)
        return;
    QObject::connect(box, &QAbstractButton::clicked, context, action);
    box->installEventFilter(new OtherButtonRelease(box, context, std::move(action)));
}
