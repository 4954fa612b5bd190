#pragma once

#include "desktop/tray/TrayAvailability.h"

namespace corvaline::desktop {

// What Qt answers at start, kept: where the desktop gives no word of changes. GUI thread.
class FixedTrayAvailability : public TrayAvailability {
    Q_OBJECT
  public:
    explicit FixedTrayAvailability(bool available) : available_(available) {}
    bool isAvailable() const override { return available_; }

  private:
    bool available_;
};

}  // namespace corvaline::desktop
