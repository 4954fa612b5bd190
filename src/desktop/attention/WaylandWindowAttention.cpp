#include "desktop/attention/WaylandWindowAttention.h"

#include <QWidget>
#include <QWindow>

#include "desktop/attention/WaylandAttentionToken.h"

namespace corvaline::desktop {

namespace {

// Where Qt's Wayland plugin takes the token of the next activation request from.
constexpr char kActivationToken[] = "XDG_ACTIVATION_TOKEN";

}  // namespace

void WaylandWindowAttention::request(QWidget& window) {
    if (!window.isVisible()) {
        return;
    }
    // Qt's alert does nothing on Wayland in this Qt; an activation request is the way. Qt
    // would ask for its token with the serial of the person's last key in our focused window,
    // which GNOME and KDE take as leave to move the keyboard: the request carries a token
    // without one, which Qt takes from the environment (and removes from it).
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
}

}  // namespace corvaline::desktop
