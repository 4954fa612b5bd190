#include "node/Node.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "app/defaults/RegisteredDefaults.h"
#include "core/codec/Packet.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TempFolder.h"

namespace corvaline::node {
namespace {

using namespace std::chrono_literals;

// A node in a HOME of its own whose wall clock the test sets; the lines it prints are kept.
// Its ports are opened: run in a network namespace.
class NodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_.path() / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.path() / ".local" / "share").c_str(), 1);
        AppStore::shared().close();
        registerApplicationDefaults(UserDefaults::standard(), {"en"});
        CoreServices::shared().clock = [this] { return wall_; };
        node_ = std::make_unique<Node>(
            loop_, [this](const std::vector<std::string>& fields) { lines_.push_back(fields); });
        ASSERT_TRUE(node_->start());
    }

    void TearDown() override {
        // Ended as the program ends it: what the sockets still hold is let go.
        if (node_) {
            node_->handle({"quit"});
            Node::end(std::move(node_));
        }
        AppStore::shared().close();
        CoreServices::shared() = CoreServices{};
    }

    bool printed(const std::vector<std::string>& line) const {
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

    testing::TempFolder home_;
    Date wall_ = std::chrono::system_clock::now();
    std::shared_ptr<MainLoop> loop_ = std::make_shared<MainLoop>();
    std::vector<std::vector<std::string>> lines_;
    std::unique_ptr<Node> node_;
};

TEST_F(NodeTest, MessagesThatArriveAfterTheClockWentBackAreReported) {
    auto& users = *CoreServices::shared().userList;
    const std::string me = users.me()->userId();
    auto bob = users.getUserById("A200000002", "10.0.0.2");
    auto carol = users.getUserById("A300000003", "10.0.0.3");
    ASSERT_TRUE(bob && carol);
    const auto chat = Chat::createWithUsers({bob, carol}, std::string("4711"));
    ASSERT_NE(chat, nullptr);
    loop_->runPending();

    wall_ -= 1h;  // set back by hand, or by a time server after the node started
    Message::gotMessage(
        Packet{"TSM", "4242", "bobs-pc", bob->userId(), "Bob", me, "hello", "*", "0", "2"},
        "10.0.0.2");
    Chat::receivedMessage(
        Packet{"CRSM", "4711", "bobs-pc", bob->userId(), "*", me, "in the room", "*", "0", "2"});
    loop_->runPending();
    EXPECT_TRUE(printed({"message", bob->userId(), "0", "0", "hello"}));
    EXPECT_TRUE(printed({"chat-message", "4711", bob->userId(), "in the room"}));
}

}  // namespace
}  // namespace corvaline::node
