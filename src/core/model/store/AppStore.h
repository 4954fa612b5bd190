#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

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

  private:
    std::unique_ptr<ObjectContext> build();
    std::unique_ptr<ObjectContext> openCurrent(const std::filesystem::path& file);
    std::unique_ptr<ObjectContext> replaceDamaged(const std::filesystem::path& file,
                                                  const std::exception& failure);
    void report(std::optional<StoreProblem> problem);
    void retryLater();

    EnvironmentLookup environment_;
    std::unique_ptr<ObjectContext> context_;
    std::optional<StoreProblem> problem_;
    std::optional<StoreProblem> openProblem_;  // why the store could not be opened as usual
    TimerHandle retry_;
    bool saveQueued_ = false;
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

}  // namespace corvaline
