// The default peer (connect) and multicast membership.
#include <netdb.h>
#include <sys/socket.h>

#include "sockets/SocketAddress.h"
#include "sockets/udp/AsyncUdpSocket.h"

namespace corvaline {
namespace {

// The first IPv4 and the first IPv6 address of a numeric host text.
void numericHostAddresses(const std::string& host, std::optional<Data>* address4,
                          std::optional<Data>* address6) {
    *address4 = std::nullopt;
    *address6 = std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* results = nullptr;
    // AI_NUMERICHOST makes getaddrinfo accept only literal addresses, so a name is rejected
    // instead of being looked up. AF_UNSPEC lets one call return both IPv4 and IPv6 results, and
    // the service "0" gives every returned sockaddr port 0.
    if (host.empty() || ::getaddrinfo(host.c_str(), "0", &hints, &results) != 0) {
        // An empty host or a getaddrinfo failure leaves both outputs empty. Returning here also
        // keeps freeaddrinfo from being called on a list that was never allocated.
        return;
    }
    for (addrinfo* result = results; result; result = result->ai_next) {
        if (result->ai_family == AF_INET && !*address4) {
            *address4 = addressData(*reinterpret_cast<const sockaddr_in*>(result->ai_addr));
        } else if (result->ai_family == AF_INET6 && !*address6) {
            *address6 = addressData(*reinterpret_cast<const sockaddr_in6*>(result->ai_addr));
        }
    }
    ::freeaddrinfo(results);
}

}  // namespace

// Both connect entry points run this check. After preOp passes, it refuses a second connect,
// whether the first is still queued (kConnecting) or already done (kConnected). It also refuses
// when both families are disabled, since no socket could carry the connect. The error is written
// only if the caller passed one.
bool AsyncUdpSocket::preConnect(Error* error) const {
    if (!preOp(error)) {
        return false;
    }
    std::optional<Error> failure;
    if (flags_ & (kConnecting | kConnected)) {
        failure = badConfigError("Cannot connect a socket more than once.");
    } else if ((config_ & (kIPv4Disabled | kIPv6Disabled)) == (kIPv4Disabled | kIPv6Disabled)) {
        failure = badConfigError(
            "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
    }
    if (failure && error) {
        *error = std::move(*failure);
    }
    return !failure;
}

// A true result only means the connect was queued. Its outcome comes later as DidConnectToAddress
// or DidNotConnect.
bool AsyncUdpSocket::connectToHost(const std::string& host, std::uint16_t port, Error* error) {
    bool result = false;
    runSync([&] {
        if (!preConnect(error)) {
            return;
        }
        if (host.empty()) {
            if (error) {
                *error = badParamError(
                    "The host param is nil. Should be domain name or IP address string.");
            }
            return;
        }
        // Sockets are made on demand, so connect works without an earlier bind. If making them
        // fails, createEnabledSockets has already filled the error.
        if (!(flags_ & kSocketsCreated) && !createEnabledSockets(error)) {
            return;
        }
        auto packet = std::make_shared<AsyncUdpSpecialPacket>();
        // While this flag is set, maybeConnect leaves the packet alone, even if it reaches the
        // front of the send queue before resolution finishes.
        packet->resolveInProgress = true;
        asyncResolveHost(host, port,
                         [weak = weak_from_this(), packet](std::vector<Data> addresses,
                                                           std::optional<Error> failure) {
                             auto self = weak.lock();
                             if (!self) {
                                 return;
                             }
                             packet->addresses = std::move(addresses);
                             packet->error = std::move(failure);
                             packet->resolveInProgress = false;
                             // If this packet is not the current connect, or is still marked as
                             // resolving, maybeConnect returns without acting.
                             self->maybeConnect();
                         });
        result = queueConnect(std::move(packet));
    });
    return result;
}

bool AsyncUdpSocket::connectToAddress(const Data& address, Error* error) {
    bool result = false;
    runSync([&] {
        if (!preConnect(error)) {
            return;
        }
        if (address.empty()) {
            if (error) {
                *error = badParamError("The address param is nil. Should be a valid address.");
            }
            return;
        }
        if (!(flags_ & kSocketsCreated) && !createEnabledSockets(error)) {
            return;
        }
        auto packet = std::make_shared<AsyncUdpSpecialPacket>();
        // The caller supplies the address, so no resolution is needed and resolveInProgress is
        // never set: the connect can run as soon as the packet is current.
        packet->addresses = {address};
        result = queueConnect(std::move(packet));
    });
    return result;
}

bool AsyncUdpSocket::queueConnect(std::shared_ptr<AsyncUdpSpecialPacket> packet) {
    assertOnSocketQueue();
    // kConnecting is set at queue time, so a second connect call is refused by preConnect even
    // before this one runs. The connect waits behind any sends queued earlier.
    flags_ |= kConnecting;
    sendQueue_.push_back(std::move(packet));
    maybeDequeueSend();
    return true;
}

void AsyncUdpSocket::maybeConnect() {
    assertOnSocketQueue();
    AsyncUdpSpecialPacket* packet = currentConnect();
    if (!packet || packet->resolveInProgress) {
        return;
    }
    // A resolve failure skips connect() and is reported as DidNotConnect.
    std::optional<Error> failure = packet->error;
    if (!failure) {
        Data address;
        Error error;
        // getAddress chooses one address from the resolved list; 0 means none was usable, and its
        // error becomes the failure.
        int family = getAddress(&address, &error, packet->addresses);
        if (family == 0) {
            failure = std::move(error);
        } else if (::connect(endpoint(family).fd, reinterpret_cast<const sockaddr*>(address.data()),
                             static_cast<socklen_t>(address.size())) != 0) {
            failure = errnoError(errno, "Error in connect() function");
        } else {
            // A connected socket talks to one peer, so the other family's socket is closed and
            // marked deactivated. kBound is set because connect() binds the socket implicitly. For
            // example, an IPv4 peer closes socket6_ and sets kIPv6Deactivated.
            bool is4 = family == AF_INET;
            closeSocket(is4 ? socket6_ : socket4_);
            flags_ |= (is4 ? kIPv6Deactivated : kIPv4Deactivated) | kBound | kConnected;
            std::string host;
            std::uint16_t port = 0;
            getHost(&host, &port, nullptr, address);
            // Filling the connected cache here lets the connected-address queries answer without
            // asking the socket again.
            cachedConnectedAddress_ = address;
            cachedConnectedHost_ = host;
            cachedConnectedPort_ = port;
            cachedConnectedFamily_ = family;
            notify(Callback::DidConnectToAddress,
                   [address](Delegate& delegate, const AsyncUdpSocketPtr& socket) {
                       delegate.udpSocketDidConnectToAddress(socket, address);
                   });
        }
    }
    if (failure) {
        notify(Callback::DidNotConnect,
               [error = std::move(*failure)](Delegate& delegate, const AsyncUdpSocketPtr& socket) {
                   delegate.udpSocketDidNotConnect(socket, error);
               });
    }
    // Whatever the outcome, kConnecting is cleared and the packet is ended, so later sends can go.
    // After a failure neither kConnecting nor kConnected is left set, so a new connect is allowed.
    flags_ &= ~kConnecting;
    endCurrentSend();
    maybeDequeueSend();
}

// Membership changes require a bound socket that is neither connected nor connecting. The error is
// written only if the caller passed one.
bool AsyncUdpSocket::preJoin(Error* error) const {
    if (!preOp(error)) {
        return false;
    }
    std::optional<Error> failure;
    if (!(flags_ & kBound)) {
        failure = badConfigError("Must bind a socket before joining a multicast group.");
    } else if (flags_ & (kConnecting | kConnected)) {
        failure = badConfigError("Cannot join a multicast group if connected.");
    }
    if (failure && error) {
        *error = std::move(*failure);
    }
    return !failure;
}

bool AsyncUdpSocket::joinMulticastGroup(const std::string& group, Error* error) {
    bool result = false;
    // Passing no interface leaves the choice of interface to interfaceAddresses.
    runSync([&] { result = performMulticastRequest(true, group, std::nullopt, error); });
    return result;
}

bool AsyncUdpSocket::joinMulticastGroup(const std::string& group, const std::string& interface,
                                        Error* error) {
    bool result = false;
    runSync([&] { result = performMulticastRequest(true, group, interface, error); });
    return result;
}

bool AsyncUdpSocket::leaveMulticastGroup(const std::string& group, Error* error) {
    bool result = false;
    runSync([&] { result = performMulticastRequest(false, group, std::nullopt, error); });
    return result;
}

bool AsyncUdpSocket::leaveMulticastGroup(const std::string& group, const std::string& interface,
                                         Error* error) {
    bool result = false;
    runSync([&] { result = performMulticastRequest(false, group, interface, error); });
    return result;
}

// Join and leave share this path. The join flag only selects the add or drop socket option for
// each family.
bool AsyncUdpSocket::performMulticastRequest(bool join, const std::string& group,
                                             const std::optional<std::string>& interface,
                                             Error* error) {
    assertOnSocketQueue();
    if (!preJoin(error)) {
        return false;
    }
    auto fail = [&](Error failure) {
        if (error) {
            *error = std::move(failure);
        }
        return false;
    };
    std::optional<Data> group4;
    std::optional<Data> group6;
    // The group must be a numeric address; a host name yields neither form and is rejected.
    numericHostAddresses(group, &group4, &group6);
    if (!group4 && !group6) {
        return fail(badParamError("Unknown group. Specify valid group IP address."));
    }
    std::optional<Data> interface4;
    std::optional<Data> interface6;
    interfaceAddresses(interface, 0, &interface4, &interface6);
    if (!interface4 && !interface6) {
        return fail(badParamError(
            "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."));
    }
    // IPv4 is tried first. If the IPv4 socket is open and both the group and the interface have an
    // IPv4 form, IPv6 is never attempted, even when it could also match.
    if (socket4_.fd != -1 && group4 && interface4) {
        ip_mreq request{};
        request.imr_multiaddr = sockaddr4Of(*group4).sin_addr;
        request.imr_interface = sockaddr4Of(*interface4).sin_addr;
        int option = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
        if (!setSocketOption(socket4_.fd, IPPROTO_IP, option, &request, sizeof request, error)) {
            return false;
        }
        // The membership is IPv4's: IPv6 goes out of use, so no datagram is sent to it.
        closeSocket(socket6_);
        flags_ |= kIPv6Deactivated;
        return true;
    }
    if (socket6_.fd != -1 && group6 && interface6) {
        ipv6_mreq request{};
        request.ipv6mr_multiaddr = sockaddr6Of(*group6).sin6_addr;
        // IPv6 membership names the interface by its index, whereas IPv4 names it by address.
        request.ipv6mr_interface = interfaceIndexOfAddress(*interface6);
        int option = join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP;
        if (!setSocketOption(socket6_.fd, IPPROTO_IPV6, option, &request, sizeof request, error)) {
            return false;
        }
        // The IPv6 case mirrors the IPv4 one: the IPv4 socket is closed and IPv4 is marked
        // deactivated.
        closeSocket(socket4_);
        flags_ |= kIPv4Deactivated;
        return true;
    }
    return fail(badParamError("Socket, group, and interface do not have matching IP versions"));
}

bool AsyncUdpSocket::sendIPv4MulticastOnInterface(const std::string& interface, Error* error) {
    bool result = false;
    runSync([&] { result = setMulticastInterface(interface, error); });
    return result;
}

// This sets the outgoing interface for IPv4 multicast only, so the interface must resolve to an
// IPv4 address.
bool AsyncUdpSocket::setMulticastInterface(const std::string& interface, Error* error) {
    assertOnSocketQueue();
    if (!preOpWithSockets(error)) {
        return false;
    }
    std::optional<Data> interface4;
    std::optional<Data> interface6;
    interfaceAddresses(interface, 0, &interface4, &interface6);
    if (!interface4) {
        if (error) {
            *error = badParamError("Unknown interface. Specify valid interface by IP address.");
        }
        return false;
    }
    if (socket4_.fd == -1) {
        return false;
    }
    in_addr address = sockaddr4Of(*interface4).sin_addr;
    return setSocketOption(socket4_.fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address,
                           error);
}

}  // namespace corvaline
