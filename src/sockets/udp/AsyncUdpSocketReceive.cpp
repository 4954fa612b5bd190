// Receiving in either mode with receive filters; closing and closing after the sends.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "sockets/SocketAddress.h"
#include "sockets/udp/AsyncUdpSocket.h"

namespace corvaline {
namespace {

// Datagrams read in one turn of the socket queue before it lets other work in.
constexpr int kDatagramsPerTurn = 64;

}  // namespace

bool AsyncUdpSocket::receiveOnce(Error* error) {
    bool result = false;
    runSync([&] { result = startReceiving(kReceiveOnce, error); });
    return result;
}

bool AsyncUdpSocket::beginReceiving(Error* error) {
    bool result = false;
    runSync([&] { result = startReceiving(kReceiveContinuous, error); });
    return result;
}

// If the requested mode is already on, this returns true and schedules nothing. Any other mode is
// replaced by the new one. doReceive is posted rather than called, so it runs after the caller's
// runSync has returned.
bool AsyncUdpSocket::startReceiving(Flag mode, Error* error) {
    assertOnSocketQueue();
    if (flags_ & mode) {
        return true;
    }
    if (!(flags_ & kSocketsCreated)) {
        if (error) {
            *error = badConfigError(
                "Must bind socket before you can receive data. You can do this explicitly via "
                "bind, or implicitly via connect or by sending data.");
        }
        return false;
    }
    flags_ = (flags_ & ~(kReceiveOnce | kReceiveContinuous)) | mode;
    socketQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->doReceive();
        }
    });
    return true;
}

void AsyncUdpSocket::pauseReceiving() {
    runAsync([this] {
        flags_ &= ~(kReceiveOnce | kReceiveContinuous);
        for (Endpoint* socket : {&socket4_, &socket6_}) {
            if (socket->readable) {
                suspendReceiveSource(*socket);
            }
        }
    });
}

void AsyncUdpSocket::setReceiveFilter(ReceiveFilter filter,
                                      std::shared_ptr<dispatch::SerialQueue> queue,
                                      bool isAsynchronous) {
    // Without a filter, the queue is dropped too. receiveOneDatagram needs both to filter, so
    // datagrams then go straight to delivery.
    if (!filter) {
        queue.reset();
    }
    runAsync([this, filter = std::move(filter), queue = std::move(queue), isAsynchronous] {
        receiveFilterBlock_ = filter;
        receiveFilterQueue_ = queue;
        receiveFilterAsync_ = isAsynchronous;
    });
}

void AsyncUdpSocket::receiveSourceFired(Endpoint& socket) {
    assertOnSocketQueue();
    // The byte count a datagram socket reports is that of the next datagram only, and 0 for an
    // empty one: it says nothing about the end of the stream, which UDP does not have.
    socket.readable = true;
    doReceive();
}

// Each pass checks the stop conditions again. Receiving stops when it is switched off, when once
// mode is waiting for an asynchronous filter answer, or when the backlog is full; the sources of
// readable endpoints are then suspended.
void AsyncUdpSocket::doReceive() {
    assertOnSocketQueue();
    for (int turn = 0;; ++turn) {
        bool receiving = flags_ & (kReceiveOnce | kReceiveContinuous);
        if (!receiving || ((flags_ & kReceiveOnce) && pendingFilterOperations_ > 0) ||
            backlog_->pauseIfFull()) {
            for (Endpoint* socket : {&socket4_, &socket6_}) {
                if (socket->readable) {
                    suspendReceiveSource(*socket);
                }
            }
            return;
        }
        // Neither endpoint has data waiting, so both sources are resumed and the loop ends.
        if (!socket4_.readable && !socket6_.readable) {
            resumeReceiveSource(socket4_);
            resumeReceiveSource(socket6_);
            return;  // the next read-readiness event brings the step back
        }
        // After 64 datagrams the loop yields by reposting itself, so other work on the socket
        // queue can run.
        if (turn == kDatagramsPerTurn) {
            socketQueue_->async([weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->doReceive();
                }
            });
            return;
        }
        // false only follows a close, after which there is nothing left to read.
        if (!receiveOneDatagram()) {
            return;
        }
    }
}

