#pragma once

#include "desktop/activation/WindowActivation.h"

namespace corvaline::desktop {

// Wayland: the compositor lets a window take the focus with the launcher's token
// (xdg-activation). Without one, a shown window that lacks the focus is mapped anew, which
// brings it in front as a new window (KWin leaves a minimised window where it is otherwise:
// a global shortcut's press through the portal comes without a token). GUI thread.
class WaylandWindowActivation : public WindowActivation {
  protected:
    void activateWith(QWidget& window, const ActivationToken& token) override;
};

}  // namespace corvaline::desktop
