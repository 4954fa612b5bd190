// The read queue: one read at a time, in order, from the read-ahead buffer and the descriptor.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "sockets/tcp/AsyncTcpSocket.h"
#include "sockets/tcp/TcpInternal.h"

namespace corvaline {

namespace {

// A null buffer counts as empty, so the only offset it accepts is 0.
std::size_t bufferLength(const std::shared_ptr<Data>& buffer) {
    return buffer ? buffer->size() : 0;
}

}  // namespace

void AsyncTcpSocket::readDataWithTimeout(double timeout, long tag) {
    readDataWithTimeout(timeout, nullptr, 0, 0, tag);
}

void AsyncTcpSocket::readDataWithTimeout(double timeout, std::shared_ptr<Data> buffer,
                                         std::uint64_t offset, long tag) {
    readDataWithTimeout(timeout, std::move(buffer), offset, 0, tag);
}

void AsyncTcpSocket::readDataWithTimeout(double timeout, std::shared_ptr<Data> buffer,
                                         std::uint64_t offset, std::uint64_t maxLength, long tag) {
    // An offset past the buffer's end drops the request silently, with no callback.
    if (offset > bufferLength(buffer)) {
        return;
    }
    // A read length of 0 with no terminator means whatever is available, capped at maxLength when
    // that is above 0.
    enqueueRead(std::move(buffer), offset, maxLength, timeout, 0, std::nullopt, tag);
}

void AsyncTcpSocket::readDataToLength(std::uint64_t length, double timeout, long tag) {
    readDataToLength(length, timeout, nullptr, 0, tag);
}

void AsyncTcpSocket::readDataToLength(std::uint64_t length, double timeout,
                                      std::shared_ptr<Data> buffer, std::uint64_t offset,
                                      long tag) {
    // A zero length cannot complete in a meaningful way, so it is dropped like a bad offset.
    if (length == 0 || offset > bufferLength(buffer)) {
        return;
    }
    enqueueRead(std::move(buffer), offset, 0, timeout, length, std::nullopt, tag);
}

void AsyncTcpSocket::readDataToData(const Data& term, double timeout, long tag) {
    readDataToData(term, timeout, nullptr, 0, 0, tag);
}

void AsyncTcpSocket::readDataToData(const Data& term, double timeout, std::shared_ptr<Data> buffer,
                                    std::uint64_t offset, long tag) {
    readDataToData(term, timeout, std::move(buffer), offset, 0, tag);
}

void AsyncTcpSocket::readDataToData(const Data& term, double timeout, std::uint64_t maxLength,
                                    long tag) {
    readDataToData(term, timeout, nullptr, 0, maxLength, tag);
}

void AsyncTcpSocket::readDataToData(const Data& term, double timeout, std::shared_ptr<Data> buffer,
                                    std::uint64_t offset, std::uint64_t maxLength, long tag) {
    // A maxLength shorter than the terminator can never hold it. For a CRLF terminator, maxLength
    // 1 is rejected while 0, meaning no limit, is accepted.
    if (term.empty() || offset > bufferLength(buffer) ||
        (maxLength > 0 && maxLength < term.size())) {
        return;
    }
    enqueueRead(std::move(buffer), offset, maxLength, timeout, 0, term, tag);
}

void AsyncTcpSocket::enqueueRead(std::shared_ptr<Data> buffer, std::uint64_t offset,
                                 std::uint64_t maxLength, double timeout, std::uint64_t readLength,
                                 std::optional<Data> term, long tag) {
    postAsync([this, buffer = std::move(buffer), offset, maxLength, timeout, readLength,
               term = std::move(term), tag] {
        // Reads asked of a socket that is not started or is closing are dropped without a
        // callback.
        if ((flags_ & kSocketStarted) && !(flags_ & kForbidReadsWrites)) {
            readQueue_.push_back(std::make_unique<AsyncReadPacket>(
                buffer, offset, maxLength, timeout, readLength, term, tag, nextSerial_++));
            maybeDequeueRead();
        }
    });
}

float AsyncTcpSocket::progressOfReadReturningTag(long* tag, std::uint64_t* done,
                                                 std::uint64_t* total) const {
    // NAN stays the result when no read is in progress.
    float progress = NAN;
    runSync([&] {
        long currentTag = 0;
        std::uint64_t currentDone = 0;
        std::uint64_t currentTotal = 0;
        if (currentRead_) {
            currentTag = currentRead_->tag;
            currentDone = currentRead_->bytesDone;
            currentTotal = currentRead_->readLength;
            // A packet with no fixed length reports 1.0. For a fixed length, 300 of 1200 bytes
            // reports 0.25.
            progress = currentTotal > 0 ? static_cast<float>(static_cast<double>(currentDone) /
                                                             static_cast<double>(currentTotal))
                                        : 1.0f;
        }
        detail::storeProgress(tag, done, total, currentTag, currentDone, currentTotal);
    });
    return progress;
}

bool AsyncTcpSocket::autoDisconnectOnClosedReadStream() const {
    bool result = false;
    // The stored flag is the opposite: half-duplex allowed means no automatic disconnect.
    runSync([&] { result = (config_ & kAllowHalfDuplexConnection) == 0; });
    return result;
}

void AsyncTcpSocket::setAutoDisconnectOnClosedReadStream(bool autoDisconnect) {
    runAsync([this, autoDisconnect] {
        config_ = autoDisconnect ? (config_ & ~kAllowHalfDuplexConnection)
                                 : (config_ | kAllowHalfDuplexConnection);
    });
}

void AsyncTcpSocket::maybeDequeueRead() {
    assertOnSocketQueue();
    // Only one read runs at a time, none runs during a TLS start, and none runs before the
    // connection exists.
    if (currentRead_ || (flags_ & kStartingReadTLS) || !(flags_ & kSocketConnected)) {
        return;
    }
    if (dequeueRead()) {
        // The descriptor is asked only when no count is known and end of file has not been seen.
        if (socketFDBytesAvailable_ == 0 && !(flags_ & kSocketHasReadEOF)) {
            // Bytes that came before the read was asked for may not be reported yet: asked
            // of the descriptor, they are read now rather than after a readiness report.
            socketFDBytesAvailable_ = bytesOnDescriptor();
        }
        doReadData();
        return;
    }
    // dequeueRead may have met a TLS barrier instead of a read.
    if (flags_ & kStartingReadTLS) {
        return;  // the TLS start has taken over
    }
    if (flags_ & kDisconnectAfterReads) {
        maybeClose();
    }
    if (flags_ & kSocketSecure) {
        flushSSLBuffers();
        // The read source is resumed only when nothing read ahead is left to be decrypted.
        if (preBuffer_.availableBytes() == 0) {
            resumeReadSource();
        }
    }
}

bool AsyncTcpSocket::dequeueRead() {
    assertOnSocketQueue();
    if (readQueue_.empty()) {
        return false;
    }
    auto next = std::move(readQueue_.front());
    readQueue_.pop_front();
    // A barrier in the read queue hands control to the TLS start; no read is current until it is
    // done.
    if (auto* barrier = std::get_if<Barrier>(&next)) {
        tlsBarrier_ = std::move(*barrier);
        flags_ |= kStartingReadTLS;
        maybeStartTLS();
        return false;
    }
    currentRead_ = std::move(std::get<std::unique_ptr<AsyncReadPacket>>(next));
    return true;
}

void AsyncTcpSocket::doReadData() {
    assertOnSocketQueue();
    readAvailableData();
    // The time-out runs only once a read waits: a read that the bytes at hand complete
    // neither sets up a timer nor cancels one.
    if (currentRead_ && !readTimer_) {
        setupReadTimerWithTimeout(currentRead_->timeout);
    }
}

void AsyncTcpSocket::readAvailableData() {
    assertOnSocketQueue();
    bool barrier = (flags_ & kStartingReadTLS) != 0;
    // This path is taken when no read is waiting or reads are paused during a timeout question:
    // nothing is consumed here.
    if ((!currentRead_ && !barrier) || (flags_ & kReadsPaused)) {
        flushSSLBuffers();
        if (socketFDBytesAvailable_ > 0) {
            // The count may be out of date: a report made before a read took those bytes.
            // Then the source stays armed, or the peer's close would go unnoticed.
            socketFDBytesAvailable_ = bytesOnDescriptor();
        }
        if (socketFDBytesAvailable_ > 0) {
            suspendReadSource();  // a readable idle socket must not keep firing
        }
        return;
    }
    if (barrier) {
        // Bytes that come now belong to the handshake, which runs once both queues are there.
        if (readEstimate() == 0 && preBuffer_.availableBytes() == 0) {
            resumeReadSource();
        } else if (handshakeWaits(false)) {
            ssl_continueSSLHandshake();
        } else {
            suspendReadSource();
        }
        return;
    }
    // A local copy that readPass sets when read returns 0; the flag itself is set in doReadEOF.
    bool socketEOF = (flags_ & kSocketHasReadEOF) != 0;
    bool resume = false;
    // One round per read served: reads that the bytes at hand complete are served in this
    // pass, one after the other.
    for (;;) {
        // Nothing is expected on the descriptor and nothing was read ahead, so the only choices
        // are end of file or waiting for readiness.
        if (readEstimate() == 0 && preBuffer_.availableBytes() == 0) {
            if (socketEOF) {
                doReadEOF();
            } else {
                resumeReadSource();
            }
            return;
        }
        PassResult pass = readPass(socketEOF);
        resume = resume || pass.waiting;
        if (pass.done) {
            // The read is completed and its callback queued before any error closes the socket, so
            // its data is still delivered.
            completeCurrentRead();
            if (pass.error) {
                closeWithError(std::move(pass.error));
                return;
            }
            if (socketEOF && preBuffer_.availableBytes() == 0) {
                doReadEOF();
                return;
            }
            // The next queued read is served in the same pass, from the bytes still at hand.
            if (dequeueRead()) {
                continue;
            }
            if (!(flags_ & kSocketStarted) || (flags_ & kStartingReadTLS)) {
                return;  // closed, or the TLS start has taken over
            }
            if (flags_ & kDisconnectAfterReads) {
                maybeClose();
                if (!(flags_ & kSocketStarted)) {
                    return;  // closed: nothing of this pass is left to do
                }
            }
            break;
        }
        // Partial progress is reported only for reads that are not yet done.
        if (pass.total > 0) {
            notify(Callback::DidReadPartialData,
                   [total = pass.total, tag = currentRead_->tag](Delegate& d, auto& socket) {
                       d.socketDidReadPartialDataOfLength(socket, total, tag);
                   });
            resume = true;
        }
        if (pass.error) {
            closeWithError(std::move(pass.error));
            return;
        }
        break;
    }
    // End of file seen in this pass is handled after the partial callback.
    if (socketEOF) {
        doReadEOF();
    } else if (resume) {
        resumeReadSource();
    }
}

AsyncTcpSocket::PassResult AsyncTcpSocket::readPass(bool& socketEOF) {
    assertOnSocketQueue();
    AsyncReadPacket& packet = *currentRead_;
    PassResult pass;
    // The estimate is taken before anything is read, and it decides below whether the descriptor
    // is read at all.
    const std::uint64_t estimate = readEstimate();
    const bool secure = (flags_ & kSocketSecure) != 0;
    auto takeFromPreBuffer = [&](std::size_t length) {
        packet.ensureCapacityForAdditionalDataOfLength(length);
        std::memcpy(packet.writePosition(), preBuffer_.readBuffer(), length);
        preBuffer_.didRead(length);
        packet.bytesDone += length;
        pass.total += length;
    };
    // A terminator read that reached its maxLength without finding the terminator fails. With
    // maxLength 100, once 100 bytes are in and no terminator is found, the read fails.
    auto terminatorMissedLimit = [&] {
        return packet.term && !pass.done && packet.maxLength > 0 &&
               packet.bytesDone >= packet.maxLength;
    };

    // First what was read ahead.
    if (preBuffer_.availableBytes() > 0) {
        // For a terminator read, the read-ahead bytes are taken only up to and including the
        // terminator, which also sets done.
        std::size_t length = packet.term
                                 ? packet.readLengthForTermWithPreBuffer(preBuffer_, &pass.done)
                                 : packet.readLengthForNonTermWithHint(preBuffer_.availableBytes());
        takeFromPreBuffer(length);
        if (packet.readLength > 0) {
            pass.done = packet.bytesDone == packet.readLength;
        } else if (packet.term) {
            if (terminatorMissedLimit()) {
                pass.error = readMaxedOutError();
            }
        } else {
            // A whatever-is-available read with a cap is done once it is full; otherwise the final
            // check below decides.
            pass.done = packet.maxLength > 0 && packet.bytesDone == packet.maxLength;
        }
    }

    // Then the descriptor.
    if (!pass.done && !pass.error && !socketEOF) {
        if (estimate == 0) {
            pass.waiting = true;
        } else {
            bool intoPreBuffer = false;
            std::size_t length;
            if (secure) {
                // With an estimate of 1000 the length is 32768; with an estimate of 50000 it is
                // 66384.
                std::size_t fallback = estimate <= 32768 ? 32768 : estimate + 16384;
                length = packet.optimalReadLengthWithDefault(fallback, &intoPreBuffer);
            } else {
                length = packet.term ? packet.readLengthForTermWithHint(estimate, &intoPreBuffer)
                                     : packet.readLengthForNonTermWithHint(estimate);
            }
            std::uint8_t* target;
            // Bytes read into the pre-buffer are then moved into the packet only as far as the
            // packet takes them; the rest stays for later reads.
            if (intoPreBuffer) {
                preBuffer_.ensureCapacityForWrite(length);
                target = preBuffer_.writeBuffer();
            } else {
                packet.ensureCapacityForAdditionalDataOfLength(length);
                target = packet.writePosition();
            }
            std::size_t got = secure ? sslReadPass(target, length, pass, socketEOF)
                                     : plainReadPass(target, length, pass, socketEOF);
            if (got > 0) {
                if (packet.readLength > 0) {
                    packet.bytesDone += got;
                    pass.total += got;
                    pass.done = packet.bytesDone == packet.readLength;
                } else if (packet.term) {
                    if (intoPreBuffer) {
                        preBuffer_.didWrite(got);
                        takeFromPreBuffer(
                            packet.readLengthForTermWithPreBuffer(preBuffer_, &pass.done));
                    } else {
                        // This gives the count of bytes past the terminator, or a negative value
                        // when the terminator is not found. With 10 bytes read and the terminator
                        // ending at byte 7, it gives 3.
                        long after = packet.searchForTermAfterPreBuffering(got);
                        std::size_t kept = got;
                        if (after >= 0) {
                            // Bytes past the terminator belong to later reads.
                            auto extra = static_cast<std::size_t>(after);
                            preBuffer_.ensureCapacityForWrite(extra);
                            std::memcpy(preBuffer_.writeBuffer(),
                                        packet.writePosition() + got - extra, extra);
                            preBuffer_.didWrite(extra);
                            kept = got - extra;
                            pass.done = true;
                        }
                        packet.bytesDone += kept;
                        pass.total += kept;
                    }
                    if (terminatorMissedLimit()) {
                        pass.error = readMaxedOutError();
                    }
                } else {
                    if (intoPreBuffer) {
                        preBuffer_.didWrite(got);
                        takeFromPreBuffer(got);
                    } else {
                        packet.bytesDone += got;
                        pass.total += got;
                    }
                    // Any bytes complete a read that has no length and no terminator.
                    pass.done = true;
                }
            }
        }
    }

    // This covers a pass where only read-ahead bytes came in, for a read that takes whatever is
    // available.
    if (!pass.done && !packet.term && packet.readLength == 0) {
        pass.done = pass.total > 0;  // whatever is available: any byte completes it
    }
    return pass;
}

std::uint64_t AsyncTcpSocket::bytesOnDescriptor() const {
    int counted = 0;
    // Both a failing ioctl and a zero count give 0, which the callers treat as nothing known on
    // the descriptor.
    return ::ioctl(connectedFD(), FIONREAD, &counted) == 0 && counted > 0
               ? static_cast<std::uint64_t>(counted)
               : 0;
}

std::size_t AsyncTcpSocket::plainReadPass(std::uint8_t* target, std::size_t length,
                                          PassResult& pass, bool& socketEOF) {
    ssize_t result = ::read(connectedFD(), target, length);
    if (result < 0) {
        // An interrupted read is treated like an empty one: wait for the next readiness report.
        if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR) {
            pass.waiting = true;
        } else {
            pass.error = errorWithErrno(errno, "Error in read() function");
        }
        socketFDBytesAvailable_ = 0;
        return 0;
    }
    if (result == 0) {
        socketEOF = true;
        socketFDBytesAvailable_ = 0;
        return 0;
    }
    auto got = static_cast<std::size_t>(result);
    // A short read means the descriptor is drained, so the count becomes 0. Otherwise it is
    // reduced: a count of 5000 and 4096 bytes read leave 904.
    socketFDBytesAvailable_ =
        got < length
            ? 0
            : socketFDBytesAvailable_ - std::min<std::uint64_t>(got, socketFDBytesAvailable_);
    pass.waiting = socketFDBytesAvailable_ == 0;
    return got;
}

