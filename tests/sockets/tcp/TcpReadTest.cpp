/*
 * These tests cover reading on a connected AsyncTcpSocket. They check terminator reads split
 * anywhere and into owned or caller buffers, maximum lengths, exact-length reads at an offset,
 * reads of whatever is available with progress reporting, and work done on the caller. They also
 * check reads served before a close, half-close, idle CPU use, read time-outs with their
 * extension, and disconnects that wait for queued reads. The TcpRead fixture connects a fresh
 * socket to a raw peer for each case. Its reads() filters the shared delegate's events down to
 * that socket's completed reads.
 */
#include <poll.h>

#include <climits>
#include <cmath>
#include <thread>

#include "sockets/tcp/TcpTestSupport.h"

namespace corvaline::testing {
namespace {

// CRLF is the two-byte terminator used by the line reads below.
const Data kCRLF = AsyncTcpSocket::CRLFData();

// A socket under test connected to a raw peer. Test thread.
class TcpRead : public TcpSocketTest {
  protected:
    // This runs once per case inside loops, so each call replaces socket and peer with a new
    // connected pair.
    void connect() {
        socket = newSocket();
        ASSERT_TRUE(socket->connectToAddress(listener.address(), 5.0));
        peer = listener.accept();
        ASSERT_TRUE(peer);
        ASSERT_TRUE(waitFor(Event::ConnectHost, 1, socket));
    }
    // Filtering by socket pointer skips completed reads from earlier connections, which the
    // delegate still holds.
    std::vector<Event> reads() const {
        std::vector<Event> result;
        for (const Event& event : delegate->events()) {
            if (event.kind == Event::Read && event.socket == socket.get()) {
                result.push_back(event);
            }
        }
        return result;
    }

