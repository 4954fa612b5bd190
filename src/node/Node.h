#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model/store/Value.h"
#include "core/net/CoreApplication.h"
#include "node/HeadlessWindows.h"
#include "platform/observers/ObservationToken.h"
#include "platform/runloop/MainLoop.h"

namespace corvaline {
class FileTransfer;
class Chat;
class LogEntry;
class User;
}  // namespace corvaline

namespace corvaline::node {

// The messenger without windows: runs the core on `loop`, carries out command lines and
// reports what happens as event lines (see the node's usage text). Main thread (the loop's).
class Node {
  public:
    using Output = std::function<void(const std::vector<std::string>& fields)>;

    Node(std::shared_ptr<MainLoop> loop, Output output);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Starts the services and reports "ready"; false (after an error line) when the store
    // cannot be read at all.
    bool start();
    // One command, already split into fields. "quit" shuts the services down, waits until the
    // goodbye has left (2 s at most) and stops the loop.
    void handle(const std::vector<std::string>& command);
    // Lets a node go that has quit, and with it what its loop still holds: the services' last
    // reports run while the node is there for them, then what they posted as they went. Left
    // queued, a report would hold its socket, and the socket the loop, for good.
    static void end(std::unique_ptr<Node> node);

  private:
    struct Seen {
        std::string status, name, ip;
        std::optional<Date> typing;
    };

    void setName(const std::vector<std::string>& command);
    void setStatus(const std::vector<std::string>& command);
    void send(const std::vector<std::string>& command);
    void mass(const std::vector<std::string>& command);
    void typing(const std::vector<std::string>& command);
    void info(const std::vector<std::string>& command);
    void roster();
    void history(const std::vector<std::string>& command);
    void files(const std::vector<std::string>& command);
    void transfer(const std::vector<std::string>& command);
    void chat(const std::vector<std::string>& command);
    void chatSend(const std::vector<std::string>& command);
    void chatLeave(const std::vector<std::string>& command);
    void chatHistory(const std::vector<std::string>& command);
    void quit();

    std::shared_ptr<User> knownUser(const std::string& userId);
    std::vector<std::string> userLine(const User& user) const;
    // Follows the model's change events from now on.
    void observeModel();
    // Reports the changes of this turn of the loop together, on the next turn.
    void reportSoon();
    // Reports the user when its status, name, address or typing time changed since the last
    // report.
    void reportUser(const User& user);
    // An entry recorded in a user's history: a new incoming message is reported once,
    // whatever the clock said when it came; an incoming transfer is watched.
    void reportEntry(User& user, LogEntry& entry);
    // Follows the transfer's states from now on, reporting each new one.
    void watchTransfer(const std::shared_ptr<FileTransfer>& transfer, const std::string& fromId);
    void reportTransfer(const FileTransfer& transfer);
    // The entries, given newest first, as "entry" lines oldest first, then "end".
    void reportHistory(std::vector<std::shared_ptr<LogEntry>> entries);
    std::shared_ptr<Chat> knownChat(const std::string& roomId);
    // Reports who joined and left the chats in use since the last report.
    void reportChats();
    // A new incoming message of a chat is reported once, whatever the clock said when it came.
    void reportChatEntry(const Chat& chat, const LogEntry& entry);
    void error(const std::string& text) { output_({"error", text}); }

    std::shared_ptr<MainLoop> loop_;
    Output output_;
    HeadlessWindows windows_;
    std::unique_ptr<CoreApplication> core_;
    std::vector<ObservationToken> observations_;
    // Users with changes not reported yet, and whether the report is on its way.
    std::vector<std::weak_ptr<User>> changedUsers_;
    bool chatsChanged_ = false;
    bool reportPosted_ = false;
    std::map<std::string, Seen> seen_;
    std::set<std::int64_t> reported_;
    struct WatchedTransfer {
        std::shared_ptr<FileTransfer> transfer;
        std::string fromId;
        std::int64_t reportedState = -1;
    };
    std::map<std::int64_t, WatchedTransfer> transfers_;
    std::map<std::int64_t, std::vector<std::string>> chatMembers_;
    std::set<std::int64_t> reportedChatEntries_;
    // Gone with the node: a report posted before then is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvaline::node
