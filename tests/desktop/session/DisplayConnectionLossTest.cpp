// The platform plugin's last words about a broken display connection run the shut-down, once,
// on the GUI thread; every other message only passes through.
#include "desktop/session/DisplayConnectionLoss.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <thread>

namespace corvaline::testing {
namespace {

// Only the plugin's own warnings count: the same words at debug level, or quoted inside another
// message, are not a loss.
TEST(DisplayConnectionLossTest, KnowsThePluginsLastWordsAndNothingElse) {
    const struct {
        QtMsgType type;
        const char* text;
        bool loss;
    } cases[] = {
        {QtWarningMsg, "The Wayland connection broke. Did the Wayland compositor die?", true},
        {QtWarningMsg, "The Wayland connection experienced a fatal error: Protocol error", true},
        {QtWarningMsg, "The X11 connection broke (error 1). Did the X11 server die?", true},
        {QtDebugMsg, "The X11 connection broke (error 1). Did the X11 server die?", false},
        {QtWarningMsg, "QSocketNotifier: Invalid socket specified", false},
        {QtWarningMsg, "Someone said: The X11 connection broke", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            desktop::DisplayConnectionLoss::isConnectionLoss(c.type, QString::fromUtf8(c.text)),
            c.loss)
            << c.text;
    }
}

// A free function collects messages because qInstallMessageHandler takes a plain function pointer;
// passedOn shows which messages the loss handed on to the previous handler.
QStringList passedOn;

void keep(QtMsgType, const QMessageLogContext&, const QString& message) {
    passedOn << message;
}

TEST(DisplayConnectionLossTest, RunsTheShutDownOnceOnTheGuiThreadAndPassesMessagesOn) {
    passedOn.clear();
    // Installed before the loss is built, so keep is the handler in place when the loss starts
    // handling messages.
    const QtMessageHandler before = qInstallMessageHandler(&keep);
    int ran = 0;
    {
        const desktop::DisplayConnectionLoss loss([&ran] {
            ++ran;
            // The expected list below has no "saved": a message logged while the shut-down runs is
            // neither passed on nor a second trigger.
            qWarning("saved");  // logged while it runs: no second run
        });
        qWarning("something else");
        EXPECT_EQ(ran, 0);
        qWarning("The Wayland connection broke. Did the Wayland compositor die?");
        EXPECT_EQ(ran, 1);
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        EXPECT_EQ(ran, 1);
    }
    qWarning("after");
    qInstallMessageHandler(before);
    EXPECT_EQ(passedOn,
              (QStringList{QStringLiteral("something else"),
                           QStringLiteral("The Wayland connection broke. Did the Wayland "
                                          "compositor die?"),
                           QStringLiteral("The X11 connection broke (error 1). Did the X11 server "
                                          "die?"),
                           QStringLiteral("after")}));
}

// Qt's Wayland event threads end the process right after their report: the report waits
// until the GUI thread, where the core lives, has run the shut-down.
TEST(DisplayConnectionLossTest, AReportFromAnotherThreadWaitsForTheGuiThreadsShutDown) {
    // Atomics, since the plugin thread writes them and the test thread reads them.
    std::atomic<std::thread::id> ranOn;
    std::atomic<bool> reported = false;
    std::atomic<bool> ranBeforeTheReportReturned = false;
    const desktop::DisplayConnectionLoss loss([&] { ranOn = std::this_thread::get_id(); });
    std::thread plugin([&] {
        qWarning("The Wayland connection broke. Did the Wayland compositor die?");
        // Read just after qWarning returns, so it is true only if the report blocked until the
        // shut-down had run.
        ranBeforeTheReportReturned = ranOn.load() != std::thread::id();
        reported = true;
    });
    // QTRY_VERIFY_WITH_TIMEOUT processes the GUI thread's events while it waits, which lets the
    // shut-down run here; joining first would hang, because the report waits for this thread.
    QTRY_VERIFY_WITH_TIMEOUT(reported.load(), 10000);
    plugin.join();
    EXPECT_TRUE(ranBeforeTheReportReturned);
    EXPECT_EQ(ranOn.load(), std::this_thread::get_id());
}

}  // namespace
}  // namespace corvaline::testing
