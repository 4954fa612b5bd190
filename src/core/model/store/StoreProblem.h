#pragma once

#include <filesystem>
#include <string>

namespace corvaline {

namespace sqlite {
class Error;
}

// Why the store cannot be written (or read), as the person is told it: the windows turn the
// cause into their own words, the detail is for the log. A plain value: any thread.
struct StoreProblem {
    enum class Cause {
        diskFull,     // the disk that holds the folder has no space left
        readOnly,     // the folder or the store cannot be written (read-only disk, another owner)
        inUse,        // another program holds the store's lock
        folderInWay,  // a folder stands where the store's file belongs
        otherFailure  // anything else that is not damage to the store
    };
    Cause cause = Cause::otherFailure;
    std::filesystem::path folder;
    std::string detail;
    // Nothing could be read either: the contacts and the history are not there at all.
    bool unreadable = false;

    // The same for the person: the detail may differ from one failed save to the next.
    bool operator==(const StoreProblem& other) const {
        return cause == other.cause && folder == other.folder && unreadable == other.unreadable;
    }
};

// Why a store was moved aside and a new one made in its place. A plain value: any thread.
enum class StoreSetAside {
    damaged,              // found damaged as the program started
    newerVersion,         // written by a newer version of the program
    damagedWhileRunning,  // found damaged while the program ran: what it held in memory and
                          // what could still be read of the file went on
};

// Whether the failure of a read or write may come from damage to the file (a malformed page,
// a page that cannot be read), so that the store is worth checking.
bool inDoubt(const sqlite::Error& failure);

// Whether the failure shows the store itself damaged: not a database, a failed integrity
// check or a model this program cannot bring forward. Only such a store is moved aside.
bool isDamage(const sqlite::Error& failure);

// The problem a failure that is not damage stands for.
StoreProblem problemOf(const sqlite::Error& failure, const std::filesystem::path& folder);

// The problem in plain English, for the log and the windowless node.
std::string describe(const StoreProblem& problem);

}  // namespace corvaline
