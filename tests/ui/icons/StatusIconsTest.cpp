#include "ui/icons/StatusIcons.h"

#include <gtest/gtest.h>

#include <QPixmap>

namespace corvaline::ui {
namespace {

// Every window shows the status picture: each status is drawn once and shared.
TEST(StatusIconsTest, EachStatusIsDrawnOnceForEveryWindow) {
    for (const int size : {16, 32, 128}) {
        const qint64 first = applicationIconWithStatus("Away").pixmap(size).cacheKey();
        EXPECT_EQ(applicationIconWithStatus("Away").pixmap(size).cacheKey(), first) << size;
        EXPECT_NE(applicationIconWithStatus("Dnd").pixmap(size).cacheKey(), first) << size;
    }
}

}  // namespace
}  // namespace corvaline::ui
