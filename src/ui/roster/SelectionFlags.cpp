/*
 * Derives the roster's selection flags from the selected rows. Anything but exactly one selected
 * row gives default flags. A single user row sets the user flags from that user. A single group
 * row sets the group flags from its users and carries only the conversation flag over from
 * `previous`.
 */
#include "ui/roster/SelectionFlags.h"

#include <algorithm>

#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/User.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"

namespace corvaline::ui {

SelectionFlags selectionFlags(const std::vector<TreeItem*>& selected, SelectionFlags previous,
                              int shownUsersOfGroup) {
    // An empty or multi-row selection returns default-constructed flags, whatever `previous` held.
    if (selected.size() != 1) {
        return {};
    }
    SelectionFlags flags;
    if (selected.front()->isUser()) {
        const auto* user = static_cast<const User*>(selected.front());
        flags.isUserSelected = true;
        flags.canStartConversationWithSelection = true;
        flags.isOnlineUserSelected = !user->userOffline();
        const auto* list = CoreServices::shared().userList;
        // With no user list in the core services, no user counts as the local one.
        flags.isLocalUserSelected = list && list->me().get() == user;
        return flags;
    }
    const auto* group = static_cast<const Group*>(selected.front());
    const auto users = group->users();
    flags.isGroupSelected = true;
    // Empty as shown: a group whose users are all hidden still counts as empty when
    // `shownUsersOfGroup` is zero.
    flags.isEmptyGroupSelected = shownUsersOfGroup == 0;
    // True when at least one member is neither removed nor offline; a group with no users gives
    // false.
    flags.canStartGroupConversationWithSelection =
        std::any_of(users.begin(), users.end(),
                    [](const User* user) { return !user->removed() && !user->userOffline(); });
    // Not derived from the group: the value of the earlier flags is kept.
    flags.canStartConversationWithSelection = previous.canStartConversationWithSelection;
    return flags;
}

}  // namespace corvaline::ui
