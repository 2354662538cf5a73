/*
 * Turns hotkey codes into X11 passive key grabs on the root window and reports their presses as
 * activated(id). registerHotkey maps the key to a keysym, and then to a keycode through the
 * server's keyboard mapping. It grabs that keycode four times to cover Lock and NumLock, and
 * records the keycode and modifier mask for the id. The object then installs itself once as the
 * application's native event filter, where key presses are matched against those records. Grabs
 * are released per id, all at once, or by the destructor.
 */
#include "shell/ui/globalhotkeys.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace lumo::ui {
namespace {

// Lock and NumLock (Mod2) must not stop a hotkey, so each grab is made with their variants.
constexpr unsigned kIgnored[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                 XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

unsigned keysymFor(int key) {
    // Letter keysyms are the lowercase ASCII codes, so 'B' (66) becomes 'b' (98); digits keep
    // their own code.
    if (key >= 'A' && key <= 'Z') return static_cast<unsigned>(key - 'A' + 'a');
    if (key >= '0' && key <= '9') return static_cast<unsigned>(key);
    // Key 112 maps to 0xffbe and key 123 to 0xffbe+11 = 0xffc9; any other key gives 0, which
    // registerHotkey rejects.
    if (key >= 112 && key <= 123) return 0xffbeu + static_cast<unsigned>(key - 112);  // XK_F1..
    return 0;
}

unsigned keycodeFor(xcb_connection_t* c, unsigned keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    // Asks for the mapping of every keycode the server has, from min_keycode to max_keycode
    // inclusive.
    auto cookie = xcb_get_keyboard_mapping(c, first, static_cast<uint8_t>(count));
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(c, cookie, nullptr), &std::free);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int per = reply->keysyms_per_keycode;
    // The table has keysyms_per_keycode columns per keycode. The first keycode that lists the
    // keysym in any column wins, and 0 means none does.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < per; ++j)
            if (syms[i * per + j] == keysym) return first + static_cast<unsigned>(i);
    return 0;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Uses the first screen's root window; 0 when the setup lists no screen.
    return it.rem ? it.data->root : 0;
}

}  // namespace

GlobalHotkeys::GlobalHotkeys(QObject* parent) : QObject(parent) {}

GlobalHotkeys::~GlobalHotkeys() {
    unregisterAll();
    if (filterInstalled_ && qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool GlobalHotkeys::registerHotkey(int id, HotkeyCode code) {
    // Releasing the old grab first lets one id be rebound without leaving its previous key
    // grabbed.
    unregisterHotkey(id);
    xcb_connection_t* c = connection();
    const unsigned keysym = keysymFor(code.key);
    if (!c || keysym == 0) return false;
    const unsigned keycode = keycodeFor(c, keysym);
    if (keycode == 0) return false;
    unsigned mods = 0;
    if (code.modifiers & ModShift) mods |= XCB_MOD_MASK_SHIFT;
    if (code.modifiers & ModCtrl) mods |= XCB_MOD_MASK_CONTROL;
    // Alt is taken as Mod1, matching the mask compared in nativeEventFilter.
    if (code.modifiers & ModAlt) mods |= XCB_MOD_MASK_1;

    const xcb_window_t root = rootWindow(c);
    bool ok = true;
    for (unsigned extra : kIgnored) {
        // owner_events is 1 and both modes are async, so the key events reach this client without
        // freezing the keyboard or the pointer.
        auto cookie = xcb_grab_key_checked(c, 1, root, static_cast<uint16_t>(mods | extra),
                                           static_cast<xcb_keycode_t>(keycode), XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC);
        // BadAccess: another client holds the combination; the grab simply has no effect.
        if (xcb_generic_error_t* err = xcb_request_check(c, cookie)) {
            // ok turns false if any of the four grabs fails, even when the others succeeded.
            ok = false;
            std::free(err);
        }
    }
    // The record is kept whatever the grabs returned, so unregisterHotkey still ungrabs all four
    // variants.
    grabs_[id] = {keycode, mods};
    if (!filterInstalled_) {
        // Installed only once. qGuiApp is non-null here because connection() returned a
        // connection, and the destructor removes the filter.
        qGuiApp->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
    return ok;
}

void GlobalHotkeys::unregisterHotkey(int id) {
    auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    if (xcb_connection_t* c = connection()) {
        const xcb_window_t root = rootWindow(c);
        for (unsigned extra : kIgnored)
            xcb_ungrab_key(c, static_cast<xcb_keycode_t>(it->second.keycode), root,
                           static_cast<uint16_t>(it->second.mods | extra));
        // Ungrab requests are unchecked, so the flush sends them now.
        xcb_flush(c);
    }
    grabs_.erase(it);
}

void GlobalHotkeys::unregisterAll() {
    while (!grabs_.empty()) unregisterHotkey(grabs_.begin()->first);
}

// Returning true consumes the press, so Qt does not deliver it any further.
bool GlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The high bit of response_type marks events sent by another client; masking it lets those key
    // presses match too.
    if ((ev->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    // Only Shift, Control, Mod1 and Mod4 are compared, so Lock and NumLock held during the press
    // do not matter. A press with Mod4 held never matches, because no grab includes Mod4.
    const unsigned state =
        key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    for (const auto& [id, grab] : grabs_) {
        if (grab.keycode == key->detail && grab.mods == state) {
            emit activated(id);
            return true;
        }
    }
    return false;
}

}  // namespace lumo::ui
