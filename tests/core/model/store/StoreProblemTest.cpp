#include "core/model/store/StoreProblem.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sqlite3.h>

#include "core/model/store/Sqlite.h"

namespace corvaline {
namespace {

// Why a write failed is what the system said when it said something: a file system that
// turned read-only under the open store, or a failing disk, is no full disk to free space on.
TEST(StoreProblemTest, TheCauseOfAFailedWriteFollowsWhatTheSystemSaid) {
    const struct {
        int code;
        int systemError;
        StoreProblem::Cause cause;
    } cases[] = {
        {SQLITE_IOERR_WRITE, ENOSPC, StoreProblem::Cause::diskFull},
        {SQLITE_IOERR_FSYNC, EDQUOT, StoreProblem::Cause::diskFull},
        {SQLITE_IOERR_WRITE, EROFS, StoreProblem::Cause::readOnly},
        {SQLITE_IOERR_SHMSIZE, EROFS, StoreProblem::Cause::readOnly},
        {SQLITE_IOERR_WRITE, EIO, StoreProblem::Cause::otherFailure},
        // Nothing said: the log's index is sized by writing, which a full disk fails first.
        {SQLITE_IOERR_SHMSIZE, 0, StoreProblem::Cause::diskFull},
        {SQLITE_IOERR_READ, 0, StoreProblem::Cause::otherFailure},
        {SQLITE_FULL, 0, StoreProblem::Cause::diskFull},
        {SQLITE_READONLY, 0, StoreProblem::Cause::readOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.systemError));
        EXPECT_EQ(problemOf(sqlite::Error(c.code, "failed", c.systemError), "/data").cause,
                  c.cause);
    }
}

// The system's word reaches the failure from SQLite itself.
TEST(StoreProblemTest, AFailureCarriesTheSystemsErrorNumber) {
    try {
        sqlite::Database("/nonexistent-folder/of-a-test/store");
        FAIL() << "opened";
    } catch (const sqlite::Error& failure) {
        EXPECT_EQ(failure.code() & 0xff, SQLITE_CANTOPEN);
        EXPECT_EQ(failure.systemError(), ENOENT);
    }
}

}  // namespace
}  // namespace corvaline
