// The object, its configuration, the queue discipline and the delegate dispatch.
#include "sockets/tcp/AsyncTcpSocket.h"

#include <sys/socket.h>

#include <algorithm>
#include <cmath>

#include "sockets/tcp/TlsSession.h"

namespace corvaline {

// Every overload ends in the four-argument create. Without a delegate queue, notify posts nothing.
AsyncTcpSocketPtr AsyncTcpSocket::create() {
    return create({}, nullptr, nullptr);
}

AsyncTcpSocketPtr AsyncTcpSocket::create(std::shared_ptr<dispatch::SerialQueue> socketQueue) {
    return create({}, nullptr, std::move(socketQueue));
}

AsyncTcpSocketPtr AsyncTcpSocket::create(std::weak_ptr<Delegate> delegate,
                                         std::shared_ptr<dispatch::Queue> delegateQueue) {
    return create(std::move(delegate), std::move(delegateQueue), nullptr);
}

AsyncTcpSocketPtr AsyncTcpSocket::create(std::weak_ptr<Delegate> delegate,
                                         std::shared_ptr<dispatch::Queue> delegateQueue,
                                         std::shared_ptr<dispatch::SerialQueue> socketQueue) {
    return std::make_shared<AsyncTcpSocket>(Private{}, std::move(delegate),
                                            std::move(delegateQueue), std::move(socketQueue));
}

AsyncTcpSocket::AsyncTcpSocket(Private, std::weak_ptr<Delegate> delegate,
                               std::shared_ptr<dispatch::Queue> delegateQueue,
                               std::shared_ptr<dispatch::SerialQueue> socketQueue)
    : delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)),
      socketQueue_(socketQueue ? std::move(socketQueue)
                               : dispatch::SerialQueue::create("AsyncTcpSocket")) {
    // The socket queue's key points at this socket, so onSocketQueue answers true on it.
    socketQueue_->setSpecific(&isOnSocketQueueOrTargetQueueKey_, this);
}

AsyncTcpSocket::~AsyncTcpSocket() {
    // No strong reference is left, so the final report names no socket.
    runSync([this] {
        // The flag is set before closing so that notify passes a null socket instead of calling
        // shared_from_this, which cannot succeed once no owner is left.
        flags_ |= kSocketDeallocating;
        closeWithError(std::nullopt);
    });
    // A queue handed in outlives the socket: the key must not answer for a later object.
    socketQueue_->setSpecific(&isOnSocketQueueOrTargetQueueKey_, nullptr);
}

AsyncTcpSocketPtr AsyncTcpSocket::socketFromConnectedSocketFD(
    int fd, std::shared_ptr<dispatch::SerialQueue> socketQueue, Error* error) {
    return socketFromConnectedSocketFD(fd, {}, nullptr, std::move(socketQueue), error);
}

AsyncTcpSocketPtr AsyncTcpSocket::socketFromConnectedSocketFD(
    int fd, std::weak_ptr<Delegate> delegate, std::shared_ptr<dispatch::Queue> delegateQueue,
    Error* error) {
    return socketFromConnectedSocketFD(fd, std::move(delegate), std::move(delegateQueue), nullptr,
                                       error);
}

AsyncTcpSocketPtr AsyncTcpSocket::socketFromConnectedSocketFD(
    int fd, std::weak_ptr<Delegate> delegate, std::shared_ptr<dispatch::Queue> delegateQueue,
    std::shared_ptr<dispatch::SerialQueue> socketQueue, Error* error) {
    auto socket = create(std::move(delegate), std::move(delegateQueue), std::move(socketQueue));
    bool adopted = false;
    // This is a blocking sync, so the caller must not be on the given socket queue. On failure the
    // new socket is simply dropped.
    socket->socketQueue_->sync([&] { adopted = socket->doAdopt(fd, error); });
    return adopted ? socket : nullptr;
}

