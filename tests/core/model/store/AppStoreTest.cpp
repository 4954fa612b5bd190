/*
 * Checks AppStore, which finds the folder for application data from the environment and opens or
 * makes the SQLite store there. It brings older stores up to date, sets aside damaged or newer
 * ones, and keeps changes in memory while the file cannot be written. Each test builds the store
 * with a fake environment whose HOME is a temporary folder, and reads what the store reports
 * through RecordingWindows in the shared services. writeHistory makes a small store that tests
 * then rewrite with raw SQL into an earlier layout, or damage with damageTree, and killedAfter
 * leaves a store as a killed program does. AppStoreOnSmallDiskTest, root only, puts the folder on
 * a 1 MiB tmpfs to fill it or make it read-only.
 */
#include "core/model/store/AppStore.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/model/entities/Chat.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/MessageForForwarding.h"
#include "core/model/entities/User.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/ObjectContext.h"
#include "core/model/store/Sqlite.h"
#include "core/model/store/UserListModel.h"
#include "core/model/support/RecordingServices.h"
#include "core/model/support/StoreFile.h"
#include "platform/runloop/MainLoop.h"
#include "support/FakeEnvironment.h"
#include "support/TempFolder.h"

namespace corvaline {
namespace {

namespace fs = std::filesystem;

// Reads a file whole, in binary, so a comparison sees every byte as it was written.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AppStoreTest : public ::testing::Test {
  protected:
    // The store reports through the shared services, so windows_ must be installed before any
    // AppStore is built. TearDown resets all the services so no test leaves behind a pointer into
    // a finished fixture.
    void SetUp() override { CoreServices::shared().windows = &windows_; }
    void TearDown() override { CoreServices::shared() = CoreServices{}; }

    // HOME always points at the temporary folder, even if more names HOME, and other entries such
    // as XDG_DATA_HOME go through as given.
    EnvironmentLookup environment(std::map<std::string, std::string> more = {}) {
        more["HOME"] = home_.path().string();
        return testing::fakeEnvironment(std::move(more));
    }
    // Where the store lives when no container folder exists: the application's folder under
    // .local/share in HOME.
    fs::path supportFolder() const { return home_.path() / ".local/share/com.tarvelo.Corvaline"; }
    // Names only, sorted, so a test can compare them with a fixed list.
    std::vector<std::string> filesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // A store holding user "A100000001" and chat room 7 with `lines` messages "line 0"... to
    // that user, received a minute apart from `start` and written in the opposite order (ids
    // 100...), those `inChat` picks said in the chat. Answers the store's file.
    fs::path writeHistory(Date start, int lines, const std::function<bool(int)>& inChat) {
        // The store is saved and destroyed when this returns, so the file is complete before the
        // caller opens it with raw SQL.
        AppStore store(environment());
        auto* context = store.managedObjectContext();
        auto ann = context->insert<User>();
        ann->setUserId("A100000001");
        auto chat = context->insert<Chat>();
        chat->setRoomId(7);
        for (int i = 0; i < lines; ++i) {
            auto message = context->insert<Message>();
            message->setMessage("line " + std::to_string(i));
            message->setMessageId(100 + i);
            // time and timeReceived run in opposite orders, so an order taken from the wrong one
            // shows up in the expected lines.
            message->setTime(start + std::chrono::minutes(lines - i));
            message->setTimeReceived(start + std::chrono::minutes(i));
            message->addUserObject(*ann);
            if (inChat(i)) {
                message->setChat(chat.get());
            }
        }
        EXPECT_TRUE(store.saveAction());
        return supportFolder() / "Corvaline-v2.storedata";
    }
    // The user of writeHistory, or nothing when the store does not hold exactly one.
    static std::shared_ptr<User> historyUser(ObjectContext& context) {
        auto users =
            context.fetch<User>([](const User& user) { return user.userId() == "A100000001"; });
        // Null both when the user is missing and when it is duplicated, so a migration that loses
        // or doubles the user fails the test.
        return users.size() == 1 ? users[0] : nullptr;
    }

    // Runs `work` in a child process, killed (-9) where `work` calls the function it is given,
    // as a program is mid-way. Answers the child's pid, gone by then.
    static pid_t killedAfter(const std::function<void(const std::function<void()>&)>& work) {
        // The pipe tells the parent that the child reached the kill point; without it, the kill
        // could land before the work.
        int done[2];
        if (pipe(done) != 0) {
            ADD_FAILURE() << "no pipe";
            // 0 names no child: a pipe failure is reported and nothing is forked.
            return 0;
        }
        const pid_t child = fork();
        if (child == 0) {
            // The callback writes one byte and then pauses forever, so the child stops exactly
            // where work calls it.
            work([&] {
                const char byte = 1;
                if (write(done[1], &byte, 1) != 1) {
                    // A failed write ends the child with no byte sent, which the parent's read
                    // sees as end of file.
                    _exit(1);
                }
                pause();  // killed here
            });
            // If work returns without calling the callback, the child exits with no byte sent.
            // _exit skips the atexit handlers and static destructors that the child shares with
            // the test process.
            _exit(1);
        }
        // The parent's write end is closed so that its read returns 0, instead of blocking, once
        // the child is gone without writing.
        close(done[1]);
        char byte = 0;
        EXPECT_EQ(read(done[0], &byte, 1), 1) << "the child got where it is killed";
        close(done[0]);
        // SIGKILL cannot be caught, so nothing in the child gets to close the store, and waitpid
        // reaps the child before its pid is returned.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return child;
    }

