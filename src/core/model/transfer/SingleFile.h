#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/transfer/Descriptor.h"

namespace corvaline {

// One file of a transfer: the values of its header and the descriptor it is read from
// (outgoing) or written to (incoming). An incoming file is written under a name that marks
// it as partial and gets its own name only once it is complete. Main thread only, except
// read and write, which the transfer's data queue calls while the main thread leaves the
// stream alone.
class SingleFile {
  public:
    // The largest "FILE-SIZE" taken; anything beyond is refused.
    static constexpr std::int64_t kMaximumSize = std::int64_t{1} << 50;

    SingleFile() = default;
    ~SingleFile();
    SingleFile(const SingleFile&) = delete;
    SingleFile& operator=(const SingleFile&) = delete;

    // A header field by its property name ("file_name"); false for a name it does not have.
    bool setHeaderValue(std::string_view name, std::string value);

    // Incoming: checks the size and the names, makes the folders of `file_path` below
    // `folder` without following links, and creates the partial file. False when any of it
    // fails; nothing is then written.
    bool prepareFolderAndStream(const std::filesystem::path& folder);
    // Incoming: whether `file_path` and `file_name` name a place inside the transfer's folder,
    // and `file_name` is not one that marks an incomplete file.
    bool namesStayInFolder() const;
    // Incoming, for a file whose names are refused: its bytes are taken and dropped, so that
    // the files after it still arrive. False for a size that is refused.
    bool prepareToSkip();
    // Appends to the partial file; false when the disk refuses.
    bool write(std::span<const std::uint8_t> data);

    // Outgoing: opens `fileFullPath`; false when it cannot be opened or no longer has
    // `bytesTotal` bytes.
    bool prepareStream();
    // Fills `data` from `offset` on; false when the file fails, ends early, or was written to
    // (its size or modification time changed) since it was opened: what was read of it before
    // would not go with what follows.
    bool read(std::span<std::uint8_t> data, std::int64_t offset);
    // Outgoing: whether the last prepareStream or read failed because the file changed. Read
    // by the main thread once the data queue has told it of the failure.
    bool changed() const { return changed_; }

    // Closes the stream. A complete incoming file gets its permissions (as far as the
    // file-permission bits go) and its name; false when that fails.
    bool releaseStream();
    // Closes the stream and removes an incoming file that is not complete.
    void discardStream();
    // Removes the files below `folder` that are named as incomplete ones are, for a transfer
    // whose program ended while it wrote them. Links are not followed.
    static void removePartialFiles(const std::filesystem::path& folder);
    // Incoming: why the disk refused the last step that failed (an errno value), or 0. Read
    // by the main thread once the data queue has told it of the failure.
    int lastError() const { return lastError_; }

    std::string content_type;
    std::string file_path;
    std::string file_name;
    std::string file_size;
    std::optional<std::string> file_permissions;
    std::int64_t bytesReceived = 0;
    std::int64_t bytesTotal = 0;
    std::uint64_t permissions = 0;
    std::string fileFullPath;

  private:
    // Incoming: `bytesTotal` from `file_size`; false for a size that is refused.
    bool takeSize();
    // Keeps errno as the reason of a failed step; answers false.
    bool refused();

    bool outgoing_ = false;
    bool skipped_ = false;
    Descriptor stream_;
    Descriptor folder_;  // where the partial file lies (incoming)
    std::string partialName_;
    int lastError_ = 0;
    std::atomic<bool> changed_ = false;
    std::int64_t modifiedSec_ = 0;  // outgoing: the modification time when it was opened
    std::int64_t modifiedNsec_ = 0;
};

}  // namespace corvaline
