// The members of a conversation window: what is observed of them, and how the window follows
// the chat's members, which the core keeps.
#include <QLabel>
#include <algorithm>

#include "core/model/entities/Chat.h"
#include "core/model/entities/User.h"
#include "core/model/events/ModelEvents.h"
#include "ui/conversation/Conversation.h"

namespace corvaline::ui {

// Turns status on for each given user and log on only when inFull is set; a log already on stays
// on, so a user with {status: true, log: true} called with inFull false keeps both. observeUsers()
// goes first, so the events reach observed_ from the start.
void Conversation::subscribeToUsers(const std::vector<User*>& users, bool inFull) {
    observeUsers();
    for (auto* user : users) {
        auto& observed = observed_[user];
        observed.status = true;
        observed.log = observed.log || inFull;
    }
}

void Conversation::observeUsers() {
    // The two observations are made once. After that, which users matter is decided only by
    // observed_, looked up inside each callback.
    if (userEvents_) {
        return;
    }
    auto& events = ModelEvents::shared();
    // Name and status changes need status to be observed; the status text and the typing notice
    // need log to be observed. Any other key, or a user not in observed_, is ignored.
    userEvents_ = events.observeUserChanged([this](User& user, UserKey key) {
        const auto found = observed_.find(&user);
        if (found == observed_.end()) {
            return;
        }
        const Observations& observed = found->second;
        if (observed.status && (key == UserKey::kName || key == UserKey::kStatus)) {
            userChanged(key);
        } else if (observed.log && key == UserKey::kStatusString) {
            userChanged(key);
        } else if (observed.log && key == UserKey::kTypingReceived) {
            typingChanged(user);
        }
    });
    // updateLog() reads the count from chat_ or user_, not from the user reported here; a user
    // without log observed changes nothing.
    userLogs_ = events.observeUserHistoryUpdated([this](User& user) {
        if (const auto found = observed_.find(&user);
            found != observed_.end() && found->second.log) {
            updateLog();
        }
    });
}

// withLog clears log and andStatus clears status; flags already off stay off. The entry is erased
// once both are off. For example, {status: true, log: true} with (true, false) keeps the entry
// with status only. A user not observed is ignored.
void Conversation::unSubscribeFromUser(User& user, bool withLog, bool andStatus) {
    const auto found = observed_.find(&user);
    if (found == observed_.end()) {
        return;
    }
    auto& observed = found->second;
    observed.log = observed.log && !withLog;
    observed.status = observed.status && !andStatus;
    if (!observed.status && !observed.log) {
        observed_.erase(found);
    }
}

void Conversation::observeChat() {
    auto& events = ModelEvents::shared();
    // Assigning replaces any earlier tokens. Comparing with chat_ means that after invite() swaps
    // chat_, only the new chat's events pass.
    chatLog_ = events.observeChatHistoryUpdated([this](Chat& chat) {
        if (&chat == chat_.get()) {
            updateLog();
        }
    });
    chatMembers_ = events.observeChatMembersChanged([this](Chat& chat) {
        if (&chat == chat_.get()) {
            membersChanged();
        }
    });
}

void Conversation::userChanged(UserKey key) {
    // A new name touches only the title and the member list. Every other key (status, status text)
    // adds a status line and recomputes the commands.
    if (key == UserKey::kName) {
        updateTitle();
        reloadMembers();
        return;
    }
    updateUserStatus();
    updateCommands();
}

void Conversation::invite(const std::vector<User*>& chosen) {
    if (chat_) {
        chat_->invite(chosen);  // the members' change reaches membersChanged()
        return;
    }
    if (!user_) {
        return;
    }
    auto chat = Chat::inviteInto(*user_, chosen);
    // A null chat leaves the window as it was: same user, same observations.
    if (!chat) {
        return;
    }
    // A later private conversation with that user opens a window of its own.
    if (user_->conversationWindow() == adapter()) {
        user_->setConversationWindow(nullptr);
    }
    // The former user's log is dropped but their status stays observed until membersChanged()
    // checks them against the chat's members.
    unSubscribeFromUser(*user_, true, false);
    ownUsers_.clear();
    chat_ = std::move(chat);
    chat_->setConversationWindow(adapter());
    observeChat();
    updateMinimizedImage();
    updateSaveFrame();
    // Counting from zero makes updateLog() show the new chat's whole history; a chat with 4
    // entries gets all 4 added.
    logEntries_ = 0;
    membersChanged();
    updateLog();
}

void Conversation::membersChanged() {
    const auto members = users();
    std::vector<User*> arrived;
    for (auto* member : members) {
        if (const auto found = observed_.find(member);
            found == observed_.end() || !found->second.status) {
            // A member is new when missing from observed_ or observed without status; new members
            // are subscribed without log.
            arrived.push_back(member);
        }
    }
    subscribeToUsers(arrived, false);
    for (auto it = observed_.begin(); it != observed_.end();) {
        auto* user = it->first;
        ++it;  // dropping the entry below leaves this iterator valid
        if (std::find(members.begin(), members.end(), user) == members.end()) {
            unSubscribeFromUser(*user, false, true);
        }
    }
    // The members' pane is for two or more others.
    if (rightPane() && rightPane()->isHidden() == (members.size() >= 2)) {
        // The pane is toggled only when its state disagrees with the count. With 2 members and the
        // pane hidden, isHidden() is true and the test is true, so it shows. With 1 member and the
        // pane visible, both sides are false, so it hides.
        toggleRightPane(false);
    }
    // A deserted chat shows the note and disables the input. A chat with members again hides the
    // note and enables the input.
    const bool deserted = chat_->deserted();
    deserted_->setVisible(deserted);
    input_->setEnabled(!deserted);
    reloadMembers();
    updateCommands();
    updateTitle();
}

}  // namespace corvaline::ui