    // HOME for every store a test builds.
    testing::TempFolder home_;
    // The errors, store problems and set-aside files the store reported, in the order reported.
    testing::RecordingWindows windows_;
};

TEST_F(AppStoreTest, FirstStartCreatesTheFolderAndTheStore) {
    AppStore store(environment());
    ASSERT_NE(store.managedObjectContext(), nullptr);
    EXPECT_TRUE(fs::exists(supportFolder() / "Corvaline-v2.storedata"));
    // Asking twice answers the same context, so it is made only once.
    EXPECT_EQ(store.managedObjectContext(), store.managedObjectContext());
    EXPECT_TRUE(windows_.errors.empty());
}

TEST_F(AppStoreTest, AContainerFolderHoldsTheStoreUnlessSandboxed) {
    const auto container = home_.path() / ".var/app/com.tarvelo.Corvaline";
    fs::create_directories(container);
    const auto inContainer = container / "data/com.tarvelo.Corvaline";
    // When the container folder exists, the store goes under its data folder.
    EXPECT_EQ(AppStore(environment()).applicationFilesDirectory(), inContainer);
    // APP_SANDBOX_CONTAINER_ID being set, even to an empty value, keeps the store out of the
    // container folder.
    EXPECT_EQ(AppStore(environment({{"APP_SANDBOX_CONTAINER_ID", ""}})).applicationFilesDirectory(),
              supportFolder());
    // XDG_DATA_HOME does not move the store out of the container folder.
    EXPECT_EQ(AppStore(environment({{"XDG_DATA_HOME", (home_.path() / "data").string()}}))
                  .applicationFilesDirectory(),
              inContainer);

    AppStore store(environment());
    ASSERT_NE(store.managedObjectContext(), nullptr);
    EXPECT_TRUE(fs::exists(inContainer / "Corvaline-v2.storedata"));
}

TEST_F(AppStoreTest, AFileInPlaceOfTheFolderIsReported) {
    fs::create_directories(supportFolder().parent_path());
    std::ofstream(supportFolder()) << "not a folder";
    AppStore store(environment());
    // A file in the folder's place leaves the store without a context, and gives one error naming
    // the path.
    EXPECT_EQ(store.managedObjectContext(), nullptr);
    ASSERT_EQ(windows_.errors.size(), 1u);
    EXPECT_EQ(windows_.errors[0], "Expected a folder to store application data, found a file (" +
                                      supportFolder().string() + ").");
}

TEST_F(AppStoreTest, AFolderInPlaceOfTheStoreFileIsReportedAsSuch) {
    // A folder with contents stands where the store file would be.
    fs::create_directories(supportFolder() / "Corvaline-v2.storedata" / "inside");
    AppStore store(environment());
    EXPECT_EQ(store.managedObjectContext(), nullptr);
    ASSERT_EQ(windows_.storeProblems.size(), 1u);
    EXPECT_EQ(windows_.storeProblems[0]->cause, StoreProblem::Cause::folderInWay)
        << "the folder can be written: it is not in the way";
    EXPECT_TRUE(windows_.storeProblems[0]->unreadable);
    EXPECT_TRUE(fs::exists(supportFolder() / "Corvaline-v2.storedata" / "inside"));
}

// A store in the earlier XML format holding one group with the local user (ME) and Bob, Bob's seen
// time and two messages, a message held for forwarding from the local user to Bob, and an object
// of type WIDGET that the conversion gets past. The second message names no user and belongs to
// Bob only through Bob's log.
constexpr const char* kOldStore = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!DOCTYPE database SYSTEM "file:///System/Library/DTDs/CoreData.dtd">
<database>
    <databaseInfo><version>134481920</version></databaseInfo>
    <object type="GROUP" id="z102">
        <attribute name="name" type="string">General</attribute>
        <attribute name="expanded" type="bool">1</attribute>
        <relationship name="users" type="0/0" destination="USER" idrefs="z103 z104"></relationship>
    </object>
    <object type="ME" id="z103">
        <attribute name="userid" type="string">A123456789</attribute>
        <attribute name="name" type="string">Ann &amp; Co</attribute>
        <attribute name="sessionid" type="int64">48213</attribute>
        <attribute name="status" type="string">1</attribute>
        <attribute name="icon" type="transformable">YnBsaXN0</attribute>
        <relationship name="group" type="1/1" destination="GROUP" idrefs="z102"></relationship>
    </object>
    <object type="USER" id="z104">
        <attribute name="userid" type="string">A987654321</attribute>
        <attribute name="name" type="string">Bob</attribute>
        <attribute name="seenlasttime" type="date">700000000.5</attribute>
        <relationship name="log" type="0/0" destination="LOGENTRY" idrefs="z105 z106"></relationship>
    </object>
    <object type="MESSAGE" id="z105">
        <attribute name="message" type="string">Hello</attribute>
        <attribute name="messageid" type="int64">12345671234567</attribute>
        <attribute name="incoming" type="bool">1</attribute>
        <attribute name="timereceived" type="date">700000000</attribute>
        <relationship name="user" type="0/0" destination="USER" idrefs="z104"></relationship>
    </object>
    <object type="MESSAGE" id="z106">
        <attribute name="message" type="string">Later</attribute>
        <attribute name="timereceived" type="date">700000100</attribute>
    </object>
    <object type="MESSAGEFORFORWARDING" id="z107">
        <attribute name="message" type="binary">AAEC/w==</attribute>
        <relationship name="recipients" type="0/0" destination="USER" idrefs="z104"></relationship>
        <relationship name="sender" type="1/1" destination="USER" idrefs="z103"></relationship>
    </object>
    <object type="WIDGET" id="z108"></object>
</database>
)";

TEST_F(AppStoreTest, TheOldXmlStoreMovesOnceAndIsGone) {
    fs::create_directories(supportFolder());
    // The old store lies alone in the folder, under its old name.
    std::ofstream(supportFolder() / "Corvaline.storedata") << kOldStore;
    {
        AppStore store(environment());
        auto* context = store.managedObjectContext();
        ASSERT_NE(context, nullptr);
        // The old file is gone, and the new store has its -shm and -wal files beside it.
        EXPECT_EQ(filesIn(supportFolder()),
                  (std::vector<std::string>{"Corvaline-v2.storedata", "Corvaline-v2.storedata-shm",
                                            "Corvaline-v2.storedata-wal"}));

        auto groups = context->fetch<Group>();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_TRUE(groups[0]->expanded());
        EXPECT_EQ(groups[0]->users().size(), 2u);
        auto me = context->fetch<Me>();
        ASSERT_EQ(me.size(), 1u);
        EXPECT_EQ(me[0]->name(), "Ann & Co");
        EXPECT_EQ(me[0]->sessionId(), 48213);
        auto bob =
            context->fetch<User>([](const User& user) { return user.userId() == "A987654321"; });
        ASSERT_EQ(bob.size(), 1u);
        EXPECT_EQ(secondsSince1970(*bob[0]->seenLastTime()), 978307200.0 + 700000000.5);
        const auto history = bob[0]->lastLogEntries(0);
        // Newest first: "Later", received 100 s after "Hello", comes first, so Bob's history also
        // orders the message that is known only through his log.
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(static_cast<Message&>(*history[0]).message(), "Later");
        EXPECT_EQ(static_cast<Message&>(*history[1]).messageId(), 12345671234567);
        auto held = context->fetch<MessageForForwarding>();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0]->message(), (std::vector<std::uint8_t>{0, 1, 2, 255}));
        EXPECT_EQ(held[0]->sender(), me[0].get());
        EXPECT_EQ(held[0]->recipients(), std::vector<User*>{bob[0].get()});
    }
    // A second opening reads the converted store, with 2 users (the local one and Bob), and
    // converts nothing again because the old file is gone.
    AppStore again(environment());
    ASSERT_NE(again.managedObjectContext(), nullptr);
    EXPECT_EQ(again.managedObjectContext()->fetch<User>().size(), 2u);
}

TEST_F(AppStoreTest, WithBothFilesTheOldOneIsLeftAlone) {
    fs::create_directories(supportFolder());
    {
        // A store is made first, so that both files exist.
        AppStore store(environment());
        ASSERT_NE(store.managedObjectContext(), nullptr);
    }
    const auto old = supportFolder() / "Corvaline.storedata";
    std::ofstream(old) << kOldStore;
    // Its write time is kept, to show that the next opening does not even rewrite the file.
    const auto written = fs::last_write_time(old);
    AppStore store(environment());
    ASSERT_NE(store.managedObjectContext(), nullptr);
    // The new, empty store is the one read, and the old one is not converted into it.
    EXPECT_TRUE(store.managedObjectContext()->fetch<User>().empty());
    EXPECT_EQ(contents(old), kOldStore);
    EXPECT_EQ(fs::last_write_time(old), written);
}

TEST_F(AppStoreTest, AnUnreadableOldStoreIsShownAndKept) {
    fs::create_directories(supportFolder());
    std::ofstream(supportFolder() / "Corvaline.storedata") << "<database><object";
    AppStore store(environment());
    EXPECT_EQ(store.managedObjectContext(), nullptr);
    EXPECT_EQ(windows_.errors.size(), 1u);
    // No new store is made beside the unreadable old one, which stays as it was.
    EXPECT_EQ(filesIn(supportFolder()), std::vector<std::string>{"Corvaline.storedata"});
}

