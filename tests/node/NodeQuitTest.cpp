#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/defaults/RegisteredDefaults.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/store/AppStore.h"
#include "core/model/support/StoreFile.h"
#include "core/net/support/BroadcastPeer.h"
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

    // The only broadcast target: a socket at 127.0.0.2 on the service port.
    void listenAsTheOnlyPeer() {
        peer_ = std::make_unique<testing::BroadcastPeer>();
        UserDefaults::standard().setObject(std::string(defaults::kBroadcasts), peer_->targets());
    }

    testing::TempFolder home_;
    std::unique_ptr<testing::BroadcastPeer> peer_;
};

// The program ends as soon as quit hands back: the goodbye has left by then, even when the
// threads that take it to the wire get their turn only later (a machine under heavy load).
TEST_F(NodeQuitTest, TheGoodbyeLeavesBeforeQuitHandsBack) {
    listenAsTheOnlyPeer();
    auto loop = std::make_shared<MainLoop>();
    auto node = std::make_unique<Node>(loop, [](const std::vector<std::string>&) {});
    ASSERT_TRUE(node->start());
    ASSERT_EQ(peer_->next(10s), "UI");
    const auto held = WorkersHeld::hold();
    std::thread lateTurn([held] {
        std::this_thread::sleep_for(300ms);
        held->release();
    });
    node->handle({"quit"});
    EXPECT_EQ(peer_->next(0ms), "UO");
    lateTurn.join();
    Node::end(std::move(node));
}

// What the sockets handed back on their way out holds them, and they hold the loop: the end
// lets it go, so nothing but the program holds the loop afterwards and all is freed.
TEST_F(NodeQuitTest, AnEndedNodeLeavesNothingHoldingItsLoop) {
    listenAsTheOnlyPeer();
    auto loop = std::make_shared<MainLoop>();
    auto node = std::make_unique<Node>(loop, [](const std::vector<std::string>&) {});
    ASSERT_TRUE(node->start());
    ASSERT_EQ(peer_->next(10s), "UI");
    node->handle({"quit"});
    Node::end(std::move(node));
    EXPECT_EQ(loop.use_count(), 1);
}

// Quitting while the store cannot be written tries again for a while, as the application does
// at SIGTERM, and then says what is lost instead of ending without a word.
TEST_F(NodeQuitTest, QuittingOnAStoreThatCannotBeWrittenSaysWhatIsLost) {
    AppStore::shared().close();  // the store of this test's home, not an earlier one's
    auto loop = std::make_shared<MainLoop>();
    std::vector<std::vector<std::string>> lines;
    auto node = std::make_unique<Node>(
        loop, [&](const std::vector<std::string>& fields) { lines.push_back(fields); });
    ASSERT_TRUE(node->start());
    {
        testing::StoreWriteLock full(
            (AppStore::shared().applicationFilesDirectory() / AppStore::kStoreFile).string());
        ASSERT_TRUE(full.held());
        node->handle({"name", "Zed"});
        node->handle({"quit"});
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().at(0), "unsaved") << lines.back().at(0);
    EXPECT_NE(lines.back().at(1), "0");
    Node::end(std::move(node));
    AppStore::shared().close();
}

}  // namespace
}  // namespace corvaline::node
