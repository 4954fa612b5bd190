/*
 * Checks the three guards on names received from peers. confinedFolderPath splits a folder path on
 * either slash into components, or refuses it. isSafeFileName accepts exactly one component.
 * safeFolderName rewrites a sender's name into a single folder name.
 */
#include "core/model/transfer/SafeNames.h"

#include <gtest/gtest.h>

namespace corvaline {
namespace {

TEST(SafeNamesTest, ReceivedPathsStayBelowTheirFolder) {
    using Folders = std::vector<std::string>;
    EXPECT_EQ(confinedFolderPath(""), Folders{});
    EXPECT_EQ(confinedFolderPath("Docs"), Folders{"Docs"});
    EXPECT_EQ(confinedFolderPath("Docs\\sub\\deeper"), (Folders{"Docs", "sub", "deeper"}));
    EXPECT_EQ(confinedFolderPath("Docs/sub"), (Folders{"Docs", "sub"}));
    // Dots inside a component are allowed. Only a component that is exactly "." or "..", or an
    // empty one, is refused, as the cases below show.
    EXPECT_EQ(confinedFolderPath("..a\\b..\\...."), (Folders{"..a", "b..", "...."}));
    for (const char* hostile :
         {"..", "Docs\\..\\..", "\\etc", "/etc", "Docs\\", "a\\\\b", "a\\.\\b", "Docs/../x"}) {
        EXPECT_FALSE(confinedFolderPath(hostile)) << hostile;
    }
    // An embedded NUL is refused. The explicit length 3 keeps the NUL inside the string.
    EXPECT_FALSE(confinedFolderPath(std::string("a\0b", 3)));
}

TEST(SafeNamesTest, FileNamesAreOneComponent) {
    EXPECT_TRUE(isSafeFileName("report.pdf"));
    EXPECT_TRUE(isSafeFileName("..hidden"));
    EXPECT_TRUE(isSafeFileName("a\\b"));  // an ordinary character of a name on this disk
    for (const char* hostile : {"", ".", "..", "a/b", "/etc/passwd"}) {
        EXPECT_FALSE(isSafeFileName(hostile)) << hostile;
    }
    EXPECT_FALSE(isSafeFileName(std::string("a\0b", 3)));
}

TEST(SafeNamesTest, ASendersNameBecomesOneFolderName) {
    EXPECT_EQ(safeFolderName("Anna Berg"), "Anna Berg");
    EXPECT_EQ(safeFolderName("../../etc"), ".._.._etc");
    EXPECT_EQ(safeFolderName("a\\b\nc"), "a_b_c");
    // ".." alone cannot stay a folder name, so it becomes "_", as an empty name does.
    EXPECT_EQ(safeFolderName(".."), "_");
    EXPECT_EQ(safeFolderName(""), "_");
    // Cut to the limit, never inside a character.
    EXPECT_EQ(safeFolderName("abЖ", 3), "ab");
    // With no limit given, the name is cut to 200 bytes, here from 300.
    EXPECT_EQ(safeFolderName(std::string(300, 'x')).size(), 200u);
}

}  // namespace
}  // namespace corvaline
