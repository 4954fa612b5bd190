#pragma once

#include <xcb/xcb.h>

#include "desktop/attention/WindowAttention.h"

namespace corvaline::desktop {

// On X11 a window is restored through the window manager's states (ICCCM), which Qt may not
// have heard of yet, and marked as demanding attention by Qt's alert. GUI thread.
class X11WindowAttention : public WindowAttention {
  public:
    // `connection`: the application's own X connection.
    explicit X11WindowAttention(xcb_connection_t* connection) : connection_(connection) {}

    // As the window manager says.
    bool minimised(const QWidget& window) const override;
    void restoreWithoutKeys(QWidget& window) override;

  private:
    xcb_connection_t* connection_;
};

}  // namespace corvaline::desktop
