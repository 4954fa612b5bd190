// An incoming message is on disk before its receipt leaves: a sender that has read "TMR"
// drops its copy, so a crash between the two must not lose the message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "core/codec/PacketCodec.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/support/ModelTest.h"
#include "core/model/support/StoreFile.h"
#include "core/net/TCPserver.h"

namespace corvaline::testing {
namespace {

// Sockets report on real time: on the virtual clock an idle loop would jump past its
// deadline while the peer still waits for the reply.
class MessageReceiptTest : public ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CoreServices::shared().mainQueue = &realLoop_;
        userList_->updateMe();
        bob_ = userList_->getUserById("A200000002", "127.0.0.1");
        bob_->setStatus("0");
        saveIfChanged(*context_);
        store_ = (AppStore::shared().applicationFilesDirectory() / AppStore::kStoreFile).string();
    }
    std::shared_ptr<TCPserver> start() {
        MessageHooks hooks;
        hooks.gotMessage = [](const Packet& packet, const std::string& ip) -> MessageHooks::Reply {
            return Message::gotMessage(packet, ip);
        };
        return TCPserver::create(std::shared_ptr<Executor>(std::shared_ptr<void>(), &realLoop_),
                                 std::move(hooks));
    }
    // Writes the packet to the message port as a peer does and reads the reply, if any;
    // `replied` runs as soon as the reply has been read.
    std::optional<Packet> exchange(const Packet& packet,
                                   const std::function<void()>& replied = {}) {
        const auto bytes = PacketCodec::shared().PlainPacket(packet).value();
        const std::string request = std::string(bytes.begin(), bytes.end()) + "\r\n";
        std::string reply;
        std::atomic<bool> done = false;
        std::thread peer([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const timeval limit{20, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(19771);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::write(fd, request.data(), request.size()) ==
                    static_cast<ssize_t>(request.size())) {
                char c = 0;
                while (!reply.ends_with("\r\n") && ::read(fd, &c, 1) == 1) {
                    reply += c;
                }
                if (replied) {
                    replied();
                }
            }
            ::close(fd);
            done = true;
            realLoop_.post([] {});  // the loop sleeps until it has work
        });
        realLoop_.runUntil([&] { return done.load(); }, Duration(30));
        peer.join();
        if (reply.empty()) {
            return std::nullopt;
        }
        return PacketCodec::shared().ArrayFromBase64AESdata(Bytes(reply.begin(), reply.end()));
    }

    MainLoop realLoop_;
    std::shared_ptr<User> bob_;
    std::string store_;
};

TEST_F(MessageReceiptTest, TheMessageIsStoredBeforeItsReceiptIsWritten) {
    auto tcp = start();
    int storedWhenReplied = -1;
    const auto receipt = exchange(Packet{"TSM", "31337", "bobs-pc", bob_->userId(), "*",
                                         userList_->me()->userId(), "kept", "*"},
                                  [&] { storedWhenReplied = storedMessages(store_, "31337"); });
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->text(0), "TMR");
    EXPECT_EQ(receipt->text(5), bob_->userId());
    EXPECT_EQ(storedWhenReplied, 1);
}

// A message that comes while the store cannot be written is answered all the same (without a
// receipt its sender would take this person for gone), kept in memory and saved once the
// store takes it. A copy to hold for somebody else is not answered: its author keeps it.
TEST_F(MessageReceiptTest, WhileTheStoreCannotBeWrittenAMessageIsAnsweredAndACopyToHoldIsNot) {
    auto tcp = start();
    auto carol = userList_->getUserById("A300000003", "10.0.0.3");
    saveIfChanged(*context_);
    {
        StoreWriteLock full(store_);
        ASSERT_TRUE(full.held());
        const auto receipt = exchange(Packet{"TSM", "41", "bobs-pc", bob_->userId(), "*",
                                             userList_->me()->userId(), "here", "*"});
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->text(0), "TMR");
        EXPECT_EQ(exchange(Packet{"TSOM", carol->userId(), "42", bob_->userId(), "0",
                                  userList_->me()->userId(), "hold", "Bob"}),
                  std::nullopt);
        EXPECT_EQ(storedMessages(store_, "41"), 0);
        EXPECT_EQ(bob_->lastLogEntries(0).size(), 1u) << "kept in memory";
    }
    EXPECT_EQ(windows_.storeProblems.size(), 1u);
    saveIfChanged(*context_);
    EXPECT_EQ(storedMessages(store_, "41"), 1);
}

}  // namespace
}  // namespace corvaline::testing