TEST_F(AppStoreTest, AnUnreadableStoreIsMovedAsideAndANewOneWorks) {
    fs::create_directories(supportFolder());
    // 4096 bytes of 'x', which is not an SQLite file at all.
    const std::string damaged(4096, 'x');
    std::ofstream(supportFolder() / "Corvaline-v2.storedata") << damaged;
    {
        AppStore store(environment());
        auto* context = store.managedObjectContext();
        ASSERT_NE(context, nullptr);
        context->insert<Group>()->setName("Fresh");
        // The new store takes a save, which the second opening below reads back.
        context->save();
    }
    const auto files = filesIn(supportFolder());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "Corvaline-v2.storedata");
    // rfind at position 0 tests for a prefix: the set-aside copy keeps the store's name, followed
    // by a dot and a suffix.
    EXPECT_EQ(files[1].rfind("Corvaline-v2.storedata.", 0), 0u);
    EXPECT_EQ(contents(supportFolder() / files[1]), damaged);
    // Setting the damaged file aside is told through movedAside, not as an error.
    EXPECT_TRUE(windows_.errors.empty());
    ASSERT_EQ(windows_.movedAside.size(), 1u) << "the person is told where the old file lies";
    EXPECT_EQ(windows_.movedAside[0].first, supportFolder() / files[1]);
    EXPECT_EQ(windows_.movedAside[0].second, StoreSetAside::damaged);
    // Opening again finds the group that was saved into the new store.
    AppStore store(environment());
    ASSERT_NE(store.managedObjectContext(), nullptr);
    EXPECT_EQ(store.managedObjectContext()->fetch<Group>().size(), 1u);
}

TEST_F(AppStoreTest, ANewerStoreIsMovedAsideWithoutOverwritingAndTheUserIsToldWhere) {
    fs::create_directories(supportFolder());
    const fs::path file = supportFolder() / "Corvaline-v2.storedata";
    {
        AppStore store(environment());
        store.managedObjectContext()->insert<Group>()->setName("Kept");
        ASSERT_TRUE(store.saveAction());
    }
    // A user_version above the model's marks the file as written by a newer model.
    sqlite::Database(file).execute("PRAGMA user_version = 999");
    // Earlier copies moved aside in the same seconds stay as they are.
    std::vector<fs::path> earlier;
    // Five files named like earlier set-aside copies, each stamped with the local time of one
    // second from now on, stand beside the store. Each must keep its contents, and none may be the
    // name given to the new set-aside copy.
    const auto now = std::chrono::system_clock::now();
    for (int second = 0; second < 5; ++second) {
        const std::time_t when =
            std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
        std::tm local{};
        localtime_r(&when, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
        earlier.push_back(file.string() + "." + stamp);
        std::ofstream(earlier.back()) << "earlier copy";
    }

    AppStore store(environment());
    ASSERT_NE(store.managedObjectContext(), nullptr);
    // The store goes on empty, because the newer file is not read.
    EXPECT_TRUE(store.managedObjectContext()->fetch<Group>().empty());
    for (const auto& copy : earlier) {
        EXPECT_EQ(contents(copy), "earlier copy");
    }
    ASSERT_EQ(windows_.movedAside.size(), 1u);
    EXPECT_EQ(windows_.movedAside[0].second, StoreSetAside::newerVersion);
    const fs::path aside = windows_.movedAside[0].first;
    EXPECT_TRUE(std::find(earlier.begin(), earlier.end(), aside) == earlier.end()) << aside;
    // The set-aside copy is the newer file itself, with its version and its Kept group untouched.
    EXPECT_EQ(sqlite::Database(aside).scalar("PRAGMA user_version"), 999);
    EXPECT_EQ(sqlite::Database(aside).scalar("SELECT count(*) FROM TreeItem WHERE name = 'Kept'"),
              1);
}

// The previous version's user-entry rows did not carry the entry's chat: opening such a store
// fills them in, so a user's count and history still leave the chat lines out.
TEST_F(AppStoreTest, AStoreOfThePreviousVersionKeepsItsHistoryAndItsCounts) {
    // A fixed start 262800 hours (thirty 365-day years) after Date's zero, so the stored times do
    // not depend on the clock.
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    // Lines 1 and 3 were said in the chat.
    const fs::path file = writeHistory(start, 5, [](int i) { return i % 2 == 1; });
    {
        // Back to the layout the previous version wrote: no chat in the join rows, no counts.
        sqlite::Database old(file);
        // Dropping the count triggers and table, the chat index and the chat column gives the
        // layout that user_version 1 marks.
        for (const char* trigger : {"insert", "delete", "update"}) {
            old.execute(std::string("DROP TRIGGER LogEntryUserCount_") + trigger);
        }
        old.execute("DROP TABLE LogEntryUserCount");
        old.execute("DROP INDEX LogEntryUser_user_chat_timeReceived_entry");
        old.execute("ALTER TABLE LogEntryUser DROP COLUMN chat");
        old.execute(
            "CREATE INDEX LogEntryUser_user_timeReceived_entry ON LogEntryUser "
            "(user, timeReceived, entry)");
        // user_version 1 makes the opening run the upgrade from that layout.
        old.execute("PRAGMA user_version = 1");
    }

    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(windows_.errors.empty());
    const auto ann = historyUser(*context);
    ASSERT_NE(ann, nullptr);
    std::vector<std::string> lines;
    for (const auto& entry : ann->lastLogEntries(0)) {
        lines.push_back(static_cast<Message&>(*entry).message());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"line 4", "line 2", "line 0"}));
    EXPECT_EQ(ann->logEntriesNumber(), 3u);
    auto later = context->insert<Message>();
    later->setMessage("line 5");
    later->addUserObject(*ann);
    ASSERT_TRUE(store.saveAction());
    // The counts made by the upgrade follow new rows: 3 + 1.
    EXPECT_EQ(ann->logEntriesNumber(), 4u);
    auto chats = context->fetch<Chat>();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]->logEntriesNumber(), 2u);
    sqlite::Database reader(file);
    // After the upgrade the file carries the model's version, and the old index is gone.
    EXPECT_EQ(reader.scalar("PRAGMA user_version"), userListModel().version());
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM sqlite_master WHERE name = "
                            "'LogEntryUser_user_timeReceived_entry'"),
              0);
}

// The previous version indexed every entry by its chat, most of them under none: opening such
// a store replaces those indexes by ones of the chat lines alone, and every lookup still works.
TEST_F(AppStoreTest, AStoreWithFullChatIndexesKeepsItsChatsAndTheirFirstDates) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    const fs::path file = writeHistory(start, 4, [](int i) { return i >= 2; });
    {
        sqlite::Database old(file);
        // Each partial index named with _chatNotNull is replaced by a full index under the name
        // that user_version 2 used.
        for (const char* columns : {"chat_timeReceived", "chat_time"}) {
            const std::string name = std::string("LogEntry_") + columns;
            old.execute("DROP INDEX \"" + name + "_chatNotNull\"");
            const std::string list =
                name == "LogEntry_chat_time" ? "chat, time" : "chat, timeReceived";
            old.execute("CREATE INDEX \"" + name + "\" ON LogEntry (" + list + ")");
        }
        old.execute("PRAGMA user_version = 2");
    }

    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(windows_.errors.empty());
    auto chats = context->fetch<Chat>();
    ASSERT_EQ(chats.size(), 1u);
    std::vector<std::string> lines;
    for (const auto& entry : chats[0]->lastLogEntries(1)) {
        lines.push_back(static_cast<Message&>(*entry).message());
    }
    for (const auto& entry : chats[0]->logEntriesBefore(*chats[0]->lastLogEntries(1)[0], 5)) {
        lines.push_back(static_cast<Message&>(*entry).message());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"line 3", "line 2"}));
    EXPECT_EQ(chats[0]->logEntriesNumber(), 2u);
    EXPECT_EQ(chats[0]->firstMessageDate(), start + std::chrono::minutes(1));  // line 3
    EXPECT_EQ(MessageIdAlreadyStored(*context, 101), StoredId::stored);
    const auto ann = historyUser(*context);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->logEntriesNumber(), 2u);  // lines 0 and 1

    sqlite::Database reader(file);
    EXPECT_EQ(reader.scalar("PRAGMA user_version"), userListModel().version());
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM sqlite_master WHERE name IN "
                            "('LogEntry_chat_timeReceived', 'LogEntry_chat_time')"),
              0);
    // Both new indexes are partial, covering chat lines only.
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                            "tbl_name = 'LogEntry' AND sql LIKE '%WHERE \"chat\" IS NOT NULL'"),
              2);
}

