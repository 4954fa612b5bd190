/*
 * Checks that the text built for each member line matches the expected words, for every entry of
 * the shared memberLineWords table.
 */
#include "ui/conversation/MemberLineText.h"

#include <gtest/gtest.h>

#include "core/model/support/MemberLineWords.h"

namespace corvaline::testing {
namespace {

TEST(MemberLineTextTest, EachLineSaysWhatHappenedToWhom) {
    for (const auto& c : memberLineWords()) {
        EXPECT_EQ(ui::MemberLineText::of(c.line).toStdString(), c.words);
    }
}

}  // namespace
}  // namespace corvaline::testing
