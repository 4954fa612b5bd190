// The history queries of users and chats, answered by indexed queries of the store.
#include "core/model/entities/Chat.h"
#include "core/model/entities/LogEntry.h"
#include "core/model/entities/User.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "core/model/store/ObjectContext.h"

namespace corvaline {

namespace {

// Newest first; with `before`, only the entries received before it.
FetchRequest newestFirst(std::vector<FetchCondition> conditions, std::size_t count,
                         const LogEntry* before) {
    // timeReceived with false gives the newest-first order; count caps how many entries come back.
    FetchRequest request{std::string(LogEntry::kEntityName), std::move(conditions), "timeReceived",
                         false, count};
    if (before) {
        // The position holds both the time and the object id, so entries received at the same
        // moment are still ordered and paging resumes right after `before`.
        request.after = FetchRequest::Position{before->value("timeReceived"), before->objectId()};
    }
    return request;
}

FetchRequest historyOf(const User& user, std::size_t count, const LogEntry* before = nullptr) {
    // Only entries outside any chat belong to a user's own history; entries whose chat is set are
    // left out.
    return newestFirst({FetchCondition::isNull("chat"), FetchCondition::contains("user", user)},
                       count, before);
}

FetchRequest historyOf(const Chat& chat, std::size_t count, const LogEntry* before = nullptr) {
    return newestFirst({FetchCondition::relatedTo("chat", chat)}, count, before);
}

// None when the store cannot tell (the failure is traced and handled by the store).
std::optional<std::size_t> countOf(const ManagedObject& owner, const FetchRequest& request) {
    auto* context = owner.context();
    if (!context) {
        // A detached owner counts as zero, not unknown, so hasHistory's value_or(1) does not apply
        // and it returns false.
        return 0;
    }
    // readStore yields no value when the read fails, which the callers map to 0 or, in hasHistory,
    // to 1.
    return readStore(*context, [&] { return context->count(request); });
}

// Empty when the store cannot be read (the failure is traced and handled by the store).
std::vector<std::shared_ptr<LogEntry>> entriesOf(const ManagedObject& owner,
                                                 const FetchRequest& request) {
    std::vector<std::shared_ptr<LogEntry>> entries;
    auto* context = owner.context();
    if (!context) {
        return entries;
    }
    auto objects = readStore(*context, [&] { return context->execute(request); });
    // A failed read gives the same empty vector as an owner with no entries.
    for (auto& object : objects.value_or(std::vector<std::shared_ptr<ManagedObject>>{})) {
        entries.push_back(std::static_pointer_cast<LogEntry>(std::move(object)));
    }
    return entries;
}

// The two events that touch one owner's history, narrowed to that owner.
template <class Owner>
std::vector<ObservationToken> follow(
    Owner& owner, ObservationToken (ModelEvents::*updated)(std::function<void(Owner&)>),
    ObservationToken (ModelEvents::*appended)(std::function<void(Owner&, LogEntry&)>),
    std::function<void()> changed) {
    auto& events = ModelEvents::shared();
    std::vector<ObservationToken> tokens;
    // Only the owner's address is compared, so events for any other user or chat of the same type
    // are ignored.
    tokens.push_back((events.*updated)([&owner, changed](Owner& which) {
        if (&which == &owner) {
            changed();
        }
    }));
    tokens.push_back((events.*appended)([&owner, changed](Owner& which, LogEntry&) {
        if (&which == &owner) {
            changed();
        }
    }));
    return tokens;
}

}  // namespace

std::vector<ObservationToken> User::observeHistory(std::function<void()> changed) {
    return follow(*this, &ModelEvents::observeUserHistoryUpdated,
                  &ModelEvents::observeUserHistoryAppended, std::move(changed));
}

std::vector<ObservationToken> Chat::observeHistory(std::function<void()> changed) {
    return follow(*this, &ModelEvents::observeChatHistoryUpdated,
                  &ModelEvents::observeChatHistoryAppended, std::move(changed));
}

std::size_t User::logEntriesNumber() const {
    assertOnMainQueue();
    // Passing 0 as the count and reading no value as 0 means an unreadable store reports an empty
    // history here.
    return countOf(*this, historyOf(*this, 0)).value_or(0);
}

std::size_t Chat::logEntriesNumber() const {
    assertOnMainQueue();
    return countOf(*this, historyOf(*this, 0)).value_or(0);
}

bool User::hasHistory() const {
    // Unlike historyOf, this condition has no isNull("chat"), so entries in chats that contain the
    // user count as well.
    assertOnMainQueue();
    // Unknown counts as some: a user whose history cannot be read is kept, not deleted.
    return countOf(*this, newestFirst({FetchCondition::contains("user", *this)}, 0, nullptr))
               .value_or(1) > 0;
}

std::vector<std::shared_ptr<LogEntry>> User::lastLogEntries(std::size_t count) const {
    assertOnMainQueue();
    return entriesOf(*this, historyOf(*this, count));
}

std::vector<std::shared_ptr<LogEntry>> Chat::lastLogEntries(std::size_t count) const {
    assertOnMainQueue();
    return entriesOf(*this, historyOf(*this, count));
}

std::vector<std::shared_ptr<LogEntry>> User::logEntriesBefore(const LogEntry& entry,
                                                              std::size_t count) const {
    assertOnMainQueue();
    // A caller pages back through the history by passing the oldest entry of the previous page as
    // `entry`.
    return entriesOf(*this, historyOf(*this, count, &entry));
}

std::vector<std::shared_ptr<LogEntry>> Chat::logEntriesBefore(const LogEntry& entry,
                                                              std::size_t count) const {
    assertOnMainQueue();
    return entriesOf(*this, historyOf(*this, count, &entry));
}

}  // namespace corvaline
