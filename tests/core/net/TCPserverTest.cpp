/*
 * Tests TCPserver over real loopback sockets, with the service listening on port 19771. The
 * fixture builds a TCPserver and a UDPserver on the test's main loop, links them, registers both
 * in CoreServices and records in relayed_ each message handed to SendOfflineMessageIfNeeded. Each
 * peer is plain POSIX socket code on a thread of its own (withPeer), and the loop runs until that
 * thread is done. answerRequests swaps the service's listener for a test one so outgoing requests
 * can be read and answered. Packets cross the wire as PlainPacket bytes plus CR LF and are read
 * back with ArrayFromBase64AESdata.
 */
#include "core/net/TCPserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/codec/PacketCodec.h"
#include "core/codec/UserInfoRecord.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/MessageForForwarding.h"
#include "core/net/NetTest.h"
#include "core/net/UDPserver.h"

namespace corvaline::testing {
namespace {

// The service's own address and port; answerRequests binds the same port on any address, and
// connectFrom uses it as the target.
sockaddr_in loopback() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(19771);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A blocking socket whose connects, reads, writes and accepts give up after 20 s.
int peerSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Without these limits, a service that never answers would block the peer thread forever, and
    // withPeer joins that thread.
    const timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

// Reads up to CR LF (included) or the end of the stream; the peer of the service's sockets.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    // Reads one byte at a time so nothing past the CR LF is consumed. A peer that closes without
    // writing yields an empty string.
    while (!line.ends_with("\r\n") && ::read(fd, &c, 1) == 1) {
        line += c;
    }
    return line;
}

void writeAll(int fd, const std::string& text) {
    // ASSERT_EQ inside a void helper returns only from writeAll, so the calling peer code goes on
    // to read after a short write.
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string wire(const Packet& packet) {
    // The CR LF ends the line on the wire, matching what readLine stops at.
    const auto bytes = PacketCodec::shared().PlainPacket(packet).value();
    return std::string(bytes.begin(), bytes.end()) + "\r\n";
}

Packet unwire(const std::string& line) {
    // An unreadable or empty reply becomes an empty Packet, so tests compare its fields without
    // first checking for a value.
    return PacketCodec::shared()
        .ArrayFromBase64AESdata(Bytes(line.begin(), line.end()))
        .value_or(Packet{});
}

// Fixture: one TCPserver and one UDPserver per test, driven by NetTest's loop and virtual clock.
class TCPserverTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        MessageHooks hooks;
        // Records each call in order, with the user's id and the message. Tests use it to see
        // which messages were given up on and in what sequence.
        hooks.SendOfflineMessageIfNeeded = [this](User& user, const std::shared_ptr<Message>& m) {
            relayed_.push_back({user.userId(), m});
        };
        // The TCP server is given the UDP server before either is registered, so code reaching
        // them through CoreServices finds them linked.
        tcp_ = TCPserver::create(main(), std::move(hooks));
        udp_ = UDPserver::create(main());
        tcp_->setUDPserver(udp_);
        CoreServices::shared().messages = tcp_.get();
        CoreServices::shared().presence = udp_.get();
    }
    void TearDown() override {
        // tcp_ is released first because it was handed udp_ through setUDPserver.
        tcp_.reset();
        udp_.reset();
        NetTest::TearDown();
    }

    // Runs `peer` on a thread of its own while the loop runs, until it is done.
    void withPeer(const std::function<void()>& peer) {
        // Atomic because the peer thread sets the flag while the loop's predicate reads it on this
        // thread.
        std::atomic<bool> done = false;
        std::thread thread([&] {
            peer();
            done = true;
        });
        runUntilDone([&] { return done.load(); });
        // The join comes after the loop has seen done, so the thread has finished before the
        // captured locals go out of scope.
        thread.join();
    }

