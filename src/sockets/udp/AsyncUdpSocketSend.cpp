// The send queue: resolution, destination choice, send filters, sending and its time-out.
#include <sys/socket.h>

#include <cerrno>

#include "platform/dispatch/GlobalQueue.h"
#include "sockets/SocketAddress.h"
#include "sockets/udp/AsyncUdpSocket.h"
#include "sockets/udp/AsyncUdpSocketDestination.h"

namespace corvaline {

void AsyncUdpSocket::sendData(std::shared_ptr<const Data> data, const std::string& host,
                              std::uint16_t port, double timeout, long tag) {
    // Null or empty data is dropped silently: no packet is queued and the delegate hears nothing
    // about this tag.
    if (!data || data->empty()) {
        return;
    }
    auto packet = std::make_shared<AsyncUdpSendPacket>(std::move(data), timeout, tag);
    packet->hostGiven = true;
    // The flag is set before queuing, so a packet that reaches the front before its lookup ends is
    // parked by doPreSend instead of choosing from an empty resolvedAddresses.
    packet->resolveInProgress = true;
    // Resolution starts now, so lookups overlap with the sending of earlier datagrams.
    asyncResolveHost(
        host, port,
        [weak = weak_from_this(), packet](std::vector<Data> addresses, std::optional<Error> error) {
            // Only a weak reference is held, so a destroyed socket ignores a late result; the
            // packet itself stays alive through the captured shared_ptr.
            auto self = weak.lock();
            if (!self) {
                return;
            }
            packet->resolveInProgress = false;
            packet->resolvedAddresses = std::move(addresses);
            packet->resolveError = std::move(error);
            // A packet that is not yet current keeps its result until dequeueSendOnce reaches it,
            // which reports a stored resolveError itself. With an empty host, the error completion
            // is posted to the socket queue before queuePacket's task. If tasks run in posting
            // order, it finds the packet not yet queued and leaves the error there.
            if (self->currentDatagram() == packet.get()) {
                self->doPreSend();
            }
        });
    queuePacket(std::move(packet));
}

// addressFamily is only a first value here: doPreSend passes this address through getAddress again
// and overwrites both address and addressFamily.
void AsyncUdpSocket::sendData(std::shared_ptr<const Data> data, const Data& address, double timeout,
                              long tag) {
    if (!data || data->empty()) {
        return;
    }
    auto packet = std::make_shared<AsyncUdpSendPacket>(std::move(data), timeout, tag);
    packet->addressGiven = true;
    packet->address = address;
    packet->addressFamily = addressFamily(address);
    queuePacket(std::move(packet));
}

// With no destination this works only on a connected socket; on any other socket doPreSend fails
// it with a configuration error.
void AsyncUdpSocket::sendData(std::shared_ptr<const Data> data, double timeout, long tag) {
    if (!data || data->empty()) {
        return;
    }
    queuePacket(std::make_shared<AsyncUdpSendPacket>(std::move(data), timeout, tag));
}

// A negative timeout means no send timer: doSend arms one only for timeout >= 0.
void AsyncUdpSocket::sendData(std::shared_ptr<const Data> data, long tag) {
    sendData(std::move(data), -1.0, tag);
}

// An empty filter also drops the queue, and doPreSend filters only when both are set, so passing
// an empty filter turns filtering off. The three fields are assigned together in one task; an
// asynchronous filter already running keeps the copy it captured.
void AsyncUdpSocket::setSendFilter(SendFilter filter, std::shared_ptr<dispatch::SerialQueue> queue,
                                   bool isAsynchronous) {
    if (!filter) {
        queue.reset();
    }
    runAsync([this, filter = std::move(filter), queue = std::move(queue), isAsynchronous] {
        sendFilterBlock_ = filter;
        sendFilterQueue_ = queue;
        sendFilterAsync_ = isAsynchronous;
    });
}

// The strong reference keeps the socket alive until the packet is in sendQueue_; maybeDequeueSend
// then starts it only if nothing else is current.
void AsyncUdpSocket::queuePacket(Packet packet) {
    socketQueue_->async([self = shared_from_this(), packet = std::move(packet)] {
        self->sendQueue_.push_back(packet);
        self->maybeDequeueSend();
    });
}

// The completion is always run through socketQueue_, with either the looked-up addresses or an
// error, so packet fields are only touched there. The lookup itself runs on the global queue.
void AsyncUdpSocket::asyncResolveHost(
    const std::string& host, std::uint16_t port,
    std::function<void(std::vector<Data>, std::optional<Error>)> completion) {
    // An empty host skips the lookup, but the error still arrives asynchronously, the same way a
    // lookup failure would.
    if (host.empty()) {
        socketQueue_->async([completion = std::move(completion)] {
            completion({},
                       badParamError(
                           "The host param is nil. Should be domain name or IP address string."));
        });
        return;
    }
    dispatch::globalQueue()->async(
        [host, port, queue = socketQueue_, completion = std::move(completion)] {
            std::optional<Error> error;
            std::vector<Data> addresses = lookupHost(host, port, SOCK_DGRAM, &error);
            queue->async(
                [completion, addresses = std::move(addresses), error = std::move(error)]() mutable {
                    completion(std::move(addresses), std::move(error));
                });
        });
}

// Configuration (disabled) and runtime state (deactivated, which descriptors exist) go into the
// rules for chooseUdpDestination. Exactly one of *address and *error is written. The returned
// family is 0 when no address could be chosen, which doPreSend treats as failure.
int AsyncUdpSocket::getAddress(Data* address, Error* error,
                               const std::vector<Data>& addresses) const {
    AsyncUdpDestinationRules rules;
    rules.ipv4Disabled = config_ & kIPv4Disabled;
    rules.ipv6Disabled = config_ & kIPv6Disabled;
    rules.ipv4Deactivated = flags_ & kIPv4Deactivated;
    rules.ipv6Deactivated = flags_ & kIPv6Deactivated;
    rules.ipv4SocketExists = socket4_.fd != -1;
    rules.ipv6SocketExists = socket6_.fd != -1;
    rules.preferIPv4 = config_ & kPreferIPv4;
    rules.preferIPv6 = config_ & kPreferIPv6;
    AsyncUdpDestination destination = chooseUdpDestination(addresses, rules);
    if (destination.error) {
        *error = std::move(*destination.error);
    } else {
        *address = std::move(destination.address);
    }
    return destination.family;
}

// currentSend_ holds either a datagram or a special (connect) packet. This accessor and
// currentConnect return a non-owning pointer only when the variant holds their kind, and null
// otherwise or when nothing is current.
AsyncUdpSendPacket* AsyncUdpSocket::currentDatagram() const {
    if (!currentSend_) {
        return nullptr;
    }
    auto* packet = std::get_if<std::shared_ptr<AsyncUdpSendPacket>>(&*currentSend_);
    return packet ? packet->get() : nullptr;
}

AsyncUdpSpecialPacket* AsyncUdpSocket::currentConnect() const {
    if (!currentSend_) {
        return nullptr;
    }
    auto* packet = std::get_if<std::shared_ptr<AsyncUdpSpecialPacket>>(&*currentSend_);
    return packet ? packet->get() : nullptr;
}

void AsyncUdpSocket::maybeDequeueSend() {
    assertOnSocketQueue();
    // Finished sends serve the queue again; a loop instead of recursion keeps a long queue of
    // datagrams that go out at once from growing the stack.
    if (dequeueing_) {
        dequeueAgain_ = true;
        return;
    }
    // Example: dequeueSendOnce sends a datagram at once, so completeCurrentSend calls back in
    // here. That inner call only sets dequeueAgain_, and this loop then runs dequeueSendOnce again
    // for the next packet.
    dequeueing_ = true;
    do {
        dequeueAgain_ = false;
        dequeueSendOnce();
    } while (dequeueAgain_);
    dequeueing_ = false;
}

void AsyncUdpSocket::dequeueSendOnce() {
    assertOnSocketQueue();
    // Only one item is in flight at a time; a waiting send or connect blocks the rest of the
    // queue.
    if (currentSend_) {
        return;
    }
    // Sockets are created lazily when the first item is queued; if creation fails, the whole
    // socket closes with that error.
    if (!sendQueue_.empty() && !(flags_ & kSocketsCreated)) {
        Error error;
        if (!createEnabledSockets(&error)) {
            closeWithError(std::move(error));
            return;
        }
    }
    // Connect packets are handed to maybeConnect. Datagrams whose lookup already failed are
    // reported and dropped inside this loop without re-entering maybeDequeueSend, so several of
    // them drain in one pass.
    while (!sendQueue_.empty()) {
        currentSend_ = std::move(sendQueue_.front());
        sendQueue_.pop_front();
        if (currentConnect()) {
            maybeConnect();
            return;
        }
        AsyncUdpSendPacket* packet = currentDatagram();
        if (packet->resolveError) {
            long tag = packet->tag;
            notify(Callback::DidNotSendData,
                   [tag, error = *packet->resolveError](Delegate& delegate,
                                                        const AsyncUdpSocketPtr& socket) {
                       delegate.udpSocketDidNotSendDataWithTag(socket, tag, error);
                   });
            currentSend_.reset();
            continue;
        }
        doPreSend();
        return;
    }
    // This is reached only once the queue is empty and nothing is current, so close-after-sends
    // closes without an error only after the last item.
    if (flags_ & kCloseAfterSends) {
        closeWithError(std::nullopt);
    }
}

// This runs from dequeueSendOnce, and again from the resolver's completion when the packet is
// current. It fixes the destination, then applies the filter, then calls doSend.
void AsyncUdpSocket::doPreSend() {
    assertOnSocketQueue();
    AsyncUdpSendPacket* packet = currentDatagram();
    if (!(flags_ & kConnected)) {
        // A writable socket's source would keep firing with nothing to send, so the ones known to
        // accept bytes are suspended while the lookup runs.
        if (packet->resolveInProgress) {
            for (Endpoint* socket : {&socket4_, &socket6_}) {
                if (socket->canAcceptBytes) {
                    suspendSendSource(*socket);
                }
            }
            return;  // the resolver's completion comes back here
        }
        if (packet->resolveError) {
            failCurrentSend(*packet->resolveError);
            return;
        }
        if (!packet->hostGiven && !packet->addressGiven) {
            failCurrentSend(badConfigError(
                "You must specify destination of packet for a non-connected socket"));
            return;
        }
        // An address handed over goes through the same choice, so a family that cannot be
        // used refuses this datagram alone instead of failing the whole socket.
        std::vector<Data> candidates =
            packet->addressGiven ? std::vector<Data>{packet->address} : packet->resolvedAddresses;
        Error error;
        Data address;
        // With one given address, the candidate list has one entry. A family that is disabled,
        // deactivated or has no descriptor yields 0 here and fails only this datagram.
        int family = getAddress(&address, &error, candidates);
        if (family == 0) {
            failCurrentSend(std::move(error));
            return;
        }
        packet->address = std::move(address);
        packet->addressFamily = family;
    } else {
        // On a connected socket the destination comes from the cached peer address. doSend uses
        // send() without an address, so here the address only reaches the filter; an empty Data is
        // passed when nothing is cached.
        if (packet->hostGiven || packet->addressGiven) {
            failCurrentSend(
                badConfigError("Cannot specify destination of packet for connected socket"));
            return;
        }
        maybeUpdateCachedConnectedAddressInfo();
        packet->address = cachedConnectedAddress_.value_or(Data{});
        packet->addressFamily = cachedConnectedFamily_;
    }

    // Filtering needs both a block and a queue; with either missing, the datagram goes straight to
    // doSend.
    if (!sendFilterBlock_ || !sendFilterQueue_) {
        doSend();
        return;
    }
    if (!sendFilterAsync_) {
        bool allowed = false;
        sendFilterQueue_->sync(
            [&] { allowed = sendFilterBlock_(*packet->buffer, packet->address, packet->tag); });
        // A refusing filter still ends the datagram as sent (DidSendData), not as failed.
        // Meanwhile the socket queue is blocked until the filter queue has run the block.
        allowed ? doSend() : completeCurrentSend();
        return;
    }
    // filterInProgress makes sendSourceFired ignore writability during the filter. The captured
    // shared_ptr keeps the packet alive even if the socket drops it, which the identity check
    // below then detects.
    packet->filterInProgress = true;
    auto shared = std::get<std::shared_ptr<AsyncUdpSendPacket>>(*currentSend_);
    sendFilterQueue_->async([filter = sendFilterBlock_, buffer = packet->buffer,
                             address = packet->address, tag = packet->tag, queue = socketQueue_,
                             weak = weak_from_this(), shared] {
        bool allowed = filter(*buffer, address, tag);
        queue->async([weak, shared, allowed] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            shared->filterInProgress = false;
            if (self->currentDatagram() != shared.get()) {
                return;  // closed meanwhile
            }
            allowed ? self->doSend() : self->completeCurrentSend();
        });
    });
}

