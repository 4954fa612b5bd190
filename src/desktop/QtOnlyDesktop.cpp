/*
 * Serves a session on neither X11 nor Wayland with idle time from the session bus, a shortcut that
 * holds nothing, and tray availability read once when the tray is opened.
 */
#include "desktop/QtOnlyDesktop.h"

#include <QDBusConnection>
#include <QSystemTrayIcon>

#include "desktop/idle/BusIdleTime.h"
#include "desktop/session/SessionEnd.h"
#include "desktop/shortcut/NoShortcut.h"
#include "desktop/tray/FixedTrayAvailability.h"

namespace corvaline::desktop {

std::unique_ptr<UserActivity> QtOnlyDesktop::openIdleTime() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Mutter's idle monitor is asked first; the screen saver's service is asked only when Mutter's
    // yields nothing, and its answer, possibly none, is returned as it is.
    if (auto mutter = BusIdleTime::openMutterIdleMonitor(bus)) {
        return mutter;
    }
    return BusIdleTime::openScreenSaver(bus);
}

std::unique_ptr<HotKeyGrab> QtOnlyDesktop::openShortcut() {
    return std::make_unique<NoShortcut>();
}

std::unique_ptr<TrayAvailability> QtOnlyDesktop::openTray() {
    return std::make_unique<FixedTrayAvailability>(QSystemTrayIcon::isSystemTrayAvailable());
}

std::unique_ptr<SessionEnd> QtOnlyDesktop::followSessionEnd(std::function<void()> ending,
                                                            std::function<void()>) {
    return std::make_unique<SessionEnd>(std::move(ending));
}

}  // namespace corvaline::desktop