void AsyncTcpSocket::doReadEOF() {
    assertOnSocketQueue();
    flags_ |= kSocketHasReadEOF;
    flushSSLBuffers();
    // The peer left while a TLS handshake was pending, which ends the connection with a TLS error.
    if (flags_ & (kStartingReadTLS | kStartingWriteTLS)) {
        closeWithError(sslError(errSSLClosedAbort));  // the peer left during the handshake
        return;
    }
    // Read-ahead bytes, or a read side already closed, keep the socket open; readAvailableData
    // comes back here once the read-ahead bytes are used up.
    if ((flags_ & kReadStreamClosed) || preBuffer_.availableBytes() > 0) {
        // Reads still queued are served from what was read ahead; the pass that empties it
        // comes back here.
        suspendReadSource();
        return;
    }
    // In half-duplex mode the socket stays open only when it can still be written to; otherwise it
    // is closed.
    if (config_ & kAllowHalfDuplexConnection) {
        pollfd probe{connectedFD(), POLLOUT, 0};
        if (::poll(&probe, 1, 0) == 1 && (probe.revents & POLLOUT)) {
            flags_ |= kReadStreamClosed;
            notify(Callback::DidCloseReadStream,
                   [](Delegate& d, auto& socket) { d.socketDidCloseReadStream(socket); });
            suspendReadSource();
            return;
        }
    }
    // A pending TLS error, other than a graceful close, is reported in place of the plain
    // closed-connection error.
    closeWithError(sslErrCode_ != 0 && sslErrCode_ != errSSLClosedGraceful
                       ? sslError(sslErrCode_)
                       : connectionClosedError());
}

