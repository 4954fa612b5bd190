#include "core/model/transfer/SingleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

#include "core/model/transfer/SafeNames.h"
#include "core/model/transfer/WireNumber.h"

namespace corvaline {

namespace {

constexpr int kNameAttempts = 100;

// The folder `name` inside `parent`, made when missing; a link or a file there is refused.
Descriptor openOrMakeFolder(int parent, const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
            return Descriptor();
        }
        fd = ::openat(parent, name.c_str(), kFlags);
    }
    return Descriptor(fd);
}

// The longest name the file system of the folder takes.
std::size_t nameLimit(int folder) {
    const long limit = ::fpathconf(folder, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// Our own, not the common ".partial": the clean-up after a program that ended mid-transfer
// removes every file named so, and a whole file its sender named "notes.partial" must stay.
constexpr std::string_view kPartialMark = ".corvaline-partial";

// The name an incomplete file has: its own, marked partial, with the name cut (on a character
// boundary) where the mark would take it beyond what the file system can hold.
std::string partialNameOf(const std::string& name, int attempt, std::size_t limit) {
    const std::string mark =
        std::string(kPartialMark) + (attempt > 1 ? "-" + std::to_string(attempt) : "");
    std::size_t keep = name.size();
    if (keep + mark.size() > limit) {
        keep = limit > mark.size() ? limit - mark.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
    }
    return name.substr(0, keep) + mark;
}

// Whether the name ends as partialNameOf ends names.
bool isPartialName(std::string_view name) {
    const auto mark = name.rfind(kPartialMark);
    if (mark == std::string_view::npos) {
        return false;
    }
    const std::string_view attempt = name.substr(mark + kPartialMark.size());
    return attempt.empty() ||
           (attempt.size() > 1 && attempt[0] == '-' &&
            attempt.find_first_not_of("0123456789", 1) == std::string_view::npos);
}

}  // namespace

SingleFile::~SingleFile() {
    discardStream();
}

bool SingleFile::setHeaderValue(std::string_view name, std::string value) {
    if (name == "content_type") {
        content_type = std::move(value);
    } else if (name == "file_path") {
        file_path = std::move(value);
    } else if (name == "file_name") {
        file_name = std::move(value);
    } else if (name == "file_size") {
        file_size = std::move(value);
    } else if (name == "file_permissions") {
        file_permissions = std::move(value);
    } else {
        return false;
    }
    return true;
}

bool SingleFile::namesStayInFolder() const {
    // A name the clean-up at start would take for an incomplete file of ours is refused like
    // an unsafe one: stored, the whole file could be removed at a later start.
    return confinedFolderPath(file_path) && isSafeFileName(file_name) && !isPartialName(file_name);
}

bool SingleFile::takeSize() {
    const auto size = wireNumber(file_size);
    if (!size || *size > kMaximumSize) {
        return false;
    }
    bytesTotal = *size;
    outgoing_ = false;
    return true;
}

bool SingleFile::refused() {
    lastError_ = errno;
    return false;
}

bool SingleFile::prepareToSkip() {
    skipped_ = takeSize();
    return skipped_;
}

bool SingleFile::prepareFolderAndStream(const std::filesystem::path& folder) {
    const auto folders = confinedFolderPath(file_path);
    if (!folders || !isSafeFileName(file_name) || !takeSize()) {
        return false;
    }
    Descriptor current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::filesystem::path full = folder;
    for (const auto& name : *folders) {
        if (!current) {
            return refused();
        }
        current = openOrMakeFolder(current.get(), name);
        full /= name;
    }
    if (!current) {
        return refused();
    }
    const std::size_t limit = nameLimit(current.get());
    struct stat existing {};
    if (file_name.size() > limit ||
        (::fstatat(current.get(), file_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(existing.st_mode))) {
        return false;
    }
    for (int attempt = 1; attempt <= kNameAttempts && !stream_; ++attempt) {
        partialName_ = partialNameOf(file_name, attempt, limit);
        stream_.reset(::openat(current.get(), partialName_.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!stream_ && errno != EEXIST) {
            return refused();
        }
    }
    if (!stream_) {
        return false;
    }
    folder_ = std::move(current);
    fileFullPath = (full / file_name).string();
    return true;
}

bool SingleFile::write(std::span<const std::uint8_t> data) {
    if (skipped_) {
        return true;
    }
    while (!data.empty()) {
        const ssize_t written = ::write(stream_.get(), data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return refused();
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool SingleFile::prepareStream() {
    outgoing_ = true;
    stream_.reset(::open(fileFullPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!stream_ || ::fstat(stream_.get(), &status) != 0) {
        return false;
    }
    modifiedSec_ = status.st_mtim.tv_sec;
    modifiedNsec_ = status.st_mtim.tv_nsec;
    changed_ = status.st_size != bytesTotal;
    return !changed_;
}

bool SingleFile::read(std::span<std::uint8_t> data, std::int64_t offset) {
    while (!data.empty()) {
        const ssize_t got = ::pread(stream_.get(), data.data(), data.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            changed_ = got == 0;  // it ends before the size it had
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(got));
        offset += got;
    }
    // A file written to meanwhile, in place or grown or cut, would arrive as neither its old
    // nor its new self: the bytes just read may be new, those sent before old.
    struct stat status {};
    if (::fstat(stream_.get(), &status) != 0) {
        return false;
    }
    changed_ = status.st_size != bytesTotal || status.st_mtim.tv_sec != modifiedSec_ ||
               status.st_mtim.tv_nsec != modifiedNsec_;
    return !changed_;
}

bool SingleFile::releaseStream() {
    if (!stream_) {
        return true;
    }
    if (outgoing_) {
        stream_.reset();
        return true;
    }
    bool ok = true;
    if (file_permissions) {
        if (const auto bits = wireNumber(*file_permissions)) {
            // Set-id and sticky bits from another computer are never taken.
            ok = ::fchmod(stream_.get(), static_cast<mode_t>(*bits & 0777)) == 0 || refused();
        }
    }
    stream_.reset();
    ok = ok &&
         (::renameat(folder_.get(), partialName_.c_str(), folder_.get(), file_name.c_str()) == 0 ||
          refused());
    if (!ok) {
        ::unlinkat(folder_.get(), partialName_.c_str(), 0);
    }
    folder_.reset();
    return ok;
}

void SingleFile::removePartialFiles(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) {
        return;
    }
    std::vector<std::filesystem::path> partial;
    for (std::filesystem::recursive_directory_iterator walk(folder, error), end;
         !error && walk != end; walk.increment(error)) {
        if (walk->is_regular_file(error) && !walk->is_symlink(error) &&
            isPartialName(walk->path().filename().string())) {
            partial.push_back(walk->path());
        }
    }
    for (const auto& path : partial) {
        std::filesystem::remove(path, error);
    }
}

void SingleFile::discardStream() {
    if (!stream_) {
        return;
    }
    stream_.reset();
    if (!outgoing_) {
        ::unlinkat(folder_.get(), partialName_.c_str(), 0);
        folder_.reset();
    }
}

}  // namespace corvaline
