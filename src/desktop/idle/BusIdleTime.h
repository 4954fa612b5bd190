#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "core/model/services/UserActivity.h"

class QDBusPendingCallWatcher;

namespace corvaline::desktop {

// The idle time a desktop service on the session bus reports in milliseconds: GNOME's
// IdleMonitor (X11 and Wayland sessions) or the freedesktop screensaver where it offers it.
// Each question asks the service again without waiting; the answer is the latest reply plus
// the time since it came, so the main thread never blocks on the bus. Main thread.
class BusIdleTime : public QObject, public UserActivity {
    Q_OBJECT
  public:
    // None when the session has no GNOME IdleMonitor.
    static std::unique_ptr<BusIdleTime> openMutterIdleMonitor(const QDBusConnection& bus);
    // None when the session's screensaver does not answer GetSessionIdleTime (GNOME's and
    // KDE's Wayland one refuse it).
    static std::unique_ptr<BusIdleTime> openScreenSaver(const QDBusConnection& bus);
    ~BusIdleTime() override;

    std::optional<double> secondsSinceLastInput() override;

  private:
    struct Method {
        QString service;
        QString path;
        QString interface;
        QString name;
    };
    BusIdleTime(QDBusConnection bus, Method method);
    void ask();
    void answered(QDBusPendingCallWatcher* call);

    QDBusConnection bus_;
    Method method_;
    QPointer<QDBusPendingCallWatcher> pending_;
    std::optional<double> lastSeconds_;  // none while the service does not answer
    QElapsedTimer sinceAnswer_;
};

}  // namespace corvaline::desktop
