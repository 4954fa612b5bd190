/*
 * Picks the session's idle-time source by trying each candidate in turn and returning the first
 * that opens, so an earlier source always wins over a later one.
 */
#include "app/activity/SessionIdleTime.h"

#include <QDBusConnection>

#include "app/activity/BusIdleTime.h"
#include "app/activity/WaylandIdleNotify.h"
#include "app/activity/X11UserActivity.h"

namespace corvaline::app {

std::unique_ptr<UserActivity> openSessionIdleTime() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (auto mutter = BusIdleTime::openMutterIdleMonitor(bus)) {
        return mutter;
    }
    if (auto wayland = WaylandIdleNotify::open()) {
        return wayland;
    }
    if (auto screenSaver = BusIdleTime::openScreenSaver(bus)) {
        return screenSaver;
    }
    // The last resort: whatever it returns, possibly none, is the caller's answer.
    return X11UserActivity::open();
}

}  // namespace corvaline::app
