#pragma once

// The typed changes of the model that the windows (and the windowless node) follow.
//
//   auto inserted = ModelEvents::shared().observeUserInserted(
//       [this](User& user, Group& group) { insertRow(group, user); });
//   ...
//   inserted.remove();   // or let the token go: the observer is not called again
//
// Every event is delivered synchronously on the main thread, right after the change is made;
// a history entry is announced once the store holds it.

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/model/events/ModelEvent.h"
#include "core/model/events/UserKey.h"
#include "platform/observers/ObservationToken.h"

namespace corvaline {

class Chat;
class FileTransfer;
class Group;
class LogEntry;
class User;

// The process-wide source of the model's change events. Observers may add and remove
// observers (themselves included) while an event is delivered. Main thread only.
class ModelEvents {
  public:
    static ModelEvents& shared();

    ModelEvents() = default;
    ModelEvents(const ModelEvents&) = delete;
    ModelEvents& operator=(const ModelEvents&) = delete;

    // --- Users of the main list. A user is listed while it has a group, is not marked
    // `removed` and is not deleted; the local user is listed like any other.

    // A user became listed: a new user placed in its first group, or a removed user back.
    ObservationToken observeUserInserted(std::function<void(User& user, Group& group)> callback) {
        return userInserted_.observe(std::move(callback));
    }
    // A user stopped being listed (deleted, marked `removed`, or taken out of its group);
    // `group` is the one it was listed in.
    ObservationToken observeUserRemoved(std::function<void(User& user, Group& group)> callback) {
        return userRemoved_.observe(std::move(callback));
    }
    // A listed user went from one group to another.
    ObservationToken observeUserMoved(
        std::function<void(User& user, Group& from, Group& to)> callback) {
        return userMoved_.observe(std::move(callback));
    }
    // An attribute of a user took a new value: a stored one (name, status, userOffline,
    // statusString, icon, ip, pc, idleTime, the profile texts, ...) or the unstored
    // typingReceived. seenLastTime, group and removed are not reported here (the last two
    // are insertions, moves and removals). All keys, or one key.
    ObservationToken observeUserChanged(std::function<void(User& user, UserKey key)> callback);
    ObservationToken observeUserChanged(UserKey key,
                                        std::function<void(User& user, UserKey key)> callback);

    // --- Groups of the main list.

    // A new group, named already ("General" or "New Group").
    ObservationToken observeGroupInserted(std::function<void(Group& group)> callback) {
        return groupInserted_.observe(std::move(callback));
    }
    ObservationToken observeGroupRenamed(std::function<void(Group& group)> callback) {
        return groupRenamed_.observe(std::move(callback));
    }
    // The group was deleted; its users were reported removed before.
    ObservationToken observeGroupRemoved(std::function<void(Group& group)> callback) {
        return groupRemoved_.observe(std::move(callback));
    }
    ObservationToken observeGroupExpandedChanged(
        std::function<void(Group& group, bool expanded)> callback) {
        return groupExpandedChanged_.observe(std::move(callback));
    }

    // --- Histories. An entry recorded in one-to-one histories is announced once for each of
    // its users; a group-chat entry once for its chat.

    ObservationToken observeUserHistoryAppended(
        std::function<void(User& user, LogEntry& entry)> callback) {
        return userHistoryAppended_.observe(std::move(callback));
    }
    ObservationToken observeChatHistoryAppended(
        std::function<void(Chat& chat, LogEntry& entry)> callback) {
        return chatHistoryAppended_.observe(std::move(callback));
    }
    // What a window shows of a history changed: an entry was added, or entries changed their
    // state (a message that could not be sent). Windows that show it lay it out again.
    ObservationToken observeUserHistoryUpdated(std::function<void(User& user)> callback) {
        return userHistoryUpdated_.observe(std::move(callback));
    }
    ObservationToken observeChatHistoryUpdated(std::function<void(Chat& chat)> callback) {
        return chatHistoryUpdated_.observe(std::move(callback));
    }

    // --- File transfers (entries of a user's history).

