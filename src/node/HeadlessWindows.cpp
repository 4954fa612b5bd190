/*
 * Stands in for the application's windows when the node runs without a screen. Each request
 * becomes a text entry in calls. A stop of the services, every error and each change in the
 * store's state go out as field lists through the event callback. Member lines are built as
 * English sentences. The conversation windows it hands out are new recording windows that it keeps
 * no reference to.
 */
#include "node/HeadlessWindows.h"

#include "core/model/entities/Chat.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/User.h"

namespace corvaline::node {

void HeadlessWindows::reloadAndExpand(const Group& group) {
    calls.push_back("expand " + group.name());
}

std::shared_ptr<ConversationWindow> HeadlessWindows::openConversation(
    const std::vector<User*>& users, Chat* chat, bool incoming) {
    std::string call = "open";
    for (const auto* user : users) {
        call += " " + user->userId();
    }
    if (chat) {
        call += " chat " + std::to_string(chat->roomId());
    }
    // Example: users A and B in room 7, incoming, are recorded as "open A B chat 7 incoming".
    calls.push_back(call + (incoming ? " incoming" : ""));
    return std::make_shared<HeadlessConversationWindow>();
}

void HeadlessWindows::showServicesStopped(bool stopped) {
    calls.push_back(stopped ? "stopped" : "running");
    // Only a stop becomes an event; going back to running is only recorded.
    if (stopped) {
        event_({"stopped"});
    }
}

std::string HeadlessWindows::memberLineText(const MemberLine& line) const {
    // The first name is the subject of most kinds, and an empty list gives an empty subject
    // instead of a read past the end.
    const std::string name = line.names.empty() ? std::string() : line.names.front();
    switch (line.kind) {
        case MemberLine::Kind::added: {
            std::string names;
            for (const auto& added : line.names) {
                // The names are joined by a comma and a space: {"A", "B"} gives "A, B have been
                // added…", and a single name takes "has".
                names += (names.empty() ? "" : ", ") + added;
            }
            return names + (line.names.size() == 1 ? " has" : " have") +
                   " been added to the conversation.";
        }
        case MemberLine::Kind::left:
            return name + " has left the conversation.";
        case MemberLine::Kind::leftLast:
            return name + " has left the conversation. Nobody else is in it now.";
        case MemberLine::Kind::wentOffline:
            return name +
                   " is now offline and will not receive messages from this conversation until "
                   "after coming back online.";
        case MemberLine::Kind::renamed:
            // The new name is the second entry; without one the sentence ends in "to .".
            return name + " has changed the name to " +
                   (line.names.size() > 1 ? line.names[1] : std::string()) + ".";
        case MemberLine::Kind::nobodyReached:
            return "This message could not be delivered because nobody in this conversation "
                   "could be reached.";
    }
    // This is reached only for a kind value outside the listed cases.
    return {};
}

void HeadlessWindows::presentError(const std::string& description) {
    event_({"error", description});
}

void HeadlessWindows::showStoreProblem(const std::optional<StoreProblem>& problem) {
    if (problem) {
        event_({"error", describe(*problem)});
    } else {
        event_({"saved"});
    }
}

void HeadlessWindows::showStoreMovedAside(const std::filesystem::path& aside, StoreSetAside why) {
    switch (why) {
        case StoreSetAside::newerVersion:
            event_({"error", "the store was written by a newer version; it was moved to " +
                                 aside.string() + " and a new one was made"});
            break;
        case StoreSetAside::damaged:
            event_({"error", "the store was damaged; it was moved to " + aside.string() +
                                 " and a new one was made"});
            break;
        case StoreSetAside::damagedWhileRunning:
            event_({"error",
                    "the store was found damaged; it was moved to " + aside.string() +
                        " and a new one holds what was in memory and what could be read of it"});
            break;
    }
}

}  // namespace corvaline::node