    // Takes the service port in place of the listener: each connection gets the next answer,
    // and the requests it read come back in order.
    std::vector<std::string> answerRequests(const std::vector<std::string>& answers,
                                            const std::function<void()>& send) {
        // Frees port 19771 so the test listener can bind to it; SO_REUSEADDR lets the bind succeed
        // even while earlier sockets on the port linger.
        tcp_->turnOffserver();
        const int listener = peerSocket();
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopback();
        address.sin_addr.s_addr = htonl(INADDR_ANY);  // peers may sit at any loopback address
        EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, SOMAXCONN), 0);
        std::vector<std::string> requests;
        // send runs before the peer thread starts, so the service's connects wait in the
        // listener's backlog until they are accepted.
        send();
        withPeer([&] {
            for (const auto& answer : answers) {
                const int fd = ::accept(listener, nullptr, nullptr);
                // accept also honours the 20 s receive limit from peerSocket. If it fails, the
                // peer stops early and the shorter request list shows up in the test's size
                // checks.
                if (fd < 0) {
                    return;
                }
                // The request is read before the answer is written. An empty answer writes
                // nothing, so the close alone ends that exchange.
                requests.push_back(readLine(fd));
                writeAll(fd, answer);
                ::close(fd);
            }
        });
        ::close(listener);
        // Waits until the service has closed its outgoing sockets, so the next exchange starts
        // with none open.
        runUntilDone([&] { return tcp_->connectedClientSocketCount() == 0; });
        return requests;
    }

    std::shared_ptr<TCPserver> tcp_;
    std::shared_ptr<UDPserver> udp_;
    std::vector<std::pair<std::string, std::shared_ptr<Message>>> relayed_;
};

TEST_F(TCPserverTest, TenNetworkNoticesWithinFourSecondsRestartOnceFiveSecondsAfterTheLast) {
    startTrace();
    // Each notice is followed by 0.4 s, so the last comes at 3.6 s and the loop stands at 4.0 s.
    // After 4.5 s more it is 4.9 s past the last notice, and after the next 0.2 s it is 5.1 s.
    // Every notice pushes the single restart back.
    for (int notice = 0; notice < 10; ++notice) {
        tcp_->NetworkChangeCallback();
        runFor(0.4);
    }
    runFor(4.5);  // 4.9 s after the last
    EXPECT_EQ(traced("TCP (re)start"), 0);
    runFor(0.2);
    EXPECT_EQ(traced("TCP (re)start"), 1);
    // A whole minute later there is still only one restart, so the earlier notices left no pending
    // restarts of their own.
    runFor(60);
    EXPECT_EQ(traced("TCP (re)start"), 1);
    EXPECT_EQ(traced("Network change received"), 10);
}

TEST_F(TCPserverTest, SleepThenWakeStartsAtWakeAndAgainWhenTheSleepTimerFires) {
    const auto peer = addUser("A5", "0");
    startTrace();
    // The sleep notice takes effect without the loop running: the peer is marked offline and the
    // UDP receive socket is closed straight away.
    tcp_->TCPserverPowerHandler(true);
    EXPECT_TRUE(peer->userOffline());
    EXPECT_TRUE(udp_->recvSocket()->isClosed());
    runFor(30);
    tcp_->TCPserverPowerHandler(false);
    EXPECT_EQ(traced("turn on servers"), 1);
    EXPECT_EQ(traced("SERVER TCP PORT IS NOT BINDABLE"), 0);
    EXPECT_FALSE(udp_->recvSocket()->isClosed());
    const auto socketsAfterWake = udp_->recvSocket();
    runFor(100);  // 130 s after the sleep notice
    EXPECT_EQ(traced("turn on servers"), 2);
    EXPECT_EQ(traced("SLEEP WAS FAKE"), 1);
    // The timer's restart finds the TCP port already bound, which is traced once; the UDP socket
    // opened at wake is kept, not replaced.
    EXPECT_EQ(traced("SERVER TCP PORT IS NOT BINDABLE"), 1);
    EXPECT_EQ(udp_->recvSocket(), socketsAfterWake);
}