    // `transferState()` took a new value.
    ObservationToken observeTransferStateChanged(
        std::function<void(FileTransfer& transfer)> callback) {
        return transferStateChanged_.observe(std::move(callback));
    }
    // Bytes moved: at most every 50 ms while chunks move and at the end of each chunk, with
    // the bytes sent or received so far.
    ObservationToken observeTransferProgressChanged(
        std::function<void(FileTransfer& transfer, std::int64_t bytes)> callback) {
        return transferProgressChanged_.observe(std::move(callback));
    }
    // One more of the transfer's files is complete (`filesTransferred()`).
    ObservationToken observeTransferFilesTransferredChanged(
        std::function<void(FileTransfer& transfer)> callback) {
        return transferFilesTransferredChanged_.observe(std::move(callback));
    }

    // --- Group chats.

    // The chat's `currentUsers()` changed (a member joined or left, or the set was made).
    ObservationToken observeChatMembersChanged(std::function<void(Chat& chat)> callback) {
        return chatMembersChanged_.observe(std::move(callback));
    }
    // The chat came into use in this process (made, joined or written to) or went out of use
    // (left by the local user, or its last member left while no window shows it).
    ObservationToken observeChatInUseChanged(std::function<void(Chat& chat, bool inUse)> callback) {
        return chatInUseChanged_.observe(std::move(callback));
    }

    // --- The machine.

    // The system clock was set, or its time zone changed: dates that are shown are made again.
    ObservationToken observeClockChanged(std::function<void()> callback) {
        return clockChanged_.observe(std::move(callback));
    }

    // The model's side: called where each change is made.
    void userInserted(User& user, Group& group) { userInserted_.notify(user, group); }
    void userRemoved(User& user, Group& group) { userRemoved_.notify(user, group); }
    void userMoved(User& user, Group& from, Group& to) { userMoved_.notify(user, from, to); }
    void userChanged(User& user, UserKey key);
    void groupInserted(Group& group) { groupInserted_.notify(group); }
    void groupRenamed(Group& group) { groupRenamed_.notify(group); }
    void groupRemoved(Group& group) { groupRemoved_.notify(group); }
    void groupExpandedChanged(Group& group, bool expanded) {
        groupExpandedChanged_.notify(group, expanded);
    }
    void userHistoryAppended(User& user, LogEntry& entry) {
        userHistoryAppended_.notify(user, entry);
    }
    void chatHistoryAppended(Chat& chat, LogEntry& entry) {
        chatHistoryAppended_.notify(chat, entry);
    }
    void userHistoryUpdated(User& user) { userHistoryUpdated_.notify(user); }
    void chatHistoryUpdated(Chat& chat) { chatHistoryUpdated_.notify(chat); }
    void transferStateChanged(FileTransfer& transfer) { transferStateChanged_.notify(transfer); }
    void transferProgressChanged(FileTransfer& transfer, std::int64_t bytes) {
        transferProgressChanged_.notify(transfer, bytes);
    }
    void transferFilesTransferredChanged(FileTransfer& transfer) {
        transferFilesTransferredChanged_.notify(transfer);
    }
    void chatMembersChanged(Chat& chat) { chatMembersChanged_.notify(chat); }
    void chatInUseChanged(Chat& chat, bool inUse) { chatInUseChanged_.notify(chat, inUse); }
    void clockChanged() { clockChanged_.notify(); }

  private:
    ModelEvent<User&, Group&> userInserted_;
    ModelEvent<User&, Group&> userRemoved_;
    ModelEvent<User&, Group&, Group&> userMoved_;
    ModelEvent<User&, UserKey> userChanged_;
    ModelEvent<Group&> groupInserted_;
    ModelEvent<Group&> groupRenamed_;
    ModelEvent<Group&> groupRemoved_;
    ModelEvent<Group&, bool> groupExpandedChanged_;
    ModelEvent<User&, LogEntry&> userHistoryAppended_;
    ModelEvent<Chat&, LogEntry&> chatHistoryAppended_;
    ModelEvent<User&> userHistoryUpdated_;
    ModelEvent<Chat&> chatHistoryUpdated_;
    ModelEvent<FileTransfer&> transferStateChanged_;
    ModelEvent<FileTransfer&, std::int64_t> transferProgressChanged_;
    ModelEvent<FileTransfer&> transferFilesTransferredChanged_;
    ModelEvent<Chat&> chatMembersChanged_;
    ModelEvent<Chat&, bool> chatInUseChanged_;
    ModelEvent<> clockChanged_;
};

}  // namespace corvaline