bool AsyncTcpSocket::doAdopt(int fd, Error* error) {
    assertOnSocketQueue();
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // getpeername fails on a descriptor that is not connected, so this also checks that the
    // descriptor is connected.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (error) {
            *error =
                otherError("Attempt to create socket from socket FD failed. getpeername() failed");
        }
        return false;
    }
    if (address.ss_family == AF_INET) {
        socket4FD_ = fd;
    } else if (address.ss_family == AF_INET6) {
        socket6FD_ = fd;
    } else {
        if (error) {
            *error = otherError(
                "Attempt to create socket from socket FD failed. socket FD is neither IPv4 nor "
                "IPv6");
        }
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    // The reported length is clamped to the buffer. For example, an IPv4 peer gives 16 bytes,
    // while an oversized report is cut to sizeof(sockaddr_storage).
    peerAddress_ = Data(bytes, bytes + std::min<std::size_t>(length, sizeof address));
    // The flags are assigned rather than OR'ed, because a freshly created socket has none set.
    flags_ = kSocketStarted;
    didConnect(stateIndex_, true);  // the descriptor may still be blocking
    return true;
}

// Queue discipline.

bool AsyncTcpSocket::onSocketQueue() const {
    // The socket queue and every marked queue store a non-null pointer under this key, and
    // unmarked queues store none.
    return dispatch::SerialQueue::getSpecific(&isOnSocketQueueOrTargetQueueKey_) != nullptr;
}

void AsyncTcpSocket::runSync(const std::function<void()>& body) const {
    // Only the socket queue itself runs the body inline: a marked queue does not run in step
    // with it, so the body would race the socket's own work.
    if (socketQueue_->isCurrent()) {
        body();
    } else {
        // Any other thread, including a marked queue, blocks here until the socket queue has run
        // the body.
        socketQueue_->sync(body);
    }
}

void AsyncTcpSocket::runAsync(std::function<void()> body) {
    // When already on the socket queue, the change takes effect at once and the next step of the
    // same block sees it.
    if (socketQueue_->isCurrent()) {
        body();
    } else {
        postAsync(std::move(body));
    }
}

void AsyncTcpSocket::postAsync(std::function<void()> body) {
    // The reference goes inside the block: should it be the last, the teardown then runs on
    // the queue rather than wait for it from the thread that is draining it.
    socketQueue_->async([self = shared_from_this(), body = std::move(body)]() mutable {
        body();
        // The body is released first, so whatever it captured goes while self still keeps the
        // socket alive.
        body = nullptr;
        self.reset();
    });
}

bool AsyncTcpSocket::delegateResponds(Callback callback) const {
    auto delegate = delegate_.lock();
    // A report needs all three: a live delegate, a delegate queue, and a delegate that implements
    // the callback.
    return delegate && delegateQueue_ && delegate->respondsTo(callback);
}

void AsyncTcpSocket::notify(Callback callback, DelegateCall call) {
    auto delegate = delegate_.lock();
    if (!delegate || !delegateQueue_ || !delegate->respondsTo(callback)) {
        return;  // nothing is posted and nothing is remembered
    }
    AsyncTcpSocketPtr self = (flags_ & kSocketDeallocating) ? nullptr : shared_from_this();
    // The strong delegate reference keeps the delegate alive until the call has run on its queue.
    delegateQueue_->async([delegate = std::move(delegate), self = std::move(self),
                           call = std::move(call)] { call(*delegate, self); });
}

bool AsyncTcpSocket::isTimeout(double seconds) {
    // Examples: -1 means no timer, NaN and infinity are refused, and 0 counts as a timer of zero
    // seconds.
    return seconds >= 0 && std::isfinite(seconds);
}

std::shared_ptr<dispatch::TimerSource> AsyncTcpSocket::startTimer(double timeout,
                                                                  void (AsyncTcpSocket::*fired)()) {
    if (!isTimeout(timeout)) {
        return nullptr;
    }
    auto timer = dispatch::TimerSource::create(socketQueue_);
    // The weak reference keeps a pending timer from holding the socket alive. A timer firing after
    // the socket has gone does nothing.
    timer->setEventHandler([weak = weak_from_this(), fired] {
        if (auto self = weak.lock()) {
            ((*self).*fired)();
        }
    });
    timer->setTimer(dispatch::TimerSource::Seconds(timeout));
    timer->resume();
    return timer;
}