void AsyncTcpSocket::completeCurrentRead() {
    assertOnSocketQueue();
    AsyncReadPacket& packet = *currentRead_;
    DataSlice result;
    // A buffer the packet made itself is trimmed to exactly the bytes read.
    if (packet.bufferOwner) {
        packet.buffer->resize(packet.bytesDone);
        result = DataSlice(packet.buffer, 0, packet.bytesDone);
    } else {
        // A caller's buffer grown during the read shrinks back, but never below its original
        // length or the end of the data. With original 100, offset 100 and 50 bytes read, 150
        // bytes stay.
        if (packet.buffer->size() > packet.originalBufferLength) {
            packet.buffer->resize(
                std::max(packet.startOffset + packet.bytesDone, packet.originalBufferLength));
        }
        result = DataSlice(packet.buffer, packet.startOffset, packet.bytesDone);
    }
    notify(Callback::DidReadData,
           [result = std::move(result), tag = packet.tag](Delegate& d, auto& socket) {
               d.socketDidReadData(socket, result, tag);
           });
    // This also drops the read timer and any TLS barrier held for this read.
    endCurrentRead();
}

void AsyncTcpSocket::endCurrentRead() {
    assertOnSocketQueue();
    stopTimer(readTimer_);
    currentRead_.reset();
    tlsBarrier_.reset();
}

