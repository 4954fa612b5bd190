#pragma once

#include <chrono>

#include "desktop/attention/WindowAttention.h"

namespace corvaline::desktop {

// On Wayland a client can neither raise nor restore itself, and a window that appears may be
// given the keyboard whatever it asks, so it asks for attention instead: an activation request
// (xdg-activation) with a token that no input of the person's backs, which the compositor turns
// into urgency (sway) or demands-attention (GNOME, KDE) instead of the keyboard. GUI thread.
class WaylandWindowAttention : public WindowAttention {
  public:
    // `keysBack`: how long the keys may take to come back after a dialog before the next one
    // opens all the same (a compositor that gives them to no window of ours).
    explicit WaylandWindowAttention(std::chrono::milliseconds keysBack = std::chrono::seconds(1))
        : keysBack_(keysBack) {}

    bool showsMinimised() const override { return false; }
    bool appearingTakesKeys() const override { return true; }
    // The compositor restores a Wayland window when the person picks it.
    void raiseWithoutKeys(QWidget&) override {}
    void request(QWidget& window) override;
    // No protocol takes an activation request back.
    void withdraw(QWidget&) override {}
    // The compositor gives the window the keys back only once the dialog's surface is gone,
    // and Qt's Wayland plugin then asks to activate the window; a dialog that appears before
    // that request arrives has the keys, and the request marks the window urgent (sway).
    void afterDialog(QWidget& window, std::function<void()> then) override;

  private:
    std::chrono::milliseconds keysBack_;
};

}  // namespace corvaline::desktop
