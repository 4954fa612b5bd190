/*
 * Keeps the local user's record in step with this computer and announces its changes to peers.
 * getMe loads or creates the record, and fillUserInfo sets machine values and starts the auto-away
 * watch. The id is mirrored into the settings so that a new record reuses it. The id, name and
 * status setters broadcast a presence packet when a presence service exists. While auto-away is
 * on, a one-second timer runs idleCheckTimer, which switches to Away when idle or under the screen
 * saver and restores the earlier status afterwards.
 */
#include "core/model/entities/Me.h"

#include "core/codec/PacketCodec.h"
#include "core/format/GroupAndUserNameFormatter.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/LocalIdentity.h"
#include "core/model/entities/Random.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/PresenceService.h"
#include "core/model/services/UserActivity.h"
#include "core/model/services/UserInterface.h"
#include "core/model/store/AppStore.h"
#include "core/model/store/ObjectContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Account.h"
#include "platform/paths/OsRelease.h"

namespace corvaline {

// The timer's callback captures this, so the timer is cancelled before the object goes away.
Me::~Me() {
    idleTimer_.cancel();
}

std::shared_ptr<Me> Me::getMe(ObjectContext& context) {
    assertOnMainQueue();
    auto records = context.fetch<Me>();
    if (!records.empty()) {
        auto me = records.front();
        // The record's id wins: its history and every peer's knows the person by it.
        keepUserId(me->userId());
        me->fillUserInfo();
        saveIfChanged(context);
        return me;
    }
    // With no record yet, a new one joins the general group and takes the kept or a fresh id and
    // the account's name.
    auto me = context.insert<Me>();
    me->setGroup(Group::general(context).get());
    me->setUserId(defaultUserId());
    me->setValue("name", defaultName());
    me->fillUserInfo();
    saveIfChanged(context);
    return me;
}

std::string Me::defaultUserId() {
    const std::string kept = UserDefaults::standard().stringForKey(defaults::kUserId);
    if (isUserId(kept)) {
        return kept;
    }
    // When the settings hold no well-formed id (empty or malformed), a fresh one is made and kept,
    // so later calls return the same id.
    std::string made = newUserId();
    keepUserId(made);
    return made;
}

void Me::keepUserId(const std::string& userId) {
    assertOnMainQueue();
    auto& defaults = UserDefaults::standard();
    // Only a well-formed id is written, and only when it differs from the kept one.
    if (isUserId(userId) && defaults.stringForKey(defaults::kUserId) != userId) {
        defaults.setString(defaults::kUserId, userId);
    }
}

std::string Me::defaultName() {
    const GroupAndUserNameFormatter formatter(true);
    auto name = formatter.stringForObjectValue(fullName()).value_or(std::string());
    // An empty full name falls back to the login name; if both are empty, the name is empty.
    if (name.empty()) {
        name = formatter.stringForObjectValue(accountName()).value_or(std::string());
    }
    return name;
}

void Me::fillUserInfo() {
    assertOnMainQueue();
    const std::string stored = status();
    // An empty or Offline stored status is not restored: the person comes back Available.
    if (!stored.empty() && statusFromCode(stored) != UserStatus::Offline) {
        setStatus(stored);
    } else {
        setUserStatus(UserStatus::Available);
    }
    if (!sessionId()) {
        setSessionId(uniformRandomBelow(999999999));
    }
    setPc(hostName());
    setValue("version", std::string(CORVALINE_VERSION));
    setValue("isOnTS", std::string("0"));
    setValue("oSversion", operatingSystemText());
    setValue("logonUser", accountName());
    setValue("userOffline", false);
    setColor("gray");
    setIp("127.0.0.1");
    auto& defaults = UserDefaults::standard();
    // Follows later changes of the auto-away setting while the token is held, then applies the
    // current value once.
    autoAwayBinding_ = defaults.observe(defaults::kAutoAwayEnabled, [this] {
        setAutoAwayEnabled(UserDefaults::standard().boolForKey(defaults::kAutoAwayEnabled));
    });
    setAutoAwayEnabled(defaults.boolForKey(defaults::kAutoAwayEnabled));
}

void Me::setUserId(std::string userId) {
    assertOnMainQueue();
    // "UO" goes out while userId() still gives the old id, so peers take the old identity offline.
    goOffline();
    keepUserId(userId);
    User::setUserId(std::move(userId));
    if (auto* presence = CoreServices::shared().presence) {
        presence->RefreshUserList();
    }
    if (context()) {
        saveIfChanged(*context());
    }
}

void Me::setName(std::string name) {
    assertOnMainQueue();
    const auto stored = optionalText("name");
    // An unchanged name announces and stores nothing.
    if (stored == name) {
        return;
    }
    if (CoreServices::shared().presence) {
        // "UC" goes out with the old and new names before the name is stored; with no stored name
        // yet, both go out as "*".
        sendUDPnotification("UC", stored, name);
    }
    User::setName(std::move(name));
}

void Me::setStatus(const std::string& code) {
    assertOnMainQueue();
    auto& services = CoreServices::shared();
    if (services.userList && services.userList->me() && services.userList->me().get() != this) {
        User::setStatus(code);  // an old local-user record is an ordinary user
        return;
    }
    const auto given = statusFromCode(code);
    // An Offline code is ignored here; going offline is goOffline's "UO" notice alone.
    if (given == UserStatus::Offline) {
        return;
    }
    // Away takes the away message from the settings; any other non-Available status takes the busy
    // message.
    if (given != UserStatus::Available) {
        setStatusString(UserDefaults::standard().stringForKey(
            given == UserStatus::Away ? defaults::kAwayMessage : defaults::kBusyMessage));
    }
    User::setStatus(code);
    if (services.windows) {
        services.windows->setDockIcon(icon());
        services.windows->setTrayIcon("AppIcon");
    }
    if (services.presence) {
        sendUDPnotification("SS", std::nullopt, std::nullopt);
    }
}

void Me::goOffline() {
    assertOnMainQueue();
    if (CoreServices::shared().presence) {
        sendUDPnotification("UO", std::nullopt, std::nullopt);
    }
}

void Me::sendUDPnotification(std::string_view type, const std::optional<std::string>& oldName,
                             const std::optional<std::string>& newName) {
    assertOnMainQueue();
    auto* presence = CoreServices::shared().presence;
    if (!presence) {
        return;
    }
    // With an old name, both names are sent: renaming "x" to "y" sends "x" and "y". An "SS" or
    // "UO" notice sends "*" and "*".
    const std::string old = oldName ? *oldName : "*";
    const std::string fresh = oldName ? newName.value_or(std::string()) : "*";
    const Packet packet{std::string(type),
                        status(),
                        pc(),
                        userId(),
                        "*",
                        "*",
                        old,
                        fresh,
                        std::to_string(sessionId().value_or(0))};
    if (auto bytes = PacketCodec::shared().PlainPacket(packet)) {
        presence->SendPacketToEveryone(*bytes);
    }
}

void Me::setAutoAwayEnabled(bool enabled) {
    assertOnMainQueue();
    autoAwayEnabled_ = enabled;
    if (enabled) {
        auto* main = CoreServices::shared().mainQueue;
        // Enabling again while the timer is scheduled does not start a second timer.
        if (!idleTimer_.isScheduled() && main) {
            idleTimer_ = main->repeating(Duration(1.0), [this] { idleCheckTimer(); });
        }
        return;
    }
    // Disabling clears the idle-away flag and stops the timer; the current status is left as it
    // is.
    setValue("inIdleAway", false);
    idleTimer_.cancel();
    idleTimer_ = TimerHandle();
}

std::optional<std::string> Me::idleTime() {
    assertOnMainQueue();
    std::optional<std::string> value;
    auto* activity = CoreServices::shared().activity;
    if (auto seconds = activity ? activity->secondsSinceLastInput() : std::nullopt) {
        const auto minutes = UserDefaults::standard().integerForKey(defaults::kAutoAwayMinutes);
        // Example: with autoAwayMinutes 5 and 330 seconds idle, 5.5 > 5 gives "330000". At exactly
        // 300 seconds, 5 > 5 fails and there is no value.
        if (*seconds / 60.0 > static_cast<double>(minutes)) {
            value = std::to_string(static_cast<long>(*seconds * 1000.0));
        }
    }
    // The stored idleTime is cleared whenever the threshold is not passed or there is no activity
    // source.
    setPrimitiveValue("idleTime", value ? Value{*value} : Value{});
    return value;
}

void Me::idleCheckTimer() {
    assertOnMainQueue();
    // The screen saver counts as idle even below the idle threshold.
    const bool idle = inScreensaverAway_ || idleTime().has_value();
    // The method acts only on a change, so statusBeforeIdle is saved and Away set once per idle
    // spell.
    if (idle == inIdleAway()) {
        return;
    }
    setValue("inIdleAway", idle);
    if (idle) {
        setValue("statusBeforeIdle", status());
        setUserStatus(UserStatus::Away);
    } else {
        // Coming back restores the status saved on going idle, which setStatus announces.
        setStatus(statusBeforeIdle());
    }
    if (auto* windows = CoreServices::shared().windows) {
        windows->statusMatrixSelectionChanged();
    }
}

void Me::screensaverDid(bool started) {
    assertOnMainQueue();
    if (!UserDefaults::standard().boolForKey(defaults::kScreensaverAwayEnabled)) {
        return;
    }
    inScreensaverAway_ = started;
    // While the timer runs, it picks up the change within a second; without the timer, the check
    // runs here at once.
    if (!autoAwayEnabled_) {
        idleCheckTimer();
    }
}

}  // namespace corvaline
