#pragma once

#include <functional>
#include <memory>

#include "platform/runloop/Executor.h"

namespace corvaline::node {

// SIGTERM and SIGINT, which would end the node at once with what it has not saved, become
// a block on the main executor, so that it quits as "quit" does. blockInThisThread must run
// before any other thread starts (threads take the mask of their maker); a thread of its own
// then waits for the signals. Create and destroy on the main thread; a signal after
// destruction is dropped.
class TerminationSignals {
  public:
    static void blockInThisThread();

    TerminationSignals(Executor& main, std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    struct Target;
    std::shared_ptr<Target> target_;
};

}  // namespace corvaline::node
