// Connecting to a host, an address or a unix-domain path, and the one close routine.
//
// Connects are non-blocking on the socket queue: a blocking connect on another thread would
// act on a descriptor number the socket may have closed and reused meanwhile, and takes
// minutes to fail on Linux.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/dispatch/GlobalQueue.h"
#include "sockets/tcp/AsyncTcpSocket.h"
#include "sockets/tcp/TcpInternal.h"
#include "sockets/tcp/TlsSession.h"

namespace corvaline {
namespace {

using detail::fail;

// How soon a unix-domain connect past a full backlog tries again: at first soon, since a
// listener takes its connections quickly, then ever less often.
constexpr double kFirstUnixRetrySeconds = 0.005;
// This is the cap on the doubling. Starting from 0.005 the delays run 0.01, 0.02, 0.04, 0.08 and
// 0.16 seconds, then stay at 0.2.
constexpr double kLastUnixRetrySeconds = 0.2;

const sockaddr* asSockaddr(const Data& address) {
    // The buffer holds a whole sockaddr_in, sockaddr_in6 or sockaddr_un. Its size goes along with
    // it as the address length to bind and connect.
    return reinterpret_cast<const sockaddr*>(address.data());
}

// Whether a connect in progress has an outcome: a connecting socket is neither writable nor
// failed.
bool isConnectSettled(int fd) {
    // A zero timeout makes poll only look, never wait.
    pollfd probe{fd, POLLOUT, 0};
    // One ready descriptor means an outcome, either writable or flagged with an error or hang-up.
    // 0 means the connect is still in progress, and a failing poll also counts as not settled.
    return ::poll(&probe, 1, 0) == 1;
}

// The outcome of a settled connect: 0 or the error.
int connectOutcome(int fd) {
    int result = 0;
    socklen_t length = sizeof result;
    // If getsockopt itself fails, its errno stands as the outcome, so a probe that fails counts as
    // a failed connect and never as a success.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) == -1) {
        result = errno;
    }
    return result;
}

}  // namespace

bool AsyncTcpSocket::connectToHost(const std::string& host, std::uint16_t port, Error* error) {
    // A timeout of -1.0 and an empty interface are the defaults the shorter overloads pass on.
    return connectToHost(host, port, -1.0, error);
}

bool AsyncTcpSocket::connectToHost(const std::string& host, std::uint16_t port, double timeout,
                                   Error* error) {
    return connectToHost(host, port, std::string(), timeout, error);
}

bool AsyncTcpSocket::connectToHost(const std::string& host, std::uint16_t port,
                                   const std::string& interface, double timeout, Error* error) {
    bool result = false;
    // The do methods assert that they run on the socket queue. The lambda writes result by
    // reference, and result is read after runSync returns.
    runSync([&] { result = doConnectToHost(host, port, interface, timeout, error); });
    return result;
}

bool AsyncTcpSocket::connectToAddress(const Data& address, Error* error) {
    return connectToAddress(address, std::string(), -1.0, error);
}

bool AsyncTcpSocket::connectToAddress(const Data& address, double timeout, Error* error) {
    return connectToAddress(address, std::string(), timeout, error);
}

bool AsyncTcpSocket::connectToAddress(const Data& address, const std::string& interface,
                                      double timeout, Error* error) {
    bool result = false;
    runSync([&] { result = doConnectToAddress(address, interface, timeout, error); });
    return result;
}

bool AsyncTcpSocket::connectToUrl(const Path& url, double timeout, Error* error) {
    bool result = false;
    runSync([&] { result = doConnectToUrl(url, timeout, error); });
    return result;
}

