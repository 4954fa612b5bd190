#pragma once

#include "desktop/attention/WindowAttention.h"

namespace corvaline::desktop {

// On Wayland a client can neither raise nor restore itself, and a window that appears may be
// given the keyboard whatever it asks, so it asks for attention instead: an activation request
// (xdg-activation) with a token that no input of the person's backs, which the compositor turns
// into urgency (sway) or demands-attention (GNOME, KDE) instead of the keyboard. GUI thread.
class WaylandWindowAttention : public WindowAttention {
  public:
    bool showsMinimised() const override { return false; }
    bool appearingTakesKeys() const override { return true; }
    // The compositor restores a Wayland window when the person picks it.
    void raiseWithoutKeys(QWidget&) override {}
    void request(QWidget& window) override;
    // No protocol takes an activation request back.
    void withdraw(QWidget&) override {}
};

}  // namespace corvaline::desktop
