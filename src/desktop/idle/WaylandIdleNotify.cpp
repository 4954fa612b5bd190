/*
 * Follows the person's idle time through a Wayland connection separate from Qt's. open connects to
 * the display named in WAYLAND_DISPLAY and binds the first seat and the idle notifiers the
 * compositor announces during one roundtrip. It gives up unless a seat and at least one notifier
 * came. The constructor asks for a notification at a fixed threshold, preferring the standard
 * protocol and dropping the older one. A socket notifier then dispatches the connection's events
 * on the Qt event loop; these call idled and resumed, which start and invalidate the timer that
 * secondsSinceLastInput reads.
 */
#include "desktop/idle/WaylandIdleNotify.h"

#include <wayland-client.h>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "desktop/wayland/WaylandOwned.h"
#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

namespace corvaline::desktop {

namespace {

// Short beside the shortest away time (a minute) and long enough that typing with pauses
// wakes nobody.
constexpr std::uint32_t kThresholdMilliseconds = 5000;

template <typename T, void (*destroy)(T*)>
using Owned = WaylandOwned<T, destroy>;

// release also tells the compositor the seat is no longer wanted, where the bound version has it;
// destroy only drops the client's proxy.
void releaseSeat(wl_seat* seat) {
    if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(seat);
    } else {
        wl_seat_destroy(seat);
    }
}

}  // namespace

// The connection and the objects on it, released in the reverse order of their making.
struct WaylandIdleNotify::Connection {
    // Declared first so that it is destroyed last, after every object made on it.
    Owned<wl_display, wl_display_disconnect> display;
    Owned<wl_registry, wl_registry_destroy> registry;
    Owned<wl_seat, releaseSeat> seat;
    Owned<ext_idle_notifier_v1, ext_idle_notifier_v1_destroy> notifier;
    Owned<ext_idle_notification_v1, ext_idle_notification_v1_destroy> notification;
    // The older protocol of KDE Plasma 5 and sway 1.7, only where the standard one is missing.
    Owned<org_kde_kwin_idle, org_kde_kwin_idle_destroy> kdeIdle;
    Owned<org_kde_kwin_idle_timeout, org_kde_kwin_idle_timeout_release> kdeTimeout;

    // A seat alone is not enough: open also needs a notifier of one protocol or the other.
    bool hasIdleNotices() const { return notifier || kdeIdle; }

    // Takes the first seat and the idle notifiers among the compositor's globals.
    static void announced(void* data, wl_registry* registry, std::uint32_t name,
                          const char* interface, std::uint32_t version) {
        auto& wayland = *static_cast<Connection*>(data);
        // Only the first seat is kept. The version asked for is capped at the one that brings
        // release, and is lower if the compositor offers less, which releaseSeat checks.
        if (!wayland.seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
            const auto wanted = std::min<std::uint32_t>(version, WL_SEAT_RELEASE_SINCE_VERSION);
            wayland.seat.reset(static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, wanted)));
        } else if (!wayland.notifier &&
                   std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
            // Bound at version 1 whatever version the compositor offers, as is the older notifier
            // below.
            wayland.notifier.reset(static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1)));
        } else if (!wayland.kdeIdle &&
                   std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
            wayland.kdeIdle.reset(static_cast<org_kde_kwin_idle*>(
                wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1)));
        }
    }

    // Asks for word when the seat has been idle for `threshold` and when input comes back.
    template <typename Receiver>
    void watch(std::uint32_t threshold, Receiver* receiver) {
        // The standard notifier wins when both were announced, and the older global is destroyed
        // because it will not be used.
        if (notifier) {
            // Static so that it outlives every notification; the receiver comes as the listener's
            // data pointer, so one table serves any instance.
            static const ext_idle_notification_v1_listener listener{
                [](void* data, ext_idle_notification_v1*) {
                    static_cast<Receiver*>(data)->idled();
                },
                [](void* data, ext_idle_notification_v1*) {
                    static_cast<Receiver*>(data)->resumed();
                },
            };
            notification.reset(
                ext_idle_notifier_v1_get_idle_notification(notifier.get(), threshold, seat.get()));
            ext_idle_notification_v1_add_listener(notification.get(), &listener, receiver);
            kdeIdle.reset();
            return;
        }
        static const org_kde_kwin_idle_timeout_listener listener{
            [](void* data, org_kde_kwin_idle_timeout*) { static_cast<Receiver*>(data)->idled(); },
            [](void* data, org_kde_kwin_idle_timeout*) { static_cast<Receiver*>(data)->resumed(); },
        };
        // Reached only with kdeIdle set, since open returns nothing unless one of the two
        // notifiers was bound.
        kdeTimeout.reset(org_kde_kwin_idle_get_idle_timeout(kdeIdle.get(), seat.get(), threshold));
        org_kde_kwin_idle_timeout_add_listener(kdeTimeout.get(), &listener, receiver);
    }
    // Globals that go away later are ignored; the objects already bound stay as they are.
    static void withdrawn(void*, wl_registry*, std::uint32_t) {}
};