bool AsyncUdpSocket::receiveOneDatagram() {
    assertOnSocketQueue();
    Endpoint* socket = nullptr;
    if (flags_ & kConnected) {
        // A connected socket reads from the single open endpoint. Otherwise a lone readable
        // endpoint is chosen.
        socket = socket4_.fd != -1 ? &socket4_ : &socket6_;
    } else if (socket4_.readable != socket6_.readable) {
        socket = socket4_.readable ? &socket4_ : &socket6_;
    } else {
        // When both endpoints are readable, the kReceiveAlternation bit toggles between them so
        // neither family starves. With the bit clear, IPv6 is read and the bit is set; the next
        // pass reads IPv4.
        bool readIPv4 = flags_ & kReceiveAlternation;
        flags_ ^= kReceiveAlternation;
        socket = readIPv4 ? &socket4_ : &socket6_;
    }

    std::size_t size = socket->family == AF_INET ? max4ReceiveSize_ : max6ReceiveSize_;
    receiveBuffer_.resize(size);
    sockaddr_in6 source{};  // room for either family
    // The address length is limited to the size of the family's sockaddr, while source has room
    // for either family.
    socklen_t sourceLength = socket->family == AF_INET ? sizeof(sockaddr_in) : sizeof source;
    // A longer datagram is cut to the buffer size.
    ssize_t result = ::recvfrom(socket->fd, receiveBuffer_.data(), size, 0,
                                reinterpret_cast<sockaddr*>(&source), &sourceLength);
    // errno is saved immediately, before any later call can change it.
    int code = errno;
    if (result < 0) {
        if (code == EAGAIN || code == EWOULDBLOCK) {
            // The endpoint is drained: it is marked unreadable and its source is resumed.
            // Returning true lets the loop move to the other endpoint or wait.
            socket->readable = false;
            resumeReceiveSource(*socket);
            return true;
        }
        closeWithError(errnoError(code, "Error in recvfrom() function"));
        return false;
    }
    if (result == 0) {
        return true;  // an empty datagram: dropped, and receiving goes on
    }
    Data data(receiveBuffer_.begin(), receiveBuffer_.begin() + result);
    const auto* sourceBytes = reinterpret_cast<const std::uint8_t*>(&source);
    // The copied length is capped at the buffer size in case the kernel reports a longer address.
    Data address(sourceBytes, sourceBytes + std::min<std::size_t>(sourceLength, sizeof source));
    // A connected socket silently drops datagrams from any other source.
    if ((flags_ & kConnected) && !isConnectedToAddress(address)) {
        return true;
    }
    // The hold travels with the datagram into the delegate callback. If the backlog paused
    // receiving, the callback given to it posts doReceive to restart it.
    auto hold = backlog_->hold(data.size(), [weak = weak_from_this(), queue = socketQueue_] {
        queue->async([weak] {
            if (auto self = weak.lock()) {
                self->doReceive();
            }
        });
    });

    if (!receiveFilterBlock_ || !receiveFilterQueue_) {
        deliver(std::move(data), std::move(address), {}, std::move(hold));
        return true;
    }
    if (!receiveFilterAsync_) {
        std::any context;
        bool allowed = false;
        // The synchronous filter runs on its own queue while the socket queue waits. A rejected
        // datagram is dropped and receiving goes on.
        receiveFilterQueue_->sync([&] { allowed = receiveFilterBlock_(data, address, &context); });
        if (allowed) {
            deliver(std::move(data), std::move(address), std::move(context), std::move(hold));
        }
        return true;
    }
    // This counter of unanswered filter calls stops once mode from reading further datagrams. The
    // captured closeCount lets filterDidAnswer discard answers that arrive after a close.
    ++pendingFilterOperations_;
    receiveFilterQueue_->async([filter = receiveFilterBlock_, data = std::move(data),
                                address = std::move(address), queue = socketQueue_,
                                weak = weak_from_this(), closeCount = closeCount_,
                                hold = std::move(hold)]() mutable {
        std::any context;
        bool allowed = filter(data, address, &context);
        queue->async([weak, closeCount, allowed, data = std::move(data),
                      address = std::move(address), context = std::move(context),
                      hold = std::move(hold)]() mutable {
            if (auto self = weak.lock()) {
                self->filterDidAnswer(closeCount, allowed, std::move(data), std::move(address),
                                      std::move(context), std::move(hold));
            }
        });
    });
    return true;
}

