/*
 * Ties the program's shut-down to the display connection's loss, and on request to GNOME's session
 * manager.
 */
#include "desktop/session/SessionEnd.h"

#include "desktop/session/GnomeSessionClient.h"

namespace corvaline::desktop {

// ending_ is declared before displayLoss_, so it already holds the moved callback when
// displayLoss_ is built from it.
SessionEnd::SessionEnd(std::function<void()> ending)
    : ending_(std::move(ending)), displayLoss_(ending_) {}

SessionEnd::~SessionEnd() = default;

void SessionEnd::followGnomeSession(QDBusConnection bus, std::function<void()> quit) {
    gnomeSession_ = GnomeSessionClient::registerWith(std::move(bus), ending_, std::move(quit));
}

}  // namespace corvaline::desktop
