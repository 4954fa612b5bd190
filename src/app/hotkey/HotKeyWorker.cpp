/*
 * Keeps the application's global shortcut grabbed according to two user defaults, one for on/off
 * and one for the shortcut. The grab calls back on each press and on each change of its hold.
 * Presses post the action to the main executor, and hold changes, like this class's own enable and
 * shortcut changes, reach the holdChanged_ callback. registered_ records whether grab() succeeded,
 * so ungrab runs only after a grab that worked.
 */
#include "app/hotkey/HotKeyWorker.h"

#include <string>

#include "platform/defaults/UserDefaults.h"

namespace corvaline::app {

HotKeyWorker::HotKeyWorker(Executor& main, desktop::HotKeyGrab& grab) : main_(main), grab_(grab) {
    grab_.setPressed([this] { HotKeyEventHandler(); });
    grab_.setHoldChanged([this] { holdChanged(); });
}

// The callbacks are cleared before the ungrab, so anything it reports does not call back into a
// worker being destroyed.
HotKeyWorker::~HotKeyWorker() {
    grab_.setPressed(nullptr);
    grab_.setHoldChanged(nullptr);
    holdChanged_ = nullptr;
    deregisterHotKey();
}

void HotKeyWorker::setEnabledDefaultsKeyPath(std::string_view key) {
    auto& settings = UserDefaults::standard();
    // The key is copied into a std::string because the string_view may not outlive this call; the
    // observer rereads the default at each change, and the value is also read once at once.
    enabledBinding_ = settings.observe(key, [this, key = std::string(key)] {
        setEnabled(UserDefaults::standard().boolForKey(key));
    });
    setEnabled(settings.boolForKey(key));
}

void HotKeyWorker::setHotKeyDefaultsKeyPath(std::string_view key) {
    auto& settings = UserDefaults::standard();
    hotKeyBinding_ = settings.observe(key, [this, key = std::string(key)] {
        setHotKey(Shortcut::from(UserDefaults::standard().arrayForKey(key)));
    });
    setHotKey(Shortcut::from(settings.arrayForKey(key)));
}

void HotKeyWorker::setEnabled(bool enabled) {
    // An unchanged value returns early, with no notification.
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (enabled_) {
        registerHotKey();
    } else {
        deregisterHotKey();
    }
    holdChanged();
}

void HotKeyWorker::setHotKey(std::optional<Shortcut> shortcut) {
    if (shortcut == hotKey_) {
        return;
    }
    // The old grab is released before the new shortcut is stored; with no shortcut, registerHotKey
    // does nothing.
    deregisterHotKey();
    hotKey_ = shortcut;
    if (enabled_) {  // a shortcut changed while switched off stays unregistered
        registerHotKey();
    }
    holdChanged();
}

void HotKeyWorker::registerHotKey() {
    if (!hotKey_ || registered_) {
        return;
    }
    // Refused (another client holds it, no mechanism): stays unregistered; the settings say
    // that the shortcut is not held.
    registered_ = grab_.grab(hotKey_->flags, hotKey_->code);
}

void HotKeyWorker::deregisterHotKey() {
    if (!registered_) {
        return;
    }
    grab_.ungrab();
    registered_ = false;
}

desktop::HotKeyHold HotKeyWorker::hold() const {
    const desktop::HotKeyHold held = grab_.hold();
    if (held.state == desktop::HotKeyHold::State::Unavailable) {
        return held;
    }
    // Unavailable comes first, then off or no shortcut gives a default-constructed hold, and a
    // refused grab gives NotHeld.
    if (!enabled_ || !hotKey_) {
        return {};
    }
    if (!registered_) {
        return desktop::HotKeyHold{desktop::HotKeyHold::State::NotHeld};
    }
    return held;
}

void HotKeyWorker::holdChanged() const {
    if (holdChanged_) {
        holdChanged_();
    }
}

void HotKeyWorker::HotKeyEventHandler() {
    // Posted rather than called, so the action never runs inside the grab's callback.
    if (action_) {
        main_.post(action_);
    }
}

}  // namespace corvaline::app
