/*
 * Runs the core services for a windowless node: commands come in as field vectors, and results and
 * events go out as field vectors through the output callback. start builds the core and writes
 * "ready" with the own user's id, session id (0 when absent) and name. It then lists the known
 * users and subscribes to model events. handle dispatches each command by its first field. User
 * and chat changes are gathered and written together on one posted loop turn. History entries and
 * transfer states are written as they arrive, and seen_, reported_ and transfers_ hold back lines
 * that repeat what was already written.
 */
#include "node/Node.h"

#include <algorithm>

#include "core/codec/MessagePieces.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/FileTransfer.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/SystemMessage.h"
#include "core/model/entities/UserList.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "core/net/FILEserver.h"
#include "node/CommandText.h"

namespace corvaline::node {

namespace {

// Whole seconds since the clock's epoch, or "0" for no date.
std::string seconds(const std::optional<Date>& date) {
    if (!date) {
        return "0";
    }
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count());
}

// An offline user shows the Offline code whatever status it last had.
std::string statusOf(const User& user) {
    return user.userOffline() ? std::string(statusCode(UserStatus::Offline)) : user.status();
}

// The program ends soon after the loop stops, and the close on the way drops what the
// sockets have not sent: "UO" may still wait on their own queues (its destination is
// resolved on a worker thread), which a loaded machine runs late.
constexpr Duration kGoodbyeWait{2.0};

// Runs what the loop holds, and what that posts in turn; bounded, so that a block that posts
// itself again cannot hold the end up.
void drain(MainLoop& loop) {
    for (int turn = 0; turn < 100 && loop.runPending(); ++turn) {
    }
}

// The attributes a user line or a typing line shows.
constexpr UserKey kReportedKeys[] = {UserKey::kStatus, UserKey::kUserOffline, UserKey::kName,
                                     UserKey::kIp, UserKey::kTypingReceived};

}  // namespace

// The windows' events are forwarded to output_, so errors and stops reach the same stream as every
// other line.
Node::Node(std::shared_ptr<MainLoop> loop, Output output)
    : loop_(std::move(loop)),
      output_(std::move(output)),
      windows_([this](const std::vector<std::string>& fields) { output_(fields); }) {}

Node::~Node() {
    // Observations are dropped first, so that events raised while the core is destroyed no longer
    // reach this node.
    observations_.clear();
    core_.reset();
}

void Node::end(std::unique_ptr<Node> node) {
    // The loop is copied out because loop_ goes with the node.
    const auto loop = node->loop_;
    // Posted work runs while the node still exists, then again after it is gone. Blocks from
    // reportSoon see alive_ expired and do nothing.
    drain(*loop);
    node.reset();
    drain(*loop);
}

bool Node::start() {
    // The node has no idle time to offer: auto-away follows the screensaver only.
    core_ = std::make_unique<CoreApplication>(loop_, &windows_, nullptr);
    core_->start();
    if (!core_->isRunning()) {
        return false;  // the store cannot be read; the error line said why
    }
    const auto& me = core_->userList()->me();
    output_({"ready", me->userId(), std::to_string(me->sessionId().value_or(0)), me->name()});
    // Users are reported before observing starts; reportUser skips the own user and fills seen_,
    // so later events write only differences.
    for (const auto& user : core_->userList()->allUsersWithoutOffline(false, false)) {
        reportUser(*user);
    }
    observeModel();
    return true;
}

void Node::observeModel() {
    auto& events = ModelEvents::shared();
    auto changed = [this](User& user) {
        // Users are held weakly, so one deleted before the report runs is skipped. A user queued
        // twice is reported twice, but the second call finds nothing new.
        changedUsers_.push_back(std::static_pointer_cast<User>(user.shared_from_this()));
        reportSoon();
    };
    observations_.push_back(
        events.observeUserInserted([changed](User& user, Group&) { changed(user); }));
    // One observation per attribute that a line shows; changes to other attributes write nothing.
    for (const auto key : kReportedKeys) {
        observations_.push_back(
            events.observeUserChanged(key, [changed](User& user, UserKey) { changed(user); }));
    }
    observations_.push_back(events.observeUserHistoryAppended(
        [this](User& user, LogEntry& entry) { reportEntry(user, entry); }));
    observations_.push_back(events.observeTransferStateChanged(
        [this](FileTransfer& transfer) { reportTransfer(transfer); }));
    auto chatsChanged = [this] {
        chatsChanged_ = true;
        reportSoon();
    };
    observations_.push_back(
        events.observeChatMembersChanged([chatsChanged](Chat&) { chatsChanged(); }));
    observations_.push_back(
        events.observeChatInUseChanged([chatsChanged](Chat&, bool) { chatsChanged(); }));
    observations_.push_back(events.observeChatHistoryAppended(
        [this](Chat& chat, LogEntry& entry) { reportChatEntry(chat, entry); }));
}

