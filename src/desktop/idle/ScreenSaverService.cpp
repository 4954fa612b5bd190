#include "desktop/idle/ScreenSaverService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace corvaline::desktop {

bool screenSaverServiceRuns(const QDBusConnection& bus) {
    const auto* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names) {
        return false;
    }
    for (const char* service : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
        if (names->isServiceRegistered(QLatin1String(service)).value()) {
            return true;
        }
    }
    return false;
}

}  // namespace corvaline::desktop