std::unique_ptr<WaylandIdleNotify> WaylandIdleNotify::open() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        return nullptr;  // libwayland would guess "wayland-0" on an X11 session
    }
    auto wayland = std::make_unique<Connection>();
    // On failure the display stays empty, and the partly built Connection is freed on return.
    wayland->display.reset(wl_display_connect(name));
    if (!wayland->display) {
        return nullptr;
    }
    wayland->registry.reset(wl_display_get_registry(wayland->display.get()));
    static const wl_registry_listener listener{&Connection::announced, &Connection::withdrawn};
    wl_registry_add_listener(wayland->registry.get(), &listener, wayland.get());
    // One roundtrip returns after the registry has announced every global, so the bindings are
    // complete here. A failed roundtrip, no seat or no notifier gives no object.
    if (wl_display_roundtrip(wayland->display.get()) < 0 || !wayland->seat ||
        !wayland->hasIdleNotices()) {
        return nullptr;
    }
    return std::unique_ptr<WaylandIdleNotify>(new WaylandIdleNotify(std::move(wayland)));
}

// The socket notifier needs the connection's descriptor, so wayland_ must be initialised before
// readable_, which their declaration order ensures.
WaylandIdleNotify::WaylandIdleNotify(std::unique_ptr<Connection> wayland)
    : wayland_(std::move(wayland)),
      readable_(std::make_unique<QSocketNotifier>(wl_display_get_fd(wayland_->display.get()),
                                                  QSocketNotifier::Read)) {
    wayland_->watch(kThresholdMilliseconds, this);
    // Without this flush, the watch request could stay in the client's buffer. The compositor
    // would then send no event, and readNotices would never be called to send it.
    wl_display_flush(wayland_->display.get());
    connect(readable_.get(), &QSocketNotifier::activated, this, &WaylandIdleNotify::readNotices);
}

WaylandIdleNotify::~WaylandIdleNotify() = default;

void WaylandIdleNotify::readNotices() {
    // Reads and dispatches the waiting events, which call idled or resumed. A negative result
    // means the connection failed; the notifier is switched off so that the dead descriptor stops
    // waking the loop.
    if (wl_display_dispatch(wayland_->display.get()) < 0) {
        broken_ = true;
        readable_->setEnabled(false);
    }
}

void WaylandIdleNotify::idled() {
    sinceIdled_.start();
}

void WaylandIdleNotify::resumed() {
    sinceIdled_.invalidate();
}

std::optional<double> WaylandIdleNotify::secondsSinceLastInput() {
    if (broken_) {
        return std::nullopt;
    }
    if (!sinceIdled_.isValid()) {
        // The compositor says nothing before the threshold passes, so input less than five seconds
        // ago reads as 0 seconds.
        return 0.0;
    }
    // Example: 12 seconds after the idle notice, this gives 5 + 12 = 17 seconds since the last
    // input.
    return kThresholdMilliseconds / 1000.0 + static_cast<double>(sinceIdled_.elapsed()) / 1000.0;
}

}  // namespace corvaline::desktop
