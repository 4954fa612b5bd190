#include "core/model/store/AppStore.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "core/model/services/CoreServices.h"
#include "core/model/services/PresenceService.h"
#include "core/model/services/UserInterface.h"
#include "core/model/store/ObjectContext.h"
#include "core/model/store/Schema.h"
#include "core/model/store/Sqlite.h"
#include "core/model/store/UserListModel.h"
#include "core/model/store/XmlStoreImport.h"
#include "platform/paths/Folders.h"
#include "platform/runloop/Executor.h"
#include "platform/trace/DebugTracer.h"

#include <sqlite3.h>

namespace corvaline {

namespace {

void present(const std::string& description) {
    if (auto* windows = CoreServices::shared().windows) {
        windows->presentError(description);
    }
}

// Renames `from` to `to` unless `to` exists; false when it does. Other failures throw.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    throw std::filesystem::filesystem_error("cannot move the store aside", from, to,
                                            std::error_code(errno, std::generic_category()));
}

// Moves a store that cannot be opened out of the way, with its write-ahead log, to
// "<name>.<time stamp>" (a counter added when that name or its log's is taken), so that
// nothing of it is lost and no earlier copy is overwritten. Answers where it went.
std::filesystem::path moveAside(const std::filesystem::path& file) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    std::filesystem::path aside = file.string() + "." + stamp;
    for (int counter = 2;
         std::filesystem::exists(aside.string() + "-wal") || !renameWithoutReplacing(file, aside);
         ++counter) {
        aside = file.string() + "." + stamp + "-" + std::to_string(counter);
    }
    std::error_code ignored;
    if (std::filesystem::exists(file.string() + "-wal", ignored)) {
        renameWithoutReplacing(file.string() + "-wal", aside.string() + "-wal");
    }
    std::filesystem::remove(file.string() + "-shm", ignored);
    return aside;
}

// Undoes moveAside: the file and its log back where they were.
void putBack(const std::filesystem::path& aside, const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::rename(aside, file, ignored);
    if (std::filesystem::exists(aside.string() + "-wal", ignored)) {
        std::filesystem::rename(aside.string() + "-wal", file.string() + "-wal", ignored);
    }
}

// The folder could not be made or looked at.
StoreProblem folderProblem(const std::filesystem::path& folder, const std::error_code& error) {
    StoreProblem problem;
    problem.folder = folder;
    problem.detail = error.message();
    problem.unreadable = true;
    if (error == std::errc::no_space_on_device) {
        problem.cause = StoreProblem::Cause::diskFull;
    } else if (error == std::errc::read_only_file_system || error == std::errc::permission_denied ||
               error == std::errc::operation_not_permitted) {
        problem.cause = StoreProblem::Cause::readOnly;
    }
    return problem;
}

}  // namespace

AppStore& AppStore::shared() {
    static AppStore store;
    return store;
}

AppStore::AppStore(EnvironmentLookup environment) : environment_(std::move(environment)) {}

AppStore::~AppStore() = default;

std::filesystem::path AppStore::applicationFilesDirectory() const {
    if (!IsRunningInSandbox(environment_)) {
        const auto container = sandboxContainerFolder(environment_);
        std::error_code error;
        if (std::filesystem::exists(container.parent_path(), error)) {
            return container / kBundleIdentifier;
        }
    }
    return applicationSupportFolder(environment_) / kBundleIdentifier;
}

ObjectContext* AppStore::managedObjectContext() {
    assertOnMainQueue();
    if (!context_) {
        context_ = build();
        if (context_) {
            context_->setRecovery(
                [this](const sqlite::Error& failure) { return recover(failure); });
            checkWhenCheap();
        }
    }
    return context_.get();
}

std::unique_ptr<ObjectContext> AppStore::build() {
    const auto folder = applicationFilesDirectory();
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        error.clear();
        std::filesystem::create_directories(folder, error);
    }
    if (error) {
        report(folderProblem(folder, error));
        return nullptr;
    }
    if (status.type() != std::filesystem::file_type::not_found &&
        status.type() != std::filesystem::file_type::directory) {
        present("Expected a folder to store application data, found a file (" + folder.string() +
                ").");
        return nullptr;
    }

    sqlite::removeAbandonedCopies();  // a killed start that could only read left its copy
    const auto current = folder / kStoreFile;
    if (std::filesystem::is_directory(current, error)) {
        StoreProblem problem;
        problem.cause = StoreProblem::Cause::folderInWay;
        problem.folder = folder;
        problem.detail = current.string() + " is a folder";
        problem.unreadable = true;
        report(problem);
        return nullptr;
    }
    const auto old = folder / kOldStoreFile;
    if (!std::filesystem::exists(current, error) && std::filesystem::exists(old, error)) {
        try {
            migrateXmlStore(old, current, userListModel());
        } catch (const std::exception& failure) {
            present(failure.what());
            return nullptr;
        }
        std::filesystem::remove(old, error);
    }
    return openCurrent(current);
}

