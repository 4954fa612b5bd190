// The readiness sources of a connected descriptor.

#include <cerrno>

#include "sockets/tcp/AsyncTcpSocket.h"

namespace corvaline {

// Returns the first descriptor that is not -1, checking the IPv4 one and then the IPv6 one;
// otherwise it returns socketUN_ as it is, even when that is -1 too.
int AsyncTcpSocket::connectedFD() const {
    return socket4FD_ != -1 ? socket4FD_ : socket6FD_ != -1 ? socket6FD_ : socketUN_;
}

// Both sources must exist, or neither is kept and the socket closes. errno is read straight after
// the failed create so the resets cannot change it. The read source is resumed at once. The write
// source is only marked suspended, so the first resumeWriteSource call starts it.
void AsyncTcpSocket::setupReadAndWriteSourcesForNewlyConnectedSocket(int fd) {
    assertOnSocketQueue();
    using Source = dispatch::ReadinessSource;
    readSource_ =
        Source::create(Source::Kind::Read, fd, socketQueue_, Source::Descriptor::ConnectedStream);
    writeSource_ = Source::create(Source::Kind::Write, fd, socketQueue_);
    if (!readSource_ || !writeSource_) {
        Error error = errorWithErrno(errno, "Error watching the socket (epoll_ctl)");
        readSource_.reset();
        writeSource_.reset();
        closeWithError(std::move(error));
        return;
    }
    // The handlers capture a weak reference, so a pending event never keeps the socket alive. Once
    // the socket is gone, an event does nothing.
    readSource_->setEventHandler([weak = weak_from_this()](std::size_t available) {
        if (auto self = weak.lock()) {
            self->readSourceFired(available);
        }
    });
    // Write readiness marks the descriptor writable again and retries the current write or the
    // waiting handshake step.
    writeSource_->setEventHandler([weak = weak_from_this()](std::size_t) {
        if (auto self = weak.lock()) {
            self->flags_ |= kSocketCanAcceptBytes;
            self->doWriteData();
        }
    });
    // Clears the count left from any earlier connection before the first read event arrives.
    socketFDBytesAvailable_ = 0;
    flags_ &= ~kReadSourceSuspended;
    readSource_->resume();
    flags_ |= kWriteSourceSuspended | kSocketCanAcceptBytes;
}

// The flag keeps suspend and resume calls balanced. A repeated call in the same direction does
// nothing, and so does a call when there is no source. The same holds for the three methods below.
void AsyncTcpSocket::suspendReadSource() {
    assertOnSocketQueue();
    if (readSource_ && !(flags_ & kReadSourceSuspended)) {
        readSource_->suspend();
        flags_ |= kReadSourceSuspended;
    }
}

void AsyncTcpSocket::resumeReadSource() {
    assertOnSocketQueue();
    if (readSource_ && (flags_ & kReadSourceSuspended)) {
        readSource_->resume();
        flags_ &= ~kReadSourceSuspended;
    }
}

void AsyncTcpSocket::suspendWriteSource() {
    assertOnSocketQueue();
    if (writeSource_ && !(flags_ & kWriteSourceSuspended)) {
        writeSource_->suspend();
        flags_ |= kWriteSourceSuspended;
    }
}

void AsyncTcpSocket::resumeWriteSource() {
    assertOnSocketQueue();
    if (writeSource_ && (flags_ & kWriteSourceSuspended)) {
        writeSource_->resume();
        flags_ &= ~kWriteSourceSuspended;
    }
}

// Stores the byte count that doReadData and sslReadWithBuffer consume.
void AsyncTcpSocket::readSourceFired(std::size_t available) {
    assertOnSocketQueue();
    // The source reports no bytes only once the stream has ended (or failed): nothing can
    // arrive after that, so there is nothing to peek for.
    socketFDBytesAvailable_ = available;
    if (available > 0) {
        doReadData();
    } else {
        doReadEOF();  // end of stream, or a reset that reads as one
    }
}

}  // namespace corvaline
