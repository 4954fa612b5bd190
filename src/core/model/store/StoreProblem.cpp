#include "core/model/store/StoreProblem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <sqlite3.h>

#include "core/model/store/Schema.h"
#include "core/model/store/Sqlite.h"

namespace corvaline {

bool isDamage(const sqlite::Error& failure) {
    if (dynamic_cast<const NewerStoreError*>(&failure)) {
        return true;
    }
    switch (failure.code() & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_SCHEMA:
        case SQLITE_ERROR:  // the tables do not fit the model and cannot be brought forward
            return true;
        default:
            return false;
    }
}

bool inDoubt(const sqlite::Error& failure) {
    return (failure.code() & 0xff) == SQLITE_CORRUPT || (failure.code() & 0xff) == SQLITE_NOTADB ||
           failure.code() == SQLITE_IOERR_READ || failure.code() == SQLITE_IOERR_SHORT_READ;
}

namespace {

// What the system says to a byte written into `folder` now, in a file without a name that goes
// with its descriptor: 0 when it takes it, or when the answer tells nothing of the disk (no
// such file can be made there, no such folder).
int writeProbe(const std::filesystem::path& folder) {
    const int file = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file < 0) {
        const int error = errno;
        return error == EROFS || error == EACCES || error == EPERM || error == ENOSPC ||
                       error == EDQUOT
                   ? error
                   : 0;
    }
    const int error = ::write(file, "x", 1) == 1 ? 0 : errno;
    ::close(file);
    return error;
}

StoreProblem::Cause ioFailureCause(const sqlite::Error& failure,
                                   const std::filesystem::path& folder) {
    // SQLite keeps the system's word only now and then; without it, the folder is asked.
    switch (failure.systemError() != 0 ? failure.systemError() : writeProbe(folder)) {
        case ENOSPC:
        case EDQUOT:
            return StoreProblem::Cause::diskFull;
        // A file system that turned read-only under the open store (after an error of its
        // disk) fails the next write so: freeing space would not help.
        case EROFS:
        case EACCES:
        case EPERM:
            return StoreProblem::Cause::readOnly;
        case 0:
            break;
        default:
            return StoreProblem::Cause::otherFailure;
    }
    // The shared-memory index of the log is sized by writing to it, and that fails on a full
    // disk first.
    return failure.code() == SQLITE_IOERR_SHMSIZE || failure.code() == SQLITE_IOERR_WRITE ||
                   failure.code() == SQLITE_IOERR_FSYNC
               ? StoreProblem::Cause::diskFull
               : StoreProblem::Cause::otherFailure;
}

}  // namespace

StoreProblem problemOf(const sqlite::Error& failure, const std::filesystem::path& folder) {
    StoreProblem problem;
    problem.folder = folder;
    problem.detail = failure.what();
    switch (failure.code() & 0xff) {
        case SQLITE_FULL:
            problem.cause = StoreProblem::Cause::diskFull;
            break;
        case SQLITE_IOERR:
            problem.cause = ioFailureCause(failure, folder);
            break;
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            problem.cause = StoreProblem::Cause::readOnly;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            problem.cause = StoreProblem::Cause::inUse;
            break;
        default:
            problem.cause = StoreProblem::Cause::otherFailure;
    }
    return problem;
}

std::string describe(const StoreProblem& problem) {
    const std::string folder = problem.folder.string();
    std::string what;
    switch (problem.cause) {
        case StoreProblem::Cause::diskFull:
            what = "the disk that holds " + folder + " is full";
            break;
        case StoreProblem::Cause::readOnly:
            what = folder + " cannot be written";
            break;
        case StoreProblem::Cause::inUse:
            what = "another program holds the store in " + folder;
            break;
        case StoreProblem::Cause::folderInWay:
            what = "a folder stands where the store's file belongs in " + folder;
            break;
        case StoreProblem::Cause::otherFailure:
            what = "the store in " + folder + " cannot be written";
            break;
    }
    return (problem.unreadable ? "history cannot be read or saved: " : "history is not saved: ") +
           what + " (" + problem.detail + ")";
}

}  // namespace corvaline
