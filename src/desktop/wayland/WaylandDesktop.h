#pragma once

#include "desktop/Desktop.h"
#include "desktop/activation/WaylandWindowActivation.h"
#include "desktop/attention/WaylandWindowAttention.h"

namespace corvaline::desktop {

// A session where Qt draws on a Wayland compositor: the compositor's protocols on connections
// of our own, the desktop portal and the session bus's services. GUI thread.
class WaylandDesktop : public Desktop {
  public:
    WindowAttention& attention() override { return attention_; }
    WindowActivation& activation() override { return activation_; }
    bool placesWindows() const override { return false; }
    std::unique_ptr<UserActivity> openIdleTime() override;
    std::unique_ptr<HotKeyGrab> openShortcut() override;
    std::unique_ptr<TrayAvailability> openTray() override;
    std::unique_ptr<SessionEnd> followSessionEnd(std::function<void()> ending,
                                                 std::function<void()> quit) override;

  private:
    WaylandWindowAttention attention_;
    WaylandWindowActivation activation_;
};

}  // namespace corvaline::desktop
