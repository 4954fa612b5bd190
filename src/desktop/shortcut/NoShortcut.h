#pragma once

#include "desktop/shortcut/HotKeyGrab.h"

namespace corvaline::desktop {

// A session that lets no application hold a global shortcut (offscreen, unknown window
// systems): nothing is grabbed, and the hold says why. GUI thread.
class NoShortcut : public HotKeyGrab {
  public:
    bool grab(std::uint32_t, std::uint16_t) override { return false; }
    void ungrab() override {}
    bool isTaken(std::uint32_t, std::uint16_t) override { return false; }
    HotKeyHold hold() const override { return HotKeyHold{HotKeyHold::State::Unavailable}; }
};

}  // namespace corvaline::desktop