// The sending socket stays open here, so no close tells that the goodbye has left.
TEST_F(TCPserverTest, AGoodbyeThatDoesNotLeaveLetsTheMachineSleepAfterTwoSecondsUnlessItWoke) {
    int allowed = 0;
    // The sending socket never closes here, so only the 2 s fallback can call back: nothing at 1.9
    // s, one call at 2.1 s.
    tcp_->whenGoodbyeHasLeft([&] { ++allowed; });
    runFor(1.9);
    EXPECT_EQ(allowed, 0);
    runFor(0.2);
    EXPECT_EQ(allowed, 1);

    tcp_->whenGoodbyeHasLeft([&] { ++allowed; });
    // Waking after the goodbye was asked for voids it: even once the send socket closes and time
    // passes, the count stays at 1.
    tcp_->TCPserverPowerHandler(false);
    runFor(5);
    udp_->closeBothUDPsockets();
    runUntilDone([&] { return udp_->sendSocket()->isClosed(); });
    runFor(1);
    EXPECT_EQ(allowed, 1) << "a goodbye of a sleep that is over allows nothing";
}

TEST_F(TCPserverTest, AConnectRefusedAtOnceIsAFailedExchange) {
    const auto peer = addUser("A5", "0");  // known, but with no address
    auto message = context_->insert<Message>();
    tcp_->SendTCPpacket(PacketCodec::shared()
                            .PlainPacket(Packet{"TSM", "1", "h", "A0", "*", "A5", "text", "*"})
                            .value(),
                        *peer, message);
    // No loop runs between the send and these checks, so the refusal is handled inside
    // SendTCPpacket itself: offline, relayed and no socket left.
    EXPECT_TRUE(peer->userOffline());
    ASSERT_EQ(relayed_.size(), 1u);
    EXPECT_EQ(relayed_.front().first, "A5");
    EXPECT_EQ(relayed_.front().second, message);
    EXPECT_EQ(tcp_->connectedClientSocketCount(), 0u);
}

TEST_F(TCPserverTest, AnswersAnInformationRequestForTheLocalUserOnly) {
    const auto& me = *userList_->me();
    const std::string forMe = wire(Packet{"TRI", "*", "peer", "A5", "*", me.userId(), "*", "*"});
    const std::string forOther = wire(Packet{"TRI", "*", "peer", "A5", "*", "A6", "*", "*"});
    std::string reply;
    std::string noReply = "unset";
    withPeer([&] {
        // The two requests use separate connections, one after the other. The one addressed to
        // another user must be closed without a reply.
        for (auto* exchange : {&forMe, &forOther}) {
            const int fd = peerSocket();
            const sockaddr_in address = loopback();
            ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                      0);
            writeAll(fd, *exchange);
            (exchange == &forMe ? reply : noReply) = readLine(fd);
            ::close(fd);
        }
    });
    const Packet tsi = unwire(reply);
    EXPECT_EQ(tsi.text(0), "TSI");
    EXPECT_EQ(tsi.text(3), me.userId());
    EXPECT_EQ(tsi.text(5), "A5");
    EXPECT_EQ(tsi.text(6), UserInfoPacketFromUser(me.userInfo()));
    // noReply starts as "unset", so an empty string proves readLine ran and saw the close with no
    // data.
    EXPECT_EQ(noReply, "");
    // Waits until the service has closed its incoming sockets after both peers hung up.
    runUntilDone([&] { return tcp_->connectedServerSocketCount() == 0; });
    EXPECT_EQ(tcp_->connectedServerSocketCount(), 0u);
}

