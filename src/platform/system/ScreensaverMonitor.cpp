/*
 * Listens on the session bus for ActiveChanged from each interface in kScreensaverNames, from any
 * sender and any path. It hands the boolean to the handler through a MainThreadNotice on the main
 * executor.
 */
#include "platform/system/ScreensaverMonitor.h"

#include <systemd/sd-bus.h>

namespace corvaline {

std::unique_ptr<ScreensaverMonitor> ScreensaverMonitor::start(Executor& main, Handler handler) {
    auto bus = BusConnection::open(BusConnection::Bus::Session, "screensaver");
    if (!bus) {
        return nullptr;
    }
    auto monitor =
        std::make_unique<ScreensaverMonitor>(Private{}, main, std::move(handler), std::move(bus));
    // One registered match is enough. For example, if the freedesktop match succeeds and the GNOME
    // one fails, the monitor is still returned. The result is null only when every match fails.
    bool any = false;
    for (const char* interface : kScreensaverNames) {
        any |= monitor->bus_->matchSignal(nullptr, nullptr, interface, "ActiveChanged",
                                          [raw = monitor.get()](sd_bus_message* m) {
                                              int active = 0;
                                              // A message whose argument is not a boolean is
                                              // ignored.
                                              if (sd_bus_message_read(m, "b", &active) >= 0) {
                                                  raw->notice_.fire(active != 0);
                                              }
                                          });
    }
    return any ? std::move(monitor) : nullptr;
}

ScreensaverMonitor::ScreensaverMonitor(Private, Executor& main, Handler handler,
                                       std::unique_ptr<BusConnection> bus)
    : notice_(main, std::move(handler)), bus_(std::move(bus)) {}

}  // namespace corvaline
