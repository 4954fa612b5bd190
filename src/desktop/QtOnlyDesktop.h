#pragma once

#include "desktop/Desktop.h"
#include "desktop/activation/WindowActivation.h"
#include "desktop/attention/WindowAttention.h"

namespace corvaline::desktop {

// A session on neither X11 nor Wayland (offscreen, other platform plugins): what Qt does by
// itself, and the session bus's services. GUI thread.
class QtOnlyDesktop : public Desktop {
  public:
    WindowAttention& attention() override { return attention_; }
    WindowActivation& activation() override { return activation_; }
    bool placesWindows() const override { return true; }
    std::unique_ptr<UserActivity> openIdleTime() override;
    std::unique_ptr<HotKeyGrab> openShortcut() override;
    std::unique_ptr<TrayAvailability> openTray() override;
    std::unique_ptr<SessionEnd> followSessionEnd(std::function<void()> ending,
                                                 std::function<void()> quit) override;

  private:
    WindowAttention attention_;
    WindowActivation activation_;
};

}  // namespace corvaline::desktop
