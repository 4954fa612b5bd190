/*
 * Checks UserDefaults, a key-value store kept as JSON in the file it is given. Values set on it
 * outrank registered defaults and come back in a fresh instance on the same path, and a value
 * asked for as another type reads as zero or empty. Other cases cover a damaged file that is moved
 * aside with one trace line, and writes that leave only the file itself and report a failure while
 * keeping the value in memory. They also cover observers called only when the answered value
 * changes, and writes gathered on a MainLoop into one that happens exactly once however the store
 * ends.
 */
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/defaults/AtomicFile.h"
#include "platform/runloop/MainLoop.h"
#include "platform/trace/DebugTracer.h"
#include "support/TempFolder.h"

namespace corvaline {
namespace {

class UserDefaultsTest : public ::testing::Test {
  protected:
    // The file sits in a subfolder that does not exist yet, so the store has to create the folder
    // on its first write; writeRaw creates it by hand instead.
    std::filesystem::path file() const { return folder.path() / "config" / "defaults.json"; }

    // Sorted names of everything beside the defaults file, used to show that atomic writes leave
    // no temporary file behind.
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Writes the text as is, without UserDefaults, to plant a damaged file.
    void writeRaw(const std::string& text) const {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }

    testing::TempFolder folder;
};

// Reads the whole file as text, so a moved-aside file can be compared exactly with what was
// planted.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(UserDefaultsTest, StoredValueBeatsRegisteredAndSurvivesReload) {
    const nlohmann::json registered = {{"fontSize", 18}, {"hotKey", {0x60000u, 1u}}};
    {
        // The inner scope ends this instance before the reload, so the reload sees only what
        // reached the file.
        UserDefaults defaults(file());
        defaults.registerDefaults(registered);
        EXPECT_EQ(defaults.integerForKey("fontSize"), 18);
        defaults.setInteger("fontSize", 24);
        defaults.setString("awayMessage", "Bin weg – später");
        defaults.setBool("keepFocus", true);
        defaults.setObject("ratio", 2.5);
        defaults.setObject("broadcasts", nlohmann::json::array({"10.0.0.255"}));
        EXPECT_EQ(defaults.integerForKey("fontSize"), 24);
        EXPECT_FALSE(defaults.lastWriteError());
    }
    UserDefaults reloaded(file());
    EXPECT_FALSE(reloaded.objectForKey("hotKey")) << "registered defaults are never written";
    // Registration has to be done again after a reload: hotKey then answers from the registration
    // alone, while fontSize still answers 24 from the file.
    reloaded.registerDefaults(registered);
    EXPECT_EQ(reloaded.integerForKey("fontSize"), 24);
    EXPECT_EQ(reloaded.stringForKey("awayMessage"), "Bin weg – später");
    EXPECT_TRUE(reloaded.boolForKey("keepFocus"));
    EXPECT_EQ(reloaded.objectForKey("ratio"), nlohmann::json(2.5));
    EXPECT_EQ(reloaded.arrayForKey("broadcasts"), nlohmann::json::array({"10.0.0.255"}));
    EXPECT_EQ(reloaded.arrayForKey("hotKey"), nlohmann::json::array({0x60000u, 1u}));
    // Values of another type read as nothing rather than failing.
    EXPECT_EQ(reloaded.integerForKey("awayMessage"), 0);
    EXPECT_EQ(reloaded.stringForKey("fontSize"), "");
    EXPECT_FALSE(reloaded.arrayForKey("fontSize"));
    // A stored 2.5 read as an integer gives 2, so a number of another kind is converted rather
    // than read as nothing.
    EXPECT_EQ(reloaded.integerForKey("ratio"), 2);

    // Removing the stored value uncovers the registered 18, and the removal also reaches the file:
    // a fresh instance with no registrations finds no fontSize.
    reloaded.removeObject("fontSize");
    EXPECT_EQ(reloaded.integerForKey("fontSize"), 18);
    EXPECT_FALSE(UserDefaults(file()).objectForKey("fontSize"));
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideAndReportedOnce) {
    // Three unreadable files: JSON cut off, a top-level array instead of an object, and an empty
    // file.
    for (const std::string damaged : {"{\"fontSize\": 2", "[1, 2]", ""}) {
        SCOPED_TRACE(damaged);
        writeRaw(damaged);
        // Tracing is switched on so the move is reported on stderr, and the earlier setting is put
        // back after the capture.
        const bool tracing = DebugTracer::isEnabled();
        DebugTracer::setEnabled(true);
        ::testing::internal::CaptureStderr();
        std::optional<std::filesystem::path> movedTo;
        {
            UserDefaults defaults(file());
            movedTo = defaults.damagedFileMovedTo();
            EXPECT_EQ(defaults.integerForKey("fontSize"), 0);
            // Two writes after opening a damaged file, so the trace count below shows the report
            // is made once and not once per write.
            defaults.setInteger("fontSize", 12);
            defaults.setInteger("fontSize", 13);
        }
        const std::string trace = ::testing::internal::GetCapturedStderr();
        DebugTracer::setEnabled(tracing);

        ASSERT_TRUE(movedTo);
        EXPECT_EQ(contentsOf(*movedTo), damaged);
        EXPECT_EQ(movedTo->parent_path(), file().parent_path());
        EXPECT_TRUE(movedTo->filename().string().starts_with("defaults.json.damaged-"));
        EXPECT_NE(trace.find(movedTo->string()), std::string::npos);
        // Exactly one newline in the captured stderr means exactly one report line.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << trace;

        // The file written by setInteger(13) loads cleanly, so nothing is moved aside this time.
        UserDefaults reloaded(file());
        EXPECT_FALSE(reloaded.damagedFileMovedTo());
        EXPECT_EQ(reloaded.integerForKey("fontSize"), 13);
        // Both files are removed so the next damaged text starts in an empty folder.
        std::filesystem::remove(*movedTo);
        std::filesystem::remove(file());
    }
}

TEST_F(UserDefaultsTest, WritesLeaveNoTemporaryFilesAndReportFailures) {
    UserDefaults defaults(file());
    // Five writes leave one file holding only the last value, 4.
    for (int i = 0; i < 5; ++i)
        defaults.setInteger("n", i);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"defaults.json"});
    EXPECT_EQ(nlohmann::json::parse(contentsOf(file())), nlohmann::json({{"n", 4}}));

    // A folder that cannot be created (a file is in the way).
    std::ofstream(folder.path() / "blocker") << "x";
    // The parent path runs through a regular file, so the folder cannot be created and the write
    // fails.
    UserDefaults blocked(folder.path() / "blocker" / "defaults.json");
    blocked.setInteger("n", 1);
    EXPECT_TRUE(blocked.lastWriteError());
    // The failed write still keeps the value in memory.
    EXPECT_EQ(blocked.integerForKey("n"), 1);
}

