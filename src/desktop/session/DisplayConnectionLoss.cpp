#include "desktop/session/DisplayConnectionLoss.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace corvaline::desktop {

namespace {

// A message handler is a plain function: this is how it finds the one instance.
DisplayConnectionLoss* current = nullptr;

// Long beside the shut-down (a save and a datagram), short beside a session's end.
constexpr std::chrono::seconds kShutDownWait{3};

bool onGuiThread() {
    const auto* application = QCoreApplication::instance();
    return application && application->thread() == QThread::currentThread();
}

}  // namespace

// Whether the shut-down has run; shared with the thread that waits for it.
struct DisplayConnectionLoss::Progress {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

DisplayConnectionLoss::DisplayConnectionLoss(std::function<void()> ending)
    : ending_(std::move(ending)), progress_(std::make_shared<Progress>()) {
    current = this;
    previous_ = qInstallMessageHandler(&DisplayConnectionLoss::onMessage);
}

DisplayConnectionLoss::~DisplayConnectionLoss() {
    qInstallMessageHandler(previous_);
    current = nullptr;
}

bool DisplayConnectionLoss::isConnectionLoss(QtMsgType type, const QString& message) {
    // What Qt's Wayland and xcb plugins say before they end the process.
    return type == QtWarningMsg && (message.startsWith(QLatin1String("The Wayland connection ")) ||
                                    message.startsWith(QLatin1String("The X11 connection broke")));
}

void DisplayConnectionLoss::runEnding() {
    if (!ending_) {
        return;  // run already, or running now further up this stack
    }
    std::exchange(ending_, nullptr)();
    {
        const std::lock_guard lock(progress_->mutex);
        progress_->done = true;
    }
    progress_->finished.notify_all();
}

void DisplayConnectionLoss::onMessage(QtMsgType type, const QMessageLogContext& context,
                                      const QString& message) {
    DisplayConnectionLoss* self = current;
    if (self && self->previous_) {
        self->previous_(type, context, message);
    }
    if (!self || !isConnectionLoss(type, message)) {
        return;
    }
    if (onGuiThread()) {
        // Qt gives messages logged meanwhile straight to stderr, so nothing comes back here.
        self->runEnding();
        return;
    }
    // The Wayland plugin's event threads report it too and end the process from there: the
    // shut-down belongs to the GUI thread, where the core lives, and this thread waits for it
    // (a bounded time: the GUI thread may be waiting for this one).
    const auto progress = self->progress_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [progress] {
            if (current && current->progress_ == progress) {
                current->runEnding();
            }
        },
        Qt::QueuedConnection);
    std::unique_lock lock(progress->mutex);
    progress->finished.wait_for(lock, kShutDownWait, [&] { return progress->done; });
}

}  // namespace corvaline::desktop
