/*
 * Handles the suspend count, cancellation and cancel handler under one mutex, calling the subclass
 * hooks resumedLocked and cancelledLocked while that lock is held.
 */
#include "platform/dispatch/DispatchSource.h"

namespace corvaline::dispatch {

void DispatchSource::setCancelHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    cancelHandler_ = std::move(handler);
}

void DispatchSource::resume() {
    std::lock_guard lock(mutex_);
    // Extra resumes, or resumes after cancel, are ignored, so the count never goes below zero.
    if (cancelled_ || suspendCount_ == 0) {
        return;
    }
    if (--suspendCount_ == 0) {
        resumedLocked();
    }
}

void DispatchSource::suspend() {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
        ++suspendCount_;
    }
}

void DispatchSource::cancel() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        // Deliveries already queued carry the old generation and drop themselves.
        ++generation_;
        cancelledLocked();
        handler = std::move(cancelHandler_);
    }
    if (handler) {
        // Posted after the lock is released, so the handler can touch this source.
        queue_->async(std::move(handler));
    }
}

}  // namespace corvaline::dispatch
