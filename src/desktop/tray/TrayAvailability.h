#pragma once

#include <QObject>

namespace corvaline::desktop {

// Whether the desktop shows tray icons now, and word when that changes (a panel started after
// the program, or restarted). GUI thread.
class TrayAvailability : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual bool isAvailable() const = 0;

  signals:
    // Also `true` when another tray takes over from the one there was.
    void availabilityChanged(bool available);
};

}  // namespace corvaline::desktop