void Node::reportSoon() {
    // Only the first change since the last report posts a block; later ones just add to
    // changedUsers_ or set chatsChanged_.
    if (std::exchange(reportPosted_, true)) {
        return;
    }
    // A presence packet changes several attributes at once: they make one line.
    loop_->post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) {
            return;
        }
        // The flag is cleared before reporting, so a change raised during the report posts a new
        // block instead of being lost.
        reportPosted_ = false;
        for (const auto& weak : std::exchange(changedUsers_, {})) {
            if (auto user = weak.lock(); user && !user->isDeleted()) {
                reportUser(*user);
            }
        }
        if (std::exchange(chatsChanged_, false)) {
            reportChats();
        }
    });
}

void Node::handle(const std::vector<std::string>& command) {
    // roster and quit are not in the table, because they work without running services.
    // "plainfiles" shares files, which tells the two apart by command[0].
    static const std::map<std::string, void (Node::*)(const std::vector<std::string>&)> kCommands{
        {"name", &Node::setName},
        {"status", &Node::setStatus},
        {"send", &Node::send},
        {"mass", &Node::mass},
        {"typing", &Node::typing},
        {"info", &Node::info},
        {"history", &Node::history},
        {"files", &Node::files},
        {"plainfiles", &Node::files},
        {"transfer", &Node::transfer},
        {"chat", &Node::chat},
        {"chat-send", &Node::chatSend},
        {"chat-leave", &Node::chatLeave},
        {"chat-history", &Node::chatHistory},
    };
    // An empty line, or one with an empty verb, is ignored without a line.
    if (command.empty() || command.front().empty()) {
        return;
    }
    const std::string& verb = command.front();
    if (verb == "roster") {
        roster();
    } else if (verb == "quit") {
        quit();
    } else if (auto found = kCommands.find(verb); found != kCommands.end()) {
        // Every command in the table uses the user list or the own user, so each needs a running
        // core.
        if (!core_ || !core_->userList() || !core_->userList()->me()) {
            error("the services are not running");
            return;
        }
        (this->*found->second)(command);
    } else {
        error("unknown command: " + verb);
    }
}

void Node::setName(const std::vector<std::string>& command) {
    if (command.size() != 2 || command[1].empty()) {
        error("usage: name TEXT");
        return;
    }
    core_->userList()->me()->setName(command[1]);
    SaveAppContextIfChanged();
}

void Node::setStatus(const std::vector<std::string>& command) {
    const auto status = command.size() == 2 ? statusFromCode(command[1]) : std::nullopt;
    if (!status) {
        error("usage: status 0|1|2|10");
        return;
    }
    core_->userList()->me()->setUserStatus(*status);
    SaveAppContextIfChanged();
}

// The error line for an unknown id is written here, so callers only return on null.
std::shared_ptr<User> Node::knownUser(const std::string& userId) {
    auto user = core_->userList()->getUserById(userId, std::nullopt);
    if (!user) {
        error("unknown user: " + userId);
    }
    return user;
}

void Node::send(const std::vector<std::string>& command) {
    if (command.size() != 3 || command[2].empty()) {
        error("usage: send USERID TEXT");
        return;
    }
    if (auto user = knownUser(command[1])) {
        // messagePieces may cut the text into several pieces, and each is sent as its own message.
        for (const auto& piece : messagePieces(command[2])) {
            user->SendMessage(piece);
        }
    }
}

