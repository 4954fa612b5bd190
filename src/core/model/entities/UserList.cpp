/*
 * Keeps the roster of one object context. It finds or creates users by id, groups and deletes
 * them, counts who is online, and takes a user's state from received UDP announcements. me_ holds
 * the local user from Me::getMe and is compared by address in several filters, so updateMe must
 * run before they rely on it. Without a context, lookups return nothing. stopEverything and
 * startEverything switch the message server and the windows' stopped notice together.
 */
#include "core/model/entities/UserList.h"

#include <charconv>

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/MessageService.h"
#include "core/model/services/UserInterface.h"
#include "core/model/store/ObjectContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runloop/Executor.h"
#include "platform/trace/DebugTracer.h"

namespace corvaline {

namespace {

// The leading decimal integer of a text, 0 when there is none.
std::int64_t integerValue(std::string_view text) {
    // For example, "  +42abc" gives 42, "-5" gives -5, and "abc" gives 0, since from_chars leaves
    // the value untouched when no digits parse.
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return 0;
    }
    text.remove_prefix(start);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

UserList::UserList(ObjectContext* context) : context_(context) {}

// Null while there is no user list.
Me* localUser() {
    auto* list = CoreServices::shared().userList;
    return list ? list->me().get() : nullptr;
}

void UserList::updateMe() {
    assertOnMainQueue();
    if (context_) {
        me_ = Me::getMe(*context_);
    }
}

std::shared_ptr<Group> UserList::AddNewGroup() {
    assertOnMainQueue();
    if (!context_) {
        return nullptr;
    }
    // Every new group gets the same name, so several may share it.
    return Group::insertNamed(*context_, "New Group");
}

void UserList::RemoveGroup(Group& group) {
    assertOnMainQueue();
    // Only live groups of this context are removed.
    if (!context_ || group.isDeleted() || group.context() != context_) {
        return;
    }
    auto general = Group::general(*context_);
    // When the general group itself is removed, a new "General" is made first so that its users
    // have somewhere to go.
    if (general.get() == &group) {
        general = Group::insertNamed(*context_, "General");
    }
    // The users are moved before the delete, so none is left without a group.
    context_->moveRelated(group, "users", *general);
    context_->deleteObject(group);
}

void UserList::DeleteUser(User& user) {
    assertOnMainQueue();
    // The local user is never deleted.
    if (!context_ || user.isDeleted() || user.context() != context_ || &user == me_.get()) {
        return;
    }
    // A user named in any history is kept and marked removed; one with no history is deleted.
    if (user.hasHistory()) {
        user.setRemoved(true);
    } else {
        context_->deleteObject(user);
    }
}

// Copies each User attribute of a record of the Me entity into a new plain User, moves its log
// across and deletes the old record. Attributes only Me has are dropped.
std::shared_ptr<User> UserList::replaceLocalRecord(User& old) {
    auto user = context_->insert<User>();
    const EntityDescription& entity = *context_->model().entity(User::kEntityName);
    for (const auto& attribute : entity.attributes()) {
        user->setValue(attribute.name, old.value(attribute.name));
    }
    context_->moveRelated(old, "log", *user);
    context_->deleteObject(old);
    // The group is not carried over; a user that is not removed still belongs in the list.
    if (!user->removed() && !user->group()) {
        user->setGroup(Group::general(*context_).get());
    }
    return user;
}

std::shared_ptr<User> UserList::getUserById(std::string_view userId,
                                            const std::optional<std::string>& ip) {
    assertOnMainQueue();
    if (userId.empty() || !context_) {
        return nullptr;
    }
    if (me_ && me_->userId() == userId) {
        return me_;
    }
    auto found = context_->fetchWith<User>("userId", userId);
    if (!found.empty()) {
        auto user = found.front();
        // A stored Me record that is not the current local user (its id differs) becomes an
        // ordinary user.
        if (&user->entity() == context_->model().entity(Me::kEntityName)) {
            user = replaceLocalRecord(*user);
        }
        return user;
    }
    // Without an address, an unknown id is not created.
    if (!ip) {
        return nullptr;
    }
    // A new user starts offline in the general group and asks for its information record, whose
    // answer sets its status.
    auto user = context_->insert<User>();
    user->setUserId(std::string(userId));
    user->setIp(*ip);
    DebugTracer::addLogItem("User " + std::string(userId) + " is offline on after creation", 0);
    user->setUserStatus(UserStatus::Offline);
    user->setGroup(Group::general(*context_).get());
    user->RequestUserInfo();
    someUsersExceptMeEverSeen_ = true;
    return user;
}

std::shared_ptr<User> UserList::addUserKnownOnlyById(std::string_view userId,
                                                     std::string_view name) {
    assertOnMainQueue();
    if (userId.empty() || !context_) {
        return nullptr;
    }
    auto user = context_->insert<User>();
    user->setUserId(std::string(userId));
    user->setUserStatus(UserStatus::Offline);
    // Without a usable name the user is kept only as removed, outside the list.
    if (name.empty() || name == "*") {
        user->setRemoved(true);
    } else {
        user->setName(std::string(name));
        user->setGroup(Group::general(*context_).get());
    }
    someUsersExceptMeEverSeen_ = true;
    return user;
}

std::vector<std::shared_ptr<User>> UserList::allUsersWithoutOffline(bool withoutOffline,
                                                                    bool andMe) const {
    assertOnMainQueue();
    if (!context_) {
        return {};
    }
    // With both flags false, every user is returned, removed ones and the local user included.
    // With either flag set, removed users are left out too.
    if (!withoutOffline && !andMe) {
        return context_->fetch<User>();
    }
    const User* me = me_.get();
    return context_->fetch<User>([&](const User& user) {
        return !user.removed() && !(withoutOffline && user.userOffline()) &&
               !(andMe && &user == me);
    });
}

std::size_t UserList::onlineUsersCount() const {
    assertOnMainQueue();
    if (!context_) {
        return 0;
    }
    const User* me = me_.get();
    // Counts the users that are neither removed, offline nor the local user.
    return context_->countObjects(User::kEntityName, [&](const ManagedObject& object) {
        const auto& user = static_cast<const User&>(object);
        return !user.removed() && !user.userOffline() && &user != me;
    });
}

void UserList::goOffline() {
    assertOnMainQueue();
    if (me_) {
        me_->goOffline();
    }
    // Every online user except the local one goes offline without the chats being told.
    for (const auto& user : allUsersWithoutOffline(true, true)) {
        DebugTracer::addLogItem("User " + user->userId() + " is offline on goOffline", 0);
        user->setOfflineAsThisCopyStops();
    }
}

std::shared_ptr<User> UserList::UpdateUserDataWithUDP(const Packet& p) {
    assertOnMainQueue();
    if (!me_ || p.size() < 10) {
        return nullptr;  // fields 0 to 8 and the sender's address
    }
    const std::string_view type = p.text(0);
    const std::string_view session = p.text(8);
    const std::string ip(p.text(p.size() - 1));
    // A session of "*" never matches; otherwise its leading number is compared with the local
    // session id, or with 0 when there is none.
    const bool mySession = session != "*" && integerValue(session) == me_->sessionId().value_or(0);
    if (p.text(3) == me_->userId()) {
        // An announcement under the local id from another session stops the server; one from this
        // session or without a session is the local user itself.
        if (session != "*" && !mySession) {
            stopEverything();
            return nullptr;
        }
        return me_;
    }
    // A UO from the local session is ignored.
    if (mySession && type == "UO") {
        return nullptr;
    }
    // Only announcements to everyone ("*") or to the local user are taken.
    if (p.text(5) != "*" && p.text(5) != me_->userId()) {
        return nullptr;
    }
    // Passing the sender's address creates an unknown sender.
    auto user = getUserById(p.text(3), ip);
    if (!user) {
        return nullptr;
    }
    // Copies announce themselves again after every network change: only one that was offline
    // is news worth a sound, once.
    const bool cameOnline = type == "UI" && user->userOffline() && !user->cameOnlineNoticed();
    if (cameOnline) {
        user->noticeCameOnline();
    }
    // A name of "*" leaves the stored name as it is.
    if (p.text(7) != "*" && p.text(7) != user->name()) {
        user->setName(std::string(p.text(7)));
    }
    if (ip != user->ip()) {
        user->setIp(ip);
    }
    // TP and UOMFR carry no status.
    if (type != "TP" && type != "UOMFR") {
        if (type == "UO") {
            if (!user->userOffline()) {
                user->setUserStatus(UserStatus::Offline);
                DebugTracer::addLogItem("User " + user->userId() + " is offline on PH_USER_OUT", 0);
            }
        } else if (p.text(1) != user->status()) {
            // For example, "0" in any type but UI sets Available directly; any other differing
            // code, or any UI, asks for the full record, which sets the status.
            if (p.text(1) != "0" || type == "UI") {
                user->RequestUserInfo();
            } else {
                user->setUserStatus(UserStatus::Available);
            }
        }
    }
    auto& defaults = UserDefaults::standard();
    if (cameOnline && defaults.boolForKey(defaults::kSoundsEnabled) &&
        defaults.boolForKey(defaults::kSoundsOnUserOnline)) {
        if (auto* main = CoreServices::shared().mainQueue) {
            // Posted, so the sound plays after this update returns.
            main->post([] {
                if (auto* windows = CoreServices::shared().windows) {
                    windows->Play("Online");
                }
            });
        }
    }
    if (p.text(2) != user->pc()) {
        user->setPc(std::string(p.text(2)));
    }
    // Every accepted announcement counts as a sighting.
    user->setSeenLastTime(CoreServices::shared().now());
    return user;
}

void UserList::stopEverything() {
    assertOnMainQueue();
    DebugTracer::addLogItem("stopEverything", 0);
    auto& services = CoreServices::shared();
    if (services.messages) {
        services.messages->turnOffserver();
    }
    if (services.windows) {
        services.windows->showServicesStopped(true);
    }
}

void UserList::startEverything() {
    assertOnMainQueue();
    DebugTracer::addLogItem("startEverything", 0);
    auto& services = CoreServices::shared();
    if (services.messages) {
        services.messages->adaptersChanged();
    }
    if (services.windows) {
        services.windows->showServicesStopped(false);
    }
}

}  // namespace corvaline
