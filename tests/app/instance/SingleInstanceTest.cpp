/*
 * Tests of SingleInstance, which lets only one copy run per runtime folder, using a lock file and
 * a local socket found through lockPath and socketPath. A later copy's acquire either asks the
 * holder to quit and waits up to the given time for the lock, or, with the first argument true,
 * asks it to show itself and returns Shown, passing along the launcher's activation token. The
 * running copy turns these requests into the quitRequested and showRequested signals. Each test
 * has its own temporary folder, so copies in different tests never meet.
 */
#include "app/instance/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <vector>

#include "support/TempFolder.h"

namespace corvaline::app {
namespace {

using namespace std::chrono_literals;
using Outcome = SingleInstance::Outcome;

class SingleInstanceTest : public ::testing::Test {
  protected:
    QString folder() const { return QString::fromStdString(runtime_.path().string()); }
    testing::TempFolder runtime_;
};

TEST_F(SingleInstanceTest, TheNewCopyAsksTheOldToQuitAndRunsOnlyOnceItsLockIsFree) {
    SingleInstance old(folder());
    ASSERT_EQ(old.acquire(false), Outcome::Acquired);
    QSignalSpy asked(&old, &SingleInstance::quitRequested);
    // The old copy shuts down (store saved, ports closed) and only then lets go.
    bool oldHeldLockWhenAsked = false;
    // The handler stands in for the old copy's shutdown: it records that the lock was still held
    // when the request came, then releases it.
    QObject::connect(&old, &SingleInstance::quitRequested, [&] {
        oldHeldLockWhenAsked = old.holdsLock();
        old.release();
    });

    SingleInstance fresh(folder());
    // Both objects live in one thread, so the quit request reaches old while fresh's acquire is
    // still waiting, and the lock becomes free within the 5 s.
    EXPECT_EQ(fresh.acquire(false, 5s), Outcome::Acquired);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(oldHeldLockWhenAsked);
    EXPECT_TRUE(fresh.holdsLock());
    EXPECT_FALSE(old.holdsLock());
}

TEST_F(SingleInstanceTest, AnOldCopyThatStaysKeepsTheNewOneOutAfterTheWait) {
    SingleInstance old(folder());
    ASSERT_EQ(old.acquire(false), Outcome::Acquired);
    QSignalSpy asked(&old, &SingleInstance::quitRequested);
    SingleInstance fresh(folder());
    // Nobody releases, so after the 300 ms wait the new copy gives up without the lock, and the
    // old one keeps it.
    EXPECT_EQ(fresh.acquire(false, 300ms), Outcome::OldCopyStayed);
    EXPECT_FALSE(fresh.holdsLock());
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(old.holdsLock());
}

TEST_F(SingleInstanceTest, ShowAsksTheRunningCopyToShowItselfAndLeavesItRunning) {
    SingleInstance running(folder());
    ASSERT_EQ(running.acquire(false), Outcome::Acquired);
    QSignalSpy shown(&running, &SingleInstance::showRequested);
    QSignalSpy quit(&running, &SingleInstance::quitRequested);
    SingleInstance second(folder());
    EXPECT_EQ(second.acquire(true, 1s), Outcome::Shown);
    // The signal may already have fired inside acquire, so a count of one is accepted when wait()
    // sees no new emission.
    EXPECT_TRUE(shown.wait(2000) || shown.count() == 1);
    EXPECT_EQ(quit.count(), 0);
    EXPECT_TRUE(running.holdsLock());

    running.release();
    SingleInstance alone(folder());
    // With no running copy to show, acquire(true) takes the lock itself.
    EXPECT_EQ(alone.acquire(true), Outcome::Acquired);  // nobody to show: it runs itself
}

TEST_F(SingleInstanceTest, ShowHandsTheLaunchersActivationTokenToTheRunningCopy) {
    SingleInstance running(folder());
    ASSERT_EQ(running.acquire(false), Outcome::Acquired);
    std::vector<desktop::ActivationToken> received;
    QObject::connect(&running, &SingleInstance::showRequested,
                     [&](const desktop::ActivationToken& token) { received.push_back(token); });
    // The tokens cover Wayland only, X11 only, characters that must be encoded to survive the line
    // (space, comma, percent, quote), and no token at all.
    const desktop::ActivationToken tokens[] = {
        {"wl-7f3a9c", {}},                                        // Wayland
        {{}, "openbox-1234-host-corvaline-0_TIME4191"},           // X11
        {"a b,c%d\"e", "same id for both, with spaces, commas"},  // what the line must carry
        {},                                                       // no launcher
    };
    for (const auto& token : tokens) {
        SingleInstance second(folder());
        EXPECT_EQ(second.acquire(true, 1s, token), Outcome::Shown);
    }
    // Each acquire returns once its request is sent, so the test waits up to 5 s for all four
    // tokens to be read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() >= std::size(tokens); }, 5000));
    ASSERT_EQ(received.size(), std::size(tokens));
    for (const auto& token : tokens) {  // the four connections may be read in any order
        EXPECT_EQ(std::count(received.begin(), received.end(), token), 1)
            << token.xdgActivationToken.toStdString() << " / "
            << token.desktopStartupId.toStdString();
    }
}

TEST_F(SingleInstanceTest, ACopyThatKnowsNoTokensStillShowsItself) {
    // The token goes on a line of its own before "show": a running copy of an older version
    // reads "show" and shows its window.
    QLocalServer older;
    // A plain QLocalServer on the socket path and a lock held by QLockFile stand in for a running
    // copy that knows nothing of tokens.
    ASSERT_TRUE(older.listen(SingleInstance(folder()).socketPath()));
    QLockFile held(SingleInstance(folder()).lockPath());
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance second(folder());
    EXPECT_EQ(second.acquire(true, 1s, {"wl-token", {}}), Outcome::Shown);
    ASSERT_TRUE(older.waitForNewConnection(2000));
    QLocalSocket* client = older.nextPendingConnection();
    QByteArray lines;
    // Reading stops after two newline-terminated lines: the token line, then "show".
    while (lines.count('\n') < 2 && client->waitForReadyRead(2000)) {
        lines += client->readAll();
    }
    EXPECT_TRUE(lines.endsWith("\nshow\n")) << lines.toStdString();
}

TEST(ActivationTokenTest, TakenFromTheEnvironmentAndClearedForLaterPrograms) {
    setenv("XDG_ACTIVATION_TOKEN", "wl-1", 1);
    setenv("DESKTOP_STARTUP_ID", "x11-1_TIME5", 1);
    EXPECT_EQ(desktop::ActivationToken::fromEnvironment(),
              (desktop::ActivationToken{"wl-1", "x11-1_TIME5"}));
    desktop::ActivationToken::clearEnvironment();
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID"));
    EXPECT_TRUE(desktop::ActivationToken::fromEnvironment().isEmpty());
    // What came through the socket with control characters is no token.
    EXPECT_TRUE(desktop::ActivationToken::decoded("wl%0A1,x%0D").isEmpty());
}

TEST_F(SingleInstanceTest, ALockLeftByAKilledCopyIsTakenOver) {
    const QString lockPath = SingleInstance(folder()).lockPath();
    // The forked child takes the lock and leaves a plain file at the socket path, then exits
    // without unlocking, as a killed copy would.
    const pid_t child = fork();
    if (child == 0) {
        QLockFile lock(lockPath);
        lock.tryLock(0);
        QFile(SingleInstance(folder()).socketPath()).open(QIODevice::WriteOnly);
        _exit(lock.isLocked() ? 0 : 1);  // ends without unlocking, as a killed copy would
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit status 0 means the child really held the lock before it ended.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFile::exists(lockPath));

    SingleInstance fresh(folder());
    // The lock's owner is no longer running, so the fresh copy takes the stale lock over within
    // the 2 s.
    EXPECT_EQ(fresh.acquire(false, 2s), Outcome::Acquired);
    QSignalSpy asked(&fresh, &SingleInstance::quitRequested);
    SingleInstance another(folder());
    EXPECT_EQ(another.acquire(false, 200ms), Outcome::OldCopyStayed);
    // The request reached fresh, which shows that its working socket replaced the file the child
    // left.
    EXPECT_EQ(asked.count(), 1);  // the stale socket file was replaced by a working one
}

}  // namespace
}  // namespace corvaline::app
