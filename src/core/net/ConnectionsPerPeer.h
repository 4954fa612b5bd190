#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/net/OutgoingRequestLimit.h"
#include "core/net/RequestBudget.h"

namespace corvaline {

// Caps the outgoing connections open to one peer address at once; the others wait in the
// order they were made. A peer closes the connections from one address beyond its share
// unread, and a sender that opened more in a quick burst (a person typing fast, a relay
// handing over what it holds) would take those closes for the peer being gone. Main thread
// only.
class ConnectionsPerPeer {
  public:
    // Well below the peer's share: the peer still counts a connection until it has seen it
    // close, which may be after the sender has opened the next one. An exchange on the local
    // network takes about a millisecond, so a few at once keep a burst flowing.
    static constexpr std::size_t kInFlight = 8;
    static_assert(kInFlight * 2 <= RequestBudget::kConnectionsPerAddress);

    // Runs `start` now when `address` has a free slot, or once it has. Each start must be
    // matched by one `finished` for the same address.
    void start(const std::string& address, std::function<void()> start);
    void finished(const std::string& address);

    std::size_t inFlight(const std::string& address) const;
    std::size_t waiting(const std::string& address) const;

  private:
    std::unordered_map<std::string, OutgoingRequestLimit> peers_;
};

}  // namespace corvaline
