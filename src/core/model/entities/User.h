#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec/UserInfoRecord.h"
#include "core/model/entities/HistoryOwner.h"
#include "core/model/entities/TreeItem.h"
#include "core/model/entities/UserStatus.h"

namespace corvaline {

class ConversationWindow;
class Group;
class LogEntry;
class Message;

// One copy of the program on the network, with its status, profile and history (the local
// user is the sub-entity Me). Main thread only.
class User : public TreeItem, public HistoryOwner {
  public:
    static constexpr std::string_view kEntityName = "User";
    using TreeItem::TreeItem;

    void awakeFromInsert() override;
    void awakeFromFetch() override;

    // The status picture follows userOffline and status.
    void updateIcon();
    // Stores the name.
    virtual void setName(std::string name);
    // Applies a status code ("0", "1", "2", "10") with its effects on the texts, the
    // offline flag, the group and the relay.
    virtual void setStatus(const std::string& code);
    // Asks the user's copy for its user-information record ("TRI"). While a request to it is
    // in flight none is sent; when that one ends without bringing the user online, one more.
    void RequestUserInfo();
    // Whether this offline user's return has been greeted already: a copy coming back may be
    // heard on several broadcast addresses before its information makes it online. Forgotten
    // whenever the user goes online or offline.
    bool cameOnlineNoticed() const { return cameOnlineNoticed_; }
    void noticeCameOnline() { cameOnlineNoticed_ = true; }
    // Opens or fronts the conversation window with this user.
    void StartConversation(bool incoming);
    // A typing notice, at most one per 2 seconds.
    void sendIsTyping();
    // Records and sends a message: to this user alone, or as a mass message to every user
    // of `recipients`. Offline recipients get theirs through the relay.
    void SendMessage(const std::string& text,
                     const std::optional<std::vector<User*>>& recipients = std::nullopt);
    // A new incoming entry: the conversation comes forward, the typing notice ends.
    void MessageReceived();
    // Hands the message's offline recipients to the relay.
    void SendOfflineMessageIfNeeded(Message& message);
    // A message id: two random numbers below 9999999 written one after the other.
    static std::int64_t genInt64random();

    // The user's one-to-one history (group-chat entries left out).
    std::size_t logEntriesNumber() const override;
    std::vector<std::shared_ptr<LogEntry>> lastLogEntries(std::size_t count) const override;
    std::vector<std::shared_ptr<LogEntry>> logEntriesBefore(const LogEntry& entry,
                                                            std::size_t count) const override;
    std::vector<ObservationToken> observeHistory(std::function<void()> changed) override;
    // Whether any line of any history names the user: its own or a group chat's.
    bool hasHistory() const;

    // The attributes the user-information record carries.
    UserInfo userInfo() const;
    // Takes a received record: "*" and "" count as no value; each attribute that differs is
    // set through its setter (the status through setStatus).
    void applyUserInfo(const UserInfo& info);

    std::string userId() const { return text("userId"); }
    virtual void setUserId(std::string userId) { setValue("userId", std::move(userId)); }
    std::string status() const { return text("status"); }
    // The status as the windows name it: Offline while `userOffline`, else from the code
    // (a code of no other status counts as Busy, as the status picture does).
    UserStatus userStatus() const;
    void setUserStatus(UserStatus status) { setStatus(std::string(statusCode(status))); }
    // Offline because this copy stops hearing anybody (it quits, sleeps, or its services
    // stop), not because the user went: no conversation is told.
    void setOfflineAsThisCopyStops();
    std::string statusString() const { return text("statusString"); }
    void setStatusString(std::optional<std::string> text);
    std::optional<std::string> idleTime() const { return optionalText("idleTime"); }
    std::string pc() const { return text("pc"); }
    void setPc(std::string pc) { setValue("pc", std::move(pc)); }
    std::string ip() const { return text("ip"); }
    void setIp(std::string ip) { setValue("ip", std::move(ip)); }
    std::string logonUser() const { return text("logonUser"); }
    std::string version() const { return text("version"); }
    std::string oSversion() const { return text("oSversion"); }
    std::optional<std::int64_t> sessionId() const { return integer("sessionId"); }
    void setSessionId(std::int64_t sessionId) { setValue("sessionId", sessionId); }
    std::optional<Date> seenLastTime() const { return date("seenLastTime"); }
    void setSeenLastTime(Date when) { setValue("seenLastTime", when); }
    bool userOffline() const { return flag("userOffline"); }
    bool removed() const { return flag("removed"); }
    void setRemoved(bool removed) { setValue("removed", removed); }

    Group* group() const;
    void setGroup(Group* group);

    // Not stored: they start empty at every load.
    std::optional<Date> typingReceived() const { return typingReceived_; }
    void setTypingReceived(std::optional<Date> when);
    const std::shared_ptr<ConversationWindow>& conversationWindow() const {
        return conversationWindow_;
    }
    void setConversationWindow(std::shared_ptr<ConversationWindow> window);
    // The row colour of the main list: "gray" for the local user, else empty.
    const std::string& color() const { return color_; }

  protected:
    void setColor(std::string color) { color_ = std::move(color); }
    void valueDidChange(std::string_view key) override;
    void didDelete() override { updateListing(); }

  private:
    // The status and what follows from it; answers whether the user just went offline.
    bool applyStatus(const std::string& code);
    // Reports the user entering, leaving or moving within the main list.
    void updateListing();

    std::weak_ptr<ManagedObject> listedIn_;  // the group the main list was last told of
    bool infoRequested_ = false;
    bool infoWanted_ = false;  // asked for while one was in flight
    bool cameOnlineNoticed_ = false;
    std::optional<Date> typingSent_;
    std::optional<Date> typingReceived_;
    std::shared_ptr<ConversationWindow> conversationWindow_;
    std::string color_;
};

}  // namespace corvaline