// The previous version kept the user-entry rows in a rowid table with an index of their
// entries; a row held twice there counted twice. Opening such a store keys the rows by entry
// and user, keeps one of each pair, and every lookup and count still works.
TEST_F(AppStoreTest, AStoreWithRowidUserEntriesKeepsItsHistoryCountsAndMessageIds) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    // Lines 1 and 3 were said in the chat.
    const fs::path file = writeHistory(start, 5, [](int i) { return i % 2 == 1; });
    {
        sqlite::Database old(file);
        old.execute(
            "CREATE TABLE rows (entry INTEGER, user INTEGER, timeReceived REAL, chat INTEGER)");
        old.execute("INSERT INTO rows SELECT entry, user, timeReceived, chat FROM LogEntryUser");
        // One line without a chat is held twice, so Ann has 6 rows for 5 messages.
        old.execute(
            "INSERT INTO rows SELECT entry, user, timeReceived, chat FROM LogEntryUser "
            "WHERE chat IS NULL LIMIT 1");
        // Lines without a chat are counted under chat 0, so Ann's count goes from 3 to 4.
        old.execute("UPDATE LogEntryUserCount SET n = n + 1 WHERE chat = 0");  // as its trigger did
        old.execute("DROP TABLE LogEntryUser");
        old.execute("ALTER TABLE rows RENAME TO LogEntryUser");
        old.execute(
            "CREATE INDEX LogEntryUser_user_chat_timeReceived_entry ON LogEntryUser "
            "(user, chat, timeReceived, entry)");
        old.execute("CREATE INDEX LogEntryUser_entry ON LogEntryUser (entry)");
        old.execute("PRAGMA user_version = 3");
    }

    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr) << ::testing::PrintToString(windows_.errors);
    EXPECT_TRUE(windows_.errors.empty());
    const auto ann = historyUser(*context);
    ASSERT_NE(ann, nullptr);
    const auto newest = ann->lastLogEntries(1);
    ASSERT_EQ(newest.size(), 1u);
    std::vector<std::string> lines{static_cast<Message&>(*newest[0]).message()};
    for (const auto& entry : ann->logEntriesBefore(*newest[0], 5)) {
        lines.push_back(static_cast<Message&>(*entry).message());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"line 4", "line 2", "line 0"}));
    // The count is 3 again, because the upgrade drops the duplicate and counts anew.
    EXPECT_EQ(ann->logEntriesNumber(), 3u);
    EXPECT_EQ(MessageIdAlreadyStored(*context, 103), StoredId::stored);
    // Ids run from 100 to 104, so 105 is absent.
    EXPECT_EQ(MessageIdAlreadyStored(*context, 105), StoredId::absent);
    auto chats = context->fetch<Chat>();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]->logEntriesNumber(), 2u);
    auto later = context->insert<Message>();
    later->setMessage("line 5");
    later->addUserObject(*ann);
    ASSERT_TRUE(store.saveAction());
    EXPECT_EQ(ann->logEntriesNumber(), 4u);
    // Deleting the new line takes the count back to 3, so the triggers keep it right on deletes
    // too.
    context->deleteObject(*later);
    ASSERT_TRUE(store.saveAction());
    EXPECT_EQ(ann->logEntriesNumber(), 3u);

    sqlite::Database reader(file);
    EXPECT_EQ(reader.scalar("PRAGMA user_version"), userListModel().version());
    // One row per message, with the duplicate gone.
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM LogEntryUser"), 5);
    // The table is now keyed without rowid, with one index that has its own SQL beside its key,
    // and three triggers that keep the counts.
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'LogEntryUser' AND "
                            "sql LIKE '%WITHOUT ROWID'"),
              1);
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM sqlite_master WHERE tbl_name = 'LogEntryUser' "
                            "AND type = 'index' AND sql IS NOT NULL"),
              1);
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                            "tbl_name = 'LogEntryUser'"),
              3);
}

// The history read from a store damaged where its opening does not look: a damaged index is
// built anew from the tables and every line is there; a damaged table sets the store aside,
// the person is told where, and the contacts go on in a new store that takes new lines and
// every line the damaged file still gives, losing only those of its damaged pages.
TEST_F(AppStoreTest, AHistoryReadThatMeetsDamageMendsTheStoreOrSetsItAside) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    // 600 lines fill more than one page of each tree, so damaging one page loses some lines but
    // not all of them.
    const std::size_t kLines = 600;  // more than a page of each tree
    // Which tree is damaged; which of its pages, as a dbstat path pattern (% is every page, /000/
    // the root's first child); whether the store is then set aside; and how many rows besides the
    // damaged leaf's are lost.
    const struct {
        const char* tree;
        const char* pages;
        bool setAside;
        // Rows kept beside the damaged leaf that a seek reaches only through it: a tree keyed
        // without rowid holds rows in its inner pages too.
        std::size_t beside;
    } cases[] = {
        {"LogEntryUser_user_chat_timeReceived_entry", "%", false, 0},
        {"LogEntry_messageId", "%", false, 0},
        {"LogEntry", "/000/", true, 0},
        {"LogEntryUser", "/000/", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        // Each case starts from an empty folder and an empty moved-aside list.
        fs::remove_all(supportFolder());
        windows_.movedAside.clear();
        const fs::path file = writeHistory(start, kLines, [](int) { return false; });
        // lost counts the rows in the leaf pages that will be damaged, read from dbstat before the
        // damage. Worked example: an index case expects 600 − 1 = 599 lines, and the LogEntryUser
        // case 600 − lost − 1 − 1.
        const std::size_t lost = sqlite::Database(file).scalar(
            "SELECT ifnull(sum(ncell), 0) FROM dbstat WHERE name = '" + std::string(c.tree) +
            "' AND pagetype = 'leaf' AND path LIKE '" + c.pages + "'");
        // Less the newest, deleted as the damage is met.
        const std::size_t lines = (c.setAside ? kLines - lost - c.beside : kLines) - 1;
        ASSERT_GT(testing::damageTree(file.string(), c.tree, c.pages), 0);

        AppStore store(environment());
        store.checkAtStartUpTo(0);  // as a long history is: not checked whole at start
        auto* context = store.managedObjectContext();
        ASSERT_NE(context, nullptr);
        EXPECT_TRUE(windows_.movedAside.empty()) << "the opening does not see it";
        auto ann = historyUser(*context);
        ASSERT_NE(ann, nullptr);
        const auto newest = ann->lastLogEntries(1);
        ASSERT_EQ(newest.size(), 1u);
        context->deleteObject(*newest[0]);  // not saved yet: it must not come back
        // Looking up id 150 reads the messageId index, and so meets its damage in that case. The
        // answer is checked only where the store is mended.
        const bool known = MessageIdAlreadyStored(*context, 150) == StoredId::stored;
        // The history read meets the damage: a damaged index is rebuilt, while a damaged table
        // sets the store aside and copies the lines it can still read.
        EXPECT_EQ(ann->lastLogEntries(0).size(), lines);
        EXPECT_EQ(ann->logEntriesNumber(), lines);
        if (c.setAside) {
            ASSERT_GT(lost, 0u);
            ASSERT_LT(lost, kLines);
            ASSERT_EQ(windows_.movedAside.size(), 1u);
            EXPECT_EQ(windows_.movedAside[0].second, StoreSetAside::damagedWhileRunning);
            EXPECT_TRUE(fs::exists(windows_.movedAside[0].first));
        } else {
            EXPECT_TRUE(known);
            EXPECT_TRUE(windows_.movedAside.empty());
            EXPECT_EQ(
                filesIn(supportFolder()),
                (std::vector<std::string>{"Corvaline-v2.storedata", "Corvaline-v2.storedata-shm",
                                          "Corvaline-v2.storedata-wal"}));
        }
        auto later = context->insert<Message>();
        later->setMessage("later");
        later->setMessageId(999);
        later->addUserObject(*ann);
        // The new line saves into whichever store is now in use.
        EXPECT_TRUE(store.save());
        store.close();
        sqlite::Database check(file);
        // Whether mended or new, the file left behind passes a quick check.
        EXPECT_EQ(check.scalar("SELECT count(*) FROM pragma_quick_check WHERE quick_check != 'ok'"),
                  0);
        // The kept lines plus "later".
        EXPECT_EQ(check.scalar("SELECT count(*) FROM LogEntryUser"), lines + 1);
        EXPECT_EQ(testing::storedMessages(file.string(), "999"), 1);
        // The newest line, deleted before it was saved, did not come back with the copied lines.
        EXPECT_EQ(testing::storedMessages(file.string(), std::to_string(100 + kLines - 1)), 0);
        // The user is kept exactly once.
        EXPECT_EQ(check.scalar("SELECT count(*) FROM TreeItem WHERE userId = 'A100000001'"), 1);
    }
}