// The family is checked first, then the host text and the port, instead of comparing raw bytes.
// With no cached peer the result is false.
bool AsyncUdpSocket::isConnectedToAddress(const Data& address) const {
    int family = addressFamily(address);
    if (family == 0 || family != cachedConnectedFamily_ || !cachedConnectedAddress_ ||
        addressFamily(*cachedConnectedAddress_) != family) {
        return false;
    }
    std::string host;
    std::string peerHost;
    std::uint16_t port = 0;
    std::uint16_t peerPort = 0;
    getHost(&host, &port, nullptr, address);
    getHost(&peerHost, &peerPort, nullptr, *cachedConnectedAddress_);
    return port == peerPort && host == peerHost;
}

void AsyncUdpSocket::deliver(Data data, Data address, std::any context,
                             std::shared_ptr<void> hold) {
    assertOnSocketQueue();
    notify(Callback::DidReceiveData,
           [data = std::move(data), address = std::move(address), context = std::move(context),
            hold = std::move(hold)](Delegate& delegate, const AsyncUdpSocketPtr& socket) {
               delegate.udpSocketDidReceiveData(socket, data, address, context);
           });
    // One delivery ends once mode; continuous mode is unaffected.
    flags_ &= ~kReceiveOnce;
}

void AsyncUdpSocket::filterDidAnswer(std::uint64_t closeCount, bool accepted, Data data,
                                     Data address, std::any context, std::shared_ptr<void> hold) {
    assertOnSocketQueue();
    if (closeCount != closeCount_) {
        return;  // nothing reaches the delegate after its close report
    }
    // When a rejection leaves once mode with no answers pending, doReceive is restarted here,
    // because it stopped to wait for these answers.
    --pendingFilterOperations_;
    if (accepted) {
        deliver(std::move(data), std::move(address), std::move(context), std::move(hold));
    } else if ((flags_ & kReceiveOnce) && pendingFilterOperations_ == 0) {
        doReceive();
    }
}

void AsyncUdpSocket::close() {
    runSync([this] { closeWithError(std::nullopt); });
}

// If nothing is queued or sending, the socket closes now. Otherwise the kCloseAfterSends flag is
// left set for the send path.
void AsyncUdpSocket::closeAfterSending() {
    runAsync([this] {
        flags_ |= kCloseAfterSends;
        if (!currentSend_ && sendQueue_.empty()) {
            closeWithError(std::nullopt);
        }
    });
}

void AsyncUdpSocket::closeWithError(std::optional<Error> error) {
    assertOnSocketQueue();
    // The current send is ended before the queue is cleared. Zeroing the flags drops the receive,
    // connect and bind states together. Incrementing closeCount_ invalidates filter answers still
    // in flight. Clearing the connected cache lets a later connect fill it afresh.
    if (currentSend_) {
        endCurrentSend();
    }
    sendQueue_.clear();
    bool hadSockets = flags_ & kSocketsCreated;
    closeSockets();
    flags_ = 0;
    ++closeCount_;
    pendingFilterOperations_ = 0;
    receiveBuffer_ = Data();
    cachedConnectedAddress_.reset();
    cachedConnectedHost_.reset();
    cachedConnectedPort_ = 0;
    cachedConnectedFamily_ = 0;
    // A failure to make the sockets for a queued datagram is reported too, or the datagrams
    // it drops would vanish unexplained.
    if (hadSockets || error) {
        notify(Callback::DidClose,
               [error = std::move(error)](Delegate& delegate, const AsyncUdpSocketPtr& socket) {
                   delegate.udpSocketDidClose(socket, error);
               });
    }
}

}  // namespace corvaline
