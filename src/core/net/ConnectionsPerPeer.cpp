/*
 * Keeps, per address, a count of started connections and a queue of the starts held back. `start`
 * either runs a start at once or queues it, `finished` hands a freed slot straight to the oldest
 * queued start, and `connectFailed` empties the queue through the give-ups. An address keeps its
 * entry only while something is in flight or waiting: every path that can leave it idle ends in
 * `eraseIfIdle`.
 */
#include "core/net/ConnectionsPerPeer.h"

#include <utility>

namespace corvaline {

void ConnectionsPerPeer::start(const std::string& address, std::function<void()> start,
                               GiveUp giveUp) {
    // The subscript creates a zeroed entry for an address seen for the first time, and the branch
    // below at once makes it non-idle.
    Peer& peer = peers_[address];
    // A queued start has no slot yet, so no `finished` is owed for it until `finished` runs it.
    if (peer.inFlight >= kInFlight) {
        peer.waiting.push_back({std::move(start), std::move(giveUp)});
        return;
    }
    ++peer.inFlight;
    start();
}

// A start or a give-up may send to other peers at once (a failed one hands its message to the
// relay): entries are looked up again after each rather than held across it.

void ConnectionsPerPeer::finished(const std::string& address) {
    const auto peer = peers_.find(address);
    if (peer == peers_.end()) {
        return;
    }
    // Keeps an unmatched `finished` from wrapping the unsigned count below zero.
    if (peer->second.inFlight > 0) {
        --peer->second.inFlight;
    }
    if (!peer->second.waiting.empty()) {
        // The slot passes on without being freed: with 8 in flight and 3 waiting, the count goes 7
        // and back to 8, and 2 wait. The start is moved out and popped before it runs, so it may
        // re-enter this object.
        auto next = std::move(peer->second.waiting.front().start);
        peer->second.waiting.pop_front();
        ++peer->second.inFlight;
        next();
        return;
    }
    eraseIfIdle(address);
}

void ConnectionsPerPeer::connectFailed(const std::string& address, const Error& why) {
    const auto peer = peers_.find(address);
    if (peer == peers_.end()) {
        return;
    }
    // Only the waiting ones give up; those in flight stay counted, and each still owes its
    // `finished`. A give-up that starts this address again finds an empty queue and may run at
    // once.
    const auto waiting = std::exchange(peer->second.waiting, {});
    eraseIfIdle(address);
    for (const auto& each : waiting) {
        each.giveUp(why);
    }
}

void ConnectionsPerPeer::eraseIfIdle(const std::string& address) {
    if (const auto peer = peers_.find(address);
        peer != peers_.end() && peer->second.inFlight == 0 && peer->second.waiting.empty()) {
        peers_.erase(peer);
    }
}

// 0 for an unknown address, since an idle entry is erased.
std::size_t ConnectionsPerPeer::inFlight(const std::string& address) const {
    const auto peer = peers_.find(address);
    return peer == peers_.end() ? 0 : peer->second.inFlight;
}

std::size_t ConnectionsPerPeer::waiting(const std::string& address) const {
    const auto peer = peers_.find(address);
    return peer == peers_.end() ? 0 : peer->second.waiting.size();
}

}  // namespace corvaline