// A store small enough to check whole as it opens is checked: damage the opening does not read
// is found before a message could be received into the damaged file and never be seen again.
TEST_F(AppStoreTest, ASmallStoreIsCheckedWholeAsItOpens) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    const fs::path file = writeHistory(start, 300, [](int) { return false; });
    // The test store must be under the size that is checked whole at opening.
    ASSERT_LT(fs::file_size(file), AppStore::kCheckedAtStart);
    // Damages the first leaf page of the entries table, which opening does not read.
    ASSERT_GT(testing::damageTree(file.string(), "LogEntry", "/000/"), 0);

    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(windows_.movedAside.size(), 1u) << "found as it opened";
    EXPECT_NE(historyUser(*context), nullptr) << "the contacts go on";
    store.close();
    // The new store is sound, and the user is in it.
    EXPECT_EQ(sqlite::Database(file).scalar(
                  "SELECT count(*) FROM pragma_quick_check WHERE quick_check != 'ok'"),
              0);
    EXPECT_EQ(sqlite::Database(file).scalar("SELECT count(*) FROM TreeItem WHERE userId = "
                                            "'A100000001'"),
              1);
}

TEST_F(AppStoreTest, SavingWithoutChangesLeavesTheStoreAlone) {
    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    const auto file = supportFolder() / "Corvaline-v2.storedata";
    // A change is saved once, which makes the file and its log.
    context->insert<Group>()->setName("G");
    saveIfChanged(*context);
    const auto wal = fs::path(file.string() + "-wal");
    // The write times of the store and its log after that save.
    const auto before = std::pair(fs::last_write_time(file), fs::last_write_time(wal));
    // Neither a second save with nothing changed nor a termination may write either file.
    saveIfChanged(*context);
    EXPECT_TRUE(store.applicationShouldTerminate());
    EXPECT_EQ(std::pair(fs::last_write_time(file), fs::last_write_time(wal)), before);
}

TEST_F(AppStoreTest, TerminationWaitsForEditsToCommitAndSaves) {
    AppStore store(environment());
    // With unsaved changes, termination is refused while the callback answers false, and the
    // changes are kept. Once the callback answers true, the store saves and agrees to terminate.
    EXPECT_TRUE(store.applicationShouldTerminate([] { return false; }));  // no context yet
    store.managedObjectContext()->insert<Group>()->setName("Unsaved");
    EXPECT_FALSE(store.applicationShouldTerminate([] { return false; }));
    EXPECT_TRUE(store.managedObjectContext()->hasChanges());
    EXPECT_TRUE(store.applicationShouldTerminate([] { return true; }));
    EXPECT_FALSE(store.managedObjectContext()->hasChanges());
}

// The child saves message after message and reports each finished save on a pipe; it is
// killed in the middle of its work. Everything it reported must be in the store.
TEST_F(AppStoreTest, KillingTheProcessAfterASaveLosesNothingSaved) {
    AppStore store(environment());
    ASSERT_NE(store.managedObjectContext(), nullptr);
    // The parent's store is closed before the fork, so the child opens the file with no connection
    // carried across the fork.
    store.close();
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(reports[0]);
        // The child never returns: it saves until it is killed, or leaves with _exit if the pipe
        // fails.
        AppStore writer(environment());
        auto* context = writer.managedObjectContext();
        auto user = context->insert<User>();
        user->setUserId("A200000001");
        // Each report follows a finished save of 20 more messages, so report n means 20·n messages
        // are stored.
        for (std::uint32_t saved = 1;; ++saved) {
            for (int i = 0; i < 20; ++i) {
                auto message = context->insert<Message>();
                message->setMessage(std::string(200, 'm'));
                message->addUserObject(*user);
            }
            context->save();
            if (write(reports[1], &saved, sizeof saved) != sizeof saved) {
                _exit(1);
            }
        }
    }
    close(reports[1]);
    std::uint32_t reported = 0;
    std::uint32_t last = 0;
    // Reading stops at the fiftieth report, or when the pipe closes.
    while (last < 50 && read(reports[0], &last, sizeof last) == sizeof last) {
        reported = last;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Reports written before the kill are drained after the child is gone, so reported ends up as
    // its last finished save.
    while (read(reports[0], &last, sizeof last) == sizeof last) {
        reported = last;
    }
    close(reports[0]);
    // The child died by the signal, not by its own _exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(reported, 50u);

    {
        sqlite::Database check(supportFolder() / "Corvaline-v2.storedata");
        EXPECT_EQ(check.scalar("SELECT count(*) FROM pragma_integrity_check WHERE "
                               "integrity_check != 'ok'"),
                  0);
    }
    // The store that was closed before the fork opens again when its context is asked for.
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    auto users = context->fetch<User>();
    ASSERT_EQ(users.size(), 1u);
    // At least 20 per reported save, because the child may have saved more than it reported.
    // Worked example: 50 reports mean at least 1000 messages.
    EXPECT_GE(users[0]->logEntriesNumber(), std::size_t{reported} * 20);
}

