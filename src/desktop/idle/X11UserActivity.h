#pragma once

#include <memory>

#include "core/model/services/UserActivity.h"

namespace corvaline::desktop {

// How long the person at the computer has been idle, from the X server's screensaver
// extension. Main thread.
class X11UserActivity : public UserActivity {
  public:
    // None without an X11 connection (offscreen, Wayland) or when the X server lacks the
    // extension (XWayland): a request for a missing extension would break the connection
    // Qt draws on.
    static std::unique_ptr<X11UserActivity> open();
    ~X11UserActivity() override;

    std::optional<double> secondsSinceLastInput() override;

  private:
    struct Connection;
    explicit X11UserActivity(std::unique_ptr<Connection> x11);

    std::unique_ptr<Connection> x11_;
};

}  // namespace corvaline::desktop
