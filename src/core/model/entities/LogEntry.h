#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/store/ManagedObject.h"

namespace corvaline {

class Chat;
class ConversationWindow;
class User;

// One line of a history: a message, a system line or a file transfer. Main thread only.
class LogEntry : public ManagedObject {
  public:
    static constexpr std::string_view kEntityName = "LogEntry";
    using ManagedObject::ManagedObject;

    // Both times start as the moment of insertion.
    void awakeFromInsert() override;

    // Brings `window` (none: the window of any one of the entry's users) forward as
    // "minimizeMessages" and "keepFocus" say.
    void popupWindow(const std::shared_ptr<ConversationWindow>& window);
    // Whether a window for a new message waits minimised ("minimizeMessages" 1) instead of
    // coming up: a window opened for it opens so, and popupWindow leaves it so.
    static bool messagesWaitMinimised();

    bool incoming() const { return flag("incoming"); }
    void setIncoming(bool incoming) { setValue("incoming", incoming); }
    std::optional<Date> time() const { return date("time"); }
    void setTime(Date time) { setValue("time", time); }
    std::optional<Date> timeReceived() const { return date("timeReceived"); }
    void setTimeReceived(Date time) { setValue("timeReceived", time); }
    std::string originalSenderName() const { return text("originalSenderName"); }
    void setOriginalSenderName(std::string name) {
        setValue("originalSenderName", std::move(name));
    }

    // The sender its lines show: the local user for an outgoing entry, else any one of its
    // users (a chat line's author); the name recorded with the entry when there is none left
    // (the user was deleted since).
    std::string senderName() const;

    // The users whose history holds the entry.
    std::vector<User*> user() const;
    void addUserObject(User& user);
    Chat* chat() const;
    void setChat(Chat* chat);
};

}  // namespace corvaline
