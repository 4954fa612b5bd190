// Start-up cost of the store with a large history, beside an empty store, and the cost of the
// newest entries of one user. Prints its figures; an optional argument sets the number of
// messages (default 1000000).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/model/entities/Message.h"
#include "core/model/entities/User.h"
#include "core/model/store/ObjectContext.h"
#include "core/model/store/UserListModel.h"

using namespace corvaline;
using Seconds = std::chrono::duration<double>;

namespace {

// User 0 takes the first kHeavyUserEntries messages, and the other 199 users share the rest in
// turn, so user 0 has the long history.
constexpr int kUsers = 200;
constexpr std::size_t kHeavyUserEntries = 100000;
// With the default 1000000 messages, fill saves 20 times inside its loop; with 120000 it saves at
// 50000 and 100000, and the final save takes the last 20000.
constexpr std::size_t kBatch = 50000;

// Wall time on the monotonic clock, in seconds as a double.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// All users and messages go through one context, which is saved in batches rather than once per
// message.
void fill(const std::filesystem::path& file, std::size_t messages) {
    auto context = ObjectContext::open(file, userListModel());
    std::vector<std::shared_ptr<User>> users;
    for (int i = 0; i < kUsers; ++i) {
        auto user = context->insert<User>();
        user->setUserId("A" + std::to_string(100000000 + i));
        users.push_back(user);
    }
    // Each message comes one second after the one before it, starting a year back, so 1000000
    // messages span about 11.6 days and all stay in the past.
    const Date start = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    for (std::size_t i = 0; i < messages; ++i) {
        auto message = context->insert<Message>();
        message->setMessage("message number " + std::to_string(i));
        message->setMessageId(static_cast<std::int64_t>(i) + 1);
        message->setIncoming(i % 2 == 0);
        message->setTimeReceived(start + std::chrono::seconds(i));
        message->setTime(start + std::chrono::seconds(i));
        // For example, i = 100000 gives 1 + 100000 % 199 = 103, so that message goes to
        // users[103].
        auto& owner = i < kHeavyUserEntries ? users[0] : users[1 + i % (kUsers - 1)];
        message->addUserObject(*owner);
        if ((i + 1) % kBatch == 0) {
            context->save();
        }
    }
    context->save();
}

// Opening the store and loading the roster, as the program does at start: the time, and the
// number of users loaded.
std::pair<double, std::size_t> startUp(const std::filesystem::path& file) {
    // The return value is computed before context is destroyed, so closing the store is not part
    // of the time.
    const auto begin = std::chrono::steady_clock::now();
    auto context = ObjectContext::open(file, userListModel());
    const auto users = context->fetch<User>();
    return {secondsSince(begin), users.size()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t messages = argc > 1 ? std::stoul(argv[1]) : 1000000;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvaline-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const auto full = folder / "full.storedata";
    const auto empty = folder / "empty.storedata";

    auto begin = std::chrono::steady_clock::now();
    fill(full, messages);
    std::printf("filled %zu messages across %d users in %.1f s (%.1f MB)\n", messages, kUsers,
                secondsSince(begin), static_cast<double>(std::filesystem::file_size(full)) / 1e6);
    // The returned context is a temporary and is destroyed at the end of the statement, so no
    // connection to the empty file stays open.
    ObjectContext::open(empty, userListModel());

    const auto [fullStart, users] = startUp(full);
    const auto [emptyStart, none] = startUp(empty);
    std::printf(
        "start-up (open, load the roster): %.2f ms with %zu users and the history, "
        "%.2f ms with an empty store (%zu users)\n",
        fullStart * 1e3, users, emptyStart * 1e3, none);

    auto context = ObjectContext::open(full, userListModel());
    // The fetch loop is timed for whichever user fetch returns first; the printed entry count
    // shows how long its history is.
    const auto heavy = context->fetch<User>()[0];
    constexpr int kRuns = 200;
    begin = std::chrono::steady_clock::now();
    std::size_t fetched = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The total is summed so that the per-fetch average can be printed; fetched / kRuns uses
        // integer division.
        fetched += heavy->lastLogEntries(20).size();
    }
    std::printf("newest 20 of %zu entries of one user: %.3f ms per fetch (%zu fetched)\n",
                heavy->logEntriesNumber(), secondsSince(begin) * 1e3 / kRuns, fetched / kRuns);

    // The store is closed before its folder is removed.
    context.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