// Precondition: a datagram is current, since its tag is read without a check. Reports
// DidNotSendData, clears the timer and current send, then serves the queue.
void AsyncUdpSocket::failCurrentSend(Error error) {
    assertOnSocketQueue();
    long tag = currentDatagram()->tag;
    notify(Callback::DidNotSendData,
           [tag, error = std::move(error)](Delegate& delegate, const AsyncUdpSocketPtr& socket) {
               delegate.udpSocketDidNotSendDataWithTag(socket, tag, error);
           });
    endCurrentSend();
    maybeDequeueSend();
}

// Also used when a filter refuses a datagram, so a refused tag is reported as sent.
void AsyncUdpSocket::completeCurrentSend() {
    assertOnSocketQueue();
    long tag = currentDatagram()->tag;
    notify(Callback::DidSendData, [tag](Delegate& delegate, const AsyncUdpSocketPtr& socket) {
        delegate.udpSocketDidSendDataWithTag(socket, tag);
    });
    endCurrentSend();
    maybeDequeueSend();
}

void AsyncUdpSocket::doSend() {
    assertOnSocketQueue();
    AsyncUdpSendPacket* packet = currentDatagram();
    // addressFamily was fixed by doPreSend, so the datagram goes out through the socket of the
    // chosen family.
    Endpoint& socket = endpoint(packet->addressFamily);
    if (socket.fd == -1) {
        failCurrentSend(noUsableSocketError());  // its socket closed while the filter ran
        return;
    }
    const Data& data = *packet->buffer;
    ssize_t result = (flags_ & kConnected)
                         ? ::send(socket.fd, data.data(), data.size(), 0)
                         : ::sendto(socket.fd, data.data(), data.size(), 0,
                                    reinterpret_cast<const sockaddr*>(packet->address.data()),
                                    static_cast<socklen_t>(packet->address.size()));
    // errno is saved at once, before any later call can overwrite it.
    int code = errno;
    flags_ |= kBound;  // the system binds an unbound socket on its first send
    if (result >= 0) {
        completeCurrentSend();
        return;
    }
    if (code == EAGAIN || code == EWOULDBLOCK) {
        // Try again once the socket can take it; the time-out keeps running meanwhile.
        socket.canAcceptBytes = false;
        resumeSendSource(socket);
        // The timer is armed only on the first EAGAIN of a datagram. Example: with a 5 s timeout
        // and EAGAIN at 0 s and again at 3 s, the failure still comes at 5 s. The datagram stays
        // current, so the queue stalls until a retry succeeds or the timer fails it.
        if (!sendTimer_ && packet->timeout >= 0) {
            setupSendTimerWithTimeout(packet->timeout);
        }
        return;
    }
    // Any other send error closes the whole socket, not just this datagram.
    closeWithError(errnoError(code, "Error in send() function."));
}

