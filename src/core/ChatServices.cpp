/*
 * Gives the chat layer a working set of desktop services before a main window supplies its own.
 * chatServices() makes the set in program().Chat on first use and puts a default into each
 * std::function entry that is empty; the shared pointers in the set are left as they are. The
 * defaults for menus, flashing, raising, sound and Scroll Lock go through the helpers above it.
 * What they must remember between calls, such as the last flash or the loaded sounds, lives in
 * objects the lambdas share or in a static watcher.
 */
#include "core/ChatServices.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "platform/Clock.h"
#include "platform/GuardedFile.h"
#include "platform/ModuleLoader.h"

namespace {

// About three flashes at the usual blink rate.
constexpr qint64 FlashMs = 1600;

// Follows Scroll Lock presses anywhere in the application.
class ScrollLockWatcher : public QObject {
public:
    static ScrollLockWatcher &instance()
    {
        // Runs once, on the first call: the filter is installed then, so presses are counted from
        // that point on.
        static ScrollLockWatcher *watcher = [] {
            auto *w = new ScrollLockWatcher;
            if (QCoreApplication *app = QCoreApplication::instance()) {
                w->setParent(app);
                app->installEventFilter(w);
            }
            return w;
        }();
        return *watcher;
    }
    bool on() const { return m_on; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Each press reaches the filter once per receiver on its way up; count
        // it for the widget it was sent to.
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_ScrollLock
            && !static_cast<QKeyEvent *>(event)->isAutoRepeat() && watched == QApplication::focusWidget())
            m_on = !m_on;
        // The press is only observed; returning false lets it go on to its widget.
        return false;
    }

private:
    bool m_on = false;
};

// Headers take a place in the list too, so the result counts them: with "-Nick", "Whois", "Query",
// choosing "Query" finds index 2 and returns 3.
int showMenu(const QStringList &items, const QPoint &globalPos)
{
    // QMenu is a widget and needs a QApplication; without one the answer is the same as for a
    // dismissed menu.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return 0;
    QMenu menu;
    QList<QAction *> actions;
    for (const QString &item : items) {
        if (item.startsWith(QLatin1Char('-'))) {
            QAction *header = menu.addSection(item.mid(1));
            actions.append(header);
        } else {
            actions.append(menu.addAction(item));
        }
    }
    QAction *chosen = menu.exec(globalPos);
    const qsizetype index = chosen ? actions.indexOf(chosen) : -1;
    return index < 0 ? 0 : int(index) + 1;
}

// The active window wins, even when it is a dialog; otherwise the first visible top-level window
// without a parent. Null when there is none, so callers must check.
QWidget *mainWindow()
{
    QWidget *active = QApplication::activeWindow();
    if (active)
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->parentWidget())
            return w;
    return nullptr;
}

using SoundEffectEntry = QObject *(*)(const QString &path, QObject *parent);

class SoundPlayer : public QObject {
public:
    void play(const QString &path)
    {
        // The lookup inserts a null entry for a new path, and the reference points into the hash:
        // m_effects must not change while it is in use.
        QObject *&effect = m_effects[path];
        if (!effect) {
            // The effect loads the whole file on a thread of its own, which a
            // FIFO would hold for good (and the program's end with it): the
            // file is looked at, and read once, through the guarded reader.
            if (!GuardedFile::readReported(path, GuardedFile::SoundCap).ok() || !loadModule()) {
                // Takes the null entry out again, so a later call tries the file afresh. The
                // reference is dead from here on, hence the return.
                m_effects.remove(path);
                return;
            }
            effect = m_entry(path, this);
        }
        // The effect is known only as a QObject, so its play method is called by name.
        QMetaObject::invokeMethod(effect, "play", Qt::DirectConnection);
    }

private:
    // Loaded with the first sound; a module that cannot be loaded is one
    // errors.txt line, and sounds stay off for the run.
    bool loadModule()
    {
        // After a failure m_entry is still null, so this returns false without trying the module
        // again.
        if (m_entry || m_failed)
            return m_entry;
        QString error;
        // The cast is unchecked: the module's function must have exactly the SoundEffectEntry
        // signature.
        m_entry = reinterpret_cast<SoundEffectEntry>(LoadModuleEntry(SoundModuleCandidates(), "velmora5_sound_effect", error));
        if (!m_entry) {
            m_failed = true;
            LogError(QStringLiteral("ChatServices"), QStringLiteral("PlaySound"), 48,
                     QStringLiteral("The sound module is not available: ") + error);
        }
        return m_entry;
    }

    QHash<QString, QObject *> m_effects;
    SoundEffectEntry m_entry = nullptr;
    bool m_failed = false;
};

} // namespace

QString SoundModuleInstalledPath()
{
    return QStringLiteral(VELMORA_SOUND_MODULE_INSTALLED);
}

QStringList SoundModuleCandidates()
{
    return ModuleCandidates(QStringLiteral("velmora5-sound.so"), SoundModuleInstalledPath(),
                            QStringLiteral(VELMORA_SOUND_MODULE_BUILT));
}

// Entries are checked on every call, so one that was replaced stays, and one set back to empty
// gets its default again.
ChatServices &chatServices()
{
    Program &p = program();
    if (!p.Chat)
        p.Chat = std::make_shared<ChatServices>();
    ChatServices &s = *p.Chat;
    if (!s.FocusInput)
        s.FocusInput = [](const QString &, bool) -> QWidget * { return nullptr; };
    if (!s.ShowPopupMenu)
        s.ShowPopupMenu = showMenu;
    if (!s.IsForeGround)
        s.IsForeGround = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (!s.InSystemTray)
        s.InSystemTray = [] { return false; };
    if (!s.FlashTheTrayIcon)
        s.FlashTheTrayIcon = [] {};
    if (!s.FlashMainWindow) {
        // Starting one interval in the past lets the first flash through even at tick 0: 0 -
        // (-1600) is not below 1600. After a flash at 5000, calls up to 6599 are dropped.
        auto last = std::make_shared<qint64>(-FlashMs);
        s.FlashMainWindow = [last] {
            if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
                return;
            // A flash already running is not asked for again by every line.
            const qint64 now = TickCount();
            if (now - *last < FlashMs)
                return;
            *last = now;
            if (QWidget *w = mainWindow())
                QApplication::alert(w, int(FlashMs));
        };
    }
    if (!s.PlaySound) {
        // The QPointer turns null when the application deletes the player, its child, so a later
        // sound makes a new one instead of using a dead object.
        auto player = std::make_shared<QPointer<SoundPlayer>>();
        s.PlaySound = [player](const QString &path) {
            if (path.isEmpty() || !QCoreApplication::instance())
                return;
            if (!*player) {
                *player = new SoundPlayer;
                (*player)->setParent(QCoreApplication::instance());
            }
            (*player)->play(path);
        };
    }
    if (!s.OpenBrowserWindow)
        s.OpenBrowserWindow = [](const QString &address) { OpenInDefaultBrowser(address); };
    if (!s.ScrollLockOn)
        s.ScrollLockOn = [] { return ScrollLockWatcher::instance().on(); };
    if (!s.RaiseMainWindow)
        s.RaiseMainWindow = [] {
            if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
                return;
            if (QWidget *w = mainWindow()) {
                // Raising alone does not restore a minimised window, so that comes first.
                if (w->isMinimized())
                    w->showNormal();
                w->raise();
                w->activateWindow();
            }
        };
    return s;
}
