#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/defaults/RegisteredDefaults.h"
#include "core/codec/PacketCodec.h"
#include "core/model/broadcast/BroadcastItem.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/net/ServicePort.h"
#include "node/Node.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/GlobalQueue.h"
#include "support/TempFolder.h"

namespace corvaline::node {
namespace {

using namespace std::chrono_literals;

// Keeps every worker of the global queue busy until released, as a loaded machine does when
// it gives them no turn: the names the sockets send to are resolved there.
class WorkersHeld {
  public:
    static constexpr int kWorkers = 4;  // the threads of the global queue

    static std::shared_ptr<WorkersHeld> hold() {
        auto held = std::make_shared<WorkersHeld>();
        for (int i = 0; i < kWorkers; ++i) {
            dispatch::globalQueue()->async([held] {
                std::unique_lock lock(held->mutex_);
                ++held->held_;
                held->changed_.notify_all();
                held->changed_.wait(lock, [&] { return held->released_; });
            });
        }
        std::unique_lock lock(held->mutex_);
        held->changed_.wait(lock, [&] { return held->held_ == kWorkers; });
        return held;
    }

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
};

class NodeQuitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_.path() / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.path() / ".local" / "share").c_str(), 1);
        registerApplicationDefaults(UserDefaults::standard(), {"en"});
    }

    void TearDown() override {
        if (peer_ != -1) {
            ::close(peer_);
        }
    }

    // The only broadcast target: a socket at 127.0.0.2 on the service port.
    void listenAsTheOnlyPeer() {
        peer_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(peer_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(peer_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kServicePort);
        address.sin_addr.s_addr = BroadcastItem::isIp("127.0.0.2");
        ASSERT_EQ(::bind(peer_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        BroadcastItem target;
        target.setType(1);
        target.setValue1(address.sin_addr.s_addr);
        UserDefaults::standard().setObject(std::string(defaults::kBroadcasts),
                                           nlohmann::json::array({target.dictionary()}));
    }

    // The type of the next packet at the peer; empty when none comes within `limit`.
    std::string nextPacket(std::chrono::milliseconds limit) {
        pollfd wanted{peer_, POLLIN, 0};
        if (::poll(&wanted, 1, static_cast<int>(limit.count())) != 1) {
            return {};
        }
        std::uint8_t datagram[4096];
        const ssize_t n = ::recv(peer_, datagram, sizeof datagram, 0);
        const auto packet = n > 0 ? PacketCodec::shared().ArrayFromBase64AESdata(
                                        ByteView(datagram, static_cast<std::size_t>(n)))
                                  : std::nullopt;
        return packet ? std::string(packet->text(0)) : std::string("?");
    }

    testing::TempFolder home_;
    int peer_ = -1;
};

// The program ends as soon as quit hands back: the goodbye has left by then, even when the
// threads that take it to the wire get their turn only later (a machine under heavy load).
TEST_F(NodeQuitTest, TheGoodbyeLeavesBeforeQuitHandsBack) {
    listenAsTheOnlyPeer();
    auto loop = std::make_shared<MainLoop>();
    Node node(loop, [](const std::vector<std::string>&) {});
    ASSERT_TRUE(node.start());
    ASSERT_EQ(nextPacket(10s), "UI");
    const auto held = WorkersHeld::hold();
    std::thread lateTurn([held] {
        std::this_thread::sleep_for(300ms);
        held->release();
    });
    node.handle({"quit"});
    EXPECT_EQ(nextPacket(0ms), "UO");
    lateTurn.join();
    loop->runPending();  // what the sockets handed back on their way out is let go
}

}  // namespace
}  // namespace corvaline::node
