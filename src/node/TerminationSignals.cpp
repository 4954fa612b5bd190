#include "node/TerminationSignals.h"

#include <pthread.h>

#include <csignal>
#include <mutex>
#include <thread>

namespace corvaline::node {

namespace {

sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

// What the waiting thread posts to; emptied when the watcher goes.
struct TerminationSignals::Target {
    std::mutex mutex;
    Executor* main = nullptr;
    std::function<void()> onSignal;
};

void TerminationSignals::blockInThisThread() {
    const sigset_t signals = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

TerminationSignals::TerminationSignals(Executor& main, std::function<void()> onSignal)
    : target_(std::make_shared<Target>()) {
    target_->main = &main;
    target_->onSignal = std::move(onSignal);
    // The thread stays in its wait when the program ends; it holds only the target.
    std::thread([target = target_] {
        const sigset_t signals = terminationSignals();
        for (int number = 0; sigwait(&signals, &number) == 0;) {
            std::lock_guard lock(target->mutex);
            if (target->main) {
                target->main->post([target] {
                    if (target->onSignal) {
                        target->onSignal();
                    }
                });
            }
        }
    }).detach();
}

TerminationSignals::~TerminationSignals() {
    std::lock_guard lock(target_->mutex);
    target_->main = nullptr;
    target_->onSignal = nullptr;
}

}  // namespace corvaline::node
