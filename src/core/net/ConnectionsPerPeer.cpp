#include "core/net/ConnectionsPerPeer.h"

#include <utility>

namespace corvaline {

void ConnectionsPerPeer::start(const std::string& address, std::function<void()> start) {
    peers_.try_emplace(address, kInFlight).first->second.start(std::move(start));
}

void ConnectionsPerPeer::finished(const std::string& address) {
    const auto peer = peers_.find(address);
    if (peer == peers_.end()) {
        return;
    }
    // The next start may send to other peers at once (a failed one hands its message to the
    // relay): entries are looked up again rather than held across it.
    peer->second.finished();
    if (const auto idle = peers_.find(address);
        idle != peers_.end() && idle->second.inFlight() == 0 && idle->second.waiting() == 0) {
        peers_.erase(idle);
    }
}

std::size_t ConnectionsPerPeer::inFlight(const std::string& address) const {
    const auto peer = peers_.find(address);
    return peer == peers_.end() ? 0 : peer->second.inFlight();
}

std::size_t ConnectionsPerPeer::waiting(const std::string& address) const {
    const auto peer = peers_.find(address);
    return peer == peers_.end() ? 0 : peer->second.waiting();
}

}  // namespace corvaline
