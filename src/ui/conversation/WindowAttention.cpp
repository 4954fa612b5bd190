#include "ui/conversation/WindowAttention.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "ui/conversation/WaylandAttentionToken.h"
#include "ui/x11/XcbAtom.h"

namespace corvaline::ui::attention {

namespace {

// The ICCCM's states of a top-level window (WM_STATE, WM_CHANGE_STATE).
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;
// How long a window manager that restores windows on request takes at most.
constexpr std::chrono::milliseconds kWindowManagerAnswers{500};
// Where Qt's Wayland plugin takes the token of the next activation request from.
constexpr char kActivationToken[] = "XDG_ACTIVATION_TOKEN";

// The X server's connection; none on Wayland and offscreen.
xcb_connection_t* x11Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && !onWayland() ? x11->connection() : nullptr;
}

}  // namespace

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool minimised(const QWidget& window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.windowHandle()) {
        return window.isMinimized();
    }
    const xcb_atom_t state = internAtom(connection, "WM_STATE");
    auto* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), state, state, 0,
                         1),
        nullptr);
    const bool iconic =
        reply && xcb_get_property_value_length(reply) >= 4 &&
        *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == kIconicState;
    free(reply);
    return iconic;
}

void showWithoutKeys(QWidget& window, void (QWidget::*show)()) {
    // Qt reads the attribute when it makes the native window; a window made earlier is asked
    // through its native window's property.
    const char* const property = "_q_showWithoutActivating";
    QWindow* handle = window.windowHandle();
    const QVariant before = handle ? handle->property(property) : QVariant();
    if (handle) {
        handle->setProperty(property, true);
    }
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    (window.*show)();
    window.setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (handle) {
        handle->setProperty(property, before);
    }
}

void restoreWithoutKeys(QWidget& window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        // Nothing to ask: the compositor restores a Wayland window when the person picks it.
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        return;
    }
    // Mapping an iconified window again asks the window manager to activate it (openbox gives
    // it the keyboard at once): the window asks for the normal state instead, the way it asks
    // for the iconic one.
    xcb_client_message_event_t change{};
    change.response_type = XCB_CLIENT_MESSAGE;
    change.format = 32;
    change.window = static_cast<xcb_window_t>(window.winId());
    change.type = internAtom(connection, "WM_CHANGE_STATE");
    change.data.data32[0] = kNormalState;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&change));
    xcb_flush(connection);
    // A window manager that takes no such request: the window is mapped again, and the
    // window that had the keyboard gets it back.
    QTimer::singleShot(kWindowManagerAnswers, &window, [target = QPointer<QWidget>(&window)] {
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

void raiseWithoutKeys(QWidget& window) {
    if (!onWayland()) {
        window.raise();
    }
}

void request(QWidget& window) {
    if (!window.isVisible()) {
        return;
    }
    if (onWayland()) {
        // Qt's alert does nothing on Wayland in this Qt; an activation request is the way. Qt
        // would ask for its token with the serial of the person's last key in our focused
        // window, which GNOME and KDE take as leave to move the keyboard: the request carries
        // a token without one, which Qt takes from the environment (and removes from it).
        QWindow* handle = window.windowHandle();
        const QByteArray token = handle ? tokenWithoutInput(window) : QByteArray();
        if (token.isEmpty()) {
            return;
        }
        // A launcher's token not yet used by the window it was meant for stays for it.
        const QByteArray launchers = qgetenv(kActivationToken);
        qputenv(kActivationToken, token);
        handle->requestActivate();
        if (launchers.isEmpty()) {
            qunsetenv(kActivationToken);
        } else {
            qputenv(kActivationToken, launchers);
        }
        return;
    }
    QApplication::alert(&window);
}

}  // namespace corvaline::ui::attention
