#pragma once

#include "desktop/activation/WindowActivation.h"

namespace corvaline::desktop {

// Wayland: the compositor lets a window take the focus with the launcher's token
// (xdg-activation). GUI thread.
class WaylandWindowActivation : public WindowActivation {
  protected:
    void activateWith(QWidget& window, const ActivationToken& token) override;
};

}  // namespace corvaline::desktop