void AsyncTcpSocket::setupReadTimerWithTimeout(double timeout) {
    assertOnSocketQueue();
    readTimer_ = startTimer(timeout, &AsyncTcpSocket::doReadTimeout);
}

void AsyncTcpSocket::doReadTimeout() {
    assertOnSocketQueue();
    // The pause keeps readAvailableData from consuming bytes while the delegate is asked for more
    // time.
    flags_ |= kReadsPaused;
    const AsyncReadPacket& packet = *currentRead_;
    // The serial goes with the question, so a late answer cannot extend a later read.
    askToExtend(Callback::ShouldTimeoutRead, &Delegate::socketShouldTimeoutReadWithTag, packet.tag,
                packet.timeout, packet.bytesDone, packet.serial,
                &AsyncTcpSocket::doReadTimeoutWithExtension);
}

void AsyncTcpSocket::doReadTimeoutWithExtension(std::uint64_t serial, double extension) {
    assertOnSocketQueue();
    // The answer belongs to a read that has ended, so it is ignored.
    if (!currentRead_ || currentRead_->serial != serial) {
        return;
    }
    if (extension > 0) {
        // The packet's timeout grows by the extension, and the timer is set to run for the
        // extension alone.
        currentRead_->timeout += extension;
        readTimer_->setTimer(dispatch::TimerSource::Seconds(extension));
        flags_ &= ~kReadsPaused;
        // Reading starts again at once, so bytes that came in during the pause are served.
        doReadData();
    } else {
        closeWithError(readTimeoutError());
    }
}

}  // namespace corvaline
