#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <memory>

#include "core/model/services/UserActivity.h"

class QSocketNotifier;

namespace corvaline::desktop {

// How long the person has been idle, from the compositor's ext-idle-notify-v1 notices (KDE
// Plasma, wlroots compositors and others), or where a compositor lacks them its
// org_kde_kwin_idle notices (sway 1.7, Plasma 5 before 5.27), on a Wayland connection of its own.
// The compositor tells only when the seat has been idle for a threshold and when input comes back,
// so the answer is 0 until the short threshold passes, then the threshold plus the time since that
// notice: seconds precise enough for an away rule counted in minutes, with no polling and a
// notice only when the person pauses. Main thread.
class WaylandIdleNotify : public QObject, public UserActivity {
    Q_OBJECT
  public:
    // None outside a Wayland session or when the compositor does not offer the protocol.
    static std::unique_ptr<WaylandIdleNotify> open();
    ~WaylandIdleNotify() override;

    std::optional<double> secondsSinceLastInput() override;

  private:
    struct Connection;
    explicit WaylandIdleNotify(std::unique_ptr<Connection> wayland);
    void readNotices();
    // The compositor's notices: the seat has been idle for the threshold; input came back.
    void idled();
    void resumed();
    friend struct Connection;

    std::unique_ptr<Connection> wayland_;
    std::unique_ptr<QSocketNotifier> readable_;  // goes before the connection's descriptor
    QElapsedTimer sinceIdled_;                   // valid while the seat is idle
    bool broken_ = false;                        // the compositor went away
};

}  // namespace corvaline::desktop
