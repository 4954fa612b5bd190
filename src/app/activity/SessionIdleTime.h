#pragma once

#include <memory>

#include "core/model/services/UserActivity.h"

namespace corvaline::app {

// The idle-time source of this session, chosen by what the session answers, in this order:
// GNOME's IdleMonitor, the Wayland compositor's idle notices, the freedesktop screensaver's
// idle time, the X server's screensaver extension. None where no source answers: auto-away by
// idle time is then not available. Main thread.
std::unique_ptr<UserActivity> openSessionIdleTime();

}  // namespace corvaline::app
