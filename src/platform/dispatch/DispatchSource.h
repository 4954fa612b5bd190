#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"

namespace corvaline::dispatch {

// What the readiness and timer sources share: nested suspension, cancelling for good with a
// cancel handler posted to the target queue, and the generation that tells a delivery posted
// before a cancel (or a new setting) that it is out of date. Created suspended. Callable from
// any thread.
class DispatchSource {
  public:
    DispatchSource(const DispatchSource&) = delete;
    DispatchSource& operator=(const DispatchSource&) = delete;

    void setCancelHandler(std::function<void()> handler);

    // Suspensions nest; the source delivers only when every suspend was matched by a resume.
    void resume();
    void suspend();
    // Stops delivery for good and posts the cancel handler to the queue.
    void cancel();

  protected:
    explicit DispatchSource(std::shared_ptr<SerialQueue> queue) : queue_(std::move(queue)) {}
    ~DispatchSource() = default;

    // With the lock held: the last suspension was lifted.
    virtual void resumedLocked() = 0;
    // With the lock held: the source was cancelled; it lets go of what it waits for and of
    // its event handler.
    virtual void cancelledLocked() = 0;

    const std::shared_ptr<SerialQueue> queue_;
    mutable std::mutex mutex_;
    int suspendCount_ = 1;
    bool cancelled_ = false;
    unsigned generation_ = 0;

  private:
    std::function<void()> cancelHandler_;
};

}  // namespace corvaline::dispatch
