#pragma once
// Whether the desktop shows menu bars outside their windows (a global menu
// with its registrar on the session bus) is a question Qt asks the bus when
// the program's first menu bar is made, and it waits for the answer: a round
// trip through the bus daemon in the middle of the load, before the main
// window is shown. Here it is asked as soon as the application is there,
// without waiting; when the answer is in by the first menu bar and says
// there is no global menu, Qt is told so and does not ask again. Any other
// answer, or none yet, leaves the question to Qt as before.

#include <QDBusPendingCall>
#include <optional>

class QDBusConnection;

class GlobalMenuQuestion {
public:
    // Asks on the session bus, on the platforms whose Qt themes ask.
    GlobalMenuQuestion();
    // Asks on the given bus.
    explicit GlobalMenuQuestion(const QDBusConnection &bus);
    bool Answered() const;
    // Before the first menu bar is made. True when Qt was told that there
    // is no global menu; it never waits for the answer.
    bool Settle();

private:
    std::optional<QDBusPendingCall> m_pending;
};
