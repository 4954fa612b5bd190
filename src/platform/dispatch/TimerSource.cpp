/*
 * Drives a one-shot or repeating timer through the runtime's shared timer queue and hands each
 * firing to the serial queue as a block that runs the event handler. A generation counter, bumped
 * by every setTimer, tags each armed deadline and each posted delivery, so firings and deliveries
 * of an earlier setting, or ones that arrive after a cancel, are dropped. All state sits under the
 * base's mutex. onFire re-arms a repeating timer before it delivers, and firings while suspended
 * are kept as one missed firing that resumedLocked posts.
 */
#include "platform/dispatch/TimerSource.h"

#include <cmath>

#include "platform/dispatch/Runtime.h"

namespace corvaline::dispatch {
namespace {

// Beyond this a time-out means "never": it also keeps the clock arithmetic from overflowing.
constexpr double kNeverSeconds = 100.0 * 365 * 24 * 3600;

// NaN and both infinities fail isfinite, so they count as never, like anything at or beyond about
// 3.15e9 seconds.
bool isReachable(double seconds) {
    return std::isfinite(seconds) && seconds < kNeverSeconds;
}

}  // namespace

std::shared_ptr<TimerSource> TimerSource::create(std::shared_ptr<SerialQueue> queue) {
    return std::make_shared<TimerSource>(Private{}, std::move(queue));
}

TimerSource::TimerSource(Private, std::shared_ptr<SerialQueue> queue)
    : DispatchSource(std::move(queue)), runtime_(Runtime::shared()) {}

TimerSource::~TimerSource() {
    std::lock_guard lock(mutex_);
    disarmLocked();
}

void TimerSource::setEventHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    eventHandler_ = std::move(handler);
}

void TimerSource::setTimer(Seconds start, Seconds interval) {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return;
    }
    // Bumped before disarming, so a firing or delivery of the old setting already on its way no
    // longer matches.
    ++generation_;
    disarmLocked();
    missedFire_ = false;
    armedSetting_ = isReachable(start.count());
    if (!armedSetting_) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    // A negative start is clamped to zero, so it is due now; for example, setTimer(2s) sets
    // fireAt_ to now plus 2 s with a zero interval, which makes it one-shot.
    fireAt_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::max(start, Seconds::zero()));
    interval_ = interval.count() > 0 && isReachable(interval.count())
                    ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval)
                    : std::chrono::steady_clock::duration::zero();
    armLocked();
}

void TimerSource::resumedLocked() {
    if (missedFire_) {
        missedFire_ = false;
        // However many firings fell while suspended, only one delivery is posted.
        queue_->async(
            [self = shared_from_this(), generation = generation_] { self->deliver(generation); });
    }
    armLocked();
}

void TimerSource::cancelledLocked() {
    disarmLocked();
    eventHandler_ = nullptr;
}

void TimerSource::armLocked() {
    if (waiting_ || cancelled_ || !armedSetting_) {
        return;
    }
    waiting_ = true;
    // The deadline holds only a weak pointer, so a pending deadline does not keep the source
    // alive.
    deadline_ =
        runtime_->timers().add(fireAt_, [weak = weak_from_this(), generation = generation_] {
            if (auto self = weak.lock()) {
                self->onFire(generation);
            }
        });
}

void TimerSource::disarmLocked() {
    if (waiting_) {
        waiting_ = false;
        runtime_->timers().remove(deadline_);
    }
}

void TimerSource::onFire(unsigned generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || cancelled_) {
        return;
    }
    waiting_ = false;
    if (interval_ == std::chrono::steady_clock::duration::zero()) {
        armedSetting_ = false;
    } else {
        // Steps from the scheduled time, not from now, so the firings of a repeating timer do not
        // drift.
        fireAt_ += interval_;
        armLocked();
    }
    if (suspendCount_ > 0) {
        missedFire_ = true;
        return;
    }
    queue_->asyncFromHandler(
        [self = shared_from_this(), generation] { self->deliver(generation); });
}

void TimerSource::deliver(unsigned generation) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || cancelled_) {
            return;
        }
        handler = eventHandler_;
    }
    // Runs outside the lock, on a copy, so the handler may call setTimer or cancel on this source.
    if (handler) {
        handler();
    }
}

}  // namespace corvaline::dispatch
