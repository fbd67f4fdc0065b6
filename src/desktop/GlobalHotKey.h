#pragma once
// Ctrl+Shift+F10 for the whole desktop: a key grab on the X server's root
// window where the session is X11. Elsewhere (Wayland, offscreen) nothing can
// be grabbed and Register says so.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

class GlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit GlobalHotKey(QObject *parent = nullptr);
    ~GlobalHotKey() override;

    // Grabs Ctrl+Shift+F10 (with and without Caps Lock and Num Lock). False
    // with the reason in ErrorText when the session is not X11 or another
    // program holds the key.
    bool Register();
    // Asks the display for its keyboard mapping without waiting for the
    // answer, which Register then reads: a display still busy drawing answers
    // later, and the start goes on meanwhile.
    void Prepare();
    // True once the display has answered what Prepare asked (or nothing is
    // asked): Register then does not wait for it. Never waits itself.
    bool Answered();
    void Unregister();
    bool Registered() const { return m_keycode != 0; }
    QString ErrorText() const { return m_error; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void activated();

private:
    struct xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint8 m_keycode = 0;
    unsigned int m_mappingRequest = 0; // a sequence number, 0 while none is sent
    struct xcb_get_keyboard_mapping_reply_t *m_mapping = nullptr; // answered, not yet read by Register
    QString m_error;
};
