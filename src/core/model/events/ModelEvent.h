#pragma once

#include <functional>
#include <string_view>

#include "platform/observers/ObservationToken.h"
#include "platform/observers/ObserverList.h"

namespace corvaline {

// One kind of change of the model and the observers that follow it: what every event of
// ModelEvents shares. Main thread only.
template <class... Args>
class ModelEvent {
  public:
    ObservationToken observe(std::function<void(Args...)> callback) {
        return observers_.add(kAll, std::move(callback));
    }
    // Observers of one key only (the attribute of a user that changed, say).
    ObservationToken observe(std::string_view key, std::function<void(Args...)> callback) {
        return observers_.add(key, std::move(callback));
    }

    void notify(Args... args) const { observers_.notify(kAll, args...); }
    // Observers of every key first, then those of `key`.
    void notify(std::string_view key, Args... args) const {
        observers_.notify(kAll, args...);
        if (key != kAll)
            observers_.notify(key, args...);
    }

  private:
    // The key under which the observers of every kind are kept.
    static constexpr std::string_view kAll = "";

    ObserverMap<Args...> observers_;
};

}  // namespace corvaline