TEST_F(TCPserverTest, ALineOverTheLimitClosesThatConnectionAndOthersAreStillServed) {
    const auto& me = *userList_->me();
    const std::string forMe = wire(Packet{"TRI", "*", "peer", "A5", "*", me.userId(), "*", "*"});
    // Far more than the limit and the socket buffers hold: only a service that stops reading
    // makes the sending fail before the end.
    constexpr std::uint64_t kFlood = 16 * TCPserver::kMaxLineLength;
    std::uint64_t sent = 0;
    bool cutOff = false;
    std::string reply;
    withPeer([&] {
        const sockaddr_in address = loopback();
        const int hostile = peerSocket();
        ASSERT_EQ(::connect(hostile, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        const std::string chunk(256 * 1024, 'A');  // no terminator, ever
        while (sent < kFlood) {
            const ssize_t n = ::send(hostile, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::uint64_t>(n);
        }
        char c = 0;
        const ssize_t n = ::read(hostile, &c, 1);
        // EOF or a reset means the service closed the connection. EAGAIN or EWOULDBLOCK means the
        // 20 s read limit ran out with the socket still open, which counts as not cut off.
        cutOff = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        ::close(hostile);

        // A fresh connection after the flood must still get its TSI reply.
        const int fd = peerSocket();
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        writeAll(fd, forMe);
        reply = readLine(fd);
        ::close(fd);
    });
    EXPECT_LT(sent, kFlood);
    EXPECT_TRUE(cutOff);
    EXPECT_EQ(unwire(reply).text(0), "TSI");
    runUntilDone([&] { return tcp_->connectedServerSocketCount() == 0; });
    EXPECT_EQ(tcp_->connectedServerSocketCount(), 0u);
}

// A connection to the service from `source` (a loopback address); -1 when it fails.
int connectFrom(const char* source) {
    const int fd = peerSocket();
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    const sockaddr_in to = loopback();
    // Binding before connect picks the source address. On Linux any 127.x.y.z address can be
    // bound, so the service sees each source as a separate peer address.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool closedByTheService(int fd) {
    char byte;
    // MSG_PEEK with MSG_DONTWAIT checks without consuming or blocking. 0 is EOF and an error other
    // than EAGAIN is a reset; pending data or EAGAIN mean the socket is still open.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Hostile connections (many idle ones from one address, or many long unended lines) are
// held within their bounds by closing the newest, and the service answers again. Idle ones
// from one address leave the others served meanwhile; lines over the byte bound close even a
// new request until they go.
TEST_F(TCPserverTest, ConnectionsOverTheirShareAreClosedNewestFirstAndOthersAreServed) {
    const auto& me = *userList_->me();
    // How many lines just under the line limit fit in the buffered byte budget. With a budget of 8
    // such lines, the second case opens 12 connections and expects 4 to 6 of them closed.
    constexpr std::size_t kLinesInBound = RequestBudget::kBufferedBytes / TCPserver::kMaxLineLength;
    struct Case {
        const char* what;
        std::size_t connections;
        std::string sent;  // by each connection, never ended
        std::size_t leastClosed;
        std::size_t mostClosed;
        bool servedMeanwhile;
    };
    const Case cases[] = {
        {"idle from one address", RequestBudget::kConnectionsPerAddress + 3, "", 3, 3, true},
        {"long lines", kLinesInBound + 4, std::string(TCPserver::kMaxLineLength - 2, 'A'), 4, 6,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> hostile;
        std::size_t closed = 0;
        std::string reply;
        const auto exchange = [&] {
            const int fd = connectFrom("127.0.0.1");
            // A packet of its own: the same one twice is dropped as a duplicate.
            writeAll(fd, wire(Packet{"TRI", "*", c.what, "A5", "*", me.userId(), "*", "*"}));
            reply = readLine(fd);
            ::close(fd);
        };
        withPeer([&] {
            for (std::size_t i = 0; i < c.connections; ++i) {
                hostile.push_back(connectFrom("127.0.0.2"));
                if (!c.sent.empty()) {
                    ::send(hostile.back(), c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
                }
            }
            // Polls every 20 ms for up to 5 s until at least leastClosed are closed. More may
            // close by the last poll, which mostClosed bounds.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                closed = static_cast<std::size_t>(
                    std::count_if(hostile.begin(), hostile.end(), closedByTheService));
            } while (closed < c.leastClosed && std::chrono::steady_clock::now() < limit);
            if (c.servedMeanwhile) {
                exchange();
            }
            for (const int fd : hostile) {
                ::close(fd);
            }
        });
        // Waits until every service socket is gone, so the next case starts from nothing.
        runUntilDone([&] { return tcp_->connectedServerSocketCount() == 0; });
        if (!c.servedMeanwhile) {
            withPeer(exchange);
        }
        EXPECT_GE(closed, c.leastClosed);
        EXPECT_LE(closed, c.mostClosed);
        EXPECT_EQ(unwire(reply).text(0), "TSI");
    }
}

TEST_F(TCPserverTest, AppliesTheInformationThatAnsweredItsRequest) {
    const auto peer = addUser("A5", "10");
    peer->setIp("127.0.0.1");
    UserInfo info;
    info.firstName = "Ada";
    info.status = "2";
    const std::string answer = wire(Packet{"TSI", "*", "peer", "A5", "*", userList_->me()->userId(),
                                           UserInfoPacketFromUser(info), "*"});
    // RequestUserInfo makes the service connect out; the test listener reads its request and
    // answers with the TSI packet built above.
    const auto requests = answerRequests({answer}, [&] { peer->RequestUserInfo(); });

    ASSERT_EQ(requests.size(), 1u);
    const Packet tri = unwire(requests.front());
    EXPECT_EQ(tri.text(0), "TRI");
    EXPECT_EQ(tri.text(5), "A5");
    EXPECT_EQ(peer->userInfo().firstName, "Ada");
    EXPECT_EQ(peer->status(), "2");
    EXPECT_FALSE(peer->userOffline());
    // The exchange has closed its client socket once the answer has been applied.
    EXPECT_EQ(tcp_->connectedClientSocketCount(), 0u);
    loop_.runPending();
    EXPECT_FALSE(context_->hasChanges());  // saved with the presence changes at hand
}

TEST_F(TCPserverTest, ARequestReportsItsEndOnceWhateverTheOutcome) {
    const auto peer = addUser("A5", "0");
    peer->setIp("127.0.0.1");
    const std::string reply = wire(Packet{"TSI", "*", "peer", "A5", "*", userList_->me()->userId(),
                                          UserInfoPacketFromUser(UserInfo{}), "*"});
    const auto tri =
        PacketCodec::shared().PlainPacket(Packet{"TRI", "*", "h", "A0", "*", "A5", "*", "*"});
    int ended = 0;
    const auto send = [&] { tcp_->SendTCPrequest(tri.value(), *peer, [&] { ++ended; }); };
    // Waits for the first end, then lets 0.1 s pass so a second call would be counted.
    // std::exchange resets the count for the next outcome.
    const auto endedOnce = [&] {
        runUntilDone([&] { return ended > 0; });
        runFor(0.1);
        return std::exchange(ended, 0) == 1;
    };
    // Three outcomes: a valid TSI, a garbled line, and a close with nothing written.
    for (const std::string& answer : {reply, std::string("garbled\r\n"), std::string()}) {
        answerRequests({answer}, send);
        EXPECT_TRUE(endedOnce()) << answer;
    }
    // answerRequests closed its listener and the service's own listener is off, so this connect is
    // refused.
    send();  // nobody listens: refused
    EXPECT_TRUE(endedOnce());
}

TEST_F(TCPserverTest, RequestsBeyondTheirSlotsWaitTheirTurnAndEveryOneEndsOnce) {
    constexpr std::size_t kSlots = OutgoingRequestLimit::kInFlight;
    constexpr std::size_t kAll = kSlots + 5;
    // A user each, at addresses of their own: a whole network asked at once.
    std::vector<std::shared_ptr<User>> peers;
    for (std::size_t i = 0; i < kAll; ++i) {
        peers.push_back(addUser("A" + std::to_string(100 + i), "0"));
        peers.back()->setIp("127.0.1." + std::to_string(i + 1));
    }
    std::size_t ended = 0;
    // Empty answers: each request is read and then closed with no reply, which still ends it.
    const auto requests = answerRequests(std::vector<std::string>(kAll, ""), [&] {
        for (std::size_t i = 0; i < kAll; ++i) {
            const Packet tri{"TRI", std::to_string(i), "h", "A0", "*", "A5", "*", "*"};
            tcp_->SendTCPrequest(PacketCodec::shared().PlainPacket(tri).value(), *peers[i],
                                 [&ended] { ++ended; });
        }
        // Checked inside send, before the loop runs, so the queueing happens synchronously in
        // SendTCPrequest.
        EXPECT_EQ(tcp_->connectedClientSocketCount(), kSlots);
        EXPECT_EQ(tcp_->outgoingRequests().waiting(), kAll - kSlots);
    });

    // Each waiting one went out once a slot was free, in the order it was asked for.
    ASSERT_EQ(requests.size(), kAll);
    // The first kSlots go out together and may be accepted in any order, so the order is checked
    // only for those that waited.
    for (std::size_t i = kSlots; i < kAll; ++i) {
        EXPECT_EQ(unwire(requests[i]).text(1), std::to_string(i));
    }
    runUntilDone([&] { return ended == kAll; });
    runFor(0.1);
    EXPECT_EQ(ended, kAll);
    EXPECT_EQ(tcp_->outgoingRequests().inFlight(), 0u);
}

TEST_F(TCPserverTest, ABurstToOnePeerKeepsWithinItsConnectionsAndGoesOutInOrder) {
    const auto peer = addUser("A5", "0");
    peer->setIp("127.0.0.1");
    constexpr std::size_t kSlots = ConnectionsPerPeer::kInFlight;
    constexpr std::size_t kAll = kSlots + 5;
    // Valid receipts from A5 for every message, so nothing should be relayed or marked offline.
    const std::string receipt = wire(Packet{"TMR", "*", "peer", "A5", "*", "A0", "*", "*"});
    const auto requests = answerRequests(std::vector<std::string>(kAll, receipt), [&] {
        for (std::size_t i = 0; i < kAll; ++i) {
            const Packet tsm{"TSM", std::to_string(i), "h", "A0", "*", "A5", "x", "*"};
            tcp_->SendTCPpacket(PacketCodec::shared().PlainPacket(tsm).value(), *peer,
                                context_->insert<Message>());
        }
        EXPECT_EQ(tcp_->connectedClientSocketCount(), kSlots);
        // Requests beyond the per-peer limit queue under the peer's address without opening
        // sockets.
        EXPECT_EQ(tcp_->connectionsPerPeer().waiting("127.0.0.1"), kAll - kSlots);
    });

    ASSERT_EQ(requests.size(), kAll);
    for (std::size_t i = kSlots; i < kAll; ++i) {
        EXPECT_EQ(unwire(requests[i]).text(1), std::to_string(i));
    }
    runUntilDone([&] { return tcp_->connectionsPerPeer().inFlight("127.0.0.1") == 0; });
    EXPECT_EQ(tcp_->connectionsPerPeer().waiting("127.0.0.1"), 0u);
    EXPECT_FALSE(peer->userOffline());
    EXPECT_TRUE(relayed_.empty());
}

// A peer that has gone: nothing answers at its address (a listener whose backlog is full
// drops every connect's SYN), or nothing listens there. The whole burst reaches the relay
// when the first connect fails, instead of in rounds of slots, each a connect time-out long;
// information requests waiting with it end once too.
TEST_F(TCPserverTest, ABurstToAPeerThatHasGoneFailsWholeWhenTheFirstConnectFails) {
    tcp_->turnOffserver();
    // The connect to the silent listener fails after 0.5 s rather than waiting for the default
    // time-out.
    tcp_->setConnectTimeout(0.5);
    const int silent = peerSocket();
    sockaddr_in silentAddress = loopback();
    silentAddress.sin_addr.s_addr = htonl(0x7f000009);  // 127.0.0.9
    const auto* bound = reinterpret_cast<const sockaddr*>(&silentAddress);
    ASSERT_EQ(::bind(silent, bound, sizeof silentAddress), 0);
    ASSERT_EQ(::listen(silent, 0), 0);
    const int filler = peerSocket();  // a backlog of 0 takes one; later SYNs are dropped
    ASSERT_EQ(::connect(filler, bound, sizeof silentAddress), 0);

    constexpr std::size_t kSlots = ConnectionsPerPeer::kInFlight;
    // Enough for three rounds of slots if each failure only released its own slot. With 4 slots
    // this is 9 messages plus 2 requests: 4 in flight and 7 waiting.
    constexpr std::size_t kMessages = kSlots * 2 + 1;
    constexpr std::size_t kRequests = 2;
    const struct {
        std::string userId;
        std::string ip;
        std::string failure;
    } cases[] = {
        {"A5", "127.0.0.9", "TCP socket error 3: Attempt to connect to host timed out"},
        {"A6", "127.0.0.10", "TCP socket error 111: Connection refused"},
    };
    startTrace();
    for (const auto& gone : cases) {
        SCOPED_TRACE(gone.ip);
        relayed_.clear();
        const auto peer = addUser(gone.userId, "0");
        peer->setIp(gone.ip);
        const auto sendMessage = [&] {
            auto message = context_->insert<Message>();
            const Packet tsm{"TSM", "1", "h", "A0", "*", gone.userId, "x", "*"};
            tcp_->SendTCPpacket(PacketCodec::shared().PlainPacket(tsm).value(), *peer, message);
            return message;
        };
        std::vector<std::shared_ptr<Message>> messages;
        for (std::size_t i = 0; i < kMessages; ++i) {
            messages.push_back(sendMessage());
        }
        std::size_t ended = 0;
        for (std::size_t i = 0; i < kRequests; ++i) {
            const Packet tri{"TRI", "*", "h", "A0", "*", gone.userId, "*", "*"};
            tcp_->SendTCPrequest(PacketCodec::shared().PlainPacket(tri).value(), *peer,
                                 [&ended] { ++ended; });
        }
        EXPECT_EQ(tcp_->connectionsPerPeer().waiting(gone.ip), kMessages + kRequests - kSlots);

        const auto relayedMessage = [&](std::size_t i) {
            return std::ranges::count(relayed_, messages[i],
                                      [](const auto& r) { return r.second; });
        };
        // Waits until every message that was in flight has reached relay, which covers both a
        // time-out and a refusal.
        ASSERT_TRUE(runUntilDone([&] {
            for (std::size_t i = 0; i < kSlots; ++i) {
                if (relayedMessage(i) == 0) {
                    return false;
                }
            }
            return true;
        }));
        EXPECT_EQ(tcp_->connectedClientSocketCount(), 0u);
        EXPECT_EQ(tcp_->connectionsPerPeer().waiting(gone.ip), 0u);
        ASSERT_EQ(relayed_.size(), kMessages);
        for (std::size_t i = 0; i < kMessages; ++i) {
            EXPECT_EQ(relayedMessage(i), 1) << i;
        }
        // The first that failed, then those that waited, in the order they were sent.
        EXPECT_LT(std::ranges::find(messages, relayed_.front().second) - messages.begin(),
                  static_cast<std::ptrdiff_t>(kSlots));
        for (std::size_t i = kSlots; i < kMessages; ++i) {
            // Right after the first failure come the waiting messages in send order. With 4 slots,
            // relayed_[1] is messages[4] and relayed_[5] is messages[8].
            EXPECT_EQ(relayed_[1 + i - kSlots].second, messages[i]) << i;
        }
        runFor(0.1);
        EXPECT_EQ(ended, kRequests);
        // One offline trace per message and per request: 11 with 4 slots.
        EXPECT_EQ(traced(gone.userId + " is offline because of " + gone.failure),
                  static_cast<int>(kMessages + kRequests));

        // A later message tries the address again.
        const auto later = sendMessage();
        // The earlier failure does not block the address: the new message opens a connection right
        // away.
        EXPECT_EQ(tcp_->connectedClientSocketCount(), 1u);
        ASSERT_TRUE(runUntilDone([&] { return relayed_.size() == kMessages + 1; }));
        EXPECT_EQ(relayed_.back().second, later);
    }
    ::close(filler);
    ::close(silent);
}

TEST_F(TCPserverTest, AQuickBurstOfMessagesToAServiceThatAnswersMarksNobodyOffline) {
    // This service answers its own messages: its listener takes the part of the peer, with the
    // share of connections it grants one address.
    std::size_t received = 0;
    // The service answers its own messages, putting the message's text(5) in the sender field and
    // text(3) in the recipient field, so the receipt names the recipient the sender expects.
    tcp_->hooks().gotMessage = [&received](const Packet& packet, const std::string&) {
        ++received;
        return Packet{
            "TMR", "*", "peer", std::string(packet.text(5)), "*", std::string(packet.text(3)),
            "*",   "*"};
    };
    const auto peer = addUser("A5", "0");
    peer->setIp("127.0.0.1");
    // Three times the connections the listener grants one address, all from 127.0.0.1. Every
    // message must still arrive, and nobody may be marked offline.
    constexpr std::size_t kBurst = RequestBudget::kConnectionsPerAddress * 3;
    for (std::size_t i = 0; i < kBurst; ++i) {
        const Packet tsm{"TSM", std::to_string(i), "h", "A0", "*", "A5", "x", "*"};
        tcp_->SendTCPpacket(PacketCodec::shared().PlainPacket(tsm).value(), *peer,
                            context_->insert<Message>());
    }
    // Done once no outgoing socket is open and nothing waits for a slot under the peer's address.
    runUntilDone([&] {
        return tcp_->connectedClientSocketCount() == 0 &&
               tcp_->connectionsPerPeer().waiting("127.0.0.1") == 0;
    });
    EXPECT_EQ(received, kBurst);
    EXPECT_FALSE(peer->userOffline());
    EXPECT_TRUE(relayed_.empty());
}

TEST_F(TCPserverTest, AReceiptClearsTheRelayRecordAndAGarbledReplyMarksNobodyOffline) {
    const auto peer = addUser("A5", "0");
    peer->setIp("127.0.0.1");
    auto record = context_->insert<MessageForForwarding>();
    record->setMessageId(77);
    record->addRecipientsObject(*peer);
    SaveAppContextIfChanged();
    const auto packet =
        PacketCodec::shared().PlainPacket(Packet{"TSOM", "A5", "77", "A0", "1", "A5", "x", "*"});
    const std::string receipt = wire(Packet{"TMR", "*", "peer", "A5", "*", "A0", "*", "*"});
    answerRequests({receipt}, [&] { tcp_->SendTCPpacket(packet.value(), *peer, record); });
    // The receipt removes the record, either by deleting it or by leaving it with no context.
    EXPECT_TRUE(record->isDeleted() || !record->context());
    // A garbled reply with no message attached must neither mark the peer offline nor relay
    // anything.
    answerRequests({"garbled\r\n"}, [&] { tcp_->SendTCPpacket(packet.value(), *peer, nullptr); });
    EXPECT_FALSE(peer->userOffline());
    EXPECT_TRUE(relayed_.empty());
}

TEST_F(TCPserverTest, AReceiptFromAnotherUserThanTheRecipientIsAFailedExchange) {
    const auto peer = addUser("A5", "0");
    peer->setIp("127.0.0.1");
    auto message = context_->insert<Message>();
    auto record = context_->insert<MessageForForwarding>();
    record->setMessageId(77);
    record->addRecipientsObject(*peer);
    SaveAppContextIfChanged();
    // The address now belongs to A6's copy, which answers every message (each answer a packet
    // of its own, which the duplicate filter lets through).
    const auto strangers = [] {
        return wire(Packet{"TMR", "*", "peer", "A6", "*", "A0", "*", "*"});
    };
    const auto tsm =
        PacketCodec::shared().PlainPacket(Packet{"TSM", "9", "h", "A0", "*", "A5", "x", "*"});
    // A receipt naming A6 for a message sent to A5 fails the exchange, so the message is relayed.
    answerRequests({strangers()}, [&] { tcp_->SendTCPpacket(tsm.value(), *peer, message); });
    EXPECT_TRUE(peer->userOffline());
    ASSERT_EQ(relayed_.size(), 1u);
    EXPECT_EQ(relayed_.front().first, "A5");
    EXPECT_EQ(relayed_.front().second, message);

    // Restores the status the peer was created with, so the second exchange starts from the same
    // state.
    peer->setStatus("0");
    const auto tsfm =
        PacketCodec::shared().PlainPacket(Packet{"TSFM", "77", "1", "A0", "n", "A5", "x", "A0"});
    answerRequests({strangers()}, [&] { tcp_->SendTCPpacket(tsfm.value(), *peer, record); });
    EXPECT_TRUE(peer->userOffline());
    // With a record instead of a message, the failed exchange keeps the record and its recipient,
    // and nothing new reaches the relay hook.
    ASSERT_FALSE(record->isDeleted());
    EXPECT_EQ(record->recipients(), std::vector<User*>{peer.get()});
    EXPECT_EQ(relayed_.size(), 1u);
}

}  // namespace
}  // namespace corvaline::testing
