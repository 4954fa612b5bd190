#include "ui/main/StoreProblemText.h"

#include <gtest/gtest.h>

namespace corvaline::ui {
namespace {

// Each cause tells the person what to do about it, and nothing that would not help.
TEST(StoreProblemTextTest, EachCauseSaysWhatHelps) {
    const struct {
        StoreProblem::Cause cause;
        const char* says;
        const char* never;
    } cases[] = {
        {StoreProblem::Cause::diskFull, "Free some space", "another program"},
        {StoreProblem::Cause::readOnly, "Make the folder writable", "Free some space"},
        // A second copy of Corvaline hands over to the first: the lock is someone else's.
        {StoreProblem::Cause::inUse, "Close that program", "copy of Corvaline"},
    };
    for (const auto& c : cases) {
        const QString note = StoreProblemText::note({c.cause, "/home/ann/.local/share", "", false});
        EXPECT_TRUE(note.contains(c.says)) << note.toStdString();
        EXPECT_FALSE(note.contains(c.never)) << note.toStdString();
        EXPECT_TRUE(note.contains("/home/ann/.local/share")) << note.toStdString();
    }
}

}  // namespace
}  // namespace corvaline::ui