void AsyncTcpSocket::stopTimer(std::shared_ptr<dispatch::TimerSource>& timer) {
    if (timer) {
        timer->cancel();
        // Clearing the pointer makes a second stopTimer a no-op, and a null timer marks "none
        // running".
        timer.reset();
    }
}

void AsyncTcpSocket::askToExtend(Callback callback, TimeoutQuery query, long tag, double elapsed,
                                 std::uint64_t done, std::uint64_t serial, TimeoutAnswer answer) {
    if (!delegateResponds(callback)) {
        ((*this).*answer)(serial, 0);
        return;
    }
    // The delegate's query runs on the delegate queue. Its answer returns to the socket queue
    // asynchronously through a weak reference, so it is dropped if the socket has gone. The serial
    // lets the answer recognise a request that has since been replaced.
    notify(callback, [=](Delegate& d, const AsyncTcpSocketPtr& socket) {
        double extension = (d.*query)(socket, tag, elapsed, done);
        socket->socketQueue_->async([weak = std::weak_ptr(socket), serial, extension, answer] {
            if (auto self = weak.lock()) {
                ((*self).*answer)(serial, extension);
            }
        });
    });
}

// Delegate and configuration.

std::shared_ptr<AsyncTcpSocketDelegate> AsyncTcpSocket::delegate() const {
    std::shared_ptr<Delegate> result;
    runSync([&] { result = delegate_.lock(); });
    return result;
}

void AsyncTcpSocket::setDelegate(std::weak_ptr<Delegate> delegate) {
    // From another thread the change lands later, so an immediate delegate() may still answer the
    // old value. The synchronous variants wait instead.
    runAsync([this, delegate = std::move(delegate)] { delegate_ = delegate; });
}

void AsyncTcpSocket::synchronouslySetDelegate(std::weak_ptr<Delegate> delegate) {
    // Capturing by reference is sound because runSync returns only after the body has run.
    runSync([&] { delegate_ = std::move(delegate); });
}

std::shared_ptr<dispatch::Queue> AsyncTcpSocket::delegateQueue() const {
    std::shared_ptr<dispatch::Queue> result;
    runSync([&] { result = delegateQueue_; });
    return result;
}

void AsyncTcpSocket::setDelegateQueue(std::shared_ptr<dispatch::Queue> delegateQueue) {
    runAsync([this, delegateQueue = std::move(delegateQueue)] { delegateQueue_ = delegateQueue; });
}

void AsyncTcpSocket::synchronouslySetDelegateQueue(std::shared_ptr<dispatch::Queue> delegateQueue) {
    runSync([&] { delegateQueue_ = std::move(delegateQueue); });
}

void AsyncTcpSocket::getDelegate(std::shared_ptr<Delegate>* delegate,
                                 std::shared_ptr<dispatch::Queue>* delegateQueue) const {
    // A single runSync reads both values in the same step, so the pair cannot straddle a
    // concurrent set.
    runSync([&] {
        if (delegate) {
            *delegate = delegate_.lock();
        }
        if (delegateQueue) {
            *delegateQueue = delegateQueue_;
        }
    });
}

void AsyncTcpSocket::setDelegate(std::weak_ptr<Delegate> delegate,
                                 std::shared_ptr<dispatch::Queue> delegateQueue) {
    runAsync([this, delegate = std::move(delegate), delegateQueue = std::move(delegateQueue)] {
        delegate_ = delegate;
        delegateQueue_ = delegateQueue;
    });
}

void AsyncTcpSocket::synchronouslySetDelegate(std::weak_ptr<Delegate> delegate,
                                              std::shared_ptr<dispatch::Queue> delegateQueue) {
    runSync([&] {
        delegate_ = std::move(delegate);
        delegateQueue_ = std::move(delegateQueue);
    });
}