// Another program holds the store's lock: the store stays, is read, and what changes is saved
// once the lock is gone.
TEST_F(AppStoreTest, AStoreLockedByAnotherProgramStaysInPlaceAndSavesOnceFree) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    const fs::path file = writeHistory(start, 3, [](int) { return false; });
    // presence records how often the local user is announced anew.
    testing::RecordingPresence presence;
    CoreServices::shared().presence = &presence;
    auto other = std::make_unique<sqlite::Database>(file);
    // EXCLUSIVE locking mode keeps a lock once it is taken, and the open write transaction takes
    // it now.
    other->execute("PRAGMA locking_mode = EXCLUSIVE");
    other->execute("BEGIN EXCLUSIVE");
    other->execute("CREATE TABLE Elsewhere (x)");

    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr) << "the store is read, not given up";
    EXPECT_TRUE(windows_.movedAside.empty());
    // The store file is still there under its own name, so nothing was moved aside.
    EXPECT_EQ(filesIn(supportFolder()).front(), "Corvaline-v2.storedata");
    const auto ann = historyUser(*context);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->logEntriesNumber(), 3u);
    auto later = context->insert<Message>();
    later->setMessage("while locked");
    later->setMessageId(555);
    later->addUserObject(*ann);
    // Both saves fail while the lock is held, and the changes stay in memory.
    EXPECT_FALSE(store.save());
    EXPECT_FALSE(store.save());
    ASSERT_EQ(windows_.storeProblems.size(), 1u) << "one note, not one per save";
    ASSERT_TRUE(windows_.storeProblems[0]);
    EXPECT_EQ(windows_.storeProblems[0]->cause, StoreProblem::Cause::inUse);
    EXPECT_EQ(windows_.storeProblems[0]->folder, supportFolder());
    EXPECT_EQ(store.unsavedMessages(), 1u);

    // Rolling back drops the other program's table, and closing its connection frees the lock.
    other->execute("ROLLBACK");
    other.reset();
    // The save now writes what was kept in memory.
    EXPECT_TRUE(store.save());
    EXPECT_EQ(windows_.storeProblems.size(), 2u);
    // A null entry in storeProblems withdraws the earlier note.
    EXPECT_FALSE(windows_.storeProblems.back()) << "the note goes";
    EXPECT_EQ(presence.refreshes, 1) << "announced again, so that holders deliver now";
    EXPECT_EQ(store.unsavedChanges(), 0u);
    store.close();
    EXPECT_EQ(testing::storedMessages(file.string(), "555"), 1);
    // The three written lines plus 555.
    EXPECT_EQ(sqlite::Database(file).scalar("SELECT count(*) FROM LogEntry"), 4);
}

