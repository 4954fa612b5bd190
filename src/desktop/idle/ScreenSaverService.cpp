/*
 * Tells whether any service in kScreensaverNames is registered on the session bus. It asks for
 * each in turn and stops at the first one found; a disconnected bus answers false.
 */
#include "desktop/idle/ScreenSaverService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/system/ScreensaverMonitor.h"

namespace corvaline::desktop {

bool screenSaverServiceRuns(const QDBusConnection& bus) {
    const auto* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names) {
        return false;
    }
    for (const char* service : kScreensaverNames) {
        if (names->isServiceRegistered(QLatin1String(service)).value()) {
            return true;
        }
    }
    return false;
}

}  // namespace corvaline::desktop
