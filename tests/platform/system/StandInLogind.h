#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

namespace corvaline::testing {

// A bus daemon of the test's own standing in for the system bus: DBUS_SYSTEM_BUS_ADDRESS names
// it while this lives. Test thread.
class PrivateSystemBus {
  public:
    PrivateSystemBus() {
        const std::string command =
            "dbus-daemon --session --fork --print-address=1 "
            "--print-pid=1 --address=unix:path=" +
            (folder_.path() / "bus").string() + " 2>/dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) {
            return;
        }
        char address[512] = {};
        char pid[32] = {};
        const bool read =
            std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
        ::pclose(out);
        if (!read) {
            return;
        }
        daemon_ = std::atoi(pid);
        address_ = address;
        address_.erase(address_.find_last_not_of('\n') + 1);
        if (const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
            before_ = before;
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateSystemBus() {
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            if (before_) {
                ::setenv("DBUS_SYSTEM_BUS_ADDRESS", before_->c_str(), 1);
            } else {
                ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
            }
        }
    }
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    bool running() const { return daemon_ > 0; }
    const std::string& address() const { return address_; }

  private:
    TempFolder folder_;
    pid_t daemon_ = 0;
    std::string address_;
    std::optional<std::string> before_;
};

// logind's manager on a bus: answers Inhibit with the write end of a pipe, the lock (its read
// end here sees the end of the file once every copy was closed), and announces sleep and
// waking. Its bus runs on a thread of its own; every public member: the test thread.
class StandInLogind {
  public:
    explicit StandInLogind(const std::string& address) {
        static const sd_bus_vtable kVtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &StandInLogind::inhibit, 0),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
            SD_BUS_VTABLE_END,
        };
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
            sd_bus_add_object_vtable(bus_, nullptr, kPath, kManager, kVtable, this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
            std::fprintf(stderr, "the stand-in for logind could not take the bus\n");
            std::abort();
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~StandInLogind() {
        stop_ = true;
        thread_.join();
        sd_bus_flush_close_unref(bus_);
        for (const int fd : lockEnds_) {
            ::close(fd);
        }
    }
    StandInLogind(const StandInLogind&) = delete;
    StandInLogind& operator=(const StandInLogind&) = delete;

    void announceSleep(bool sleeping) {
        std::lock_guard lock(mutex_);
        announcements_.push_back(sleeping);
    }

    // "WHAT MODE" of each lock taken, oldest first.
    std::vector<std::string> locks() {
        std::lock_guard lock(mutex_);
        return locks_;
    }

    // Whether the last lock is held at this moment.
    bool lastLockHeld() { return !released(0); }
    // Whether the last lock is let go within 10 s.
    bool lastLockReleased() { return released(10000); }

  private:
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kManager = "org.freedesktop.login1.Manager";

    static int inhibit(sd_bus_message* message, void* self, sd_bus_error*) {
        auto* logind = static_cast<StandInLogind*>(self);
        const char* what = nullptr;
        const char* who = nullptr;
        const char* why = nullptr;
        const char* mode = nullptr;
        int ends[2];
        if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0 ||
            ::pipe2(ends, O_CLOEXEC) != 0) {
            return -EINVAL;
        }
        {
            std::lock_guard lock(logind->mutex_);
            logind->locks_.push_back(std::string(what) + " " + mode);
            logind->lockEnds_.push_back(ends[0]);
        }
        const int result = sd_bus_reply_method_return(message, "h", ends[1]);  // sends a copy
        ::close(ends[1]);
        return result;
    }

    void serve() {
        while (!stop_) {
            std::deque<bool> announcements;
            {
                std::lock_guard lock(mutex_);
                announcements.swap(announcements_);
            }
            for (const bool sleeping : announcements) {
                sd_bus_emit_signal(bus_, kPath, kManager, "PrepareForSleep", "b", int{sleeping});
            }
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            sd_bus_wait(bus_, 20'000);  // microseconds: announcements and the end are polled
        }
    }

    bool released(int milliseconds) {
        int fd = -1;
        {
            std::lock_guard lock(mutex_);
            if (lockEnds_.empty()) {
                return true;
            }
            fd = lockEnds_.back();
        }
        pollfd end{fd, POLLIN, 0};
        return ::poll(&end, 1, milliseconds) == 1;  // nobody writes: only the end of the file
    }

    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::deque<bool> announcements_;
    std::vector<std::string> locks_;
    std::vector<int> lockEnds_;
};

}  // namespace corvaline::testing
