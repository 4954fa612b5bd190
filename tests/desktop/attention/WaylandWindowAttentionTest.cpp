// A dialog opened after another closed, on Wayland: it waits until the keys are back from the
// closed one. Under offscreen Qt, where a window deleted while it has the keys leaves them with
// no window until another is activated, as a Wayland compositor's answer comes after the
// dialog is gone.
#include "desktop/attention/WaylandWindowAttention.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <memory>

namespace corvaline::desktop {
namespace {

using namespace std::chrono_literals;

TEST(WaylandWindowAttentionTest, TheNextDialogWaitsForTheKeysToComeBackFromTheClosedOne) {
    const struct {
        const char* what;
        bool closed;           // a dialog of the window has just closed with the keys
        bool windowGone;       // the window closes before the keys come back
        bool noKeys;           // the keys come back to no window of ours
        int openedAtOnce;      // before any event
        int openedAfterwards;  // once the keys are back (or the wait is over)
    } cases[] = {
        {"the window has the keys", false, false, false, 1, 1},
        {"the keys come back from the dialog", true, false, false, 0, 1},
        {"the window closes meanwhile", true, true, false, 0, 0},
        {"the keys never come back", true, false, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WaylandWindowAttention attention(c.noKeys ? 0ms : 1h);
        auto window = std::make_unique<QWidget>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        if (c.closed) {
            // Without a parent: offscreen Qt would hand the keys to it at once.
            auto tip = std::make_unique<QDialog>();
            tip->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(tip.get()));
            tip.reset();
            ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
        }
        int opened = 0;
        attention.afterDialog(*window, [&opened] { ++opened; });
        EXPECT_EQ(opened, c.openedAtOnce);
        if (!c.noKeys) {
            QCoreApplication::processEvents();
            EXPECT_EQ(opened, c.openedAtOnce) << "only the keys' return ends the wait";
        }
        if (c.windowGone) {
            window.reset();
        } else if (!c.noKeys) {
            window->activateWindow();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return opened == c.openedAfterwards; }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, c.openedAfterwards) << "once";
    }
}

}  // namespace
}  // namespace corvaline::desktop
