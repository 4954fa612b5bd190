#pragma once

#include <xcb/xcb.h>

#include "desktop/activation/WindowActivation.h"

namespace corvaline::desktop {

// X11: the startup id names the launch on the window; its time stamp is the click that asked
// for the window, newer than anything the window manager's focus-stealing prevention holds
// against it; and the launcher's busy pointer is told that the start is done. GUI thread.
class X11WindowActivation : public WindowActivation {
  public:
    // `connection`: the application's own X connection.
    explicit X11WindowActivation(xcb_connection_t* connection) : connection_(connection) {}

  protected:
    void activateWith(QWidget& window, const ActivationToken& token) override;

  private:
    xcb_connection_t* connection_;
};

}  // namespace corvaline::desktop