bool AsyncTcpSocket::preConnectWithInterface(const std::string& interface, Error* error) {
    assertOnSocketQueue();
    // Each check sets the error itself. A failing check returns before any interface lookup or
    // change of state.
    if (!checkDelegate("connect", error) || !checkIdle("connect", error) || !checkFamilies(error)) {
        return false;
    }
    if (!interface.empty()) {
        std::optional<Data> address4;
        std::optional<Data> address6;
        // Port 0 is asked for, so createSocket later binds these addresses without setting
        // SO_REUSEADDR.
        if (!interfaceAddresses(interface, 0, &address4, &address6, error)) {
            return false;
        }
        // Both families are replaced, by nullopt too when the interface has no address of that
        // family.
        connectInterface4_ = std::move(address4);
        connectInterface6_ = std::move(address6);
    }
    emptyQueues();  // leftovers of an earlier connection go without callbacks
    return true;
}

bool AsyncTcpSocket::preConnectWithUrl(const Path& url, Error* error) {
    assertOnSocketQueue();
    if (!checkDelegate("connect", error) || !checkIdle("connect", error)) {
        return false;
    }
    // The address from the path is the peer that doConnectToUrl connects to; it is not a local
    // address to bind.
    std::optional<Data> address = getInterfaceAddressFromUrl(url);
    if (!address) {
        fail(error, badParamError(kUnknownInterfaceText));
        return false;
    }
    connectInterfaceUN_ = std::move(address);
    emptyQueues();
    return true;
}

bool AsyncTcpSocket::doConnectToHost(const std::string& host, std::uint16_t port,
                                     const std::string& interface, double timeout, Error* error) {
    assertOnSocketQueue();
    // This is checked before preConnectWithInterface, so an empty host changes no state and leaves
    // the queues as they were.
    if (host.empty()) {
        fail(error, badParamError("Invalid host parameter (nil or \"\"). Should be a domain name "
                                  "or IP address string."));
        return false;
    }
    if (!preConnectWithInterface(interface, error)) {
        return false;
    }
    // The started flag is set before the lookup, so disconnect and closeWithError act on the
    // socket while the lookup is still running.
    flags_ |= kSocketStarted;
    // The captured index ties the lookup's results to this attempt. Once endConnectTimeout raises
    // stateIndex_, the results are dropped by lookupDidFail and lookupDidSucceed.
    long index = stateIndex_;
    // The blocking name lookup runs on a global queue, away from the socket queue. The weak
    // pointer keeps a pending lookup from holding the socket alive.
    dispatch::globalQueue()->async([weak = weak_from_this(), host, port, index] {
        std::optional<Error> failure;
        std::vector<Data> addresses = lookupHost(host, port, &failure);
        auto self = weak.lock();
        // The socket is gone, so the results are dropped without effect.
        if (!self) {
            return;
        }
        if (failure) {
            self->socketQueue_->async([weak, index, failure = *failure] {
                if (auto socket = weak.lock()) {
                    socket->lookupDidFail(index, failure);
                }
            });
            return;
        }
        std::optional<Data> address4;
        std::optional<Data> address6;
        // The first address of each family wins. For answers A1, AAAA1, A2, address4 is A1,
        // address6 is AAAA1, and A2 is ignored.
        for (const Data& address : addresses) {
            if (!address4 && isIPv4Address(address)) {
                address4 = address;
            } else if (!address6 && isIPv6Address(address)) {
                address6 = address;
            }
        }
        // The outcome goes back to the socket queue, the only place where socket state is touched.
        self->socketQueue_->async([weak, index, address4, address6] {
            if (auto socket = weak.lock()) {
                socket->lookupDidSucceed(index, address4, address6);
            }
        });
    });
    // The timer starts now, so one timeout covers both the lookup and the connect.
    startConnectTimeout(timeout);
    return true;
}

void AsyncTcpSocket::lookupDidFail(long index, Error error) {
    assertOnSocketQueue();
    if (index != stateIndex_) {
        return;
    }
    endConnectTimeout();
    closeWithError(std::move(error));
}

