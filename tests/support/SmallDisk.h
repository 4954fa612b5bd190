#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempFolder.h"

namespace corvaline::testing {

// A small file system of its own (tmpfs) on a fresh folder, for what a full disk does.
// Mounted only where the test runs in a mount namespace of its own (tests/support/in-netns
// says so), so that nothing is ever mounted on the machine; elsewhere it is not mounted and
// the test skips. Main thread of the test.
class SmallDisk {
  public:
    // `options` as mount(8) takes them for tmpfs: "size=1m", "nr_inodes=4".
    explicit SmallDisk(const std::string& options) {
        const char* privateMounts = std::getenv("CORVALINE_PRIVATE_MOUNTS");
        mounted_ = privateMounts && std::string(privateMounts) == "1" &&
                   ::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(folder_.path().c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return folder_.path(); }

  private:
    TempFolder folder_;
    bool mounted_ = false;
};

}  // namespace corvaline::testing
