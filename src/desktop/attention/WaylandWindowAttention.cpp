#include "desktop/attention/WaylandWindowAttention.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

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

void WaylandWindowAttention::afterDialog(QWidget& window, std::function<void()> then) {
    // The closed dialog's window keeps Qt's focus until the compositor says where the keys
    // went; a visible one already has them.
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible()) {
        then();
        return;
    }
    auto* wait = new QObject(&window);
    auto end = [wait, then = std::make_shared<std::function<void()>>(std::move(then))] {
        if (wait->parent() == nullptr) {
            return;  // ended already
        }
        QObject* window = wait->parent();
        wait->setParent(nullptr);
        wait->deleteLater();
        // Once Qt's own handling of the change is over: its activation request goes first.
        QTimer::singleShot(0, window, [then] { (*then)(); });
    };
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, wait, [end](QWindow* now) {
        if (now) {
            end();
        }
    });
    QTimer::singleShot(keysBack_, wait, end);
}

}  // namespace corvaline::desktop