void Node::mass(const std::vector<std::string>& command) {
    // A list of only commas, such as ",,", splits to nothing and counts as missing.
    if (command.size() != 3 || command[2].empty() || split(command[1], ',').empty()) {
        error("usage: mass USERID,USERID,... TEXT");
        return;
    }
    std::vector<std::shared_ptr<User>> users;
    for (const auto& userId : split(command[1], ',')) {
        auto user = knownUser(userId);
        // One unknown id cancels the whole send after its error line, so nothing goes to the ids
        // before it.
        if (!user) {
            return;
        }
        // Duplicates are dropped by pointer: "A,A,B" lists A and B once each.
        if (std::find(users.begin(), users.end(), user) == users.end()) {
            users.push_back(std::move(user));
        }
    }
    std::vector<User*> recipients;
    for (const auto& user : users) {
        recipients.push_back(user.get());
    }
    for (const auto& piece : messagePieces(command[2])) {
        users.front()->SendMessage(piece, recipients);
    }
}

void Node::typing(const std::vector<std::string>& command) {
    if (command.size() != 2) {
        error("usage: typing USERID");
        return;
    }
    if (auto user = knownUser(command[1])) {
        user->sendIsTyping();
    }
}

void Node::info(const std::vector<std::string>& command) {
    if (command.size() != 2) {
        error("usage: info USERID");
        return;
    }
    auto user = knownUser(command[1]);
    if (!user) {
        return;
    }
    user->RequestUserInfo();
    // The info is read right after the request, so the line shows what is held at that moment.
    const UserInfo info = user->userInfo();
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"pc", &info.pc},
        {"logonUser", &info.logonUser},
        {"version", &info.version},
        {"oSversion", &info.oSversion},
        {"statusString", &info.statusString},
        {"firstName", &info.firstName},
        {"lastName", &info.lastName},
        {"jobTitle", &info.jobTitle},
        {"department", &info.department},
        {"additionalInformation", &info.additionalInformation},
        {"status", &info.status},
        {"idleTime", &info.idleTime},
        {"isOnTS", &info.isOnTS},
    };
    std::vector<std::string> line{"info", user->userId()};
    for (const auto& [key, value] : fields) {
        // Only fields that hold a value are written, each as key=value after the user id.
        if (*value) {
            line.push_back(std::string(key) + "=" + **value);
        }
    }
    output_(line);
}

std::vector<std::string> Node::userLine(const User& user) const {
    return {"user", user.userId(), statusOf(user), user.name(), user.ip()};
}

void Node::roster() {
    if (core_ && core_->userList()) {
        const auto& me = core_->userList()->me();
        for (const auto& user : core_->userList()->allUsersWithoutOffline(false, false)) {
            if (user != me) {
                output_(userLine(*user));
            }
        }
    }
    output_({"end"});
}

void Node::history(const std::vector<std::string>& command) {
    if (command.size() != 2) {
        error("usage: history USERID");
        return;
    }
    auto user = knownUser(command[1]);
    if (!user) {
        return;
    }
    reportHistory(user->lastLogEntries(0));
}

void Node::reportHistory(std::vector<std::shared_ptr<LogEntry>> entries) {
    // The lines come out in the opposite order to what lastLogEntries returns.
    std::reverse(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        // Each line holds the time, incoming, mass, offline, sender name and text. Other entry
        // kinds keep the same width, with zeros and an empty text.
        std::vector<std::string> line{"entry", seconds(entry->time()),
                                      entry->incoming() ? "1" : "0"};
        if (auto* message = dynamic_cast<const Message*>(entry.get())) {
            line.insert(line.end(), {message->mass() ? "1" : "0", message->offline() ? "1" : "0",
                                     entry->originalSenderName(), message->message()});
        } else if (auto* system = dynamic_cast<const SystemMessage*>(entry.get())) {
            line.insert(line.end(), {"0", "0", entry->originalSenderName(), system->text()});
        } else {
            line.insert(line.end(), {"0", "0", entry->originalSenderName(), ""});
        }
        output_(line);
    }
    output_({"end"});
}

void Node::files(const std::vector<std::string>& command) {
    if (command.size() < 3) {
        // command[0] is "files" or "plainfiles" here, so the usage line names the verb that was
        // typed.
        error("usage: " + command[0] + " USERID PATH...");
        return;
    }
    auto user = knownUser(command[1]);
    if (!user) {
        return;
    }
    const std::vector<std::filesystem::path> paths(command.begin() + 2, command.end());
    // The last argument is true only for "files", which is what separates the two verbs.
    auto sent = core_->fileServer()->outgoingFiles(paths, *user, command[0] == "files");
    if (!sent) {
        error("nothing to send");
        return;
    }
    // The id line comes first, and watchTransfer then writes the first state line.
    output_({"transfer", std::to_string(sent->objectId())});
    watchTransfer(sent, core_->userList()->me()->userId());
}

