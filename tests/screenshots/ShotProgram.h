#pragma once

// The start that every picture-taking program shares: the output folder named by its first
// argument, a throw-away HOME, the application object and a core on a fresh store. Main thread.
#include <QApplication>
#include <filesystem>

#include "ShotFolders.h"
#include "support/qt/OffscreenCore.h"
#include "support/qt/OffscreenHome.h"

namespace corvaline::shots {

struct Shot {
    const std::filesystem::path& out;   // where the pictures go
    const std::filesystem::path& home;  // the throw-away HOME
    QApplication& application;
    testing::OffscreenCore& core;
};

// Runs `take` with everything set up and gives main's exit status. The windows and records
// `take` makes must be gone when it returns: the store closes after it.
template <typename Take>
int runShotProgram(int argc, char** argv, Take take) {
    const auto folder = shotOutputFolder(argc, argv);
    if (!folder) {
        return 2;
    }
    testing::OffscreenHome home("corvaline-shots");
    if (!home.made()) {
        return 1;
    }
    QApplication application(argc, argv);
    testing::OffscreenCore core;
    if (!core.made()) {
        return 1;
    }
    take(Shot{*folder, home.path(), application, core});
    return 0;
}

}  // namespace corvaline::shots
