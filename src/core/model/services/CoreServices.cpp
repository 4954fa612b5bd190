/*
 * Gives the one process-wide CoreServices and the model's time: the installed clock when set, else
 * the system clock.
 */
#include "core/model/services/CoreServices.h"

namespace corvaline {

CoreServices& CoreServices::shared() {
    static CoreServices services;
    return services;
}

std::chrono::system_clock::time_point CoreServices::now() const {
    return clock ? clock() : std::chrono::system_clock::now();
}

}  // namespace corvaline
