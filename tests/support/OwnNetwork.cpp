// Linked into every test program that opens sockets. Before main, the program makes sure it
// runs in a network namespace of its own with only loopback, so that a run started by hand,
// outside ctest's in-netns wrapper, cannot send presence packets or connections onto the
// machine's real network: it enters a fresh namespace itself (as root, or through a user
// namespace), or it stops with a message. Runs on the only thread there is at that time, as a
// namespace entered later would hold only the thread that entered it.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Names every interface of the thread's network namespace (not /sys, which shows the
// namespace that mounted it).
bool onlyLoopback() {
    struct if_nameindex* interfaces = if_nameindex();
    if (!interfaces) {
        return false;
    }
    bool only = true;
    for (const struct if_nameindex* each = interfaces; each->if_index != 0; ++each) {
        only = only && std::strcmp(each->if_name, "lo") == 0;
    }
    if_freenameindex(interfaces);
    return only;
}

// gtest_discover_tests lists the tests at build time: that opens nothing.
bool onlyListing() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string line{std::istreambuf_iterator<char>(file), {}};
    return line.find("--gtest_list_tests") != std::string::npos;
}

bool singleThreaded() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)) == 1;
}

bool writeFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// A user namespace maps the caller to root inside it, as `unshare --map-root-user` does.
bool enterFreshNamespace() {
    if (unshare(CLONE_NEWNET) == 0) {
        return true;
    }
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return false;
    }
    return writeFile("/proc/self/setgroups", "deny") &&
           writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

bool bringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

[[noreturn]] void refuse(const char* why) {
    std::fprintf(stderr,
                 "This test program opens sockets and runs only in a network namespace of its own "
                 "with only loopback; %s. Run it through ctest, or as "
                 "tests/support/in-netns PROGRAM.\n",
                 why);
    std::_Exit(77);  // ctest's skip code for these programs
}

[[maybe_unused]] const bool isolated = [] {
    if (onlyListing() || onlyLoopback()) {
        return true;
    }
    if (!singleThreaded()) {
        refuse("threads were started before it could leave the machine's network");
    }
    if (!enterFreshNamespace()) {
        refuse("it could not make one here (needs root or user namespaces)");
    }
    if (!bringLoopbackUp() || !onlyLoopback()) {
        refuse("loopback could not be brought up in the namespace it made");
    }
    return true;
}();

}  // namespace
