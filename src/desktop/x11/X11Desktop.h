#pragma once

#include <xcb/xcb.h>

#include "desktop/Desktop.h"
#include "desktop/activation/X11WindowActivation.h"
#include "desktop/attention/X11WindowAttention.h"

namespace corvaline::desktop {

// A session where Qt draws on an X server (an X11 desktop, or an X client of XWayland): the
// X server's own requests on the application's connection, and the session bus's services.
// GUI thread.
class X11Desktop : public Desktop {
  public:
    // `connection`: the application's own X connection.
    explicit X11Desktop(xcb_connection_t* connection);

    WindowAttention& attention() override { return attention_; }
    WindowActivation& activation() override { return activation_; }
    bool placesWindows() const override { return true; }
    std::unique_ptr<UserActivity> openIdleTime() override;
    std::unique_ptr<HotKeyGrab> openShortcut() override;
    std::unique_ptr<TrayAvailability> openTray() override;
    std::unique_ptr<SessionEnd> followSessionEnd(std::function<void()> ending,
                                                 std::function<void()> quit) override;

  private:
    X11WindowAttention attention_;
    X11WindowActivation activation_;
};

}  // namespace corvaline::desktop
