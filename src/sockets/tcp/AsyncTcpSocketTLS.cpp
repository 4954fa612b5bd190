// The TLS layer: the barrier through both queues, the handshake with its trust decision, and
// the I/O hooks that feed the session from the descriptor and the TLS read-ahead buffer.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sockets/tcp/AsyncTcpSocket.h"
#include "sockets/tcp/TlsSession.h"

namespace corvaline {
namespace {

// EINTR is treated like a full buffer: the caller waits for the next readiness event instead of
// retrying in a loop.
bool wouldBlock(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EINTR;
}

}  // namespace

// The same barrier object goes into both queues. Each queue only reaches it after every read or
// write queued before it. The request is dropped if the socket has not started, if reads and
// writes are forbidden, or if a TLS start is already queued.
void AsyncTcpSocket::startTLS(TlsSettings settings) {
    auto barrier =
        std::make_shared<const AsyncSpecialPacket>(AsyncSpecialPacket{std::move(settings)});
    postAsync([this, barrier = std::move(barrier)] {
        if ((flags_ & kSocketStarted) && !(flags_ & (kForbidReadsWrites | kQueuedTLS))) {
            readQueue_.push_back(barrier);
            writeQueue_.push_back(barrier);
            flags_ |= kQueuedTLS;
            maybeDequeueRead();
            maybeDequeueWrite();
        }
    });
}

ssl_st* AsyncTcpSocket::sslContext() const {
    // The session is only handed out on the socket queue. Any other thread gets null.
    return socketQueue_->isCurrent() && sslContext_ ? sslContext_->ssl() : nullptr;
}

void AsyncTcpSocket::maybeStartTLS() {
    assertOnSocketQueue();
    // Each dequeue sets its starting flag when it pops the barrier. The handshake begins only once
    // both queues have reached it.
    if ((flags_ & kStartingReadTLS) && (flags_ & kStartingWriteTLS)) {
        ssl_startTLS();
    }
}

// The server role comes from an integer kCFStreamSSLIsServer setting that is not zero. If the
// entry is missing or is not an integer, the session is a client. The session reaches the
// descriptor only through the two I/O hooks below. Any failure to create or configure it closes
// the socket.
void AsyncTcpSocket::ssl_startTLS() {
    assertOnSocketQueue();
    if (!tlsBarrier_) {
        closeWithError(otherError("Logic error"));
        return;
    }
    const TlsSettings& settings = tlsBarrier_->tlsSettings;
    auto server = settings.find(kCFStreamSSLIsServer);
    const auto* isServer =
        server != settings.end() ? std::get_if<std::int64_t>(&server->second) : nullptr;
    std::string failure;
    sslContext_ = detail::TlsSession::create(
        isServer && *isServer != 0,
        [this](std::uint8_t* buffer, std::size_t length, std::size_t* got) {
            return sslReadWithBuffer(buffer, length, got);
        },
        [this](const std::uint8_t* buffer, std::size_t length, std::size_t* put) {
            return sslWriteWithBuffer(buffer, length, put);
        },
        &failure);
    if (!sslContext_) {
        closeWithError(otherError(failure));
        return;
    }
    if (auto refused = sslContext_->applySettings(settings)) {
        closeWithError(otherError(*refused));
        return;
    }
    // Bytes read ahead of the barrier are the peer's first TLS records.
    sslPreBuffer_ = std::make_unique<AsyncTcpSocketPreBuffer>(4096);
    // Moves every plain read-ahead byte into the TLS read-ahead buffer and leaves the plain buffer
    // empty for decrypted data.
    if (std::size_t waiting = preBuffer_.availableBytes(); waiting > 0) {
        sslPreBuffer_->ensureCapacityForWrite(waiting);
        std::memcpy(sslPreBuffer_->writeBuffer(), preBuffer_.readBuffer(), waiting);
        sslPreBuffer_->didWrite(waiting);
        preBuffer_.didRead(waiting);
    }
    sslErrCode_ = 0;
    lastSSLHandshakeError_ = 0;
    ssl_continueSSLHandshake();
}

// Each step ends in one of four ways. On success, reading and writing resume. If the peer's trust
// is waiting for a decision, the step pauses for the delegate. If the step would block, only the
// source it needs is woken. Any other status closes the socket.
void AsyncTcpSocket::ssl_continueSSLHandshake() {
    assertOnSocketQueue();
    long status = sslContext_->handshake();
    lastSSLHandshakeError_ = status;
    if (status == noErr) {
        // Clearing both starting flags lets maybeDequeueRead and maybeDequeueWrite move past the
        // barrier.
        flags_ &= ~(kStartingReadTLS | kStartingWriteTLS);
        flags_ |= kSocketSecure;
        notify(Callback::DidSecure, [](Delegate& d, auto& socket) { d.socketDidSecure(socket); });
        endCurrentRead();
        endCurrentWrite();
        maybeDequeueRead();
        maybeDequeueWrite();
    } else if (status == errSSLPeerAuthCompleted) {
        if (!delegateResponds(Callback::DidReceiveTrust)) {
            closeWithError(otherError(
                "AsyncTcpSocketManuallyEvaluateTrust specified in tlsSettings, but delegate "
                "doesn't implement socket:shouldTrustPeer:"));
            return;
        }
        // The answer names the pause it belongs to: one that comes after the socket moved on
        // (closed, reconnected, answered already) changes nothing.
        notify(Callback::DidReceiveTrust,
               [trust = sslContext_->peerTrust(), weak = weak_from_this(), queue = socketQueue_,
                index = stateIndex_](Delegate& d, const AsyncTcpSocketPtr& socket) {
                   d.socketDidReceiveTrust(socket, trust, [weak, queue, index](bool answer) {
                       queue->async([weak, index, answer] {
                           if (auto self = weak.lock()) {
                               self->ssl_shouldTrustPeer(answer, index);
                           }
                       });
                   });
               });
    } else if (status == errSSLWouldBlock) {
        // Only the direction the step waits for may wake it: the other one's source would fire
        // for nothing for as long as the peer takes, a writable socket without a pause.
        if (sslContext_->waitsToWrite()) {
            suspendReadSource();
            resumeWriteSource();
        } else {
            suspendWriteSource();
            resumeReadSource();
        }
    } else {
        closeWithError(sslError(status, sslContext_->failureText()));
    }
}

// This is true only while the barrier is active and the last handshake step blocked in the given
// direction. For example, if the step waits to write, handshakeWaits(true) is true and
// handshakeWaits(false) is false.
bool AsyncTcpSocket::handshakeWaits(bool write) const {
    return (flags_ & kStartingReadTLS) && (flags_ & kStartingWriteTLS) && sslContext_ &&
           lastSSLHandshakeError_ == errSSLWouldBlock && sslContext_->waitsToWrite() == write;
}

void AsyncTcpSocket::ssl_shouldTrustPeer(bool shouldTrust, long index) {
    assertOnSocketQueue();
    // An answer is dropped if its index is stale, if the session is gone, or if the handshake is
    // no longer paused for trust.
    if (index != stateIndex_ || !sslContext_ || lastSSLHandshakeError_ != errSSLPeerAuthCompleted) {
        return;
    }
    // Bumping the index makes a second answer for the same pause stale.
    ++stateIndex_;
    if (!shouldTrust) {
        closeWithError(sslError(errSSLPeerBadCert));
        return;
    }
    sslContext_->trustPeer();
    ssl_continueSSLHandshake();
}

// Bytes come from the TLS read-ahead buffer first, then from the descriptor. For example, with
// length 5, nothing read ahead and 100 bytes available, remaining is 5 and viaAhead is true. Up to
// 100 bytes are read into the read-ahead buffer, 5 are copied out and 95 stay buffered. With
// length 200 and 100 available, the 100 bytes are read straight into buffer, and the call reports
// would-block with *got = 100.
long AsyncTcpSocket::sslReadWithBuffer(std::uint8_t* buffer, std::size_t length, std::size_t* got) {
    AsyncTcpSocketPreBuffer& ahead = *sslPreBuffer_;
    *got = 0;
    // Nothing is available from either source, so the read source is resumed to report new bytes.
    if (socketFDBytesAvailable_ == 0 && ahead.availableBytes() == 0) {
        resumeReadSource();
        return errSSLWouldBlock;
    }
    if (std::size_t taken = std::min(ahead.availableBytes(), length); taken > 0) {
        std::memcpy(buffer, ahead.readBuffer(), taken);
        ahead.didRead(taken);
        *got = taken;
        if (taken == length) {
            return noErr;
        }
    }
    // The read-ahead buffer only partly filled the request and the descriptor has nothing
    // reported.
    if (socketFDBytesAvailable_ == 0) {
        return errSSLWouldBlock;
    }
    std::size_t remaining = length - *got;
    // A small request reads all that is pending, so the next ones need no system call.
    bool viaAhead = remaining < socketFDBytesAvailable_;
    std::size_t wanted = viaAhead ? static_cast<std::size_t>(socketFDBytesAvailable_) : remaining;
    std::uint8_t* target = buffer + *got;
    if (viaAhead) {
        ahead.ensureCapacityForWrite(wanted);
        target = ahead.writeBuffer();
    }
    ssize_t result = ::read(connectedFD(), target, wanted);
    // A read of zero bytes is the end of the stream and is reported as an aborted close. A
    // negative result that would block clears the count and waits for the read source.
    if (result <= 0) {
        socketFDBytesAvailable_ = 0;
        if (result < 0 && wouldBlock(errno)) {
            resumeReadSource();
            return errSSLWouldBlock;
        }
        return errSSLClosedAbort;
    }
    auto count = static_cast<std::size_t>(result);
    // The min keeps the unsigned count at zero if read returns more than was reported.
    socketFDBytesAvailable_ -= std::min<std::uint64_t>(count, socketFDBytesAvailable_);
    if (viaAhead) {
        ahead.didWrite(count);
        std::size_t taken = std::min(count, remaining);
        std::memcpy(buffer + *got, ahead.readBuffer(), taken);
        ahead.didRead(taken);
        *got += taken;
    } else {
        *got += count;
    }
    return *got == length ? noErr : errSSLWouldBlock;
}

long AsyncTcpSocket::sslWriteWithBuffer(const std::uint8_t* buffer, std::size_t length,
                                        std::size_t* put) {
    *put = 0;
    // Once the write source fires, it sets the flag and calls doWriteData. There,
    // handshakeWaits(true) resumes the handshake.
    if (!(flags_ & kSocketCanAcceptBytes)) {
        resumeWriteSource();
        return errSSLWouldBlock;
    }
    // MSG_NOSIGNAL: a peer that went away must not raise SIGPIPE in the process.
    ssize_t result = ::send(connectedFD(), buffer, length, MSG_NOSIGNAL);
    // A result of 0 is treated like a full buffer, not as an error.
    if (result <= 0) {
        flags_ &= ~kSocketCanAcceptBytes;
        if (result < 0 && !wouldBlock(errno)) {
            return errSSLClosedAbort;
        }
        // The handshake may be the only writer: it must hear when the descriptor drains.
        resumeWriteSource();
        return errSSLWouldBlock;
    }
    *put = static_cast<std::size_t>(result);
    // A partial send reports would-block, with *put holding the bytes taken.
    return *put == length ? noErr : errSSLWouldBlock;
}

// Counts the raw bytes reported on the descriptor. After the handshake, it adds the encrypted
// bytes read ahead and the session's pending bytes.
std::uint64_t AsyncTcpSocket::readEstimate() const {
    std::uint64_t estimate = socketFDBytesAvailable_;
    if ((flags_ & kSocketSecure) && sslContext_) {
        estimate += sslPreBuffer_->availableBytes() + sslContext_->pending();
    }
    return estimate;
}

// Reads until length bytes arrive or the session returns a status other than noErr. Bytes gathered
// before that status are still counted in the return value. A graceful or aborted close is
// reported as end of stream, and sslErrCode_ keeps that status.
std::size_t AsyncTcpSocket::sslReadPass(std::uint8_t* target, std::size_t length, PassResult& pass,
                                        bool& socketEOF) {
    std::size_t total = 0;
    while (total < length) {
        std::size_t got = 0;
        long status = sslContext_->read(target + total, length - total, &got);
        total += got;
        if (status == noErr) {
            continue;
        }
        if (status == errSSLWouldBlock) {
            pass.waiting = true;
        } else if (status == errSSLClosedGraceful || status == errSSLClosedAbort) {
            socketEOF = true;
            sslErrCode_ = status;
        } else {
            pass.error = sslError(status, sslContext_->failureText());
        }
        break;
    }
    return total;
}

void AsyncTcpSocket::flushSSLBuffers() {
    assertOnSocketQueue();
    // Runs only when the plain read-ahead buffer is empty, so decrypted bytes are never appended
    // behind older ones.
    if (!(flags_ & kSocketSecure) || !sslContext_ || preBuffer_.availableBytes() > 0) {
        return;
    }
    // Decrypted bytes then wait in the plain read-ahead buffer like plain bytes do.
    for (std::uint64_t estimate = readEstimate(); estimate > 0; estimate = readEstimate()) {
        auto wanted = static_cast<std::size_t>(estimate);
        preBuffer_.ensureCapacityForWrite(wanted);
        std::size_t got = 0;
        long status = sslContext_->read(preBuffer_.writeBuffer(), wanted, &got);
        preBuffer_.didWrite(got);
        if (status != noErr) {
            break;
        }
    }
}

// Resets every piece of TLS state, including the cached write length, so a later session does not
// resend a piece that belonged to this one.
void AsyncTcpSocket::closeTLS() {
    assertOnSocketQueue();
    if (sslContext_) {
        sslContext_->close();
        sslContext_.reset();
    }
    sslPreBuffer_.reset();
    sslErrCode_ = 0;
    lastSSLHandshakeError_ = 0;
    sslWriteCachedLength_ = 0;
}

}  // namespace corvaline
