#pragma once

#include <QDBusConnection>

#include "desktop/tray/TrayAvailability.h"

class QDBusServiceWatcher;

namespace corvaline::desktop {

// A tray on a Wayland desktop is a StatusNotifier host, known to the watcher that owns
// org.kde.StatusNotifierWatcher on the session bus: there is a tray while that name has an
// owner that says a host is registered, and Qt, asked as it asks itself, draws icons there. The
// name comes and goes with the panel (late at login, or restarting). GUI thread.
class StatusNotifierWatch : public TrayAvailability {
    Q_OBJECT
  public:
    // Asks the watcher once now (briefly) and follows it from then on.
    explicit StatusNotifierWatch(QDBusConnection bus, QObject* parent = nullptr);

    bool isAvailable() const override { return available_; }

  private slots:
    void hostsChanged();

  private:
    // Asks the current watcher, if any, whether a host is registered; `replaced`: it took the
    // name over from another.
    void ask(bool replaced);
    void take(bool available, bool replaced);

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_;
    bool available_ = false;
    quint64 question_ = 0;  // answers to earlier questions are out of date
};

}  // namespace corvaline::desktop
