/*
 * Reports idle time from a session-bus method that answers in milliseconds. The factories check
 * that the service is registered, and the screensaver one also makes a trial call. The constructor
 * sends the first asynchronous call. Each question sends a new call only when none is pending, and
 * answers from the latest reply plus the time since it came. answered stores that reply or clears
 * it.
 */
#include "desktop/idle/BusIdleTime.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace corvaline::desktop {

namespace {

// A desktop that takes longer than this to answer at start-up offers no idle time worth
// waiting for.
constexpr int kProbeMilliseconds = 1000;

bool offers(const QDBusConnection& bus, const QString& service) {
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(service).value();
}

}  // namespace

std::unique_ptr<BusIdleTime> BusIdleTime::openMutterIdleMonitor(const QDBusConnection& bus) {
    const QString service = QStringLiteral("org.gnome.Mutter.IdleMonitor");
    if (!offers(bus, service)) {
        return nullptr;
    }
    return std::unique_ptr<BusIdleTime>(new BusIdleTime(
        bus, {service, QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
              QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime")}));
}

std::unique_ptr<BusIdleTime> BusIdleTime::openScreenSaver(const QDBusConnection& bus) {
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    if (!offers(bus, service)) {
        return nullptr;
    }
    const Method method{service, QStringLiteral("/org/freedesktop/ScreenSaver"), service,
                        QStringLiteral("GetSessionIdleTime")};
    // A blocking trial call of at most a second: a screensaver that refuses the method is turned
    // away here, rather than left giving no value.
    const auto reply = bus.call(
        QDBusMessage::createMethodCall(method.service, method.path, method.interface, method.name),
        QDBus::Block, kProbeMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return nullptr;
    }
    return std::unique_ptr<BusIdleTime>(new BusIdleTime(bus, method));
}

BusIdleTime::BusIdleTime(QDBusConnection bus, Method method)
    : bus_(std::move(bus)), method_(std::move(method)) {
    ask();
}

BusIdleTime::~BusIdleTime() = default;

std::optional<double> BusIdleTime::secondsSinceLastInput() {
    if (!pending_) {
        ask();
    }
    if (!lastSeconds_) {
        return std::nullopt;
    }
    // Example: a reply of 4200 ms read 300 ms after it came gives 4.2 + 0.3 = 4.5 seconds.
    return *lastSeconds_ + static_cast<double>(sinceAnswer_.elapsed()) / 1000.0;
}

void BusIdleTime::ask() {
    const auto call = bus_.asyncCall(QDBusMessage::createMethodCall(
        method_.service, method_.path, method_.interface, method_.name));
    pending_ = new QDBusPendingCallWatcher(call, this);
    connect(pending_, &QDBusPendingCallWatcher::finished, this, &BusIdleTime::answered);
}

void BusIdleTime::answered(QDBusPendingCallWatcher* call) {
    // Clearing pending_ lets the next question send a fresh call; deleteLater keeps the watcher
    // alive until this slot returns.
    call->deleteLater();
    pending_.clear();
    const QDBusMessage reply = call->reply();
    bool number = false;
    const qulonglong milliseconds =
        reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? reply.arguments().constFirst().toULongLong(&number)
            : 0;
    // An error, an empty reply or a reply that is not a number clears the value until a later
    // reply succeeds.
    if (!number) {
        lastSeconds_.reset();
        return;
    }
    lastSeconds_ = static_cast<double>(milliseconds) / 1000.0;
    sinceAnswer_.start();
}

}  // namespace corvaline::desktop
