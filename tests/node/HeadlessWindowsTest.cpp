/*
 * Checks that the headless windows word each conversation-member line as the shared
 * memberLineWords cases expect.
 */
#include "node/HeadlessWindows.h"

#include <gtest/gtest.h>

#include "core/model/support/MemberLineWords.h"

namespace corvaline::testing {
namespace {

TEST(HeadlessWindowsTest, EachLineAboutAConversationsPeopleHasTheApplicationsWords) {
    // The output callback ignores its fields; only memberLineText is exercised.
    const node::HeadlessWindows windows([](const std::vector<std::string>&) {});
    for (const auto& c : memberLineWords()) {
        EXPECT_EQ(windows.memberLineText(c.line), c.words);
    }
}

}  // namespace
}  // namespace corvaline::testing
