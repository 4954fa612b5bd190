/*
 * Records what the model asks of the windows, presence, messages, relay and user-activity
 * interfaces, on the main thread like the model. Each class appends a short text or a decoded
 * packet to a public vector, or bumps a counter, and exposes plain fields that the test sets to
 * steer what the model reads back. RecordingMessages alone holds callbacks, and they run only when
 * the test calls endRequests.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/codec/Packet.h"
#include "core/codec/PacketCodec.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/User.h"
#include "core/model/services/MessageService.h"
#include "core/model/services/PresenceService.h"
#include "core/model/services/RelayService.h"
#include "core/model/services/UserActivity.h"
#include "core/model/services/UserInterface.h"
#include "core/model/store/StoreProblem.h"

namespace corvaline::testing {

// Headless stand-ins for the windows and the services the model calls: each records what it
// was asked. Main thread, like the model.

inline Packet decoded(const std::vector<std::uint8_t>& bytes) {
    // A buffer the codec cannot turn back into a packet is recorded as an empty Packet, so the
    // call still appears in the list.
    return PacketCodec::shared().ArrayFromBase64AESdata(bytes).value_or(Packet{});
}

// A window whose state the test sets; what it is asked to do lands in `calls`.
class RecordingWindow : public ConversationWindow {
  public:
    void makeKeyAndFront() override {
        ++fronted;
        calls.push_back("keyAndFront");
    }
    // These four queries only return the fields below, so a test can put the window in any state
    // before the model decides how to bring it forward.
    bool isVisible() const override { return visible; }
    bool isMiniaturized() const override { return miniaturized; }
    bool isKeyWindow() const override { return key; }
    bool isMainWindow() const override { return main; }
    void showWindow() override { calls.push_back("show"); }
    void deminiaturize() override { calls.push_back("deminiaturize"); }
    void raiseToLevel(long level) override { calls.push_back("raise " + std::to_string(level)); }
    void requestAttention() override { calls.push_back("attention"); }
    bool personTypesElsewhere() const override { return typingElsewhere; }

    int fronted = 0;
    bool visible = true;
    bool miniaturized = false;
    bool key = false;
    bool main = false;
    bool typingElsewhere = false;
    std::vector<std::string> calls;
};

class RecordingWindows : public UserInterface {
  public:
    void reloadAndExpand(const Group& group) override { calls.push_back("expand " + group.name()); }
    void statusMatrixSelectionChanged() override { calls.push_back("statusMatrix"); }
    void setDockIcon(const std::string& icon) override { calls.push_back("dock " + icon); }
    void setTrayIcon(const std::string& image) override { calls.push_back("tray " + image); }
    void Play(const std::string& sound) override { calls.push_back("play " + sound); }
    std::shared_ptr<ConversationWindow> openConversation(const std::vector<User*>& users,
                                                         Chat* chat, bool incoming) override {
        // With a chat, the window is named by its room id ("chat 7"). Without one, the first
        // user's id is used, so users must not be empty in that case.
        const std::string whose =
            chat ? "chat " + std::to_string(chat->roomId()) : users.front()->userId();
        calls.push_back("open " + whose + (incoming ? " incoming" : ""));
        // Every open hands back the same shared window, so whatever a test sets on it is what the
        // model sees on each open.
        return window;
    }
    void showServicesStopped(bool stopped) override {
        calls.push_back(stopped ? "stopped" : "running");
    }
    // The kind and the names ("left Bob"), unless a test gives the words of the windows.
    std::string memberLineText(const MemberLine& line) const override {
        // A test that sets words gets those texts instead, for example the English lines of
        // memberLineWords.
        if (words) {
            return words(line);
        }
        // The array is indexed by the kind's number, so these six texts must stay in the order of
        // MemberLine::Kind. A rename from Bob to Robert reads "renamed Bob Robert".
        static constexpr const char* kinds[] = {"added",   "left",    "left last",
                                                "offline", "renamed", "nobody reached"};
        std::string text = kinds[static_cast<int>(line.kind)];
        for (const auto& name : line.names) {
            text += " " + name;
        }
        return text;
    }
    void presentError(const std::string& description) override { errors.push_back(description); }
    void showStoreProblem(const std::optional<StoreProblem>& problem) override {
        storeProblems.push_back(problem);
    }
    void showStoreMovedAside(const std::filesystem::path& aside, StoreSetAside why) override {
        movedAside.emplace_back(aside, why);
    }

    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::function<std::string(const MemberLine&)> words;
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    // Each note shown or taken away (none).
    std::vector<std::optional<StoreProblem>> storeProblems;
    std::vector<std::pair<std::filesystem::path, StoreSetAside>> movedAside;
};

class RecordingPresence : public PresenceService {
  public:
    void SendPacketToEveryone(const std::vector<std::uint8_t>& packet) override {
        broadcasts.push_back(decoded(packet));
    }
    void RefreshUserList() override { ++refreshes; }
    void SendTyping(User& user) override { typingTo.push_back(user.userId()); }

    std::vector<Packet> broadcasts;
    int refreshes = 0;
    std::vector<std::string> typingTo;
};

class RecordingMessages : public MessageService {
  public:
    void SendTCPpacket(const std::vector<std::uint8_t>& packet, User& to,
                       std::shared_ptr<ManagedObject>) override {
        // The ManagedObject argument is ignored. Only the decoded packet and the receiver's id are
        // kept.
        sent.push_back({decoded(packet), to.userId()});
    }
    // Held open until endRequests().
    void SendTCPrequest(const std::vector<std::uint8_t>& packet, User& to,
                        std::function<void()> ended) override {
        // A request is recorded exactly like a packet, so tests find it in sent either way. Only
        // its end callback is held back.
        SendTCPpacket(packet, to, nullptr);
        open.push_back(std::move(ended));
    }
    void endRequests() {
        // std::exchange empties open before any callback runs. A callback that sends a new request
        // therefore adds it to the fresh list, where it waits for the next endRequests instead of
        // running in this pass.
        for (auto& ended : std::exchange(open, {})) {
            ended();
        }
    }
    void turnOffserver() override { ++turnedOff; }
    void adaptersChanged() override { ++restarted; }

    struct Sent {
        Packet packet;
        std::string to;
    };
    std::vector<Sent> sent;
    std::vector<std::function<void()>> open;
    int turnedOff = 0;
    int restarted = 0;
};

class RecordingRelay : public RelayService {
  public:
    void sendOnUserIn(User& user) override { usersIn.push_back(user.userId()); }
    void SendOfflineMessageIfNeeded(Message& message) override {
        held.push_back(message.messageId());
    }
    std::vector<std::string> usersIn;
    std::vector<std::int64_t> held;
};

class FakeActivity : public UserActivity {
  public:
    // Answers idleSeconds as the test set it. Left empty, the model gets no time since the last
    // input.
    std::optional<double> secondsSinceLastInput() override { return idleSeconds; }

    std::optional<double> idleSeconds;
};

}  // namespace corvaline::testing
