#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/model/entities/Group.h"
#include "core/model/entities/User.h"
#include "core/model/support/ModelTest.h"

namespace corvaline {
namespace {

// The model belongs to the main thread. Every build with tests checks it, whatever NDEBUG
// says: a call from a worker stops the program instead of racing the main thread.
using MainThreadDeathTest = testing::ModelTest;

void onWorker(const std::function<void()>& call) {
    std::thread(call).join();
}

constexpr const char* kStopped = "called off the executor's thread";

TEST_F(MainThreadDeathTest, TheStoreStopsACallFromAnotherThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(onWorker([this] { context_->insert<Group>(); }), kStopped);
    EXPECT_DEATH(onWorker([this] { (void)context_->hasChanges(); }), kStopped);
}

TEST_F(MainThreadDeathTest, EntitiesAndTheRosterStopACallFromAnotherThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto user = userList_->getUserById("A200000001", "10.0.0.2");
    ASSERT_NE(user, nullptr);
    user->setName("On the main thread");  // the same calls pass where they belong
    EXPECT_EQ(userList_->allUsersWithoutOffline(false, false).size(), 1u);

    EXPECT_DEATH(onWorker([&] { user->setName("From a worker"); }), kStopped);
    EXPECT_DEATH(onWorker([&] { user->setPc("worker-pc"); }), kStopped);  // a plain setter
    EXPECT_DEATH(onWorker([&] { user->group(); }), kStopped);
    EXPECT_DEATH(onWorker([&] { userList_->onlineUsersCount(); }), kStopped);
    EXPECT_DEATH(onWorker([&] { userList_->getUserById("A200000002", "10.0.0.3"); }), kStopped);
}

}  // namespace
}  // namespace corvaline
