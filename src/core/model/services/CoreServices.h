#pragma once

#include <chrono>
#include <functional>

#include "platform/runloop/Executor.h"

namespace corvaline {

class MessageService;
class PresenceService;
class RelayService;
class UserActivity;
class UserInterface;
class UserList;

// The process-wide references through which the model reaches its neighbours, set during
// start-up (tests install fakes and remove them). The owners keep the objects; a reference
// that is empty means that part does not exist (yet) and calls into it are skipped.
// Main thread only.
struct CoreServices {
    static CoreServices& shared();

    Executor* mainQueue = nullptr;
    UserList* userList = nullptr;         // SharedUserList
    PresenceService* presence = nullptr;  // SharedUDPserver
    MessageService* messages = nullptr;   // SharedTCPserver
    RelayService* relay = nullptr;
    UserInterface* windows = nullptr;
    UserActivity* activity = nullptr;
    // The wall clock of the model (its dates, `Date` of the store); the system clock when
    // empty.
    std::function<std::chrono::system_clock::time_point()> clock;

    std::chrono::system_clock::time_point now() const;
};

// Builds with thread checks stop at a call off the main queue's thread, once there is a main
// queue: the entry points of the store, the entities and the roster call it.
inline void assertOnMainQueue() {
    if constexpr (kThreadChecks) {
        if (const Executor* main = CoreServices::shared().mainQueue) {
            assertCurrent(*main);
        }
    }
}

}  // namespace corvaline
