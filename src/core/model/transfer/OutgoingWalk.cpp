/*
 * Turns the paths chosen for sending into SingleFile records. walkOutgoingFiles adds each
 * non-folder path directly and walks each folder recursively, while addFile stats every item and
 * fills both the numeric fields and their string header forms. chosenFolderName applies the same
 * trailing-separator rule to name a single chosen folder.
 */
#include "core/model/transfer/OutgoingWalk.h"

#include <sys/stat.h>

#include <system_error>

namespace corvaline {

namespace {

std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // A trailing separator normalizes to an empty filename, so "/a/Docs/" becomes "/a/Docs";
    // without this, root.filename() would be empty.
    return normal.has_filename() ? normal : normal.parent_path();
}

void addFile(std::vector<std::shared_ptr<SingleFile>>& files, const std::filesystem::path& root,
             const std::filesystem::path& subPath) {
    const std::filesystem::path full = subPath.empty() ? root : root / subPath;
    struct stat status {};
    // stat follows links, so a link is sent as its target; a failed stat or a folder adds nothing.
    if (::stat(full.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        return;
    }
    auto file = std::make_shared<SingleFile>();
    file->fileFullPath = full.string();
    file->bytesTotal = status.st_size;
    file->permissions = status.st_mode & 07777;
    const std::filesystem::path transferPath =
        subPath.empty() ? root.filename() : root.filename() / subPath;
    file->file_name = transferPath.filename().string();
    // With root "Docs" and subPath "sub/deeper/a.txt", this yields file_name "a.txt" and file_path
    // "Docs\sub\deeper".
    for (const auto& component : transferPath.parent_path()) {
        if (!file->file_path.empty()) {
            file->file_path += '\\';
        }
        file->file_path += component.string();
    }
    file->file_size = std::to_string(file->bytesTotal);
    file->file_permissions = std::to_string(file->permissions);
    files.push_back(std::move(file));
}

}  // namespace

std::vector<std::shared_ptr<SingleFile>> walkOutgoingFiles(
    const std::vector<std::filesystem::path>& paths) {
    std::vector<std::shared_ptr<SingleFile>> files;
    for (const auto& chosen : paths) {
        const auto root = withoutTrailingSeparator(chosen);
        std::error_code error;
        if (!std::filesystem::is_directory(root, error)) {
            addFile(files, root, {});
            continue;
        }
        const auto options = std::filesystem::directory_options::skip_permission_denied;
        // Any error, including one from increment, silently ends this folder's walk, and files
        // already added stay.
        for (std::filesystem::recursive_directory_iterator walk(root, options, error), end;
             !error && walk != end; walk.increment(error)) {
            if (!walk->is_directory(error)) {
                addFile(files, root, walk->path().lexically_relative(root));
            }
        }
    }
    return files;
}

std::string chosenFolderName(const std::vector<std::filesystem::path>& paths) {
    if (paths.size() != 1) {
        return {};
    }
    const auto root = withoutTrailingSeparator(paths.front());
    std::error_code error;
    return std::filesystem::is_directory(root, error) ? root.filename().string() : std::string();
}

}  // namespace corvaline
