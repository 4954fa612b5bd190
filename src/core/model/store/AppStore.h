#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/model/store/Sqlite.h"
#include "core/model/store/StoreProblem.h"
#include "platform/paths/Environment.h"
#include "platform/runloop/Executor.h"

namespace corvaline {

class ObjectContext;

// The application's store: the folder it lives in, the one-time move of the older XML store,
// the one context (built on first use), saving, and saving again while that fails. Only a
// store shown to be damaged is moved aside; one that cannot be written now (a full disk, a
// read-only folder, another program's lock) stays where it is and is read as well as it can
// be, its changes kept in memory until a save goes through. The windows are told. Main thread
// only.
class AppStore {
  public:
    static constexpr const char* kStoreFile = "Corvaline-v2.storedata";
    static constexpr const char* kOldStoreFile = "Corvaline.storedata";

    // The process's store, in the folders of the process environment.
    static AppStore& shared();

    explicit AppStore(EnvironmentLookup environment = processEnvironment());
    ~AppStore();
    AppStore(const AppStore&) = delete;
    AppStore& operator=(const AppStore&) = delete;

    // The Flatpak data folder when that container exists and the process is not sandboxed,
    // else the application-support folder; "com.tarvelo.Corvaline" below either.
    std::filesystem::path applicationFilesDirectory() const;
    // The one context; none after a failure that was shown (the next call tries again).
    ObjectContext* managedObjectContext();
    // How long a save that fails is tried again at termination.
    static constexpr std::chrono::seconds kTerminationPatience{3};
    // How often a save that failed is tried again.
    static constexpr std::chrono::seconds kRetryInterval{5};

    // Commits pending edits, then saves. Answers whether all went well.
    bool saveAction(const std::function<bool()>& commitEditing = {});
    // True to terminate now; false when pending edits could not be committed. Saves first,
    // trying again for `patience` while that fails.
    bool applicationShouldTerminate(const std::function<bool()>& commitEditing = {},
                                    std::chrono::milliseconds patience = kTerminationPatience);
    // Saves the context when it has changes and answers whether they are on disk. When that
    // fails the changes stay in memory, the windows show why once (until a save goes through,
    // so a full disk does not raise one report per message), and the save is tried again
    // every kRetryInterval. A save that goes through again clears the note and announces the
    // local user, so that peers holding messages for it deliver them now.
    bool save();
    // Why the history is not being saved; none while it is.
    const std::optional<StoreProblem>& saveProblem() const { return problem_; }
    // How many changes wait in memory for a save.
    std::size_t unsavedChanges() const;
    // How many of them are messages: history entries and copies held for the relay.
    std::size_t unsavedMessages() const;
    // Whether `context` is this store's.
    bool holds(const ObjectContext& context) const { return context_.get() == &context; }
    // Saves once the main queue has run what it holds now: the changes of a burst of
    // presence packets go out in one durable commit instead of one each. Not for what must
    // be on disk before anybody is told.
    void saveSoon();
    // Drops the context (the next access opens the store again).
    void close();
    // Handles a read or a save of the context that failed, where it failed. When the failure
    // may come from damage, the store is checked (quick_check); a damaged one is built anew
    // from its tables when they can all be read (the indexes were damaged), else it is moved
    // aside as at start, the windows are told where, and a new store holds what memory holds.
    // Answers whether the store was mended or replaced, so that the operation may be tried
    // again; false for a failure that is not damage (a read without locks that met a page
    // being written, for one), which the caller reports.
    bool recover(const sqlite::Error& failure);
    // A store file no larger than this is checked whole as it opens (PRAGMA quick_check reads
    // every page: some 50 MB a second), so that damage the opening does not read is found
    // before anything is received into it. A larger one is checked when a read or save fails.
    static constexpr std::uintmax_t kCheckedAtStart = 2 * 1024 * 1024;
    void checkAtStartUpTo(std::uintmax_t bytes) { checkedAtStart_ = bytes; }

  private:
    std::unique_ptr<ObjectContext> build();
    std::unique_ptr<ObjectContext> openCurrent(const std::filesystem::path& file);
    std::unique_ptr<ObjectContext> replaceDamaged(const std::filesystem::path& file,
                                                  const std::exception& failure);
    void report(std::optional<StoreProblem> problem);
    void checkWhenCheap();
    bool mend(ObjectContext& context, const std::string& damage);
    bool rebuild(ObjectContext& context);
    bool setAside(ObjectContext& context);
    // Reads into the store the history rows the file set aside still gives, when one waits.
    void salvage(ObjectContext& context);
    void retryLater();

    EnvironmentLookup environment_;
    std::unique_ptr<ObjectContext> context_;
    std::optional<StoreProblem> problem_;
    std::optional<StoreProblem> openProblem_;  // why the store could not be opened as usual
    // A damaged file set aside whose readable history rows the new store has not read yet.
    std::optional<std::filesystem::path> salvagePending_;
    TimerHandle retry_;
    bool saveQueued_ = false;
    bool recovering_ = false;
    std::uintmax_t checkedAtStart_ = kCheckedAtStart;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);  // held weakly by queued saves
};

// The process environment marks a sandboxed process with APP_SANDBOX_CONTAINER_ID.
bool IsRunningInSandbox(const EnvironmentLookup& environment = processEnvironment());

// The context of AppStore::shared(), or none.
ObjectContext* AppManagedObjectContext();
// AppStore::shared().save(), for callers that go on either way.
void SaveAppContextIfChanged();
// AppStore::shared().saveSoon().
void SaveAppContextSoon();
// The same for a given context (the shared one through AppStore::shared().save()).
void saveIfChanged(ObjectContext& context);
// AppStore::shared().save(): for what must be on disk before anybody is told.
bool SaveAppContextOrReport();
// A read of `context` failed: traced, and handled by its store (AppStore::recover). Answers
// whether the read may be tried again.
bool StoreReadFailed(ObjectContext& context, const sqlite::Error& failure);

// Runs `read` (a read of `context`). When it fails the failure is handled (StoreReadFailed) and
// the read tried once more; none when that fails too, so that the caller can say so.
template <class Read>
auto readStore(ObjectContext& context, const Read& read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const sqlite::Error& failure) {
        if (!StoreReadFailed(context, failure)) {
            return std::nullopt;
        }
    }
    try {
        return read();
    } catch (const sqlite::Error& again) {
        StoreReadFailed(context, again);
        return std::nullopt;
    }
}

}  // namespace corvaline