void AsyncTcpSocket::lookupDidSucceed(long index, std::optional<Data> address4,
                                      std::optional<Data> address6) {
    assertOnSocketQueue();
    if (index != stateIndex_) {
        return;
    }
    bool ipv4Disabled = (config_ & kIPv4Disabled) != 0;
    bool ipv6Disabled = (config_ & kIPv6Disabled) != 0;
    // The disabled family is checked before it is reset below. For example, with IPv4 disabled and
    // only A records found, address6 is empty and the socket closes with this message.
    if (ipv4Disabled && !address6) {
        closeWithError(otherError("IPv4 has been disabled and DNS lookup found no IPv6 address."));
        return;
    }
    if (ipv6Disabled && !address4) {
        closeWithError(otherError("IPv6 has been disabled and DNS lookup found no IPv4 address."));
        return;
    }
    if (ipv4Disabled) {
        address4.reset();
    }
    if (ipv6Disabled) {
        address6.reset();
    }
    Error error;
    // Despite its name, connectWithAddress4 takes both families and races them.
    if (!connectWithAddress4(std::move(address4), std::move(address6), &error)) {
        closeWithError(std::move(error));
    }
}

bool AsyncTcpSocket::doConnectToAddress(const Data& address, const std::string& interface,
                                        double timeout, Error* error) {
    assertOnSocketQueue();
    // Both the family field and the exact size must match. A sockaddr_in6-sized buffer whose
    // family is AF_INET passes neither test.
    bool ipv4 = isIPv4Address(address) && address.size() == sizeof(sockaddr_in);
    bool ipv6 = isIPv6Address(address) && address.size() == sizeof(sockaddr_in6);
    if (!ipv4 && !ipv6) {
        fail(error, badParamError("A valid IPv4 or IPv6 address was not given"));
        return false;
    }
    if (ipv4 && (config_ & kIPv4Disabled)) {
        fail(error, badParamError("IPv4 has been disabled and an IPv4 address was passed."));
        return false;
    }
    if (ipv6 && (config_ & kIPv6Disabled)) {
        fail(error, badParamError("IPv6 has been disabled and an IPv6 address was passed."));
        return false;
    }
    if (!preConnectWithInterface(interface, error)) {
        return false;
    }
    // Exactly one of the two is set here, since an address cannot be both IPv4 and IPv6.
    std::optional<Data> address4 = ipv4 ? std::optional(address) : std::nullopt;
    std::optional<Data> address6 = ipv6 ? std::optional(address) : std::nullopt;
    if (!connectWithAddress4(std::move(address4), std::move(address6), error)) {
        return false;
    }
    // Unlike doConnectToHost, the started flag is set only once the socket exists, so a setup
    // failure leaves the socket idle.
    flags_ |= kSocketStarted;
    startConnectTimeout(timeout);
    return true;
}

bool AsyncTcpSocket::doConnectToUrl(const Path& url, double timeout, Error* error) {
    assertOnSocketQueue();
    if (url.empty()) {
        fail(error, badParamError("Invalid unix domain socket url."));
        return false;
    }
    if (!preConnectWithUrl(url, error)) {
        return false;
    }
    // A refusal leaves the socket idle and says why, like every other set-up failure.
    if (!connectWithAddressUN(*connectInterfaceUN_, error)) {
        return false;
    }
    flags_ |= kSocketStarted;
    startConnectTimeout(timeout);
    return true;
}