void AsyncUdpSocket::sendSourceFired(Endpoint& socket) {
    assertOnSocketQueue();
    // The socket is marked writable whatever happens next, so doSend can try it directly later.
    socket.canAcceptBytes = true;
    AsyncUdpSendPacket* packet = currentDatagram();
    // Only the socket the current datagram waits for matters: another writable socket would
    // otherwise keep firing.
    if (!packet || packet->resolveInProgress || packet->filterInProgress ||
        packet->addressFamily != socket.family) {
        suspendSendSource(socket);
        return;
    }
    doSend();
}

// The timer is cancelled before currentSend_ is cleared, so it cannot fire against the next
// datagram.
void AsyncUdpSocket::endCurrentSend() {
    assertOnSocketQueue();
    if (sendTimer_) {
        sendTimer_->cancel();
        sendTimer_.reset();
    }
    currentSend_.reset();
}

void AsyncUdpSocket::setupSendTimerWithTimeout(double timeout) {
    assertOnSocketQueue();
    sendTimer_ = dispatch::TimerSource::create(socketQueue_);
    // The handler runs on socketQueue_ and holds only a weak reference, so a pending timer does
    // not keep a destroyed socket alive.
    sendTimer_->setEventHandler([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->doSendTimeout();
        }
    });
    sendTimer_->setTimer(dispatch::TimerSource::Seconds(timeout));
    sendTimer_->resume();
}

void AsyncUdpSocket::doSendTimeout() {
    assertOnSocketQueue();
    // Nothing happens when no datagram is current, for example when a connect packet holds the
    // slot.
    if (currentDatagram()) {
        failCurrentSend(sendTimeoutError());
    }
}

}  // namespace corvaline
