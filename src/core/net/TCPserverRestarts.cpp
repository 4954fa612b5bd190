#include <utility>

#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "core/net/TCPserver.h"
#include "core/net/UDPserver.h"
#include "platform/trace/DebugTracer.h"

// The reactions to the platform's network, sleep and wake notices.
namespace corvaline {

namespace {

constexpr Duration kNetworkSettleDelay{5.0};
constexpr Duration kSleepFallback{120.0};
// Well inside the delay logind grants by default (5 s): a packet leaves in milliseconds.
constexpr Duration kGoodbyeWait{2.0};

}  // namespace

void TCPserver::NetworkChangeCallback() {
    assertCurrent(*main_);
    DebugTracer::addLogItem("Network change received", 0);
    if (networkChangeTimer_.isScheduled()) {
        networkChangeTimer_.reschedule(kNetworkSettleDelay);
        return;
    }
    networkChangeTimer_ = main_->postAfter(kNetworkSettleDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->adaptersChanged();
        }
    });
}

void TCPserver::TCPserverPowerHandler(bool sleeping) {
    assertCurrent(*main_);
    ++powerNotices_;
    goodbyeTimer_.cancel();
    if (!sleeping) {
        DebugTracer::addLogItem("WAKEUP", 0);
        turnONserver();
        return;
    }
    DebugTracer::addLogItem("SLEEP", 0);
    if (auto* list = CoreServices::shared().userList) {
        list->goOffline();
    }
    turnOffserver();
    // An earlier sleep timer still fires, but only the latest counts as this sleep's.
    const std::uint64_t id = ++sleepTimerId_;
    sleepTimer_ = main_->postAfter(kSleepFallback, [weak = weak_from_this(), id] {
        if (auto self = weak.lock()) {
            self->startServers(id == self->sleepTimerId_);
        }
    });
}

void TCPserver::whenGoodbyeHasLeft(std::function<void()> done) {
    assertCurrent(*main_);
    // Whichever comes first, the sending socket's close or the wait's end, runs `done`.
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto finish = [weak = weak_from_this(), notice = powerNotices_, once] {
        auto self = weak.lock();
        if (self && notice == self->powerNotices_ && *once) {
            self->goodbyeTimer_.cancel();
            std::exchange(*once, nullptr)();
        }
    };
    goodbyeTimer_ = main_->postAfter(kGoodbyeWait, finish);
    if (auto presence = presence_.lock()) {
        // Its queued packets, "UO" among them, are sent before it closes.
        presence->whenSendSocketClosed(finish);
    } else {
        finish();
    }
}

}  // namespace corvaline
