/*
 * Keeps groups in the object context and tells the main list about them through ModelEvents.
 * general looks up the group named "General" and otherwise makes it through insertNamed, which
 * marks the group announced before sending groupInserted. valueDidChange and didDelete send events
 * only for announced groups. didDelete clears that mark, so a removal is sent at most once.
 * onlineUsers rebuilds a member vector from the "users" relation on every call.
 */
#include "core/model/entities/Group.h"

#include <utility>

#include "core/model/entities/User.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/UserInterface.h"
#include "core/model/store/ObjectContext.h"
#include "platform/runloop/Executor.h"

namespace corvaline {

std::shared_ptr<Group> Group::general(ObjectContext& context) {
    assertOnMainQueue();
    // Groups are matched by exact name; if the fetch returns several, the first one is used.
    auto found = context.fetch<Group>([](const Group& group) { return group.name() == "General"; });
    if (!found.empty()) {
        return found.front();
    }
    auto group = insertNamed(context, "General");
    auto& services = CoreServices::shared();
    if (services.mainQueue) {
        // A weak pointer means a group deleted before this task runs is not kept alive; the reload
        // is then skipped, as it is when there is no main queue or no windows.
        services.mainQueue->post([weak = std::weak_ptr<Group>(group)] {
            auto group = weak.lock();
            if (auto* windows = CoreServices::shared().windows; group && windows) {
                windows->reloadAndExpand(*group);
            }
        });
    }
    return group;
}

std::shared_ptr<Group> Group::insertNamed(ObjectContext& context, std::string name) {
    assertOnMainQueue();
    auto group = context.insert<Group>();
    group->setName(std::move(name));
    // The name is set on the line above while announced_ is still false, so it sends no
    // groupRenamed; groupInserted below stands for it.
    group->announced_ = true;
    ModelEvents::shared().groupInserted(*group);
    return group;
}

void Group::takeInGrouplessOfflineUsers(ObjectContext& context) {
    assertOnMainQueue();
    for (const auto& user : context.fetch<User>([](const User& user) {
             return user.userOffline() && !user.group() && !user.removed();
         })) {
        // general is called once for each matching user; whichever call finds no "General" group
        // inserts it.
        user->setGroup(general(context).get());
    }
}

void Group::valueDidChange(std::string_view key) {
    if (!announced_) {
        return;
    }
    if (key == "name") {
        ModelEvents::shared().groupRenamed(*this);
    } else if (key == "expanded") {
        ModelEvents::shared().groupExpandedChanged(*this, expanded());
    }
}

void Group::didDelete() {
    // std::exchange returns the old value and clears it, so a second didDelete sends nothing.
    if (std::exchange(announced_, false)) {
        ModelEvents::shared().groupRemoved(*this);
    }
}

void Group::prepare() {
    setIcon("Group");
    onlineUsers_.clear();
}

std::vector<User*> Group::users() const {
    assertOnMainQueue();
    std::vector<User*> users;
    for (auto* object : toMany("users")) {
        users.push_back(static_cast<User*>(object));
    }
    return users;
}

const std::vector<User*>& Group::onlineUsers() {
    assertOnMainQueue();
    // The vector is reused, so a reference returned earlier shows the new contents after this
    // call.
    onlineUsers_.clear();
    for (auto* user : users()) {
        if (!user->userOffline()) {
            onlineUsers_.push_back(user);
        }
    }
    return onlineUsers_;
}

void Group::addOnlineUsersObject(User& user) {
    assertOnMainQueue();
    addToMany("users", &user);
}

}  // namespace corvaline