// A program killed while it read a copy of its store (it could not write the folder, and a log
// lay beside the file) leaves the copy in the temporary folder; the next start removes it, and
// keeps the copies of programs still running and whatever else lies there.
TEST_F(AppStoreTest, AStartRemovesTheCopiesLeftByAKilledReader) {
    const fs::path temp = home_.path() / "tmp";
    fs::create_directories(temp);
    // Points TMPDIR at the test's folder for the length of the test, and when the test ends
    // restores the former value or unsets it.
    struct TemporaryFolder {
        explicit TemporaryFolder(const fs::path& folder) {
            if (const char* value = getenv("TMPDIR")) {
                previous = value;
            }
            setenv("TMPDIR", folder.c_str(), 1);
        }
        ~TemporaryFolder() {
            if (previous) {
                setenv("TMPDIR", previous->c_str(), 1);
            } else {
                unsetenv("TMPDIR");
            }
        }
        std::optional<std::string> previous;
    } temporaryFolder(temp);
    // A database outside the store folder, in WAL mode, with a table left in its log while the
    // writer stays open.
    const fs::path file = home_.path() / "logged.sqlite";
    sqlite::Database writer(file);
    writer.execute("PRAGMA journal_mode = WAL");
    writer.execute("CREATE TABLE t (x)");  // stays in the log while the writer is open
    // The copies a process with this pid left: those whose names start with the store-copy prefix,
    // then the pid and a dash.
    const auto copies = [&](pid_t pid) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temp)) {
            if (entry.path().filename().string().starts_with("corvaline-store-" +
                                                             std::to_string(pid) + "-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    };
    // Killed with the copy open, never removed.
    const pid_t child = killedAfter([&](const auto& killHere) {
        // Opening read-only and unchanged, with a log beside the file, makes a copy in TMPDIR, as
        // the count of the child's copies shows.
        sqlite::Database reader(file, sqlite::Database::Access::readOnlyUnchanged);
        killHere();
    });
    ASSERT_EQ(copies(child).size(), 1u);
    const fs::path abandoned = copies(child)[0];
    // This process opens a copy too, which the start must keep because its pid is alive.
    sqlite::Database reader(file, sqlite::Database::Access::readOnlyUnchanged);
    ASSERT_EQ(copies(getpid()).size(), 1u);
    // Not copies of this program, or not of this user: left alone.
    const std::string dead = std::to_string(child);
    const fs::path elsewhere = home_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Five look-alikes: one with no pid, one with another prefix, a plain file, a symlink, and a
    // folder given to another owner.
    const std::vector<fs::path> others = {temp / "corvaline-store-a1b2c3",
                                          temp / ("corvaline-other-" + dead + "-a1b2c3"),
                                          temp / ("corvaline-store-" + dead + "-file00"),
                                          temp / ("corvaline-store-" + dead + "-link00"),
                                          temp / ("corvaline-store-" + dead + "-other0")};
    fs::create_directories(others[0]);
    fs::create_directories(others[1]);
    std::ofstream(others[2]) << "a file";
    fs::create_directory_symlink(elsewhere, others[3]);
    fs::create_directories(others[4]);
    // Changing the owner needs privilege. Without it, the fifth entry does not test another owner
    // and is let off below.
    const bool otherUser = chown(others[4].c_str(), 65534, 65534) == 0;

    AppStore store(environment());
    EXPECT_NE(store.managedObjectContext(), nullptr);
    EXPECT_FALSE(fs::exists(abandoned)) << "left by the killed reader";
    EXPECT_EQ(copies(getpid()).size(), 1u) << "read by this one";
    // The live copy still answers: t exists and is empty, as read from the log.
    EXPECT_EQ(reader.scalar("SELECT count(*) FROM t"), 0);
    for (std::size_t i = 0; i < others.size(); ++i) {
        // symlink_status tests the link itself, not the folder it points to.
        EXPECT_TRUE(fs::exists(fs::symlink_status(others[i])) || (i == 4 && !otherUser))
            << others[i];
    }
    // Nothing was removed through the symlink.
    EXPECT_TRUE(fs::exists(elsewhere));
}

// The store's folder on a file system of its own, 1 MiB, in a mount namespace of the test's
// own (root only): a full disk and a read-only one as they really are.
class AppStoreOnSmallDiskTest : public AppStoreTest {
  protected:
    void SetUp() override {
        AppStoreTest::SetUp();
        // A private mount namespace, with / made private recursively, keeps the mounts below from
        // reaching the rest of the system. Without root, the tests are skipped.
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "needs root for a mount namespace";
        }
        disk_ = home_.path() / ".local/share";
        fs::create_directories(disk_);
        // A 1 MiB tmpfs on HOME's .local/share, which holds the support folder.
        ASSERT_EQ(mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=1m"), 0);
    }
    void TearDown() override {
        // disk_ is set only once a mount is about to be made, so a skipped test unmounts nothing.
        // MNT_DETACH unmounts even while files on the mount are open.
        if (!disk_.empty()) {
            umount2(disk_.c_str(), MNT_DETACH);
        }
        AppStoreTest::TearDown();
    }
    // Writes 4096-byte blocks until a write fails, which leaves the disk full until freeSpace
    // removes the file.
    void fill() {
        std::ofstream filler(disk_ / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    void freeSpace() { fs::remove(disk_ / "filler"); }
    void setReadOnly(bool readOnly) {
        // Remounts with or without MS_RDONLY, keeping the files in place.
        ASSERT_EQ(mount(nullptr, disk_.c_str(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                        nullptr),
                  0);
    }
    // A message to the user of writeHistory, saved or not.
    static void addMessage(ObjectContext& context, std::int64_t id) {
        auto message = context.insert<Message>();
        message->setMessage("new " + std::to_string(id));
        message->setMessageId(id);
        // The context must hold writeHistory's user.
        message->addUserObject(*historyUser(context));
    }

    // The mount point, which stays empty when SetUp skipped before mounting.
    fs::path disk_;
};

TEST_F(AppStoreOnSmallDiskTest, OnAFullDiskTheStoreStaysIsReadWholeAndSavesOnceThereIsSpace) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    // The history is written before the disk is filled, so only later writes meet the full disk.
    const fs::path file = writeHistory(start, 50, [](int) { return false; });
    fill();

    // A loop on virtual time serves as the main queue, on which the store's retries run.
    auto loop = std::make_shared<MainLoop>(std::make_shared<VirtualClock>());
    CoreServices::shared().mainQueue = loop.get();
    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(windows_.movedAside.empty()) << "a full disk is not damage";
    ASSERT_NE(historyUser(*context), nullptr);
    EXPECT_EQ(historyUser(*context)->logEntriesNumber(), 50u);
    addMessage(*context, 700);
    addMessage(*context, 701);
    // The save fails, and both messages stay in memory.
    EXPECT_FALSE(store.save());
    ASSERT_EQ(windows_.storeProblems.size(), 1u);
    EXPECT_EQ(windows_.storeProblems[0]->cause, StoreProblem::Cause::diskFull);
    EXPECT_EQ(store.unsavedMessages(), 2u);
    // Runs 12 virtual seconds with a predicate that is never true: retries run, but the disk is
    // still full.
    loop->runUntil([] { return false; }, Duration(12));
    EXPECT_EQ(windows_.storeProblems.size(), 1u) << "retried, still full, no second note";

    freeSpace();
    // The next retry writes the changes kept in memory, without anybody asking.
    loop->runUntil([&] { return !store.saveProblem(); }, Duration(AppStore::kRetryInterval) * 2);
    EXPECT_FALSE(store.saveProblem());
    ASSERT_EQ(windows_.storeProblems.size(), 2u);
    // Once there is space, a retry alone writes what was kept, and a null entry takes the note
    // back.
    EXPECT_FALSE(windows_.storeProblems[1]);
    EXPECT_TRUE(store.save());
    store.close();
    // The main queue is cleared while the loop still exists.
    CoreServices::shared().mainQueue = nullptr;
    EXPECT_EQ(testing::storedMessages(file.string(), "700"), 1);
    EXPECT_EQ(testing::storedMessages(file.string(), "701"), 1);
    // The 50 written lines plus 700 and 701.
    EXPECT_EQ(sqlite::Database(file).scalar("SELECT count(*) FROM LogEntry"), 52);
}

TEST_F(AppStoreOnSmallDiskTest, AReadOnlyFolderKeepsTheStoreReadsItAndSavesOnceWritable) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    const fs::path file = writeHistory(start, 5, [](int) { return false; });
    // The whole disk is read-only, so neither the store file nor its folder can be written.
    setReadOnly(true);

    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(windows_.movedAside.empty());
    ASSERT_NE(historyUser(*context), nullptr);
    EXPECT_EQ(historyUser(*context)->logEntriesNumber(), 5u);
    addMessage(*context, 800);
    EXPECT_FALSE(store.save());
    ASSERT_EQ(windows_.storeProblems.size(), 1u);
    EXPECT_EQ(windows_.storeProblems[0]->cause, StoreProblem::Cause::readOnly);

    setReadOnly(false);
    // Once the disk is writable, the message kept in memory saves without the store being
    // reopened.
    EXPECT_TRUE(store.save());
    addMessage(*context, 801);
    EXPECT_TRUE(store.save());
    store.close();
    for (const auto& name : filesIn(supportFolder())) {
        // A name that starts with the store's name and a dot is a set-aside copy, and there must
        // be none.
        EXPECT_NE(name.rfind("Corvaline-v2.storedata.", 0), 0u) << name << " moved aside";
    }
    EXPECT_EQ(testing::storedMessages(file.string(), "800"), 1);
    EXPECT_EQ(testing::storedMessages(file.string(), "801"), 1);
}

// Damage found while the disk is full: the damaged store is set aside all the same and the
// person told where; the new one cannot be made until there is space, and then it gets the
// contacts and everything else memory holds, not only what changed since, and every line the
// damaged file still gives.
TEST_F(AppStoreOnSmallDiskTest, AStoreFoundDamagedOnAFullDiskGetsWhatMemoryHoldsOnceThereIsSpace) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    const fs::path file = writeHistory(start, 300, [](int) { return false; });
    // lost counts the entries in the leaf page that will be damaged.
    const std::size_t lost = sqlite::Database(file).scalar(
        "SELECT ifnull(sum(ncell), 0) FROM dbstat WHERE name = 'LogEntry' AND pagetype = 'leaf' "
        "AND path LIKE '/000/'");
    ASSERT_GT(lost, 0u);
    ASSERT_GT(testing::damageTree(file.string(), "LogEntry", "/000/"), 0);

    AppStore store(environment());
    // No whole check is made at opening, so the damage is met only when the history is read.
    store.checkAtStartUpTo(0);
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    auto ann = historyUser(*context);
    ASSERT_NE(ann, nullptr);
    // The disk fills after opening, before the damage is met.
    fill();
    // Reading the history meets the damage and comes back empty while the disk is full.
    EXPECT_TRUE(ann->lastLogEntries(0).empty());
    EXPECT_FALSE(fs::exists(file.string() + ".rebuilt")) << "no half-made copy left behind";
    EXPECT_EQ(windows_.movedAside.size(), 1u) << "told where the damaged store lies";
    for (const auto& [aside, why] : windows_.movedAside) {
        EXPECT_EQ(why, StoreSetAside::damagedWhileRunning);
        EXPECT_TRUE(fs::exists(aside));
    }
    addMessage(*context, 900);
    // There is no space for a new store yet.
    EXPECT_FALSE(store.save());

    freeSpace();
    // With space, the new store gets the contacts and the chat from memory, the new message, and
    // the lines the damaged file still gives.
    EXPECT_TRUE(store.save());
    store.close();
    sqlite::Database check(file);
    EXPECT_EQ(check.scalar("SELECT count(*) FROM TreeItem WHERE userId = 'A100000001'"), 1);
    EXPECT_EQ(check.scalar("SELECT count(*) FROM Chat WHERE roomId = 7"), 1);
    EXPECT_EQ(testing::storedMessages(file.string(), "900"), 1);
    // Worked example: the 300 lines, less those of the damaged leaf, plus message 900.
    EXPECT_EQ(check.scalar("SELECT count(*) FROM LogEntry"), 300 - lost + 1);
}

// A store whose indexes are damaged is built anew from its tables, and the new file cannot
// take the damaged one's place (a mount on its name) or cannot be opened there (no file can be
// made for its shared memory). Either way the person keeps every line, and only the damaged
// file is ever set aside: never an empty one made in its place, never the sound one built anew.
TEST_F(AppStoreOnSmallDiskTest, AStoreBuiltAnewThatCannotBePlacedOrOpenedLosesNothing) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    const std::size_t kLines = 300;
    // The two ways the rebuilt store fails: its file cannot take the damaged one's name, or it
    // takes that name and then cannot be opened.
    const struct {
        const char* name;
        bool placed;  // the rebuilt file takes the damaged one's place
    } cases[] = {{"the rebuilt file cannot be renamed", false},
                 {"the rebuilt file cannot be opened", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(supportFolder());
        windows_.movedAside.clear();
        const fs::path file = writeHistory(start, kLines, [](int) { return false; });
        // Damages the messageId index, which a rebuild makes anew from the tables.
        ASSERT_GT(testing::damageTree(file.string(), "LogEntry_messageId"), 0);
        const fs::path rebuilt = file.string() + ".rebuilt";
        if (!c.placed) {
            // A bind mount needs an existing file at its target. With another file mounted on the
            // rebuilt file's name, that file cannot be renamed onto the store's name.
            std::ofstream(rebuilt).flush();
            std::ofstream(home_.path() / "mounted").flush();
            ASSERT_EQ(mount((home_.path() / "mounted").c_str(), rebuilt.c_str(), nullptr, MS_BIND,
                            nullptr),
                      0);
        }

        AppStore store(environment());
        store.checkAtStartUpTo(0);
        auto* context = store.managedObjectContext();
        ASSERT_NE(context, nullptr);
        auto ann = historyUser(*context);
        ASSERT_NE(ann, nullptr);
        // Another reader keeps the damaged file's log and shared memory, and the disk has room
        // for two more files: the rebuilt one and its journal, not the log and shared memory
        // of the rebuilt one opened in place.
        std::optional<sqlite::Database> reader;
        if (c.placed) {
            // The reader opens the damaged file, so that its log and shared memory stay in place.
            reader.emplace(file);
            reader->scalar("SELECT count(*) FROM TreeItem");
            struct statvfs disk {};
            ASSERT_EQ(statvfs(disk_.c_str(), &disk), 0);
            // Worked example: with u inodes in use, nr_inodes = u + 2 leaves room for exactly two
            // more files.
            const auto inodes = "nr_inodes=" + std::to_string(disk.f_files - disk.f_ffree + 2);
            ASSERT_EQ(mount(nullptr, disk_.c_str(), nullptr, MS_REMOUNT, inodes.c_str()), 0);
        }
        // Looking up an id reads the damaged index, which starts the rebuild.
        MessageIdAlreadyStored(*context, 150);
        if (c.placed) {
            EXPECT_TRUE(windows_.movedAside.empty()) << "the sound rebuilt store is not set aside";
            // The reader closes and the inode limit is lifted, so the rebuilt store can be opened
            // and saved.
            reader.reset();
            ASSERT_EQ(mount(nullptr, disk_.c_str(), nullptr, MS_REMOUNT, "nr_inodes=1000"), 0);
        } else {
            ASSERT_EQ(windows_.movedAside.size(), 1u);
            // The set-aside file still fails its quick check, so it is the damaged one.
            EXPECT_GT(sqlite::Database(windows_.movedAside[0].first)
                          .scalar("SELECT count(*) FROM pragma_quick_check WHERE quick_check "
                                  "!= 'ok'"),
                      0)
                << "the damaged file is the one set aside";
            // The mount is taken off the rebuilt file's name before saving.
            umount2(rebuilt.c_str(), MNT_DETACH);
        }
        addMessage(*context, 900);
        EXPECT_TRUE(store.save());
        // Every line plus the new one: nothing is lost, whichever step failed.
        EXPECT_EQ(ann->lastLogEntries(0).size(), kLines + 1);
        store.close();
        EXPECT_EQ(sqlite::Database(file).scalar("SELECT count(*) FROM LogEntry"), kLines + 1);
        EXPECT_EQ(testing::storedMessages(file.string(), "900"), 1);
    }
}

// The program was killed with its last messages in the write-ahead log; it starts again on a
// disk that cannot be written. Those messages are shown, and once the disk can be written what
// was added meanwhile is saved after them: nothing twice, nothing lost.
TEST_F(AppStoreOnSmallDiskTest, AReadOnlyStartAfterACrashShowsTheLogAndSavesOnAfterIt) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    const fs::path file = writeHistory(start, 5, [](int) { return false; });
    // A child writes 20 messages, saving after each one, and is killed before it closes the store,
    // which leaves the last saves in the write-ahead log.
    killedAfter([&](const auto& killHere) {
        AppStore writer(environment());
        auto* context = writer.managedObjectContext();
        for (int id = 600; id < 620; ++id) {
            addMessage(*context, id);
            context->save();
        }
        killHere();  // the store never closed
    });
    ASSERT_GT(fs::file_size(file.string() + "-wal"), 0u) << "the last saves are in the log";
    // The next start cannot write the disk.
    setReadOnly(true);

    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(windows_.movedAside.empty());
    auto ann = historyUser(*context);
    ASSERT_NE(ann, nullptr);
    // The 5 written lines plus the 20 from the log.
    EXPECT_EQ(ann->logEntriesNumber(), 25u) << "the log is read";
    // 619 is the last message the child saved.
    EXPECT_EQ(MessageIdAlreadyStored(*context, 619), StoredId::stored);
    addMessage(*context, 900);  // typed meanwhile
    EXPECT_FALSE(store.save());

    setReadOnly(false);
    EXPECT_TRUE(store.save());
    // 26 is the 25 lines read plus 900, so the log's lines are not written a second time.
    EXPECT_EQ(ann->lastLogEntries(0).size(), 26u) << "no line twice";
    addMessage(*context, 901);
    EXPECT_TRUE(store.save());
    store.close();
    // 27, counting 901.
    EXPECT_EQ(sqlite::Database(file).scalar("SELECT count(*) FROM LogEntry"), 27);
    for (const char* id : {"619", "900", "901"}) {
        EXPECT_EQ(testing::storedMessages(file.string(), id), 1) << id;
    }
}

// While this program could only read the store another one wrote it (it could write the
// folder): what this one added meanwhile gets ids after the other's rows, and is saved beside
// them, found as before.
TEST_F(AppStoreOnSmallDiskTest, WhatWasAddedWhileReadingOnlyIsSavedAfterAnotherProgramsRows) {
    const Date start = Date{} + std::chrono::hours(24 * 365 * 30);
    const fs::path file = writeHistory(start, 5, [](int) { return false; });
    const auto addUser = [](ObjectContext& context, const std::string& userId) {
        context.insert<User>()->setUserId(userId);
    };
    setReadOnly(true);
    AppStore store(environment());
    auto* context = store.managedObjectContext();
    ASSERT_NE(context, nullptr);
    // The store knows that it opened read-only.
    ASSERT_EQ(context->access(), StoreAccess::readOnly);
    addMessage(*context, 900);
    addUser(*context, "A200000002");
    // Both additions wait in memory.
    EXPECT_FALSE(store.save());

    setReadOnly(false);
    {
        // Another store writes the file meanwhile, adding message 950 and another user.
        AppStore other(environment());
        auto* written = other.managedObjectContext();
        ASSERT_NE(written, nullptr);
        addMessage(*written, 950);
        addUser(*written, "A300000003");
        ASSERT_TRUE(other.save());
    }
    // The kept changes save after the other program's rows, with ids beyond theirs, and the added
    // user is then found by its id.
    EXPECT_TRUE(store.save());
    ASSERT_EQ(context->fetchWith<User>("userId", "A200000002").size(), 1u);
    EXPECT_EQ(context->fetchWith<User>("userId", "A200000002")[0]->userId(), "A200000002");
    // 5 lines plus 900 and 950, so the other program's message is seen too.
    EXPECT_EQ(historyUser(*context)->logEntriesNumber(), 7u);
    store.close();
    for (const char* id : {"900", "950"}) {
        EXPECT_EQ(testing::storedMessages(file.string(), id), 1) << id;
    }
    sqlite::Database check(file);
    EXPECT_EQ(check.scalar("SELECT count(*) FROM LogEntry"), 7);
    EXPECT_EQ(check.scalar("SELECT count(*) FROM TreeItem WHERE userId IN ('A200000002', "
                           "'A300000003')"),
              2);
}

TEST_F(AppStoreOnSmallDiskTest, AFolderThatCannotBeMadeIsSaidInPlainWords) {
    // The folder cannot be made on the read-only disk.
    setReadOnly(true);
    AppStore store(environment());
    EXPECT_EQ(store.managedObjectContext(), nullptr);
    EXPECT_TRUE(windows_.errors.empty()) << "no raw system text";
    ASSERT_EQ(windows_.storeProblems.size(), 1u);
    EXPECT_EQ(windows_.storeProblems[0]->cause, StoreProblem::Cause::readOnly);
    EXPECT_TRUE(windows_.storeProblems[0]->unreadable);
    EXPECT_EQ(windows_.storeProblems[0]->folder, supportFolder());
}

}  // namespace
}  // namespace corvaline
