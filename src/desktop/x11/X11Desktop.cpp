#include "desktop/x11/X11Desktop.h"

#include <QDBusConnection>
#include <QSystemTrayIcon>

#include "desktop/idle/BusIdleTime.h"
#include "desktop/idle/WaylandIdleNotify.h"
#include "desktop/idle/X11UserActivity.h"
#include "desktop/session/SessionEnd.h"
#include "desktop/shortcut/PortalHotKey.h"
#include "desktop/shortcut/X11HotKey.h"
#include "desktop/tray/FixedTrayAvailability.h"
#include "desktop/tray/X11TrayWatch.h"

namespace corvaline::desktop {

X11Desktop::X11Desktop(xcb_connection_t* connection)
    : attention_(connection), activation_(connection) {}

std::unique_ptr<UserActivity> X11Desktop::openIdleTime() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (auto mutter = BusIdleTime::openMutterIdleMonitor(bus)) {
        return mutter;
    }
    // An X client of XWayland: the compositor knows the idle time; the X server does not.
    if (auto wayland = WaylandIdleNotify::open()) {
        return wayland;
    }
    if (auto screenSaver = BusIdleTime::openScreenSaver(bus)) {
        return screenSaver;
    }
    return X11UserActivity::open();
}

std::unique_ptr<HotKeyGrab> X11Desktop::openShortcut() {
    // An X client of XWayland: a grab on the X server sees only the keys the compositor gives
    // X windows, so while one of ours has the focus. The Wayland session's own way (the
    // portal), or its word that it offers none.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return std::make_unique<PortalHotKey>(QDBusConnection::sessionBus());
    }
    return std::make_unique<X11HotKey>();
}

std::unique_ptr<TrayAvailability> X11Desktop::openTray() {
    const bool qtSees = QSystemTrayIcon::isSystemTrayAvailable();
    auto watch = std::make_unique<X11TrayWatch>();
    // Qt also shows icons to a tray host on D-Bus, which owns no X selection; such a desktop
    // keeps the answer it gave at start.
    if (watch->connected() && (watch->isAvailable() || !qtSees)) {
        return watch;
    }
    return std::make_unique<FixedTrayAvailability>(qtSees);
}

std::unique_ptr<SessionEnd> X11Desktop::followSessionEnd(std::function<void()> ending,
                                                         std::function<void()>) {
    // Qt's own session management asks an X11 client before the session ends.
    return std::make_unique<SessionEnd>(std::move(ending));
}

}  // namespace corvaline::desktop