void Node::transfer(const std::vector<std::string>& command) {
    static const std::set<std::string> kStates{"0", "1", "4"};
    if (command.size() != 3 || !kStates.contains(command[2])) {
        error("usage: transfer N 0|1|4");
        return;
    }
    // atoll turns text that is not a number into 0.
    const auto found = transfers_.find(std::atoll(command[1].c_str()));
    if (found == transfers_.end()) {
        error("unknown transfer: " + command[1]);
        return;
    }
    // stoll cannot throw here, because kStates allows only 0, 1 and 4.
    found->second.transfer->ContinueTransfer(std::stoll(command[2]));
}

void Node::watchTransfer(const std::shared_ptr<FileTransfer>& transfer, const std::string& fromId) {
    // operator[] makes the entry on first sight. A second watch of the same id replaces the
    // transfer and the sender, and then writes only if the state differs from the one last
    // written.
    auto& watched = transfers_[transfer->objectId()];
    watched.transfer = transfer;
    watched.fromId = fromId;
    reportTransfer(*transfer);
}

void Node::reportTransfer(const FileTransfer& transfer) {
    const auto found = transfers_.find(transfer.objectId());
    // Nothing is written for an unwatched id, for another object with the same id, or when the
    // state is the one last written.
    if (found == transfers_.end() || found->second.transfer.get() != &transfer ||
        transfer.transferState() == found->second.reportedState) {
        return;
    }
    auto& watched = found->second;
    watched.reportedState = transfer.transferState();
    output_({"transfer", std::to_string(found->first), std::to_string(transfer.transferState()),
             watched.fromId, std::to_string(transfer.filesNumber()),
             std::to_string(transfer.filesTotalSize()), transfer.folderPath()});
}

void Node::quit() {
    if (core_ && core_->isRunning()) {
        // The order is: stop the services, wait up to kGoodbyeWait for the goodbye, let the store
        // save with bounded patience, and only then stop the loop.
        core_->stop();
        core_->waitForGoodbye(kGoodbyeWait);
        // A disk that fills for a moment need not cost what is not saved yet; one that stays
        // full does not keep the node from ending, and the lines say what was lost.
        auto& store = AppStore::shared();
        store.applicationShouldTerminate({}, AppStore::kTerminationPatience);
        if (store.saveProblem()) {
            output_({"unsaved", std::to_string(store.unsavedChanges()),
                     std::to_string(store.unsavedMessages())});
        }
    }
    // The loop stops even when the core never ran, so quit ends the node in every case.
    loop_->stop();
}

void Node::reportUser(const User& user) {
    // The own user is never reported.
    if (core_->userList()->me().get() == &user) {
        return;
    }
    Seen now{statusOf(user), user.name(), user.ip(), user.typingReceived()};
    auto [entry, added] = seen_.try_emplace(user.userId(), now);
    Seen& before = entry->second;
    // A user seen for the first time always gets a line. Later, only a changed status, name or ip
    // writes one.
    if (added || before.status != now.status || before.name != now.name || before.ip != now.ip) {
        output_(userLine(user));
    }
    // A typing line needs a typing time that is set and differs from the last one seen. Example: a
    // first event with time T writes it; a second with T again writes nothing.
    if (now.typing && now.typing != (added ? std::optional<Date>() : before.typing)) {
        output_({"typing", user.userId()});
    }
    // The snapshot is replaced even when no line was written.
    before = std::move(now);
}

void Node::reportEntry(User& user, LogEntry& entry) {
    // An incoming transfer not yet watched is watched from here with the sender's id; outgoing
    // ones were already registered by files.
    if (auto* transfer = dynamic_cast<FileTransfer*>(&entry)) {
        if (transfer->incoming() && !transfers_.contains(transfer->objectId())) {
            watchTransfer(std::static_pointer_cast<FileTransfer>(transfer->shared_from_this()),
                          user.userId());
        }
        return;
    }
    auto* message = dynamic_cast<const Message*>(&entry);
    // reported_ keeps the ids of messages already written, so a message appended twice gives one
    // line. Own outgoing messages are not written.
    if (!message || !message->incoming() || !reported_.insert(message->messageId()).second) {
        return;
    }
    output_({"message", user.userId(), message->mass() ? "1" : "0", message->offline() ? "1" : "0",
             message->message()});
}

}  // namespace corvaline::node
