#include "desktop/wayland/WaylandDesktop.h"

#include <QDBusConnection>

#include "desktop/idle/BusIdleTime.h"
#include "desktop/idle/WaylandIdleNotify.h"
#include "desktop/session/SessionEnd.h"
#include "desktop/shortcut/PortalHotKey.h"
#include "desktop/tray/StatusNotifierWatch.h"

namespace corvaline::desktop {

std::unique_ptr<UserActivity> WaylandDesktop::openIdleTime() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (auto mutter = BusIdleTime::openMutterIdleMonitor(bus)) {
        return mutter;
    }
    if (auto wayland = WaylandIdleNotify::open()) {
        return wayland;
    }
    return BusIdleTime::openScreenSaver(bus);
}

std::unique_ptr<HotKeyGrab> WaylandDesktop::openShortcut() {
    return std::make_unique<PortalHotKey>(QDBusConnection::sessionBus());
}

std::unique_ptr<TrayAvailability> WaylandDesktop::openTray() {
    // Before Qt is asked: it looks for the D-Bus tray once and keeps its first answer, so it
    // must first be asked when a tray is there.
    return std::make_unique<StatusNotifierWatch>(QDBusConnection::sessionBus());
}

std::unique_ptr<SessionEnd> WaylandDesktop::followSessionEnd(std::function<void()> ending,
                                                             std::function<void()> quit) {
    auto end = std::make_unique<SessionEnd>(std::move(ending));
    // Wayland has no session management of Qt's to reach the program by.
    end->followGnomeSession(QDBusConnection::sessionBus(), std::move(quit));
    return end;
}

}  // namespace corvaline::desktop
