/*
 * Brings the messenger core up and down around the main loop and keeps the shared CoreServices
 * slots pointing at the objects it owns. The relay, the roster and the three servers are made on
 * the first successful `start` and kept. A later `start` after `stop` only turns the servers on
 * again and rewatches system events. `running_` is set only once the roster and servers exist, so
 * `stop` can use them without checks. The destructor stops the core and then clears only those
 * slots that still point at its own objects.
 */
#include "core/net/CoreApplication.h"

#include "core/model/entities/FileTransfer.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/UserList.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/relay/MessageRelay.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "core/net/FILEserver.h"
#include "core/net/ModelHooks.h"
#include "core/net/TCPserver.h"
#include "core/net/UDPserver.h"
#include "platform/system/ClockChangeMonitor.h"
#include "platform/system/DescriptorLimit.h"
#include "platform/system/NetworkChangeMonitor.h"
#include "platform/system/PowerMonitor.h"
#include "platform/system/ScreensaverMonitor.h"

namespace corvaline {

namespace {

// A slot that points elsewhere by now is left as it is.
template <class T>
void clearIfSame(T*& reference, const T* mine) {
    if (reference == mine) {
        reference = nullptr;
    }
}

}  // namespace

// Default options: system events are watched, and there is no shutdown notice.
CoreApplication::CoreApplication(std::shared_ptr<Executor> main, UserInterface* windows,
                                 UserActivity* activity)
    : CoreApplication(std::move(main), windows, activity, Options{}) {}

CoreApplication::CoreApplication(std::shared_ptr<Executor> main, UserInterface* windows,
                                 UserActivity* activity, Options options)
    : main_(std::move(main)), windows_(windows), activity_(activity), options_(options) {}

CoreApplication::~CoreApplication() {
    stop();
    if (files_) {
        // stop() leaves running transfers to finish; with the core gone nothing would end them.
        files_->endTransfers();
    }
    // The slots are cleared only after `stop`, so they still point at the roster and the servers
    // while it runs.
    auto& services = CoreServices::shared();
    clearIfSame(services.userList, userList_.get());
    // The template argument is named because `tcp_.get()` is a `TCPserver*`: deduction would clash
    // with the slot's type, so it is converted to the service base.
    clearIfSame<MessageService>(services.messages, tcp_.get());
    clearIfSame<PresenceService>(services.presence, udp_.get());
    clearIfSame<RelayService>(services.relay, relay_.get());
    clearIfSame(services.windows, windows_);
    clearIfSame(services.activity, activity_);
}

void CoreApplication::start() {
    // A second `start` while running does nothing.
    if (running_) {
        return;
    }
    raiseDescriptorLimit();
    auto& services = CoreServices::shared();
    services.mainQueue = main_.get();
    services.windows = windows_;
    services.activity = activity_;
    // Created once and kept across `stop`, like the roster and the servers below.
    if (!relay_) {
        relay_ = std::make_unique<MessageRelay>(*main_);
        services.relay = relay_.get();
    }
    if (!userList_) {
        auto* context = AppManagedObjectContext();
        // Returns with `running_` still false and with the relay and the windows already in
        // CoreServices; a later `start` tries the store again.
        if (!context) {
            return;  // the contacts and history cannot be read: the windows were told why
        }
        userList_ = std::make_unique<UserList>(context);
        userList_->updateMe();
        // A stored, not removed user other than the local one.
        userList_->setSomeUsersExceptMeEverSeen(
            !userList_->allUsersWithoutOffline(false, true).empty());
        services.userList = userList_.get();
        // This runs only on the start that creates the roster, so it is done once per core.
        FileTransfer::failTransfersLeftRunning(*context);
    }
    // `create` already turns the listener on. Presence begins by hand here because the UDP server
    // is linked only after that. On a restart, `turnONserver` finds the link and begins presence
    // itself.
    if (!tcp_) {
        tcp_ = TCPserver::create(main_, modelHooks());
        services.messages = tcp_.get();
        udp_ = UDPserver::create(main_);
        tcp_->setUDPserver(udp_);
        services.presence = udp_.get();
        udp_->beginWork();
        files_ = FILEserver::create(main_);
        tcp_->setFILEserver(files_);
    } else {
        tcp_->turnONserver();  // begins the presence service too
    }
    // `stop` resets every monitor except the power one; on a restart that monitor is replaced
    // here.
    if (options_.watchSystemEvents) {
        watchSystemEvents();
    }
    running_ = true;
}

void CoreApplication::watchSystemEvents() {
    // Held weakly, so a notice that arrives after the server is gone does nothing.
    networkMonitor_ = NetworkChangeMonitor::start(*main_, [tcp = std::weak_ptr(tcp_)] {
        if (auto server = tcp.lock()) {
            server->NetworkChangeCallback();
        }
    });
    powerMonitor_ = PowerMonitor::start(
        *main_,
        [this](bool sleeping) {
            // After `stop` the goodbye has already been sent, so sleep is allowed at once.
            if (!running_) {
                if (sleeping) {
                    powerMonitor_->allowSleep();  // the goodbye has been said
                }
                return;
            }
            // Safe to use while running: `running_` is set only after `tcp_` exists.
            tcp_->TCPserverPowerHandler(sleeping);
            if (sleeping) {
                // The machine sleeps once the goodbye is on the wire.
                tcp_->whenGoodbyeHasLeft([monitor = std::weak_ptr(powerMonitor_)] {
                    if (auto held = monitor.lock()) {
                        held->allowSleep();
                    }
                });
            }
        },
        options_.systemShuttingDown);
    clockMonitor_ = ClockChangeMonitor::start(*main_, [] {
        Message::recomputeLocalTimeOffset();
        ModelEvents::shared().clockChanged();  // for shown dates
    });
    screensaverMonitor_ = ScreensaverMonitor::start(*main_, [this](bool active) {
        // Guarded, since the roster may not exist or may have no local user yet.
        if (userList_ && userList_->me()) {
            userList_->me()->screensaverDid(active);
        }
    });
}

void CoreApplication::stop() {
    if (!running_) {
        return;
    }
    // Cleared first, so a power notice during the steps below takes the stopped path.
    running_ = false;
    networkMonitor_.reset();
    // The power monitor stays until the core goes: its delay lock holds a shutdown back until
    // the goodbye below has left; its notices find the core stopped.
    clockMonitor_.reset();
    screensaverMonitor_.reset();
    // The roster goes offline while presence still works; `turnOffserver` then ends presence.
    userList_->goOffline();
    tcp_->turnOffserver();
    // Saved last, after the offline states are set.
    SaveAppContextIfChanged();
}

bool CoreApplication::waitForGoodbye(Duration limit) const {
    // True without a UDP server: with no presence socket, there is nothing to wait for.
    return !udp_ || udp_->waitUntilSendSocketClosed(limit);
}

}  // namespace corvaline
