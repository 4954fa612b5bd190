/*
 * Gives the one process-wide ModelEvents and reports a user's attribute change under its key's
 * text, so observers of that key and observers of every key both receive it.
 */
#include "core/model/events/ModelEvents.h"

namespace corvaline {

// A function-local static: made on first use and shared by every caller, since copying is deleted.
ModelEvents& ModelEvents::shared() {
    static ModelEvents events;
    return events;
}

ObservationToken ModelEvents::observeUserChanged(std::function<void(User&, UserKey)> callback) {
    return userChanged_.observe(std::move(callback));
}

ObservationToken ModelEvents::observeUserChanged(UserKey key,
                                                 std::function<void(User&, UserKey)> callback) {
    return userChanged_.observe(key.text(), std::move(callback));
}

void ModelEvents::userChanged(User& user, UserKey key) {
    userChanged_.notify(key.text(), user, key);
}

}  // namespace corvaline
