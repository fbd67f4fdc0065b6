#pragma once
// Keys typed while the program starts: the splash is in front and then the
// main window loads, with no input box to take them yet. While it lives,
// this keeps the plain keys (no Ctrl, Alt or Meta) that reach a widget of
// the program that takes no text (the splash, the main window itself, a
// chat view) and gives them to the input box when it has the keyboard, in
// the order typed. Keys for a text box or a dialog go on untouched.
//
//   auto *keys = new StartupKeys(&app);   // before the splash shows
//   ... the loader, the main window's load ...
//   keys->HandOver(inputBox);             // deletes itself once handed over

#include <QKeyEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

class StartupKeys : public QObject {
    Q_OBJECT
public:
    explicit StartupKeys(QObject *parent = nullptr);
    ~StartupKeys() override;

    // The keys go to the box as soon as it has the keyboard, or after
    // HandOverWaitMs anyway; then this object deletes itself (so it must be
    // made with new once HandOver is called).
    void HandOver(QWidget *box);
    static constexpr int HandOverWaitMs = 3000;

    int Pending() const { return int(m_keys.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void replay();

    QList<std::shared_ptr<QKeyEvent>> m_keys;
    QPointer<QWidget> m_box;
    bool m_done = false;
};
