/*
 * Reads idle time from the X server's screensaver extension over Qt's own xcb connection. open
 * takes that connection from Qt's native interface, checks that the extension is present and that
 * a screen exists, and keeps the first screen's root. Each question then makes one blocking query
 * on that root.
 */
#include "desktop/idle/X11UserActivity.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <QGuiApplication>

namespace corvaline::desktop {

// The X server connection of the application and its root window.
struct X11UserActivity::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

std::unique_ptr<X11UserActivity> X11UserActivity::open() {
    auto* native =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native || !native->connection()) {
        return nullptr;
    }
    auto x11 = std::make_unique<Connection>();
    x11->connection = native->connection();
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(x11->connection, &xcb_screensaver_id);
    // xcb_get_extension_data asks the server once and caches the answer on the connection.
    if (!extension || !extension->present) {
        return nullptr;
    }
    const auto screen = xcb_setup_roots_iterator(xcb_get_setup(x11->connection));
    if (screen.rem == 0) {
        return nullptr;
    }
    x11->root = screen.data->root;
    return std::unique_ptr<X11UserActivity>(new X11UserActivity(std::move(x11)));
}

X11UserActivity::X11UserActivity(std::unique_ptr<Connection> x11) : x11_(std::move(x11)) {}

X11UserActivity::~X11UserActivity() = default;

std::optional<double> X11UserActivity::secondsSinceLastInput() {
    const auto cookie = xcb_screensaver_query_info(x11_->connection, x11_->root);
    xcb_screensaver_query_info_reply_t* reply =
        xcb_screensaver_query_info_reply(x11_->connection, cookie, nullptr);
    // A failed query gives no value rather than zero.
    if (!reply) {
        return std::nullopt;
    }
    // Example: 2500 ms since the last input gives 2.5 seconds.
    const double seconds = reply->ms_since_user_input / 1000.0;
    free(reply);
    return seconds;
}

}  // namespace corvaline::desktop