bool AsyncTcpSocket::isIPv4Enabled() const {
    bool result = false;
    runSync([&] { result = (config_ & kIPv4Disabled) == 0; });
    return result;
}

void AsyncTcpSocket::setIPv4Enabled(bool enabled) {
    runAsync([this, enabled] {
        // The config bits record what is disabled, so the default of 0 means both families are
        // enabled and IPv4 is preferred.
        config_ = enabled ? (config_ & ~kIPv4Disabled) : (config_ | kIPv4Disabled);
    });
}

bool AsyncTcpSocket::isIPv6Enabled() const {
    bool result = false;
    runSync([&] { result = (config_ & kIPv6Disabled) == 0; });
    return result;
}

void AsyncTcpSocket::setIPv6Enabled(bool enabled) {
    runAsync([this, enabled] {
        config_ = enabled ? (config_ & ~kIPv6Disabled) : (config_ | kIPv6Disabled);
    });
}

bool AsyncTcpSocket::isIPv4PreferredOverIPv6() const {
    bool result = false;
    runSync([&] { result = (config_ & kPreferIPv6) == 0; });
    return result;
}

void AsyncTcpSocket::setIPv4PreferredOverIPv6(bool preferred) {
    runAsync([this, preferred] {
        config_ = preferred ? (config_ & ~kPreferIPv6) : (config_ | kPreferIPv6);
    });
}

double AsyncTcpSocket::alternateAddressDelay() const {
    double result = 0;
    runSync([&] { result = alternateAddressDelay_; });
    return result;
}

void AsyncTcpSocket::setAlternateAddressDelay(double seconds) {
    runAsync([this, seconds] { alternateAddressDelay_ = seconds; });
}

std::shared_ptr<void> AsyncTcpSocket::userData() const {
    std::shared_ptr<void> result;
    runSync([&] { result = userData_; });
    return result;
}

void AsyncTcpSocket::setUserData(std::shared_ptr<void> userData) {
    runAsync([this, userData = std::move(userData)] {
        if (userData != userData_) {
            userData_ = userData;
        }
    });
}

// Access for code on the socket queue.

int AsyncTcpSocket::socketFD() const {
    // IPv4 wins when both descriptors are set. When neither is set, the answer is -1.
    return onSocketQueueRead([this] { return socket4FD_ != -1 ? socket4FD_ : socket6FD_; });
}

int AsyncTcpSocket::socket4FD() const {
    return onSocketQueueRead([this] { return socket4FD_; });
}

int AsyncTcpSocket::socket6FD() const {
    return onSocketQueueRead([this] { return socket6FD_; });
}

int AsyncTcpSocket::onSocketQueueRead(const std::function<int()>& read) const {
    int value = -1;
    // Off the socket queue and off every marked queue, nothing is read and the answer stays -1.
    if (onSocketQueue()) {
        // On the socket queue itself runSync runs inline, and from a marked queue it waits for the
        // socket queue.
        runSync([&] { value = read(); });  // from a marked queue: read in step with the socket
    }
    return value;
}

void AsyncTcpSocket::performBlock(const std::function<void()>& block) {
    runSync(block);
}

void AsyncTcpSocket::performBlockAndQueuedWork(const std::function<void()>& block) {
    if (socketQueue_->isCurrent()) {
        block();
    } else {
        socketQueue_->syncAndRunQueued(block);
    }
}

void AsyncTcpSocket::markSocketQueueTargetQueue(dispatch::SerialQueue& queue) {
    // The destructor clears only the socket queue's own key, so a marked queue keeps pointing at
    // this socket until it is unmarked.
    queue.setSpecific(&isOnSocketQueueOrTargetQueueKey_, this);
}

void AsyncTcpSocket::unmarkSocketQueueTargetQueue(dispatch::SerialQueue& queue) {
    queue.setSpecific(&isOnSocketQueueOrTargetQueueKey_, nullptr);
}

}  // namespace corvaline
