#pragma once
// Text carets rest as on other desktops: they blink for a while after the
// last key, click or change of focus, then stay shown. A blinking caret
// repaints its box twice a second, so a program nobody types into would
// otherwise never sleep. One for the application; it sets the application's
// cursor flash time to 0 while resting and back on the next key.

#include <QObject>
#include <QTimer>

class CaretRest : public QObject {
    Q_OBJECT
public:
    // How long a caret blinks after the last key, click or focus change.
    static constexpr int BlinkForMs = 10000;

    // Puts one on the application (a later call finds the same one).
    static CaretRest *Install();

    bool Resting() const { return m_resting; }
    // Tests shorten the blinking time.
    void setBlinkFor(int ms) { m_rest.setInterval(ms); }
    // The flash time the carets blink with while not resting.
    int FlashTime() const { return m_flashTime; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit CaretRest(QObject *parent);
    void wake();
    void rest();

    QTimer m_rest;
    int m_flashTime = 0;
    bool m_resting = false;
};