int AsyncTcpSocket::createSocket(int family, const std::optional<Data>& connectInterface,
                                 Error* error) {
    // Non-blocking from the start: the connect must not wait, and the connection keeps it.
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1) {
        fail(error, errorWithErrno(errno, "Error in socket() function"));
        return -1;
    }
    if (connectInterface) {
        // SO_REUSEADDR is set only when binding to a fixed local port; its result is not looked
        // at.
        if (portFromAddress(*connectInterface) != 0) {
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (::bind(fd, asSockaddr(*connectInterface),
                   static_cast<socklen_t>(connectInterface->size())) == -1) {
            // The descriptor is closed before returning, so a bind failure leaves nothing open and
            // returns -1.
            fail(error, errorWithErrno(errno, "Error in bind() function"));
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

bool AsyncTcpSocket::connectWithAddress4(std::optional<Data> address4, std::optional<Data> address6,
                                         Error* error) {
    assertOnSocketQueue();
    // Only the latest failure is kept. It is reported only when neither socket could be made. If
    // IPv4 fails and IPv6 succeeds, the connect goes on with IPv6 alone.
    Error lastFailure;
    if (address4) {
        socket4FD_ = createSocket(AF_INET, connectInterface4_, &lastFailure);
    }
    if (address6) {
        socket6FD_ = createSocket(AF_INET6, connectInterface6_, &lastFailure);
    }
    // A family without an address leaves its field as it was, which is -1 after the reset in
    // closeWithError.
    if (socket4FD_ == -1 && socket6FD_ == -1) {
        fail(error, std::move(lastFailure));
        return false;
    }
    // With kPreferIPv6 and both sockets, IPv6 goes first. Without the preference, IPv4 goes first.
    // With only an IPv6 socket, IPv6 goes first whatever the preference.
    bool primaryIs6 = ((config_ & kPreferIPv6) && socket6FD_ != -1) || socket4FD_ == -1;
    // The primary optional is engaged, because its socket exists only when its address was given.
    const Data& primary = primaryIs6 ? *address6 : *address4;
    // The alternate can be set even when its socket could not be made. The timer handler then
    // finds -1 and does nothing.
    const std::optional<Data>& alternate = primaryIs6 ? address4 : address6;
    connectSocket(primaryIs6 ? socket6FD_ : socket4FD_, primary, stateIndex_);
    if (alternate) {
        // The other family gets its turn after the preferred one's head start.
        alternateTimer_ = dispatch::TimerSource::create(socketQueue_);
        alternateTimer_->setEventHandler([weak = weak_from_this(), alternateIs6 = !primaryIs6,
                                          address = *alternate, index = stateIndex_] {
            auto self = weak.lock();
            if (!self || index != self->stateIndex_) {
                return;
            }
            // The timer is wanted once: it is cancelled and dropped, so it cannot fire again.
            self->alternateTimer_->cancel();
            self->alternateTimer_.reset();
            int fd = alternateIs6 ? self->socket6FD_ : self->socket4FD_;
            if (fd != -1) {
                self->connectSocket(fd, address, index);
            }
        });
        // The alternate starts alternateAddressDelay_ seconds after the primary, unless the
        // attempt has ended first.
        alternateTimer_->setTimer(dispatch::TimerSource::Seconds(alternateAddressDelay_));
        alternateTimer_->resume();
    }
    return true;
}

void AsyncTcpSocket::connectSocket(int fd, const Data& address, long index) {
    // Another family has already won, so this descriptor is closed instead of connected.
    if (flags_ & kSocketConnected) {
        closeSocket(fd);
        return;
    }
    // Outcomes are posted rather than handled inline, so connectDidFinish always runs in a later
    // turn of the socket queue, also for an immediate result.
    auto finishLater = [this, fd, index](int result) {
        socketQueue_->async([weak = weak_from_this(), fd, index, result] {
            if (auto self = weak.lock()) {
                self->connectDidFinish(fd, index, result);
            }
        });
    };
    if (::connect(fd, asSockaddr(address), static_cast<socklen_t>(address.size())) == 0) {
        finishLater(0);
        return;
    }
    // Any other error is final and passed on as this descriptor's outcome.
    if (errno != EINPROGRESS) {
        finishLater(errno);
        return;
    }
    // On a local link the peer's answer is mostly handled before connect returns: then the
    // outcome is there at once, and watching for it would cost a registration and a wake-up.
    if (isConnectSettled(fd)) {
        finishLater(connectOutcome(fd));
        return;
    }
    // Writable once the connect has an outcome; SO_ERROR tells which.
    auto watch =
        dispatch::ReadinessSource::create(dispatch::ReadinessSource::Kind::Write, fd, socketQueue_);
    // When the watch cannot be made, the current errno ends this descriptor's attempt.
    if (!watch) {
        finishLater(errno);
        return;
    }
    watch->setEventHandler([weak = weak_from_this(), fd, index](std::size_t) {
        if (auto self = weak.lock()) {
            self->connectDidFinish(fd, index, connectOutcome(fd));
        }
    });
    (fd == socket4FD_ ? connect4Source_ : connect6Source_) = watch;
    watch->resume();
}

void AsyncTcpSocket::connectDidFinish(int fd, long index, int result) {
    assertOnSocketQueue();
    // A descriptor no longer in either field was already closed, for example by closeSocket, so
    // its late outcome is ignored.
    if (index != stateIndex_ || (fd != socket4FD_ && fd != socket6FD_)) {
        return;
    }
    // The reference names the field, so a watch reset by closeSocket below is seen here as empty.
    auto& watch = fd == socket4FD_ ? connect4Source_ : connect6Source_;
    if (flags_ & kSocketConnected) {
        closeSocket(fd);  // the other family won
        return;
    }
    if (result != 0) {
        closeSocket(fd);
        // The error is reported only when both families have failed. If IPv4 is refused while IPv6
        // is pending, this returns quietly.
        if (socket4FD_ == -1 && socket6FD_ == -1) {
            didNotConnect(index, errorWithErrno(result, "Error in connect() function"));
        }
        return;  // otherwise the other family is still pending
    }
    // The losing family's descriptor is closed, so connectedFD inside didConnect finds only the
    // winner.
    closeUnusedSocket(fd);
    didConnect(index);
    // The watch lets go only now that the connection's sources use the descriptor too: it
    // stays in the reactor, where a registration given up and taken again would cost calls.
    if (watch) {
        watch->cancel();
        watch.reset();
    }
}

bool AsyncTcpSocket::connectWithAddressUN(const Data& address, Error* error) {
    assertOnSocketQueue();
    // Non-blocking, so a full backlog gives EAGAIN instead of a connect that waits.
    socketUN_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socketUN_ == -1) {
        fail(error, errorWithErrno(errno, "Error in socket() function"));
        return false;
    }
    int on = 1;
    ::setsockopt(socketUN_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The first retry delay is 5 ms; connectSocketUN doubles it up to kLastUnixRetrySeconds.
    connectSocketUN(address, stateIndex_, kFirstUnixRetrySeconds);
    return true;
}

void AsyncTcpSocket::connectSocketUN(const Data& address, long index, double retryDelay) {
    assertOnSocketQueue();
    // A unix-domain connect completes or fails at once, but for a listener whose backlog is
    // full: a blocking connect would wait there for room, so this one tries again later,
    // until the connect time-out ends it. No worker waits meanwhile.
    int result =
        ::connect(socketUN_, asSockaddr(address), static_cast<socklen_t>(address.size())) == 0
            ? 0
            : errno;
    if (result == EAGAIN) {
        unixRetryTimer_ = dispatch::TimerSource::create(socketQueue_);
        unixRetryTimer_->setEventHandler([weak = weak_from_this(), address, index, retryDelay] {
            auto self = weak.lock();
            if (!self || index != self->stateIndex_) {
                return;
            }
            // The old timer is stopped before connectSocketUN, which may store a new one in the
            // same field.
            stopTimer(self->unixRetryTimer_);
            self->connectSocketUN(address, index, std::min(retryDelay * 2, kLastUnixRetrySeconds));
        });
        unixRetryTimer_->setTimer(dispatch::TimerSource::Seconds(retryDelay));
        unixRetryTimer_->resume();
        return;
    }
    // The result is posted so that didConnect runs in a later turn, as the TCP path does.
    // didNotConnect ignores a stale index.
    socketQueue_->async([weak = weak_from_this(), index, result] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (result == 0) {
            self->didConnect(index);
        } else {
            self->didNotConnect(index, errorWithErrno(result, "Error in connect() function"));
        }
    });
}

void AsyncTcpSocket::closeSocket(int fd) {
    // -1 marks a descriptor that is already closed, so closing twice does nothing.
    if (fd == -1) {
        return;
    }
    // A descriptor's watch is cancelled before the close. Its field becomes -1, which makes
    // connectDidFinish ignore later outcomes for it.
    for (auto [field, watch] :
         {std::pair{&socket4FD_, &connect4Source_}, std::pair{&socket6FD_, &connect6Source_}}) {
        if (*field == fd) {
            if (*watch) {
                (*watch)->cancel();
                watch->reset();
            }
            ::close(fd);
            *field = -1;
        }
    }
}

void AsyncTcpSocket::closeUnusedSocket(int fd) {
    // With only two fields, at most one descriptor other than fd can be open.
    if (socket4FD_ != -1 && socket4FD_ != fd) {
        closeSocket(socket4FD_);
    } else if (socket6FD_ != -1 && socket6FD_ != fd) {
        closeSocket(socket6FD_);
    }
}

void AsyncTcpSocket::didConnect(long index, bool makeNonBlocking) {
    assertOnSocketQueue();
    if (index != stateIndex_) {
        return;
    }
    flags_ |= kSocketConnected;
    endConnectTimeout();

    int fd = connectedFD();
    // The peer address is asked for only once, and only for IP sockets.
    if (!peerAddress_ && socketUN_ == -1) {
        peerAddress_ = askPeerAddress(fd);
    }
    // socket4FD_ is still set only when IPv4 won, because closeUnusedSocket closed the other
    // family.
    std::optional<std::string> host = socket4FD_ != -1 ? connectedHost4() : connectedHost6();
    std::uint16_t port = socket4FD_ != -1 ? connectedPort4() : connectedPort6();
    std::optional<Path> url = connectedUrlFromSocketUN(socketUN_);
    // The delegate gets at most one connect callback: host and port for an IP socket, or the path
    // for a unix-domain one.
    if (host && delegateResponds(Callback::DidConnectToHost)) {
        notify(Callback::DidConnectToHost, [host = *host, port](Delegate& d, auto& socket) {
            d.socketDidConnectToHost(socket, host, port);
        });
    } else if (url && delegateResponds(Callback::DidConnectToUrl)) {
        notify(Callback::DidConnectToUrl,
               [url = *url](Delegate& d, auto& socket) { d.socketDidConnectToUrl(socket, url); });
    }

    // Sockets made in this file are non-blocking from the start; the flag serves callers that pass
    // a blocking descriptor.
    if (makeNonBlocking && !detail::setNonBlocking(fd)) {
        closeWithError(otherError("Error enabling non-blocking IO on socket (fcntl)"));
        return;
    }
    // Reads and writes queued before the connect start only once the sources exist.
    setupReadAndWriteSourcesForNewlyConnectedSocket(fd);
    maybeDequeueRead();
    maybeDequeueWrite();
}

void AsyncTcpSocket::didNotConnect(long index, Error error) {
    assertOnSocketQueue();
    if (index != stateIndex_) {
        return;
    }
    closeWithError(std::move(error));
}

void AsyncTcpSocket::startConnectTimeout(double timeout) {
    assertOnSocketQueue();
    // The timer calls doConnectTimeout when the attempt has not ended by then.
    connectTimer_ = startTimer(timeout, &AsyncTcpSocket::doConnectTimeout);
}

void AsyncTcpSocket::endConnectTimeout() {
    assertOnSocketQueue();
    stopTimer(connectTimer_);
    stopTimer(alternateTimer_);
    stopTimer(unixRetryTimer_);
    ++stateIndex_;  // late results of this attempt are dropped from now on
    // Interface addresses belong to one attempt and are chosen again by the next
    // preConnectWithInterface.
    connectInterface4_.reset();
    connectInterface6_.reset();
}

void AsyncTcpSocket::doConnectTimeout() {
    assertOnSocketQueue();
    endConnectTimeout();
    closeWithError(connectTimeoutError());
}

// Closing.

void AsyncTcpSocket::disconnect() {
    // Only a started socket is closed, so disconnecting an idle socket sends no DidDisconnect.
    runSync([this] {
        if (flags_ & kSocketStarted) {
            closeWithError(std::nullopt);
        }
    });
}

void AsyncTcpSocket::disconnectAfterReading() {
    disconnectAfter(kDisconnectAfterReads);
}

void AsyncTcpSocket::disconnectAfterWriting() {
    disconnectAfter(kDisconnectAfterWrites);
}

void AsyncTcpSocket::disconnectAfterReadingAndWriting() {
    disconnectAfter(kDisconnectAfterReads | kDisconnectAfterWrites);
}

void AsyncTcpSocket::disconnectAfter(std::uint32_t flags) {
    // Always a later turn, so requests this thread queued just before are in their queues.
    postAsync([this, flags] {
        if (flags_ & kSocketStarted) {
            // New reads and writes are refused from now on. maybeClose closes once the named
            // queues have drained.
            flags_ |= kForbidReadsWrites | flags;
            maybeClose();
        }
    });
}

void AsyncTcpSocket::closeWithError(std::optional<Error> error) {
    assertOnSocketQueue();
    // The connect timers are stopped and stateIndex_ is raised first, so outcomes still in flight
    // are dropped.
    endConnectTimeout();
    endCurrentRead();
    endCurrentWrite();
    emptyQueues();
    // Bytes read ahead but not yet handed out are dropped.
    preBuffer_.reset();
    closeTLS();
    stopTimer(acceptRestTimer_);

    // Cancelled sources have let go of the descriptors' reactor registrations, so the
    // descriptors close here and now, also when the socket is being destroyed.
    for (auto* source : {&accept4Source_, &accept6Source_, &acceptUNSource_, &connect4Source_,
                         &connect6Source_, &readSource_, &writeSource_}) {
        if (*source) {
            (*source)->cancel();
            source->reset();
        }
    }
    for (int fd : {socket4FD_, socket6FD_, socketUN_}) {
        if (fd != -1) {
            ::close(fd);
        }
    }
    socket4FD_ = socket6FD_ = socketUN_ = -1;
    // A path this socket created is unlinked, so it does not stay in the file system.
    if (socketUrl_) {
        ::unlink(socketUrl_->c_str());
        socketUrl_.reset();
    }

    socketFDBytesAvailable_ = 0;
    peerAddress_.reset();
    bool wasStarted = (flags_ & kSocketStarted) != 0;
    // Every flag is cleared except the deallocating one.
    flags_ &= kSocketDeallocating;
    // Only a started socket notifies. A second closeWithError finds the flag cleared and stays
    // silent.
    if (wasStarted) {
        notify(Callback::DidDisconnect, [error = std::move(error)](Delegate& d, auto& socket) {
            d.socketDidDisconnect(socket, error);
        });
    }
}

void AsyncTcpSocket::maybeClose() {
    assertOnSocketQueue();
    // A TLS start still pending on a side counts as unfinished work there.
    bool readsDone = readQueue_.empty() && !currentRead_ && !(flags_ & kStartingReadTLS);
    bool writesDone = writeQueue_.empty() && !currentWrite_ && !(flags_ & kStartingWriteTLS);
    bool afterReads = (flags_ & kDisconnectAfterReads) != 0;
    bool afterWrites = (flags_ & kDisconnectAfterWrites) != 0;
    // After reads only: reads drained. Both: reads and writes drained. After writes only: writes
    // drained.
    if ((afterReads && readsDone && (!afterWrites || writesDone)) ||
        (!afterReads && afterWrites && writesDone)) {
        closeWithError(std::nullopt);
    }
}

void AsyncTcpSocket::emptyQueues() {
    assertOnSocketQueue();
    readQueue_.clear();
    writeQueue_.clear();
}

}  // namespace corvaline
