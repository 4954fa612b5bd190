#include "desktop/attention/WaylandAttentionToken.h"

#include <poll.h>
#include <wayland-client.h>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/wayland/WaylandOwned.h"
#include "xdg-activation-v1-client-protocol.h"

namespace corvaline::desktop {

namespace {

// A compositor answers within a frame or two; the GUI thread waits no longer than this.
constexpr std::chrono::milliseconds kCompositorAnswers{250};
// The application's connection sends the activation with the token in the same turn.
constexpr std::chrono::seconds kTokenUsed{10};

template <typename T, void (*destroy)(T*)>
using Owned = WaylandOwned<T, destroy>;

// The connection and the objects on it, released in the reverse order of their making.
struct Connection {
    Owned<wl_display, wl_display_disconnect> display;
    Owned<wl_registry, wl_registry_destroy> registry;
    Owned<xdg_activation_v1, xdg_activation_v1_destroy> activation;
    Owned<xdg_activation_token_v1, xdg_activation_token_v1_destroy> request;
    QByteArray token;
    bool done = false;

    static void announced(void* data, wl_registry* registry, std::uint32_t name,
                          const char* interface, std::uint32_t) {
        auto& wayland = *static_cast<Connection*>(data);
        if (!wayland.activation && std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
            wayland.activation.reset(static_cast<xdg_activation_v1*>(
                wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1)));
        }
    }
    static void withdrawn(void*, wl_registry*, std::uint32_t) {}
    static void issued(void* data, xdg_activation_token_v1*, const char* token) {
        auto& wayland = *static_cast<Connection*>(data);
        wayland.token = token;
        wayland.done = true;
    }

    // Reads and dispatches events until `finished` or the deadline; false when the compositor
    // went away or took too long.
    template <typename Finished>
    bool dispatchUntil(Finished finished, std::chrono::steady_clock::time_point deadline) {
        wl_display* const connection = display.get();
        while (!finished()) {
            if (wl_display_flush(connection) < 0) {
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{wl_display_get_fd(connection), POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
                wl_display_dispatch(connection) < 0) {
                return false;
            }
        }
        return true;
    }
};

// Keeps a connection open until the next one for the same owner replaces it or the token has
// surely been used: a compositor may forget the tokens of a client that goes.
class HeldConnection : public QObject {
  public:
    HeldConnection(std::unique_ptr<Connection> wayland, QObject& holder)
        : QObject(&holder), wayland_(std::move(wayland)) {
        setObjectName(kName);
        QTimer::singleShot(kTokenUsed, this, &QObject::deleteLater);
    }
    static constexpr const char* kName = "corvaline-xdg-activation";

  private:
    std::unique_ptr<Connection> wayland_;
};

}  // namespace

QByteArray tokenWithoutInput(QObject& holder) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + kCompositorAnswers;
    auto held = std::make_unique<Connection>();
    Connection& wayland = *held;
    wayland.display.reset(wl_display_connect(name));
    if (!wayland.display) {
        return {};
    }
    wayland.registry.reset(wl_display_get_registry(wayland.display.get()));
    static const wl_registry_listener registryListener{&Connection::announced,
                                                       &Connection::withdrawn};
    wl_registry_add_listener(wayland.registry.get(), &registryListener, &wayland);
    // The globals come before the answer to a sync that follows the registry request.
    bool synced = false;
    wl_callback* sync = wl_display_sync(wayland.display.get());
    static const wl_callback_listener syncListener{
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(sync, &syncListener, &synced);
    const bool listed = wayland.dispatchUntil([&] { return synced; }, deadline);
    wl_callback_destroy(sync);
    if (!listed || !wayland.activation) {
        return {};
    }
    // No serial and no surface: nothing that would let the compositor hand over the keyboard.
    wayland.request.reset(xdg_activation_v1_get_activation_token(wayland.activation.get()));
    static const xdg_activation_token_v1_listener tokenListener{&Connection::issued};
    xdg_activation_token_v1_add_listener(wayland.request.get(), &tokenListener, &wayland);
    xdg_activation_token_v1_set_app_id(wayland.request.get(), "com.tarvelo.Corvaline");
    xdg_activation_token_v1_commit(wayland.request.get());
    if (!wayland.dispatchUntil([&] { return wayland.done; }, deadline)) {
        return {};
    }
    const QByteArray token = wayland.token;
    delete holder.findChild<QObject*>(QLatin1String(HeldConnection::kName),
                                      Qt::FindDirectChildrenOnly);
    new HeldConnection(std::move(held), holder);
    return token;
}

}  // namespace corvaline::desktop
