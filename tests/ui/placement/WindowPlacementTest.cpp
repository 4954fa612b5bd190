// Every window opens inside the available area of a screen: new ones, saved frames whose screen
// has gone (a laptop undocked), frames larger than the screen; and the main window comes back
// where it was.
#include "ui/placement/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <string>

#include "core/model/defaults/DefaultsKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/main/MainWindow.h"
#include "ui/placement/SavedFrame.h"

namespace corvaline::ui {
namespace {

// One placement: the requested frame, the available areas of the screens present, and the frame
// fittedFrame should return.
struct Case {
    const char* what;
    QRect frame;
    QList<QRect> areas;
    QRect expected;
};

TEST(WindowPlacementTest, FramesAreMovedAndShrunkIntoTheScreenThatShowsMostOfThem) {
    const QRect laptop(0, 0, 1440, 900);
    const QRect underPanel(0, 32, 1440, 868);  // a panel across the top of the same screen
    const QRect monitor(1440, 0, 1920, 1080);  // docked, right of the laptop
    // Worked: the new window ends at 415+501=916, past the laptop's 900, so y becomes 900-501=399;
    // off the right edge, 1200+600=1800 becomes x=1440-600=840; under the panel, y 0 rises to 32;
    // on the vanished monitor it is centred on the only area, (1440-600)/2=420 and
    // (900-400)/2=250.
    const Case cases[] = {
        {"fits: stays", {100, 100, 640, 480}, {laptop}, {100, 100, 640, 480}},
        {"a new window reaching below the screen, to y=915",
         {0, 415, 642, 501},
         {laptop},
         {0, 399, 642, 501}},
        {"partly off the right edge", {1200, 50, 600, 400}, {laptop}, {840, 50, 600, 400}},
        {"above the screen's top", {100, -300, 600, 400}, {laptop}, {100, 0, 600, 400}},
        {"under the panel", {300, 0, 600, 400}, {underPanel}, {300, 32, 600, 400}},
        {"larger than the screen", {-50, -20, 2000, 1200}, {laptop}, {0, 0, 1440, 900}},
        {"taller than the area under the panel",
         {10, 40, 500, 1000},
         {underPanel},
         {10, 32, 500, 868}},
        {"on a monitor that is gone: centred on the laptop",
         {2000, 300, 600, 400},
         {laptop},
         {420, 250, 600, 400}},
        {"on the docked monitor: stays",
         {2000, 300, 600, 400},
         {laptop, monitor},
         {2000, 300, 600, 400}},
        {"across both screens: onto the one that shows more",
         {1300, 100, 600, 400},
         {laptop, monitor},
         {1440, 100, 600, 400}},
        {"across both, mostly on the laptop",
         {1000, 600, 600, 400},
         {laptop, monitor},
         {840, 500, 600, 400}},
    };
    // Across both: 1300..1900 shows 140 pixels on the laptop and 460 on the monitor, so x becomes
    // the monitor's left, 1440; 1000..1600 shows 440 on the laptop, so it stays there at x=840,
    // and its bottom 1000 pulls y to 500.
    for (const auto& c : cases) {
        EXPECT_EQ(fittedFrame(c.frame, c.areas, laptop), c.expected) << c.what;
    }
}

// Real windows on the primary screen; TearDown removes the saved main-window frame so no test
// starts with one.
class PlacedWindowTest : public ::testing::Test {
  protected:
    void TearDown() override { UserDefaults::standard().removeObject(kMain); }

    // The available geometry leaves out panels, so containment is checked against the space
    // windows may use.
    static QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    static std::unique_ptr<QWidget> window(QSize size) {
        auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
        window->resize(size);
        // Applied before show(): the tests below expect it to act each time the window is shown.
        keepOnScreen(*window);
        return window;
    }

    // Key of the main window's saved frame, read through SavedFrame::read and written as "x y
    // width height" below.
    const std::string kMain = std::string(defaults::kMainWindowFrame);
};

TEST_F(PlacedWindowTest, NewWindowsOpenInsideTheScreenAndNotOneExactlyOverAnother) {
    auto first = window({600, 400});
    auto second = window({600, 400});
    // Larger than the area by 400x300, so it must be shrunk as well as moved.
    auto huge = window(area().size() + QSize(400, 300));
    for (auto* shown : {first.get(), second.get(), huge.get()}) {
        shown->show();
        EXPECT_TRUE(area().contains(shown->frameGeometry()))
            << shown->frameGeometry().x() << "," << shown->frameGeometry().y() << " "
            << shown->frameGeometry().width() << "x" << shown->frameGeometry().height();
    }
    // The first new window is centred; the second must not sit exactly over it.
    EXPECT_EQ(first->frameGeometry().center(), area().center());
    EXPECT_NE(second->frameGeometry().topLeft(), first->frameGeometry().topLeft());
    for (auto* shown : {first.get(), second.get(), huge.get()}) {
        shown->hide();
    }
}

TEST_F(PlacedWindowTest, ASavedFrameNoScreenShowsAnyMoreComesBackOnTheScreen) {
    auto shown = window({300, 200});
    // A saved frame far past the bottom-right: its 320x240 size is kept and it is moved inside the
    // area.
    placeWindow(*shown, QRect(area().right() + 2000, area().bottom() + 1000, 320, 240));
    EXPECT_EQ(shown->size(), QSize(320, 240));
    EXPECT_TRUE(area().contains(shown->geometry()));
    // Shown again after the screens changed: moved back as it shows.
    shown->move(area().right() - 50, area().bottom() - 20);
    shown->show();
    EXPECT_TRUE(area().contains(shown->frameGeometry()));
    shown->hide();
}

TEST_F(PlacedWindowTest, TheMainWindowComesBackWhereItWasAndOnTheScreen) {
    const QRect place(area().left() + 40, area().top() + 60, 300, 420);
    {
        MainWindow main;
        main.show();
        main.setGeometry(place);
        QApplication::processEvents();
        main.close();  // closed into the tray, or quitting
    }
    // A fresh MainWindow reads the saved frame back exactly.
    EXPECT_EQ(MainWindow().geometry(), place);

    // Maximised, it comes back maximised, over the frame it had before.
    {
        MainWindow main;
        main.show();
        main.showMaximized();
        QApplication::processEvents();
        main.close();
    }
    // Closing while maximised keeps the earlier normal frame saved, not the maximised one.
    EXPECT_EQ(SavedFrame::read(kMain)->geometry, place);
    MainWindow maximized;
    EXPECT_TRUE(maximized.windowState().testFlag(Qt::WindowMaximized));
    // Restored maximised, the frame under it keeps the earlier size.
    EXPECT_EQ(maximized.normalGeometry().size(), place.size());

    // Saved on a monitor that has gone since.
    UserDefaults::standard().setString(kMain, "5000 4000 280 480");
    MainWindow undocked;
    EXPECT_EQ(undocked.size(), QSize(280, 480));
    EXPECT_TRUE(area().contains(undocked.geometry()));
}

}  // namespace
}  // namespace corvaline::ui
