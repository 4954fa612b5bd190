#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/observers/ObservationToken.h"

namespace corvaline {

class LogEntry;

// What has a history of its own that a window reads page by page and follows: a user (its
// one-to-one history) or a group chat. Main thread only.
class HistoryOwner {
  public:
    // The number of entries, and the `count` newest by receipt time, newest first (0: all),
    // from an indexed query. A store error gives 0 or nothing.
    virtual std::size_t logEntriesNumber() const = 0;
    virtual std::vector<std::shared_ptr<LogEntry>> lastLogEntries(std::size_t count) const = 0;
    // The `count` entries received before `entry` (0: all), newest first: the next page of a
    // long history, found without walking the pages before it.
    virtual std::vector<std::shared_ptr<LogEntry>> logEntriesBefore(const LogEntry& entry,
                                                                    std::size_t count) const = 0;
    // `changed` is called whenever an entry is added to this history or what a window shows
    // of it changes, for as long as the tokens live.
    virtual std::vector<ObservationToken> observeHistory(std::function<void()> changed) = 0;

  protected:
    HistoryOwner() = default;
    HistoryOwner(const HistoryOwner&) = default;
    HistoryOwner& operator=(const HistoryOwner&) = default;
    ~HistoryOwner() = default;
};

}  // namespace corvaline
