#include "desktop/Desktop.h"

#include <QDBusConnection>
#include <QGuiApplication>

#include "desktop/QtOnlyDesktop.h"
#include "desktop/idle/ScreenSaverService.h"
#include "desktop/wayland/WaylandDesktop.h"
#include "desktop/x11/X11Desktop.h"

namespace corvaline::desktop {

namespace {

std::unique_ptr<Desktop> chooseDesktop() {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return std::make_unique<WaylandDesktop>();
    }
    // The offscreen plugin offers the X11 interface too, with no connection behind it, where
    // it is built with GLX (unless QT_QPA_OFFSCREEN_NO_GLX is set): only a connection makes
    // it an X server's.
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        return std::make_unique<X11Desktop>(x11->connection());
    }
    return std::make_unique<QtOnlyDesktop>();
}

}  // namespace

Desktop& Desktop::session() {
    static const std::unique_ptr<Desktop> chosen = chooseDesktop();
    return *chosen;
}

bool Desktop::screenSaverRuns() const {
    return screenSaverServiceRuns(QDBusConnection::sessionBus());
}

}  // namespace corvaline::desktop
