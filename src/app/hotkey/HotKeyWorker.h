#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "desktop/shortcut/HotKeyGrab.h"
#include "desktop/shortcut/StoredHotKey.h"
#include "platform/observers/ObservationToken.h"
#include "platform/runloop/Executor.h"

namespace corvaline::app {

// The one global shortcut of the application: follows an on/off default and a shortcut
// default, holds the grab exactly while both want it, and queues its action on the main queue
// at each press. GUI thread (the main queue's).
class HotKeyWorker {
  public:
    using Shortcut = desktop::StoredHotKey;

    HotKeyWorker(Executor& main, desktop::HotKeyGrab& grab);
    ~HotKeyWorker();
    HotKeyWorker(const HotKeyWorker&) = delete;
    HotKeyWorker& operator=(const HotKeyWorker&) = delete;

    // Follow these defaults from now on ("enableHotKey" and "hotKey").
    void setEnabledDefaultsKeyPath(std::string_view key);
    void setHotKeyDefaultsKeyPath(std::string_view key);

    // Registers when turned on with a shortcut known, withdraws when turned off.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // A different shortcut replaces the registered one, registered only while enabled; an
    // equal one changes nothing.
    void setHotKey(std::optional<Shortcut> shortcut);
    const std::optional<Shortcut>& hotKey() const { return hotKey_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    bool registered() const { return registered_; }
    // Whether the shortcut is held, for the settings: the grab's word while one is asked for
    // (a mechanism-less session says so even then).
    desktop::HotKeyHold hold() const;
    // Called whenever the hold may have changed.
    void setHoldChanged(std::function<void()> changed) { holdChanged_ = std::move(changed); }

    // A press of the shortcut: the action runs later on the main queue, never inside.
    void HotKeyEventHandler();

  private:
    void registerHotKey();
    void deregisterHotKey();
    void holdChanged() const;

    Executor& main_;
    desktop::HotKeyGrab& grab_;
    std::function<void()> action_;
    std::function<void()> holdChanged_;
    std::optional<Shortcut> hotKey_;
    bool enabled_ = false;
    bool registered_ = false;
    ObservationToken enabledBinding_;
    ObservationToken hotKeyBinding_;
};

}  // namespace corvaline::app
