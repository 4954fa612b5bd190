/*
 * These tests check how AsyncTcpSocket starts and ends connections. They cover requests refused
 * before any work starts, which the call reports through its Error; every close path producing one
 * disconnect report; connect time-outs against a full TCP or unix-domain backlog; which address
 * family wins for "localhost"; adopting a descriptor that is already connected; what peer details
 * survive a reset; and the configuration accessors. Each test drives sockets from the fixture's
 * newSocket. It waits on events the shared recording delegate collects, using waitFor, runUntil
 * and settle. RawListener and RawFd act as the plain-socket peer.
 */
#include <fcntl.h>
#include <sys/un.h>

#include <climits>
#include <cstring>
#include <future>
#include <thread>

#include "sockets/tcp/TcpTestSupport.h"
#include "support/TempFolder.h"

namespace corvaline::testing {
namespace {

using TcpConnect = TcpSocketTest;

// A port nothing listens on: refused at once.
std::uint16_t closedPort() {
    // The listener is destroyed when the function returns, so the port it bound is left with
    // nothing listening on it.
    RawListener gone;
    return gone.port();
}

// Every case must fail inside the call itself and fill the Error with this socket's domain, the
// expected code and the exact message text.
TEST_F(TcpConnect, ConnectRefusalsAnswerWithTheirError) {
    RawListener peer;
    auto busy = newSocket();
    // busy holds a live connection so the "already connecting" case has a socket that is already
    // in use.
    ASSERT_TRUE(busy->connectToAddress(peer.address(), 5.0));
    auto ipv4Off = newSocket();
    ipv4Off->setIPv4Enabled(false);
    auto bothOff = newSocket();
    bothOff->setIPv4Enabled(false);
    bothOff->setIPv6Enabled(false);
    // Dropping the last byte of a valid listener address gives a length that the address check
    // must reject.
    Data fifteen = peer.address();
    fifteen.pop_back();
    struct Case {
        const char* name;
        std::function<bool(Error*)> attempt;
        long code;
        std::string message;
    };
    const Case cases[] = {
        {"no delegate",
         [&](Error* e) { return AsyncTcpSocket::create()->connectToHost("127.0.0.1", 1, e); }, 1,
         "Attempting to connect without a delegate. Set a delegate first."},
        {"no delegate queue",
         [&](Error* e) {
             // A socket created with a delegate but a null delegate queue.
             return AsyncTcpSocket::create(delegate, nullptr)->connectToAddress(peer.address(), e);
         },
         1, "Attempting to connect without a delegate queue. Set a delegate queue first."},
        {"empty host", [&](Error* e) { return newSocket()->connectToHost("", 1, e); }, 2,
         "Invalid host parameter (nil or \"\"). Should be a domain name or IP address string."},
        {"already connecting", [&](Error* e) { return busy->connectToHost("127.0.0.1", 1, e); }, 1,
         "Attempting to connect while connected or accepting connections. Disconnect first."},
        {"both families off", [&](Error* e) { return bothOff->connectToHost("localhost", 1, e); },
         1, "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."},
        {"15-byte address", [&](Error* e) { return newSocket()->connectToAddress(fifteen, e); }, 2,
         "A valid IPv4 or IPv6 address was not given"},
        {"IPv4 address, IPv4 off",
         [&](Error* e) { return ipv4Off->connectToAddress(peer.address(), e); }, 2,
         "IPv4 has been disabled and an IPv4 address was passed."},
        {"unknown interface",
         [&](Error* e) { return newSocket()->connectToHost("127.0.0.1", 1, "nope", 1.0, e); }, 2,
         "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."},
        {"empty unix path", [&](Error* e) { return newSocket()->connectToUrl("", 1.0, e); }, 2,
         "Invalid unix domain socket url."},
    };
    // SCOPED_TRACE labels any failure with the case name, because all cases share one loop body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_FALSE(c.attempt(&error));
        EXPECT_EQ(error.domain, AsyncTcpSocketErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
    }
    // None of the refused attempts, including the one on busy, may tear down a connection or
    // report a disconnect.
    settle({busy});
    EXPECT_EQ(delegate->count(Event::Disconnect), 0);
}

// Each local close path must yield one Disconnect with no error. The peer must then see end of
// stream.
TEST_F(TcpConnect, EveryCloseIsReportedExactlyOnce) {
    RawListener peer;
    struct Case {
        const char* name;
        std::function<void(const AsyncTcpSocketPtr&)> close;
        std::optional<long> code;  // empty: a local close without error
    };
    const Case cases[] = {
        {"disconnect twice",
         [](const AsyncTcpSocketPtr& s) {
             // The second disconnect comes after the socket is already closed and must add no
             // second report.
             s->disconnect();
             s->disconnect();
         },
         std::nullopt},
        {"disconnect after writing, nothing queued",
         [](const AsyncTcpSocketPtr& s) { s->disconnectAfterWriting(); }, std::nullopt},
        {"disconnect after writing, then disconnect",
         [](const AsyncTcpSocketPtr& s) {
             // A pending write with no time-out (-1) makes disconnectAfterWriting wait, so the
             // disconnect that follows overtakes it. There must still be only one report.
             s->writeData(bytes("x"), -1, 1);
             s->disconnectAfterWriting();
             s->disconnect();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = newSocket();
        ASSERT_TRUE(socket->connectToAddress(peer.address(), 5.0));
        // The peer accepts first, so the socket's connect can complete and ConnectHost arrives.
        RawFd accepted = peer.accept();
        ASSERT_TRUE(waitFor(Event::ConnectHost, 1, socket));
        c.close(socket);
        ASSERT_TRUE(waitFor(Event::Disconnect, 1, socket));
        settle({socket});
        // countFor restricts the count to this socket, because the delegate keeps events from the
        // earlier cases.
        EXPECT_EQ(delegate->countFor(Event::Disconnect, socket.get()), 1);
        EXPECT_FALSE(delegate->last(Event::Disconnect)->error);
        EXPECT_TRUE(socket->isDisconnected());
        // Draining to end of stream before checking peerHasClosed ensures the close has reached
        // the peer.
        readUntilClosed(accepted.get());
        EXPECT_TRUE(peerHasClosed(accepted.get()));
    }

    // A refused connect reports the system's error.
    auto refused = newSocket();
    // The call itself succeeds; the refusal arrives later as a Disconnect that carries the POSIX
    // error.
    ASSERT_TRUE(refused->connectToHost("127.0.0.1", closedPort(), 5.0));
    ASSERT_TRUE(waitFor(Event::Disconnect, 1, refused));
    auto error = delegate->last(Event::Disconnect)->error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kPosixErrorDomain);
    EXPECT_EQ(error->code, ECONNREFUSED);
    EXPECT_EQ(error->failureReason, "Error in connect() function");

    // So does a unix-domain path nobody listens on.
    auto unix = newSocket();
    // A unix-domain path whose directory does not exist makes connect() fail with ENOENT.
    ASSERT_TRUE(unix->connectToUrl("/nonexistent/socket", 5.0));
    ASSERT_TRUE(waitFor(Event::Disconnect, 1, unix));
    error = delegate->last(Event::Disconnect)->error;
    EXPECT_EQ(error->code, ENOENT);
    EXPECT_EQ(error->failureReason, "Error in connect() function");

    // An idle socket has nothing to report, closed or destroyed.
    int before = delegate->count(Event::Disconnect);
    {
        // idle never connects, so neither disconnect call has anything to close or report.
        auto idle = AsyncTcpSocket::create(delegate, loop);
        idle->disconnect();
        idle->disconnectAfterReadingAndWriting();
        // refused is settled too, so no late report from it can change the count taken in before.
        settle({idle, refused});
    }
    // A second settle after idle goes out of scope catches any report that its destruction posted.
    settle();
    EXPECT_EQ(delegate->count(Event::Disconnect), before);
}

// The socket is dropped while connected. The report must still arrive, once, with a null socket
// pointer and no error.
TEST_F(TcpConnect, DestructionWhileConnectedReportsOnceWithNoSocket) {
    RawListener peer;
    auto socket = AsyncTcpSocket::create(delegate, loop);
    ASSERT_TRUE(socket->connectToAddress(peer.address(), 5.0));
    RawFd accepted = peer.accept();
    ASSERT_TRUE(waitFor(Event::ConnectHost, 1, socket));
    socket.reset();
    ASSERT_TRUE(waitFor(Event::Disconnect));
    settle();
    EXPECT_EQ(delegate->count(Event::Disconnect), 1);
    EXPECT_EQ(delegate->last(Event::Disconnect)->socket, nullptr);
    EXPECT_FALSE(delegate->last(Event::Disconnect)->error);
    // An empty read up to end of stream shows the socket closed its descriptor without sending
    // anything.
    EXPECT_TRUE(readUntilClosed(accepted.get()).empty());  // the descriptor was closed
}

// The listener's backlog is full, so the socket's connect can only end through its 0.3 second
// time-out.
TEST_F(TcpConnect, TimesOutAgainstAFullListenerThenReconnectsCleanly) {
    RawListener full(0);
    RawFd filler = rawConnect(full.port());  // a backlog of 0 takes one; later SYNs are dropped
    auto socket = newSocket();
    ASSERT_TRUE(socket->connectToAddress(full.address(), 0.3));
    // While the connect is in flight, the socket counts as neither connected nor disconnected, yet
    // its family is already IPv4.
    EXPECT_FALSE(socket->isConnected());
    EXPECT_FALSE(socket->isDisconnected());
    EXPECT_TRUE(socket->isIPv4());
    ASSERT_TRUE(waitFor(Event::Disconnect, 1, socket));
    auto error = delegate->last(Event::Disconnect)->error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, AsyncTcpSocketErrorDomain);
    EXPECT_EQ(error->code, AsyncTcpSocketConnectTimeoutError);

    // The same socket object, after its time-out, connects again to a listener that accepts.
    RawListener good;
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", good.port(), 5.0));
    RawFd accepted = good.accept();
    ASSERT_TRUE(waitFor(Event::ConnectHost, 1, socket));
    settle({socket});
    // The delegate must hold exactly the time-out Disconnect followed by the new ConnectHost, with
    // no stray events.
    auto events = delegate->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Disconnect);
    EXPECT_EQ(events[1].kind, Event::ConnectHost);
    EXPECT_EQ(events[1].host, "127.0.0.1");
    EXPECT_EQ(events[1].port, good.port());
    EXPECT_EQ(socket->connectedPort(), good.port());
    EXPECT_EQ(socket->localHost(), "127.0.0.1");
}

// A 30 second time-out leaves room for the client to send its dropped SYN again once the backlog
// has space.
TEST_F(TcpConnect, AConnectThatHasToWaitIsReportedOnceTheListenerTakesIt) {
    RawListener full(0);
    RawFd filler = rawConnect(full.port());
    auto socket = newSocket();
    ASSERT_TRUE(socket->connectToAddress(full.address(), 30.0));
    // settle lets the first SYN go out and be dropped before the test checks that the socket is
    // not yet connected.
    settle({socket});
    EXPECT_FALSE(socket->isConnected());  // its SYN was dropped: the connect waits
    RawFd fillerEnd = full.accept();      // room for the SYN the client sends again
    ASSERT_TRUE(waitFor(Event::ConnectHost, 1, socket));
    EXPECT_EQ(delegate->last(Event::ConnectHost)->port, full.port());
    // The 14 bytes of "after the wait" must reach the peer. This shows the late connection carries
    // data.
    socket->writeData(bytes("after the wait"), -1, 1);
    // The first accept freed the filler's slot; this second accept takes the socket's own
    // connection.
    RawFd accepted = full.accept();
    Data received = readUntilClosed(accepted.get(), 14);
    EXPECT_EQ(std::string(received.begin(), received.end()), "after the wait");
}

// A unix-domain listener that does not accept, with one connection waiting in its backlog of 0.
struct FullUnixListener {
    // The members are initialized in declaration order before this body runs, so both sockets
    // exist already. strncpy copies at most size - 1 bytes, keeping the zero that the
    // value-initialized address supplies.
    explicit FullUnixListener(const std::filesystem::path& path) : path(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const auto* raw = reinterpret_cast<const sockaddr*>(&address);
        // bind, then listen with backlog 0, then one connect from filler. This leaves the backlog
        // full with no accept pending.
        EXPECT_EQ(::bind(listener.get(), raw, sizeof address), 0);
        EXPECT_EQ(::listen(listener.get(), 0), 0);
        EXPECT_EQ(::connect(filler.get(), raw, sizeof address), 0);
    }
    RawFd accept() { return RawFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

    std::filesystem::path path;
    RawFd listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    RawFd filler{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
};

// A full backlog makes a connect wait for room within its time-out, as it does over TCP.
TEST_F(TcpConnect, AUnixConnectToAFullBacklogWaitsWithinItsTimeOut) {
    TempFolder folder;
    FullUnixListener full(folder.path() / "full");
    auto waiting = newSocket();
    ASSERT_TRUE(waiting->connectToUrl(full.path, 10.0));
    auto timed = newSocket();
    ASSERT_TRUE(timed->connectToUrl(full.path, 0.3));
    ASSERT_TRUE(waitFor(Event::Disconnect, 1, timed));
    auto error = delegate->last(Event::Disconnect)->error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, AsyncTcpSocketErrorDomain);
    EXPECT_EQ(error->code, AsyncTcpSocketConnectTimeoutError);
    // The time-out of timed must not disturb waiting, which is still pending with no report.
    EXPECT_FALSE(waiting->isConnected());
    EXPECT_EQ(delegate->countFor(Event::Disconnect, waiting.get()), 0);

    // Accepting the filler frees the slot, so waiting's connect can complete and report
    // ConnectUrl.
    RawFd fillerEnd = full.accept();  // room for the connect that waits
    ASSERT_TRUE(waitFor(Event::ConnectUrl, 1, waiting));
    waiting->writeData(bytes("after the wait"), -1, 1);
    RawFd accepted = full.accept();
    Data received = readUntilClosed(accepted.get(), 14);
    EXPECT_EQ(std::string(received.begin(), received.end()), "after the wait");
}

// A zero time-out fails the connect at once with the time-out code, even though the connect could
// never succeed anyway.
TEST_F(TcpConnect, TimeOutZeroFiresAtOnceAndNonFiniteMeansNone) {
    RawListener full(0);
    RawFd filler = rawConnect(full.port());
    auto atOnce = newSocket();
    ASSERT_TRUE(atOnce->connectToAddress(full.address(), 0.0));
    ASSERT_TRUE(waitFor(Event::Disconnect, 1, atOnce));
    EXPECT_EQ(delegate->last(Event::Disconnect)->error->code, AsyncTcpSocketConnectTimeoutError);

    // Negative, infinite, NaN and huge time-outs must all leave the connect pending. Each socket
    // is disconnected afterwards so it stops waiting.
    for (double timeout : {-1.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        auto never = newSocket();
        ASSERT_TRUE(never->connectToAddress(full.address(), timeout));
        settle({never});
        EXPECT_FALSE(never->isDisconnected()) << timeout;
        never->disconnect();
    }
}

// Each case pairs a localhost listener, which is dual-stack or IPv6-only, with the client's family
// preference. It expects the host the client ends up connected to.
TEST_F(TcpConnect, LocalhostPrefersTheConfiguredFamily) {
    struct Case {
        const char* name;
        bool listenerIPv4;
        bool preferIPv4;
        const char* expectedHost;
    };
    const Case cases[] = {
        {"IPv4 preferred", true, true, "127.0.0.1"},
        {"IPv6 preferred", true, false, "::1"},
        // The preferred family is refused at once; the other one follows after its delay.
        {"IPv4 preferred, only IPv6 listens", false, true, "::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto listener = newSocket();
        listener->setIPv4Enabled(c.listenerIPv4);
        // With IPv4 disabled, the listener accepts on the IPv6 loopback only; otherwise it listens
        // on both families.
        ASSERT_TRUE(listener->acceptOnInterface("localhost", 0));
        std::uint16_t port = listener->localPort();
        auto client = newSocket();
        client->setIPv4PreferredOverIPv6(c.preferIPv4);
        EXPECT_EQ(client->isIPv4PreferredOverIPv6(), c.preferIPv4);
        ASSERT_TRUE(client->connectToHost("localhost", port, 5.0));
        ASSERT_TRUE(waitFor(Event::ConnectHost, 1, client));
        EXPECT_EQ(delegate->last(Event::ConnectHost)->host, c.expectedHost);
        EXPECT_EQ(client->connectedHost(), c.expectedHost);
        // Exactly one family remains, so the descriptor of the family that lost has been closed.
        EXPECT_NE(client->isIPv4(), client->isIPv6());  // the losing descriptor is gone
        client->disconnect();
        listener->disconnect();
        // The delegate keeps the sockets it accepted; clearing them lets each case start from an
        // empty list.
        delegate->accepted.clear();
    }
}

// The listener takes only IPv6. The client has IPv6 disabled and no delay for the alternate
// address, so only the IPv4 loopback is tried, and it is refused.
TEST_F(TcpConnect, IPv6OffNeverTriesTheIPv6Address) {
    auto listener = newSocket();
    listener->setIPv4Enabled(false);
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0));
    auto client = newSocket();
    client->setIPv6Enabled(false);
    client->setAlternateAddressDelay(0);
    ASSERT_TRUE(client->connectToHost("localhost", listener->localPort(), 5.0));
    ASSERT_TRUE(waitFor(Event::Disconnect, 1, client));
    EXPECT_EQ(delegate->last(Event::Disconnect)->error->code, ECONNREFUSED);
    // No Accept event shows that the IPv6 address was never tried, not even after the refusal.
    EXPECT_EQ(delegate->count(Event::Accept), 0);
}

// Adoption works for a connected TCP descriptor. It fails with AsyncTcpSocketOtherError for an
// unconnected one or a non-IP one, and those descriptors are left open.
TEST_F(TcpConnect, AdoptsAConnectedDescriptorOnly) {
    RawListener peer;
    RawFd connected = rawConnect(peer.port());
    auto adopted = AsyncTcpSocket::socketFromConnectedSocketFD(connected.get(), delegate, loop);
    ASSERT_TRUE(adopted);
    // release stops RawFd from closing the descriptor, which the adopted socket now owns.
    connected.release();  // the socket owns it now
    EXPECT_TRUE(adopted->isConnected());
    ASSERT_TRUE(waitFor(Event::ConnectHost, 1, adopted));
    EXPECT_EQ(delegate->last(Event::ConnectHost)->port, peer.port());
    int statusFlags = 0;
    // socketFD is read inside performBlock because, as the last test shows, it reads -1 off the
    // socket queue.
    adopted->performBlock([&] { statusFlags = ::fcntl(adopted->socketFD(), F_GETFL); });
    EXPECT_TRUE(statusFlags & O_NONBLOCK);  // a blocking descriptor would stall the queue

    // An unconnected IPv4 socket fails getpeername(). A unix socketpair end is connected but
    // belongs to neither IP family.
    RawFd unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    RawFd local(pair[0]), other(pair[1]);
    struct Case {
        int fd;
        std::string message;
    };
    const Case cases[] = {
        {unconnected.get(), "Attempt to create socket from socket FD failed. getpeername() failed"},
        {local.get(),
         "Attempt to create socket from socket FD failed. socket FD is neither IPv4 nor IPv6"},
    };
    for (const Case& c : cases) {
        Error error;
        EXPECT_FALSE(AsyncTcpSocket::socketFromConnectedSocketFD(c.fd, delegate, loop, &error));
        EXPECT_EQ(error.code, AsyncTcpSocketOtherError);
        EXPECT_EQ(error.message, c.message);
        // F_GETFD returns -1 on a closed descriptor, so success here shows the failed adoption did
        // not close it.
        EXPECT_NE(::fcntl(c.fd, F_GETFD), -1);  // left open for its owner
    }
}

// What a connected socket says of its peer, asked on its queue once the system has forgotten
// the peer (after a reset), before the socket itself has seen the reset.
struct PeerAnswers {
    // systemForgot records whether getpeername() on the descriptor failed before the socket was
    // asked about its peer.
    bool systemForgot = false;
    std::optional<std::string> host;
    std::uint16_t port = 0;
    std::optional<std::string> addressHost;
};

// It queues a block on the socket's queue. The block polls getpeername() every millisecond, up to
// 10000 times, until it fails, then asks the socket for its peer host, port and address. Meanwhile
// the caller resets the peer. The block holds the queue, so the socket cannot process the reset
// before it answers.
PeerAnswers answersAfterReset(const AsyncTcpSocketPtr& socket, dispatch::SerialQueue& queue,
                              RawFd peer) {
    std::promise<PeerAnswers> promise;
    queue.async([&] {
        PeerAnswers answers;
        for (int i = 0; i < 10000 && !answers.systemForgot; ++i) {
            sockaddr_storage address;
            socklen_t length = sizeof address;
            answers.systemForgot =
                ::getpeername(socket->socketFD(), reinterpret_cast<sockaddr*>(&address), &length) !=
                0;
            if (!answers.systemForgot) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        answers.host = socket->connectedHost();
        answers.port = socket->connectedPort();
        if (auto address = socket->connectedAddress()) {
            answers.addressHost = AsyncTcpSocket::hostFromAddress(*address);
        }
        promise.set_value(answers);
    });
    // SO_LINGER on with a zero time-out makes close abort the connection with a reset instead of a
    // normal shutdown.
    linger abort{1, 0};
    ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    peer.reset();  // the block above holds the socket's queue: the socket has not seen this yet
    // This waits for the queued block to finish. promise lives on this frame, which the
    // by-reference capture relies on.
    return promise.get_future().get();
}

TEST_F(TcpConnect, BothEndsStillKnowTheirPeerAfterItHasReset) {
    // The delegate listens for four callbacks and hands out its own serial queue. That queue
    // serves as the connector's socket queue and as the queue for each accepted socket, so
    // answersAfterReset can block it.
    struct Chooser : RecordingDelegate {
        Chooser()
            : RecordingDelegate({C::NewSocketQueueForConnection, C::DidAcceptNewSocket,
                                 C::DidConnectToHost, C::DidDisconnect}) {}
        std::shared_ptr<dispatch::SerialQueue> queue = dispatch::SerialQueue::create("peer");
        std::shared_ptr<dispatch::SerialQueue> newSocketQueueForConnectionFromAddress(
            const Data&, const AsyncTcpSocketPtr&) override {
            return queue;
        }
    };
    auto chooser = std::make_shared<Chooser>();

    SCOPED_TRACE("connected");
    RawListener server;
    // The third argument makes chooser->queue the socket queue, the same queue answersAfterReset
    // occupies.
    auto connector = AsyncTcpSocket::create(chooser, loop, chooser->queue);
    ASSERT_TRUE(connector->connectToAddress(server.address()));
    RawFd accepted = server.accept();
    ASSERT_TRUE(runUntil([&] { return chooser->count(Event::ConnectHost) == 1; }));
    PeerAnswers answers = answersAfterReset(connector, *chooser->queue, std::move(accepted));
    EXPECT_TRUE(answers.systemForgot);
    EXPECT_EQ(answers.host, "127.0.0.1");
    EXPECT_EQ(answers.port, server.port());
    EXPECT_EQ(answers.addressHost, "127.0.0.1");
    connector->disconnect();

    SCOPED_TRACE("accepted");
    auto listener = AsyncTcpSocket::create(chooser, loop);
    ASSERT_TRUE(listener->acceptOnInterface("127.0.0.1", 0));
    RawFd client = rawConnect(listener->localPort());
    // The client's own port, read with getsockname, is the peer port the accepted socket should
    // still report.
    sockaddr_in clientAddress{};
    socklen_t length = sizeof clientAddress;
    ::getsockname(client.get(), reinterpret_cast<sockaddr*>(&clientAddress), &length);
    ASSERT_TRUE(runUntil([&] { return chooser->count(Event::Accept) == 1; }));
    // accepted[0] runs on chooser->queue because newSocketQueueForConnectionFromAddress returned
    // that queue for it.
    answers = answersAfterReset(chooser->accepted[0], *chooser->queue, std::move(client));
    EXPECT_TRUE(answers.systemForgot);
    EXPECT_EQ(answers.host, "127.0.0.1");
    EXPECT_EQ(answers.port, ntohs(clientAddress.sin_port));
    EXPECT_EQ(answers.addressHost, "127.0.0.1");
    listener->disconnect();
    chooser->accepted.clear();
}

// Defaults are IPv4 and IPv6 enabled, IPv4 preferred, and a 0.3 second alternate delay. A negative
// delay is stored as given.
TEST_F(TcpConnect, ConfigurationAndDelegateAccessors) {
    auto socket = newSocket();
    EXPECT_TRUE(socket->isIPv4Enabled());
    EXPECT_TRUE(socket->isIPv6Enabled());
    EXPECT_TRUE(socket->isIPv4PreferredOverIPv6());
    EXPECT_DOUBLE_EQ(socket->alternateAddressDelay(), 0.3);
    socket->setAlternateAddressDelay(-2.5);
    EXPECT_DOUBLE_EQ(socket->alternateAddressDelay(), -2.5);

    auto object = std::make_shared<int>(7);
    // Setting the same object twice must leave it stored.
    socket->setUserData(object);
    socket->setUserData(object);
    EXPECT_EQ(socket->userData(), object);
    socket->setUserData(nullptr);
    EXPECT_EQ(socket->userData(), nullptr);

    std::shared_ptr<AsyncTcpSocketDelegate> gotDelegate;
    std::shared_ptr<dispatch::Queue> gotQueue;
    socket->getDelegate(&gotDelegate, &gotQueue);
    EXPECT_EQ(gotDelegate, delegate);
    EXPECT_EQ(gotQueue, loop);
    // getDelegate accepts null out-pointers. setDelegate with empty values clears both the
    // delegate and the queue.
    socket->getDelegate(nullptr, nullptr);
    socket->setDelegate({}, nullptr);
    EXPECT_EQ(socket->delegate(), nullptr);
    EXPECT_EQ(socket->delegateQueue(), nullptr);
    socket->synchronouslySetDelegate(delegate, loop);
    EXPECT_EQ(socket->delegate(), delegate);

    // Only code on the socket queue sees the descriptors.
    RawListener peer;
    ASSERT_TRUE(socket->connectToAddress(peer.address(), 5.0));
    ASSERT_TRUE(waitFor(Event::ConnectHost, 1, socket));
    // From the test thread, which is not the socket queue, socketFD reads -1 even though the
    // socket is connected.
    EXPECT_EQ(socket->socketFD(), -1);
    int onQueue = -1;
    socket->performBlock([&] { onQueue = socket->socket4FD(); });
    EXPECT_GE(onQueue, 0);
    auto other = dispatch::SerialQueue::create("marked");
    // Marking another queue as a target of the socket queue lets code running on it see the
    // descriptor. Unmarking hides it again.
    socket->markSocketQueueTargetQueue(*other);
    other->sync([&] { EXPECT_EQ(socket->socketFD(), onQueue); });
    socket->unmarkSocketQueueTargetQueue(*other);
    other->sync([&] { EXPECT_EQ(socket->socketFD(), -1); });
    // There is no IPv6 descriptor for this IPv4 connection, and it would read -1 off the queue
    // anyway.
    EXPECT_EQ(socket->socket6FD(), -1);
}

}  // namespace
}  // namespace corvaline::testing
