/*
 * Checks how walkOutgoingFiles turns chosen paths into the files of an outgoing transfer, and how
 * chosenFolderName names the transfer. Chosen folders contribute only their files, never empty
 * folders. Each file carries its folder path relative to the chosen folder's parent, joined with
 * backslashes, plus its size, mode bits and full local path. Paths that do not exist are dropped.
 */
#include "core/model/transfer/OutgoingWalk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/TempFolder.h"

namespace corvaline {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, so a test can name a deep path in one call. The
// ofstream temporary writes and closes within the statement.
void makeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

TEST(OutgoingWalkTest, AFolderSendsItsFilesButNotItsEmptyFolders) {
    testing::TempFolder root;
    makeFile(root.path() / "Docs" / "a.txt", "hello");
    fs::create_directories(root.path() / "Docs" / "e");
    ::chmod((root.path() / "Docs" / "a.txt").c_str(), 0640);
    // A trailing slash must still yield "Docs" as the folder path, not an empty last component.
    const auto files = walkOutgoingFiles({root.path() / "Docs/"});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->file_path, "Docs");
    EXPECT_EQ(files[0]->file_name, "a.txt");
    EXPECT_EQ(files[0]->bytesTotal, 5);
    EXPECT_EQ(files[0]->permissions, 0640u);
    EXPECT_EQ(files[0]->fileFullPath, (root.path() / "Docs" / "a.txt").string());
}

TEST(OutgoingWalkTest, NestedFoldersJoinWithBackslashesAndAFileAloneHasNoPath) {
    testing::TempFolder root;
    makeFile(root.path() / "x" / "y" / "report.pdf", "pdf");
    makeFile(root.path() / "Docs" / "sub" / "deeper" / "b.bin", "");
    // The missing path contributes nothing instead of failing the walk, hence two files from three
    // paths. The order of the results follows the order of the paths.
    const auto files = walkOutgoingFiles(
        {root.path() / "x" / "y" / "report.pdf", root.path() / "Docs", root.path() / "missing"});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->file_path, "");
    EXPECT_EQ(files[0]->file_name, "report.pdf");
    EXPECT_EQ(files[1]->file_path, "Docs\\sub\\deeper");
    EXPECT_EQ(files[1]->file_name, "b.bin");
    EXPECT_EQ(files[1]->bytesTotal, 0);
}

TEST(OutgoingWalkTest, OnlyOneFolderChosenAloneNamesTheTransfer) {
    testing::TempFolder root;
    makeFile(root.path() / "Photos" / "a.jpg", "a");
    makeFile(root.path() / "Docs" / "b.txt", "b");
    const fs::path photos = root.path() / "Photos";
    const struct {
        std::vector<fs::path> paths;
        const char* name;
    } cases[] = {
        {{photos}, "Photos"},
        {{root.path() / "Photos/"}, "Photos"},
        {{photos / "a.jpg"}, ""},
        {{photos, root.path() / "Docs"}, ""},
        {{root.path() / "missing"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chosenFolderName(c.paths), c.name) << c.paths.front();
    }
}

}  // namespace
}  // namespace corvaline
