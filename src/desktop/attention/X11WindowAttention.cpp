#include "desktop/attention/X11WindowAttention.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "desktop/x11/XcbAtom.h"

namespace corvaline::desktop {

namespace {

// The ICCCM's states of a top-level window (WM_STATE, WM_CHANGE_STATE).
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;
// How long a window manager that restores windows on request takes at most.
constexpr std::chrono::milliseconds kWindowManagerAnswers{500};

}  // namespace

bool X11WindowAttention::minimised(const QWidget& window) const {
    if (!window.windowHandle()) {
        return window.isMinimized();
    }
    const xcb_atom_t state = internAtom(connection_, "WM_STATE");
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, static_cast<xcb_window_t>(window.winId()), state, state, 0,
                         1),
        nullptr);
    const bool iconic =
        reply && xcb_get_property_value_length(reply) >= 4 &&
        *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == kIconicState;
    free(reply);
    return iconic;
}

void X11WindowAttention::restoreWithoutKeys(QWidget& window) {
    // Mapping an iconified window again asks the window manager to activate it (openbox gives
    // it the keyboard at once): the window asks for the normal state instead, the way it asks
    // for the iconic one.
    xcb_client_message_event_t change{};
    change.response_type = XCB_CLIENT_MESSAGE;
    change.format = 32;
    change.window = static_cast<xcb_window_t>(window.winId());
    change.type = internAtom(connection_, "WM_CHANGE_STATE");
    change.data.data32[0] = kNormalState;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    xcb_send_event(connection_, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&change));
    xcb_flush(connection_);
    // A window manager that takes no such request: the window is mapped again, and the
    // window that had the keyboard gets it back.
    QTimer::singleShot(kWindowManagerAnswers, &window, [this, target = QPointer<QWidget>(&window)] {
        if (!target || !minimised(*target)) {
            return;
        }
        const QPointer<QWidget> key = QApplication::activeWindow();
        showWithoutKeys(*target, &QWidget::showNormal);
        if (key && key != target) {
            key->activateWindow();
        }
    });
}

}  // namespace corvaline::desktop
