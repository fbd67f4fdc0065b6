/*
 * Grabs one key combination on the X root window and turns its presses into the activated signal.
 * Prepare may send the keyboard mapping request early and Answered polls for it; Register uses the
 * stored reply, waits for the pending one, or asks afresh. A successful Register sets m_keycode,
 * which marks the grab as held: the event filter and Unregister do nothing while it is 0.
 */
#include "desktop/GlobalHotKey.h"
#include "desktop/XcbReply.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace {
constexpr quint32 KeysymF10 = 0xffc7;
constexpr quint16 LockMask = XCB_MOD_MASK_LOCK;
// X fixes no modifier for Num Lock; Mod2 is the customary one and is assumed here without asking
// the display.
constexpr quint16 NumLockMask = XCB_MOD_MASK_2;
constexpr quint16 HotMods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

xcb_get_keyboard_mapping_cookie_t askMapping(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    // The count includes both ends: keycodes 8 to 255 give 255 - 8 + 1 = 248, which still fits a
    // quint8.
    return xcb_get_keyboard_mapping(c, setup->min_keycode, quint8(setup->max_keycode - setup->min_keycode + 1));
}

// The keycode the mapping gives the keysym, or 0.
quint8 keycodeOf(xcb_connection_t *c, const xcb_get_keyboard_mapping_reply_t *reply, quint32 keysym)
{
    if (!reply)
        return 0;
    const quint8 first = xcb_get_setup(c)->min_keycode;
    // The reply is a flat table with keysyms_per_keycode entries for each keycode. With 7 entries
    // each and a first keycode of 8, a match at index 415 is i = 59, j = 2, so keycode 67. A width
    // of 0 gives a count of 0, which avoids the division and skips the loop.
    const int count = reply->keysyms_per_keycode ? xcb_get_keyboard_mapping_keysyms_length(reply) /
                                                       reply->keysyms_per_keycode
                                                 : 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < per; ++j)
            if (syms[i * per + j] == keysym)
                return quint8(first + i);
    return 0;
}

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
} // namespace

GlobalHotKey::GlobalHotKey(QObject *parent) : QObject(parent) {}

GlobalHotKey::~GlobalHotKey()
{
    // A reply that nobody collects would stay queued in the connection.
    if (m_mappingRequest && m_connection)
        xcb_discard_reply(m_connection, m_mappingRequest);
    std::free(m_mapping);
    Unregister();
}

void GlobalHotKey::Prepare()
{
    if (m_mappingRequest || m_mapping || m_keycode)
        return;
    if (xcb_connection_t *c = x11Connection()) {
        m_connection = c;
        m_mappingRequest = askMapping(c).sequence;
        xcb_flush(c);
    }
}

bool GlobalHotKey::Answered()
{
    if (!m_mappingRequest)
        return true;
    void *reply = nullptr;
    if (!PollReply(m_connection, m_mappingRequest, &reply))
        return false;
    m_mapping = static_cast<xcb_get_keyboard_mapping_reply_t *>(reply);
    return true;
}

bool GlobalHotKey::Register()
{
    xcb_connection_t *c = x11Connection();
    if (!c) {
        m_error = QStringLiteral("the session is not X11 (%1)").arg(QGuiApplication::platformName());
        return false;
    }
    m_connection = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // Taking the mapping out of the member hands its ownership to this call, which frees it once
    // the keycode is found; a later Register asks the display again.
    xcb_get_keyboard_mapping_reply_t *mapping = std::exchange(m_mapping, nullptr);
    if (!mapping) {
        const xcb_get_keyboard_mapping_cookie_t asked = m_mappingRequest
                                                            ? xcb_get_keyboard_mapping_cookie_t{std::exchange(m_mappingRequest, 0u)}
                                                            : askMapping(c);
        // This blocks until the display answers. A null reply is left to keycodeOf, which returns
        // 0 for it.
        mapping = xcb_get_keyboard_mapping_reply(c, asked, nullptr);
    }
    const quint8 code = keycodeOf(m_connection, mapping, KeysymF10);
    std::free(mapping);
    if (!code) {
        m_error = QStringLiteral("the keyboard has no F10 key");
        return false;
    }
    // All four grabs go out before the first check: the display answers
    // them with one round trip, not one each.
    const quint16 extras[] = {quint16(0), LockMask, NumLockMask, quint16(LockMask | NumLockMask)};
    // X matches the modifiers of a grab exactly, so each lock state needs its own grab: neither
    // lock, Caps Lock, Num Lock, and both.
    xcb_void_cookie_t grabs[std::size(extras)];
    for (std::size_t i = 0; i < std::size(extras); ++i)
        grabs[i] = xcb_grab_key_checked(m_connection, 1, m_root, HotMods | extras[i], code, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC);
    bool refused = false;
    for (const xcb_void_cookie_t &grab : grabs) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, grab)) {
            std::free(error);
            refused = true;
        }
    }
    // One refusal undoes all four, so the hot key never works in some lock states only. Ungrabbing
    // a combination this client does not hold has no effect.
    if (refused) {
        for (quint16 undo : extras)
            xcb_ungrab_key(m_connection, code, m_root, HotMods | undo);
        xcb_flush(m_connection);
        m_error = QStringLiteral("another program holds Ctrl+Shift+F10");
        return false;
    }
    m_keycode = code;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void GlobalHotKey::Unregister()
{
    if (!m_keycode || !m_connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (quint16 extra : {quint16(0), LockMask, NumLockMask, quint16(LockMask | NumLockMask)})
        xcb_ungrab_key(m_connection, m_keycode, m_root, HotMods | extra);
    xcb_flush(m_connection);
    m_keycode = 0;
}

bool GlobalHotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_keycode)
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks an event sent with SendEvent; the type is in the lower seven.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (key->detail != m_keycode || key->event != m_root)
        return false;
    // The lock bits are left out of the mask, so they do not matter, while Mod1 or Mod4 held as
    // well rejects the press. Control, Shift and Mod2 together are 0x15, which masks to 0x05 and
    // passes.
    if ((key->state & (HotMods | XCB_MOD_MASK_1 | XCB_MOD_MASK_4)) != HotMods)
        return false;
    Q_EMIT activated();
    return true;
}
