#pragma once

#include <QDBusConnection>
#include <functional>
#include <memory>

#include "desktop/session/DisplayConnectionLoss.h"

namespace corvaline::desktop {

class GnomeSessionClient;

// While it lives, the ends of the desktop session that leave no time to return to the event
// loop run the program's shut-down where they are: the display connection's loss, on every
// window system, and where the desktop has one, its session manager's end of the session.
// GUI thread.
class SessionEnd {
  public:
    explicit SessionEnd(std::function<void()> ending);
    ~SessionEnd();
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // Registers with GNOME's session manager on the bus, where one runs (it reaches Wayland
    // clients only so; X11 clients hear of the session's end through Qt).
    void followGnomeSession(QDBusConnection bus, std::function<void()> quit);

  private:
    std::function<void()> ending_;
    DisplayConnectionLoss displayLoss_;
    std::unique_ptr<GnomeSessionClient> gnomeSession_;
};

}  // namespace corvaline::desktop
