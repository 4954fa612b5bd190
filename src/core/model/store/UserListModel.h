#pragma once

#include <string_view>
#include <vector>

#include "core/model/store/ManagedObjectModel.h"

namespace corvaline {

// The data model of the store: the roster (TreeItem, User, Group, Me), chats, the history
// (LogEntry, Message, SystemMessage, FileTransfer, fetched on demand) and the relay records.
// Built once; read-only afterwards (any thread). Declared here, for the store that opens it;
// built above the entities, whose classes it makes (core/model/UserListModel.cpp).
const ManagedObjectModel& userListModel();
// The entities whose objects are messages: history entries and the copies held for the
// relay.
const std::vector<std::string_view>& messageEntities();

}  // namespace corvaline
