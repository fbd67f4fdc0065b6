#include "editors/EditorShortcuts.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace {
class OwnShortcutFilter : public QObject {
public:
    explicit OwnShortcutFilter(QWidget *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The override asks the focus widget and then its parents up to the
        // window: a box that wants the key itself has taken it by now.
        if (watched != m_window || event->type() != QEvent::ShortcutOverride || event->isAccepted())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction *action : m_window->findChildren<QAction *>()) {
            if (action->shortcut().isEmpty() || action->shortcut().matches(pressed) != QKeySequence::ExactMatch)
                continue;
            event->accept();
            if (action->isEnabled())
                action->trigger();
            return true;
        }
        return false;
    }

private:
    QWidget *m_window;
};
} // namespace

void KeepOwnShortcuts(QWidget *window)
{
    window->installEventFilter(new OwnShortcutFilter(window));
}
