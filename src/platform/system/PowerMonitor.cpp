/*
 * Watches logind on the system bus for sleep, wake and (when asked for) shutdown signals, and
 * holds a "delay" inhibitor descriptor while the machine is awake. start opens the bus, builds the
 * monitor, subscribes to the signals and only then takes the first lock. Each signal is passed to
 * the handler through a MainThreadNotice on the main executor. A wake signal retakes the lock
 * before the handler hears of it. The lock is released by allowSleep or by destruction, and
 * delayLock_ is changed only inside withBus bodies.
 */
#include "platform/system/PowerMonitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace corvaline {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

}  // namespace

std::unique_ptr<PowerMonitor> PowerMonitor::start(Executor& main, Handler handler,
                                                  std::function<void()> shuttingDown) {
    auto bus = BusConnection::open(BusConnection::Bus::System, "power");
    if (!bus) {
        return nullptr;
    }
    auto monitor = std::make_unique<PowerMonitor>(Private{}, main, std::move(handler),
                                                  std::move(shuttingDown), std::move(bus));
    // The callbacks hold a raw pointer to the monitor. The destructor resets bus_ before the
    // monitor goes, so no callback can outlive it. A message whose argument does not read as a
    // boolean is dropped without any notice.
    bool subscribed = monitor->bus_->matchSignal(
        kLogin, kLoginPath, kManager, "PrepareForSleep", [raw = monitor.get()](sd_bus_message* m) {
            int sleeping = 0;
            if (sd_bus_message_read(m, "b", &sleeping) < 0) {
                return;
            }
            // On wake (false), the lock is taken again before the handler hears of it, so the next
            // sleep is delayed as well.
            if (!sleeping) {
                raw->takeDelayLock();  // for the next sleep
            }
            raw->notice_.fire(sleeping != 0);
        });
    // Shutdown signals are subscribed only when a shutdown callback was given. Failing either
    // subscription makes the whole start fail.
    if (monitor->shutdownNotice_) {
        subscribed = subscribed &&
                     monitor->bus_->matchSignal(
                         kLogin, kLoginPath, kManager, "PrepareForShutdown",
                         [raw = monitor.get()](sd_bus_message* m) {
                             int shuttingDown = 0;
                             if (sd_bus_message_read(m, "b", &shuttingDown) >= 0 && shuttingDown) {
                                 raw->shutdownNotice_->fire();
                             }
                         });
    }
    // The monitor dropped here holds no lock yet, so its destructor's allowSleep finds delayLock_
    // at -1 and closes nothing.
    if (!subscribed) {
        return nullptr;
    }
    // The lock is taken last, only once every subscription has succeeded.
    monitor->takeDelayLock();
    return monitor;
}

PowerMonitor::PowerMonitor(Private, Executor& main, Handler handler,
                           std::function<void()> shuttingDown, std::unique_ptr<BusConnection> bus)
    : notice_(main, std::move(handler)), bus_(std::move(bus)) {
    if (shuttingDown) {
        shutdownNotice_.emplace(main, std::move(shuttingDown));
    }
}

PowerMonitor::~PowerMonitor() {
    // The lock must be released while bus_ still exists, because allowSleep goes through withBus
    // and does nothing without a bus.
    allowSleep();
    bus_.reset();  // no signal callback runs after this
}

void PowerMonitor::takeDelayLock() {
    // A held lock is kept as it is, so a repeated wake signal cannot open a second descriptor.
    if (delayLock_ >= 0) {
        return;
    }
    // The inhibit "what" is a colon-separated list, so with a shutdown callback one lock delays
    // both sleep and shutdown.
    const char* what = shutdownNotice_ ? "sleep:shutdown" : "sleep";
    bus_->withBus([this, what](sd_bus* bus) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, kLogin, kLoginPath, kManager, "Inhibit", &error, &reply, "ssss",
                               what, "Corvaline", "Telling the network that you are leaving",
                               "delay") >= 0) {
            int fd = -1;
            if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) {
                // The descriptor is duplicated with close-on-exec because it belongs to the reply,
                // which is released just below. If fcntl fails, delayLock_ gets -1 and no lock is
                // held.
                delayLock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // the reply owns fd
            }
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    });
}

void PowerMonitor::allowSleep() {
    // Without a bus there is nothing to release through.
    if (!bus_) {
        return;
    }
    bus_->withBus([this](sd_bus*) {
        if (delayLock_ >= 0) {
            ::close(delayLock_);
            delayLock_ = -1;
        }
    });
}

}  // namespace corvaline
