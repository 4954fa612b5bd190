#pragma once

#include <memory>

namespace corvaline::desktop {

// A Wayland client object released by its own destructor request (or the display by its
// disconnect) when its owner goes. Whatever thread owns the connection.
template <typename T, void (*destroy)(T*)>
struct WaylandDeleter {
    void operator()(T* proxy) const { destroy(proxy); }
};
template <typename T, void (*destroy)(T*)>
using WaylandOwned = std::unique_ptr<T, WaylandDeleter<T, destroy>>;

}  // namespace corvaline::desktop