std::unique_ptr<ObjectContext> AppStore::openCurrent(const std::filesystem::path& file) {
    try {
        return ObjectContext::open(file, userListModel());
    } catch (const sqlite::Error& failure) {
        if (isDamage(failure)) {
            return replaceDamaged(file, failure);
        }
        auto problem = problemOf(failure, file.parent_path());
        DebugTracer::addLogItem("Store " + file.string() + " cannot be opened as usual (" +
                                    failure.what() + "); it stays where it is",
                                0);
        // A full disk still lets a connection that keeps the log's index in memory read, and
        // write once there is space; a folder that cannot be written still lets the file be read.
        for (const auto access : {StoreAccess::exclusive, StoreAccess::readOnly}) {
            try {
                auto context = ObjectContext::open(file, userListModel(), access);
                openProblem_ = problem;
                return context;
            } catch (const sqlite::Error& again) {
                // Read without locks (or a copy taken so) a page being written looks damaged:
                // only a connection that may write tells damage.
                if (isDamage(again) && access != StoreAccess::readOnly) {
                    return replaceDamaged(file, again);
                }
                DebugTracer::addLogItem(
                    "Store " + file.string() + " cannot be read either (" + again.what() + ")", 0);
            }
        }
        problem.unreadable = true;
        report(problem);
        return nullptr;
    }
}

std::unique_ptr<ObjectContext> AppStore::replaceDamaged(const std::filesystem::path& file,
                                                        const std::exception& failure) {
    std::filesystem::path aside;
    try {
        aside = moveAside(file);
    } catch (const std::filesystem::filesystem_error& moveFailure) {
        DebugTracer::addLogItem("Store " + file.string() + " is damaged (" + failure.what() +
                                    ") and cannot be moved aside: " + moveFailure.what(),
                                0);
        StoreProblem problem =
            problemOf(sqlite::Error(SQLITE_READONLY, moveFailure.what()), file.parent_path());
        problem.unreadable = true;
        report(problem);
        return nullptr;
    }
    DebugTracer::addLogItem("Store " + file.string() + " is damaged (" + failure.what() +
                                "); moved to " + aside.string(),
                            0);
    if (auto* windows = CoreServices::shared().windows) {
        windows->showStoreMovedAside(aside, dynamic_cast<const NewerStoreError*>(&failure)
                                                ? StoreSetAside::newerVersion
                                                : StoreSetAside::damaged);
    }
    try {
        return ObjectContext::open(file, userListModel());
    } catch (const sqlite::Error& again) {
        auto problem = problemOf(again, file.parent_path());
        problem.unreadable = true;
        report(problem);
        return nullptr;
    }
}

void AppStore::report(std::optional<StoreProblem> problem) {
    if (problem_ == problem) {
        return;
    }
    const bool recovered = problem_ && !problem;
    problem_ = std::move(problem);
    DebugTracer::addLogItem(problem_ ? describe(*problem_) : "history is saved again", 0);
    if (auto* windows = CoreServices::shared().windows) {
        windows->showStoreProblem(problem_);
    }
    if (recovered) {
        retry_.cancel();
        // Peers took the local user for gone while its messages could not be stored, and hold
        // them for the relay: seeing it announce itself, they deliver now.
        if (auto* presence = CoreServices::shared().presence) {
            presence->RefreshUserList();
        }
    }
}

void AppStore::retryLater() {
    auto* main = CoreServices::shared().mainQueue;
    if (!main || retry_.isScheduled()) {
        return;
    }
    retry_ = main->postAfter(kRetryInterval, [this, alive = std::weak_ptr(lifetime_)] {
        if (!alive.expired() && problem_ && context_ && !save()) {
            retryLater();
        }
    });
}

bool AppStore::saveAction(const std::function<bool()>& commitEditing) {
    assertOnMainQueue();
    if (commitEditing && !commitEditing()) {
        return false;
    }
    return save();
}