    RawListener listener;
    AsyncTcpSocketPtr socket;
    RawFd peer;
};

// The test covers 3 buffer kinds and 9 split points (0 through 8 of the 8-byte stream), 27
// connections in all. Both lines must arrive whole and in order, tagged 1 and 2.
TEST_F(TcpRead, TwoLinesArriveWholeAtEverySplitPointIntoAnyBuffer) {
    const std::string stream = "L1\r\nL2\r\n";
    enum Buffer { Owned, CallerWithRoom, CallerTooSmall };
    for (Buffer kind : {Owned, CallerWithRoom, CallerTooSmall}) {
        for (std::size_t split = 0; split <= stream.size(); ++split) {
            SCOPED_TRACE("buffer " + std::to_string(kind) + ", split " + std::to_string(split));
            connect();
            std::shared_ptr<Data> buffers[2];
            for (long tag : {1, 2}) {
                if (kind == Owned) {
                    socket->readDataToData(kCRLF, 5.0, tag);
                    continue;
                }
                auto& buffer = buffers[tag - 1];
                // The caller's buffer holds 64 or 2 bytes of 'x', and the read writes at offset 1.
                // A 2-byte buffer must grow to fit the 4-byte line.
                buffer = std::make_shared<Data>(kind == CallerWithRoom ? 64 : 2, 'x');
                socket->readDataToData(kCRLF, 5.0, buffer, 1, tag);
            }
            int before = delegate->count(Event::ReadPartial) + delegate->count(Event::Read);
            sendAll(peer.get(), stream.substr(0, split));
            // With split 0 nothing goes out first, so there is no partial progress to wait for.
            if (split > 0) {
                // The first part is taken before the rest arrives.
                ASSERT_TRUE(runUntil([&] {
                    return delegate->count(Event::ReadPartial) + delegate->count(Event::Read) >
                           before;
                }));
            }
            sendAll(peer.get(), stream.substr(split));
            ASSERT_TRUE(runUntil([&] { return reads().size() == 2; }));
            auto got = reads();
            EXPECT_EQ(got[0].data, "L1\r\n");
            EXPECT_EQ(got[0].tag, 1);
            EXPECT_EQ(got[1].data, "L2\r\n");
            EXPECT_EQ(got[1].tag, 2);
            for (int i = 0; i < 2 && kind != Owned; ++i) {
                // The caller's first byte is kept; the line follows it in the caller's buffer.
                std::string held(buffers[i]->begin(), buffers[i]->end());
                // For example, 'x' followed by "L1\r\n" gives "xL1\r\n". In a 2-byte buffer,
                // growth stops at 1 + 4 = 5 bytes.
                EXPECT_EQ(held.substr(0, 5), "x" + got[i].data);
                if (kind == CallerTooSmall) {
                    EXPECT_EQ(held.size(), 5u);  // grown to offset + line, no further
                }
            }
            socket->disconnect();
        }
    }
}

// Each case checks a terminator read with a maximum length against the bytes sent. It expects
// either the line or a disconnect with AsyncTcpSocketReadMaxedOutError.
TEST_F(TcpRead, TerminatorReadsWithAMaximumLength) {
    struct Case {
        std::uint64_t maxLength;
        std::string sent;
        std::optional<std::string> line;  // empty: the read fails with code 6
    };
    const Case cases[] = {
        {5, "abc\r\n", "abc\r\n"},
        {4, "abc\r\n", std::nullopt},
        {2, "\r\nrest", "\r\n"},  // the limit equals the terminator
        {2, "x\r\n", std::nullopt},
        {1, "abc\r\n", "abc\r\n"},  // below the terminator: refused, the next read serves it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent + " max " + std::to_string(c.maxLength));
        connect();
        socket->readDataToData(kCRLF, 5.0, c.maxLength, 7);
        // A maximum below the 2-byte terminator makes read 7 refused. A plain read tagged 8 is
        // queued to take the line instead.
        if (c.maxLength < kCRLF.size()) {
            socket->readDataToData(kCRLF, 5.0, 8);
        }
        sendAll(peer.get(), c.sent);
        ASSERT_TRUE(runUntil([&] {
            return !reads().empty() || delegate->countFor(Event::Disconnect, socket.get()) > 0;
        }));
        if (c.line) {
            ASSERT_EQ(reads().size(), 1u);
            EXPECT_EQ(reads()[0].data, *c.line);
            // The line comes from read 8 when read 7 was refused, and from read 7 otherwise.
            EXPECT_EQ(reads()[0].tag, c.maxLength < kCRLF.size() ? 8 : 7);
            socket->disconnect();
        } else {
            EXPECT_TRUE(reads().empty());
            EXPECT_EQ(delegate->last(Event::Disconnect)->error->code,
                      AsyncTcpSocketReadMaxedOutError);
        }
    }
}

// Ten bytes are read into "ABCDEF" from offset 4. This keeps "ABCD" and gives 14 bytes; the digits
// overwrite "EF". The four requests tagged 9 are invalid and produce nothing. The last read takes
// the next 2 bytes, "ta".
TEST_F(TcpRead, ExactReadIntoTheCallersBufferAtAnOffset) {
    connect();
    auto buffer = std::make_shared<Data>(bytes("ABCDEF"));
    socket->readDataToLength(10, 5.0, buffer, 4, 3);
    socket->readDataToLength(0, 5.0, 9);              // zero length: ignored
    socket->readDataToLength(3, 5.0, buffer, 7, 9);   // offset beyond the buffer: ignored
    socket->readDataToData(Data{}, 5.0, 9);           // empty terminator: ignored
    socket->readDataWithTimeout(5.0, nullptr, 1, 9);  // offset into no buffer: ignored
    socket->readDataToLength(2, 5.0, 4);
    DataSlice slice;
    // Only the slice reported for tag 3 is kept, to compare its buffer, offset and size.
    delegate->onRead = [&](const AsyncTcpSocketPtr&, const DataSlice& data, long tag) {
        if (tag == 3) {
            slice = data;
        }
    };
    sendAll(peer.get(), "0123456789tail");
    ASSERT_TRUE(runUntil([&] { return reads().size() == 2; }));
    EXPECT_EQ(buffer->size(), 14u);
    EXPECT_EQ(std::string(buffer->begin(), buffer->end()), "ABCD0123456789");
    EXPECT_EQ(slice.buffer(), buffer);  // no copy: a view into the caller's buffer
    EXPECT_EQ(slice.offset(), 4u);
    EXPECT_EQ(slice.size(), 10u);
    EXPECT_EQ(reads()[1].data, "ta");
    EXPECT_EQ(reads()[1].tag, 4);
}

// With nothing queued, progress is NaN, with tag 0 and both counts 0.
TEST_F(TcpRead, WhateverIsAvailableAndProgress) {
    connect();
    long tag = -1;
    std::uint64_t done = 1, total = 1;
    EXPECT_TRUE(std::isnan(socket->progressOfReadReturningTag(&tag, &done, &total)));
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(done + total, 0u);

    // No time-out (-1) and tag LONG_MIN. After 3 of 8 bytes, progress is 3 / 8 = 0.375.
    socket->readDataToLength(8, -1, LONG_MIN);
    sendAll(peer.get(), "abc");
    ASSERT_TRUE(waitFor(Event::ReadPartial));
    EXPECT_EQ(delegate->last(Event::ReadPartial)->length, 3u);
    EXPECT_FLOAT_EQ(socket->progressOfReadReturningTag(&tag, &done, &total), 3.0f / 8);
    EXPECT_EQ(tag, LONG_MIN);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(total, 8u);
    sendAll(peer.get(), "defgh");
    ASSERT_TRUE(waitFor(Event::Read));

    // Two reads of whatever is available each take what one pass brings, at least a byte.
    socket->readDataWithTimeout(-1, LONG_MAX);
    // Arguments are no buffer, offset 0, at most 2 bytes, tag 0.
    socket->readDataWithTimeout(-1, nullptr, 0, 2, 0);
    sendAll(peer.get(), "xyz");
    // reads() now holds the finished 8-byte read plus the read of "xyz".
    ASSERT_TRUE(runUntil([&] { return reads().size() == 2; }));
    ASSERT_TRUE(waitFor(Event::Read, 2));
    EXPECT_EQ(reads()[1].data, "xyz");
    EXPECT_EQ(reads()[1].tag, LONG_MAX);
    sendAll(peer.get(), "123");
    ASSERT_TRUE(runUntil([&] { return reads().size() == 3; }));
    // The second available-data read is capped at 2, so "123" yields "12".
    EXPECT_EQ(reads()[2].data, "12");  // limited to 2
}

// The caller does the work itself when the socket can do it at once: the line that is there
// is read and the answer written before the call returns, with no worker in between.
TEST_F(TcpRead, WorkAskedWithTheBlockIsDoneOnTheCaller) {
    connect();
    sendAll(peer.get(), "question\r\n");
    pollfd arrived{-1, POLLIN, 0};
    // The descriptor is read on the socket queue, then polled until the line is readable. The read
    // can then finish inside the block.
    socket->performBlock([&] { arrived.fd = socket->socketFD(); });
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
    socket->performBlockAndQueuedWork([&] {
        socket->readDataToData(kCRLF, 5.0, 1);
        socket->writeData(bytes("answer\r\n"), 5.0, 2);
    });
    // runPending delivers the delegate calls that were already posted to the loop when
    // performBlockAndQueuedWork returned.
    loop->runPending();  // the reports were posted before the call returned
    ASSERT_EQ(reads().size(), 1u);
    EXPECT_EQ(reads()[0].data, "question\r\n");
    EXPECT_EQ(delegate->countFor(Event::Write, socket.get()), 1);
    socket->disconnect();
    EXPECT_EQ(readUntilClosed(peer.get()), bytes("answer\r\n"));
}

// The peer sends two lines and closes before any read is queued. The read-ahead must serve both
// lines before the close is reported as AsyncTcpSocketClosedError.
TEST_F(TcpRead, LinesLeftInTheReadAheadAreServedBeforeThePeersClose) {
    connect();
    sendAll(peer.get(), "one\r\ntwo\r\n");
    peer.reset();
    socket->readDataToData(kCRLF, 5.0, 1);
    socket->readDataToData(kCRLF, 5.0, 2);
    socket->readDataToData(kCRLF, 5.0, 3);  // never served: the close drops it silently
    ASSERT_TRUE(waitFor(Event::Disconnect, 1, socket));
    ASSERT_EQ(reads().size(), 2u);
    EXPECT_EQ(reads()[0].data, "one\r\n");
    EXPECT_EQ(reads()[1].data, "two\r\n");
    EXPECT_EQ(delegate->last(Event::Disconnect)->error->code, AsyncTcpSocketClosedError);
}

// With auto-disconnect, a peer that shuts down its write side closes the socket. Without it, the
// socket reports CloseReadStream, stays connected and can still write.
TEST_F(TcpRead, HalfCloseKeepsTheWriteSideOnlyWhenAskedTo) {
    for (bool autoDisconnect : {false, true}) {
        SCOPED_TRACE(autoDisconnect ? "auto-disconnect" : "half-duplex");
        connect();
        socket->setAutoDisconnectOnClosedReadStream(autoDisconnect);
        EXPECT_EQ(socket->autoDisconnectOnClosedReadStream(), autoDisconnect);
        socket->readDataToData(kCRLF, -1, 1);
        ::shutdown(peer.get(), SHUT_WR);
        if (autoDisconnect) {
            ASSERT_TRUE(waitFor(Event::Disconnect, 1, socket));
            EXPECT_EQ(delegate->last(Event::Disconnect)->error->code, AsyncTcpSocketClosedError);
            continue;
        }
        ASSERT_TRUE(waitFor(Event::CloseReadStream, 1, socket));
        EXPECT_TRUE(socket->isConnected());
        socket->writeData(bytes("still here"), 5.0, 2);
        // disconnectAfterWriting lets "still here" reach the peer before the close. The close then
        // carries no error.
        socket->disconnectAfterWriting();
        EXPECT_EQ(readUntilClosed(peer.get()), bytes("still here"));
        ASSERT_TRUE(waitFor(Event::Disconnect, 1, socket));
        settle({socket});
        EXPECT_EQ(delegate->countFor(Event::CloseReadStream, socket.get()), 1);
        EXPECT_EQ(delegate->countFor(Event::Disconnect, socket.get()), 1);
        EXPECT_FALSE(delegate->last(Event::Disconnect)->error);
        EXPECT_TRUE(reads().empty());
    }
}

// cpuSecondsOver is sampled over 300 ms. Under 0.1 s shows the socket does not spin on unread data
// or on a read stream that has already ended.
TEST_F(TcpRead, IdleSocketsCostNoCpu) {
    // Readable, with no read queued.
    connect();
    sendAll(peer.get(), "unread");
    settle({socket});
    EXPECT_LT(cpuSecondsOver(std::chrono::milliseconds(300)), 0.1);

    // Half-closed by the peer, with a read that can never complete.
    socket->setAutoDisconnectOnClosedReadStream(false);
    socket->readDataToData(kCRLF, -1, 1);
    ::shutdown(peer.get(), SHUT_WR);
    ASSERT_TRUE(waitFor(Event::CloseReadStream, 1, socket));
    EXPECT_LT(cpuSecondsOver(std::chrono::milliseconds(300)), 0.1);
    EXPECT_TRUE(socket->isConnected());
}

// The first time-out query for read 6 (2 of 4 bytes done) extends it by 5 seconds and sends the
// missing bytes. The second query returns 0, so that read times out.
TEST_F(TcpRead, ReadTimeOutsAndTheirExtension) {
    auto recorder =
        std::make_shared<RecordingDelegate>(std::initializer_list<AsyncTcpSocketDelegate::Callback>{
            RecordingDelegate::C::DidReadData, RecordingDelegate::C::ShouldTimeoutRead,
            RecordingDelegate::C::DidDisconnect});
    auto timed = AsyncTcpSocket::create(recorder, loop);
    ASSERT_TRUE(timed->connectToAddress(listener.address(), 5.0));
    RawFd other = listener.accept();
    int asked = 0;
    recorder->readTimeoutAnswer = [&](long tag, double, std::uint64_t done) {
        EXPECT_EQ(tag, 6);
        EXPECT_EQ(done, 2u);
        if (++asked == 1) {
            sendAll(other.get(), "cd");  // arrives within the extension
            return 5.0;
        }
        return 0.0;
    };
    timed->readDataToLength(4, 0.2, 6);
    sendAll(other.get(), "ab");
    ASSERT_TRUE(runUntil([&] { return recorder->count(Event::Read) == 1; }));
    // The query reports the 0.2 seconds elapsed under the original time-out.
    EXPECT_EQ(recorder->last(Event::ReadTimeoutQuery)->elapsed, 0.2);
    EXPECT_EQ(recorder->last(Event::Read)->data, "abcd");

    // Without an extension the socket closes with code 4 and the read gets no callback.
    timed->readDataToLength(4, 0.2, 6);
    sendAll(other.get(), "ab");
    ASSERT_TRUE(runUntil([&] { return recorder->count(Event::Disconnect) == 1; }));
    EXPECT_EQ(recorder->last(Event::Disconnect)->error->code, AsyncTcpSocketReadTimeoutError);
    EXPECT_EQ(recorder->count(Event::Read), 1);
    EXPECT_EQ(asked, 2);

    // Time-out 0 fires at once unless the bytes are already there; negative never fires.
    connect();
    socket->readDataToLength(1, 0.0, 1);
    ASSERT_TRUE(waitFor(Event::Disconnect, 1, socket));
    EXPECT_EQ(delegate->last(Event::Disconnect)->error->code, AsyncTcpSocketReadTimeoutError);
}

// The time-out answer for read 1 arrives after the socket has reconnected and read 2 has become
// current. The 1000 second extension must not reach read 2, which times out after 0.3 seconds.
TEST_F(TcpRead, ALateTimeOutAnswerLeavesTheNextReadAlone) {
    auto recorder =
        std::make_shared<RecordingDelegate>(std::initializer_list<AsyncTcpSocketDelegate::Callback>{
            RecordingDelegate::C::ShouldTimeoutRead, RecordingDelegate::C::DidDisconnect});
    auto timed = AsyncTcpSocket::create(recorder, loop);
    ASSERT_TRUE(timed->connectToAddress(listener.address(), 5.0));
    RawFd first = listener.accept();
    RawFd second;
    recorder->readTimeoutAnswer = [&](long tag, double, std::uint64_t) {
        if (tag != 1) {
            return 0.0;
        }
        // The socket moves on before the answer: closed, connected again, a new read current.
        timed->disconnect();
        EXPECT_TRUE(timed->connectToAddress(listener.address(), 5.0));
        second = listener.accept();
        timed->readDataToLength(1, 0.3, 2);
        long current = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop spins, for up to 10 seconds, until progress reports tag 2 as the current read,
        // so the answer really arrives late.
        while (current != 2 && std::chrono::steady_clock::now() < deadline) {
            timed->progressOfReadReturningTag(&current, nullptr, nullptr);
            std::this_thread::yield();
        }
        EXPECT_EQ(current, 2);
        return 1000.0;  // meant for the first read only
    };
    timed->readDataToLength(1, 0.1, 1);
    // Two disconnects are expected: the one inside the callback, and read 2's time-out.
    ASSERT_TRUE(runUntil([&] { return recorder->count(Event::Disconnect) >= 2; }));
    EXPECT_EQ(recorder->last(Event::Disconnect)->error->code, AsyncTcpSocketReadTimeoutError);
    EXPECT_EQ(recorder->last(Event::ReadTimeoutQuery)->tag, 2);
}

// disconnectAfterReading and disconnectAfterReadingAndWriting must both serve the read already
// queued, refuse reads asked for later, and close without error.
TEST_F(TcpRead, DisconnectAfterReadingWaitsForTheQueuedReads) {
    struct Case {
        const char* name;
        void (AsyncTcpSocket::*disconnect)();
        bool waitsForWrite;
    };
    const Case cases[] = {
        {"after reading", &AsyncTcpSocket::disconnectAfterReading, false},
        {"after reading and writing", &AsyncTcpSocket::disconnectAfterReadingAndWriting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        socket->readDataToData(kCRLF, 5.0, 1);
        socket->writeData(bytes("bye"), 5.0, 2);
        ((*socket).*c.disconnect)();
        socket->readDataToData(kCRLF, 5.0, 3);  // refused after the request
        sendAll(peer.get(), "last\r\nignored\r\n");
        ASSERT_TRUE(waitFor(Event::Disconnect, 1, socket));
        ASSERT_EQ(reads().size(), 1u);
        EXPECT_EQ(reads()[0].data, "last\r\n");
        EXPECT_FALSE(delegate->last(Event::Disconnect)->error);
        if (c.waitsForWrite) {
            // The variant that also waits for writing must deliver "bye" to the peer before
            // closing.
            EXPECT_EQ(readUntilClosed(peer.get()), bytes("bye"));
        }
    }
}

}  // namespace
}  // namespace corvaline::testing
