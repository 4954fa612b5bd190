#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/net/RequestBudget.h"
#include "sockets/SocketError.h"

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

    using GiveUp = std::function<void(const Error& why)>;

    // Runs `start` now when `address` has a free slot, or once it has; or `giveUp` instead,
    // while it waits, when a connect to the address fails. Each start must be matched by one
    // `finished` for the same address.
    void start(const std::string& address, std::function<void()> start, GiveUp giveUp);
    void finished(const std::string& address);
    // A connect to `address` failed: the peer has gone, and each one waiting would only meet
    // the same failure a connect time-out later, one round of slots after another. They all
    // give up now with `why`, in the order they came. Starts made later try again.
    void connectFailed(const std::string& address, const Error& why);

    std::size_t inFlight(const std::string& address) const;
    std::size_t waiting(const std::string& address) const;

  private:
    struct Waiting {
        std::function<void()> start;
        GiveUp giveUp;
    };
    struct Peer {
        std::size_t inFlight = 0;
        std::deque<Waiting> waiting;
    };
    // Forgets a peer with nothing in flight and nothing waiting.
    void eraseIfIdle(const std::string& address);

    std::unordered_map<std::string, Peer> peers_;
};

}  // namespace corvaline