bool AppStore::applicationShouldTerminate(const std::function<bool()>& commitEditing,
                                          std::chrono::milliseconds patience) {
    if (!context_) {
        return true;
    }
    if (commitEditing && !commitEditing()) {
        return false;
    }
    // A disk that fills for a moment (another program's temporary files) need not cost the
    // changes; one that stays full does not keep the program from ending.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!save() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (problem_) {
        DebugTracer::addLogItem(
            "Terminating with " + std::to_string(unsavedChanges()) + " changes not saved", 0);
    }
    return true;
}

bool AppStore::save() {
    assertOnMainQueue();
    auto* context = context_.get();
    if (!context) {
        return false;  // nothing could be read: the contacts and history were never loaded
    }
    if (!context->hasChanges() && !problem_ && !salvagePending_) {
        return true;
    }
    try {
        context->reopenWritable();
        if (context->hasChanges()) {
            context->save();
        } else {
            context->checkWritable();  // nothing to save is no sign that saving works
        }
    } catch (const sqlite::Error& failure) {
        if (recover(failure)) {
            return !context->hasChanges();  // saved to the mended store, or to a new one
        }
        // Opening it for writing again fails in ways that tell less than the first failure did.
        report(context->access() == StoreAccess::readOnly && openProblem_
                   ? *openProblem_
                   : problemOf(failure, context->file().parent_path()));
        retryLater();
        return false;
    }
    salvage(*context);
    report(std::nullopt);
    return true;
}

void AppStore::salvage(ObjectContext& context) {
    if (!salvagePending_) {
        return;
    }
    const auto aside = *salvagePending_;
    try {
        const auto added = context.salvageFrom(aside);
        salvagePending_.reset();
        DebugTracer::addLogItem(
            std::to_string(added) + " rows of the history were read from " + aside.string(), 0);
    } catch (const sqlite::Error& failure) {
        DebugTracer::addLogItem("The history of " + aside.string() + " cannot be read into " +
                                    context.file().string() + " (" + failure.what() + ")",
                                0);
        // A disk that fills again lets the next save read on; anything else would fail again.
        const auto cause = problemOf(failure, context.file().parent_path()).cause;
        if (cause != StoreProblem::Cause::diskFull && cause != StoreProblem::Cause::readOnly) {
            salvagePending_.reset();
        }
    }
}

std::size_t AppStore::unsavedChanges() const {
    return context_ ? context_->changeCount() : 0;
}

std::size_t AppStore::unsavedMessages() const {
    if (!context_) {
        return 0;
    }
    std::size_t count = 0;
    for (const auto entity : messageEntities()) {
        count += context_->insertedCount(entity);
    }
    return count;
}

void AppStore::saveSoon() {
    auto* main = CoreServices::shared().mainQueue;
    if (!main) {
        SaveAppContextIfChanged();
        return;
    }
    if (saveQueued_) {
        return;
    }
    saveQueued_ = true;
    main->post([this, alive = std::weak_ptr(lifetime_)] {
        if (alive.expired()) {
            return;
        }
        saveQueued_ = false;
        if (context_) {
            save();
        }
    });
}

bool AppStore::recover(const sqlite::Error& failure) {
    assertOnMainQueue();
    auto* context = context_.get();
    if (!context || recovering_ || !inDoubt(failure)) {
        return false;
    }
    const std::string file = context->file().string();
    if (context->access() == StoreAccess::readOnly) {
        // Read without locks: a page that another program is writing looks malformed for a
        // moment. That is no sign of damage, and the file could not be moved anyway.
        DebugTracer::addLogItem("Store " + file + " could not be read now (" + failure.what() + ")",
                                0);
        return false;
    }
    std::optional<std::string> damage;
    try {
        damage = context->damage();
    } catch (const sqlite::Error& check) {
        DebugTracer::addLogItem("Store " + file + " failed (" + failure.what() +
                                    ") and cannot be checked (" + check.what() + ")",
                                0);
        return false;
    }
    if (!damage) {
        DebugTracer::addLogItem(
            "Store " + file + " failed (" + failure.what() + "), but its check finds it sound", 0);
        return false;
    }
    return mend(*context, std::string(failure.what()) + "; " + *damage);
}

void AppStore::checkWhenCheap() {
    std::error_code error;
    const auto size = std::filesystem::file_size(context_->file(), error);
    if (error || size > checkedAtStart_ || context_->access() == StoreAccess::readOnly) {
        return;
    }
    try {
        if (const auto damage = context_->damage()) {
            mend(*context_, *damage);
        }
    } catch (const sqlite::Error& failure) {
        DebugTracer::addLogItem(
            "Store " + context_->file().string() + " cannot be checked (" + failure.what() + ")",
            0);
    }
}