TEST_F(UserDefaultsTest, ObserverFiresOncePerChangeOfTheAnsweredValue) {
    UserDefaults defaults(file());
    defaults.registerDefaults({{"k", 3}});
    int calls = 0;
    // The callback runs once the new value can be read: it sees 5 inside.
    auto token = defaults.observe("k", [&] {
        ++calls;
        EXPECT_EQ(defaults.integerForKey("k"), 5);
    });
    defaults.setInteger("k", 5);
    // Setting the same value again, or setting another key, does not call the observer.
    defaults.setInteger("k", 5);
    defaults.setInteger("other", 5);
    EXPECT_EQ(calls, 1);

    // Overwriting the token ends the first observer; if it stayed, removeObject would call both
    // observers and calls would reach 3. The one call comes from the removal, whose answer drops
    // from 5 to 3.
    token = defaults.observe("k", [&] { ++calls; });
    defaults.removeObject("k");   // back to the registered 3
    defaults.setInteger("k", 3);  // stored now, but the answer stays 3
    EXPECT_EQ(calls, 2);

    // Once removed, the observer is not called even though the answer changes to 9.
    token.remove();
    defaults.setInteger("k", 9);
    EXPECT_EQ(calls, 2);
}

TEST_F(UserDefaultsTest, ABurstOfChangesIsWrittenOnceAndNothingIsLostAtTheEnd) {
    int writes = 0;
    // Counts each call to the writer handed to UserDefaults, then writes with writeFileAtomically,
    // so the number of file writes can be checked.
    const UserDefaults::Writer counting = [&](const std::filesystem::path& path,
                                              std::string_view contents) {
        ++writes;
        return writeFileAtomically(path, contents);
    };
    // Reads a key through a fresh instance, that is, from what reached the file.
    const auto stored = [&](std::string_view key) {
        return UserDefaults(file()).objectForKey(key);
    };
    auto loop = std::make_shared<MainLoop>();
    {
        UserDefaults defaults(file(), counting);
        defaults.setInteger("n", 0);
        EXPECT_EQ(writes, 1) << "without a queue each change is written at once";

        // From here on, writes are put off to a block on loop, so the 50 frame changes and n share
        // one write.
        defaults.coalesceWritesOn(loop);
        for (int step = 1; step <= 50; ++step) {
            defaults.setString("frame", std::to_string(step));  // a window being dragged
        }
        defaults.setInteger("n", 1);
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(defaults.stringForKey("frame"), "50") << "read back before the write";
        // Running the loop performs the single pending write with the latest values.
        loop->runPending();
        EXPECT_EQ(writes, 2);
        EXPECT_EQ(stored("frame"), "50");
        EXPECT_EQ(stored("n"), 1);
        defaults.setInteger("n", 1);  // no change, nothing to write
        loop->runPending();
        EXPECT_EQ(writes, 2);
    }

    // Each way the program ends writes the change its last turn made, once.
    const struct {
        const char* end;
        std::function<void(UserDefaults&, std::shared_ptr<MainLoop>&)> ending;
    } endings[] = {
        {"synchronize", [](UserDefaults& d, auto&) { d.synchronize(); }},
        {"no more coalescing", [](UserDefaults& d, auto&) { d.coalesceWritesOn({}); }},
        {"the queue goes first", [](UserDefaults&, auto& queue) { queue.reset(); }},
        {"the database goes", [](UserDefaults&, auto&) {}},
    };
    // Each case sets one value with coalescing on and then ends in its own way. Every case must
    // leave exactly one write that holds the value.
    for (const auto& c : endings) {
        SCOPED_TRACE(c.end);
        writes = 0;
        auto queue = std::make_shared<MainLoop>();
        {
            UserDefaults defaults(file(), counting);
            defaults.coalesceWritesOn(queue);
            defaults.setString("end", c.end);
            c.ending(defaults, queue);
        }
        // queue is null only in the case that reset it.
        if (queue) {
            queue->runPending();  // a write posted before must not run for a database gone
        }
        // Exactly one write, so the final flush does not repeat a write that synchronize or
        // turning coalescing off already made.
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(stored("end"), c.end);
    }
}

}  // namespace
}  // namespace corvaline