bool AppStore::mend(ObjectContext& context, const std::string& damage) {
    DebugTracer::addLogItem("Store " + context.file().string() + " is damaged (" + damage + ")", 0);
    recovering_ = true;  // what follows saves, and a save that fails comes back here
    const bool mended = rebuild(context) || setAside(context);
    if (mended) {
        save();
    }
    recovering_ = false;
    return mended;
}

bool AppStore::rebuild(ObjectContext& context) {
    const auto file = context.file();
    const std::filesystem::path fresh = file.string() + ".rebuilt";
    try {
        context.copyRowsTo(fresh);
    } catch (const sqlite::Error& failure) {
        DebugTracer::addLogItem("Store " + file.string() +
                                    " cannot be built anew from its tables (" + failure.what() +
                                    ")",
                                0);
        return false;
    }
    std::filesystem::path aside;
    bool placed = false;
    try {
        context.replaceFile(
            [&] {
                aside = moveAside(file);
                try {
                    std::filesystem::rename(fresh, file);
                } catch (const std::filesystem::filesystem_error&) {
                    // The damaged file goes back, so that what follows (setting it aside) sets
                    // aside that file and not an empty one made in its place.
                    putBack(aside, file);
                    throw;
                }
                placed = true;
            },
            true);
    } catch (const std::exception& failure) {
        if (!placed) {
            std::error_code ignored;
            std::filesystem::remove(fresh, ignored);
            DebugTracer::addLogItem("Store " + file.string() +
                                        " built anew cannot take the place of the damaged one (" +
                                        failure.what() + ")",
                                    0);
            return false;
        }
        // In place and sound, though it cannot be opened yet (a full disk): the saves that
        // follow open it, and report why they cannot as any failed save does.
        DebugTracer::addLogItem(
            "Store " + file.string() + " built anew cannot be opened yet (" + failure.what() + ")",
            0);
    }
    std::error_code ignored;
    std::filesystem::remove(aside, ignored);
    std::filesystem::remove(aside.string() + "-wal", ignored);
    DebugTracer::addLogItem(
        "Store " + file.string() + " was built anew from its tables: every row was read", 0);
    return true;
}

bool AppStore::setAside(ObjectContext& context) {
    const auto file = context.file();
    std::filesystem::path aside;
    try {
        context.replaceFile([&] { aside = moveAside(file); }, false);
    } catch (const std::exception& failure) {
        if (aside.empty()) {
            DebugTracer::addLogItem("Store " + file.string() +
                                        " is damaged and cannot be moved aside (" + failure.what() +
                                        ")",
                                    0);
            return false;
        }
        // Moved, but the new store cannot be made yet (a full disk): the saves that follow
        // make it, and report why they cannot as any failed save does.
        DebugTracer::addLogItem(
            "Store " + file.string() + " cannot be made anew yet (" + failure.what() + ")", 0);
    }
    DebugTracer::addLogItem("Store " + file.string() + " is damaged; moved to " + aside.string() +
                                ", what memory holds goes on in a new one",
                            0);
    // The damage lies in a few pages: every history row that can still be read joins what
    // memory held, so that the person loses the rows of those pages only. Read once the new
    // store is made: by this save, or on a full disk by the first save that goes through.
    salvagePending_ = aside;
    save();
    if (auto* windows = CoreServices::shared().windows) {
        windows->showStoreMovedAside(aside, StoreSetAside::damagedWhileRunning);
    }
    return true;
}

void AppStore::close() {
    retry_.cancel();
    salvagePending_.reset();  // what waited to be deleted is known to this context alone
    context_.reset();
}

bool IsRunningInSandbox(const EnvironmentLookup& environment) {
    return hasSandboxContainerId(environment);
}

ObjectContext* AppManagedObjectContext() {
    return AppStore::shared().managedObjectContext();
}

void SaveAppContextIfChanged() {
    AppStore::shared().save();
}

void SaveAppContextSoon() {
    AppStore::shared().saveSoon();
}

bool SaveAppContextOrReport() {
    return AppStore::shared().save();
}

bool StoreReadFailed(ObjectContext& context, const sqlite::Error& failure) {
    DebugTracer::addLogItem(
        "History of " + context.file().string() + " could not be read (" + failure.what() + ")", 0);
    return context.recoverFrom(failure);
}

void saveIfChanged(ObjectContext& context) {
    if (AppStore::shared().holds(context)) {
        AppStore::shared().save();
    } else if (context.hasChanges()) {
        try {
            context.save();
        } catch (const sqlite::Error&) {
            // Dropped: the changes stay pending and go out with the next save.
        }
    }
}

}  // namespace corvaline
