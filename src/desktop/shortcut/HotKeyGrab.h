#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvaline::desktop {

// Whether the shortcut that was asked for is held, as the settings tell a person.
struct HotKeyHold {
    enum class State {
        Idle,         // nothing asked for
        Asking,       // the desktop has not answered yet
        Held,         // held (with `trigger` where the desktop chose the keys)
        NotHeld,      // asked for and refused, or lost since (the keyboard changed)
        Unavailable,  // this session lets no application hold a global shortcut
    };
    HotKeyHold(State state = State::Idle, std::optional<std::string> trigger = std::nullopt)
        : state(state), trigger(std::move(trigger)) {}

    State state;
    // Where the desktop chooses the keys: what it assigned, as text for a person (empty: no
    // keys). None where the combination itself is held.
    std::optional<std::string> trigger;
    bool operator==(const HotKeyHold&) const = default;
};

// The window system's side of the global shortcut: takes one key combination for the whole
// desktop and reports its presses. Combinations are [modifier flags, virtual key code] as the
// "hotKey" default stores them. GUI thread.
class HotKeyGrab {
  public:
    virtual ~HotKeyGrab() = default;

    // Takes the combination, or asks for it where the desktop answers later; false when it is
    // refused at once (another client holds it, the key is not on the keyboard, no mechanism).
    virtual bool grab(std::uint32_t flags, std::uint16_t code) = 0;
    virtual void ungrab() = 0;
    // Another client holds the combination (found by a trial grab).
    virtual bool isTaken(std::uint32_t flags, std::uint16_t code) = 0;
    // How the last combination asked for is held now.
    virtual HotKeyHold hold() const = 0;

    // Where the mechanism reads the keyboard itself (X11), it names keys by the current layout
    // and tells a combination another client holds (`isTaken`); elsewhere the settings name
    // keys as on a US layout and find no conflicts.
    virtual bool readsKeyboard() const { return false; }
    // The key's name in the current layout (its character without modifiers).
    virtual std::optional<QString> keyName(std::uint16_t) const { return std::nullopt; }
    // The virtual key code of a key event's native scan code, read without modifiers.
    virtual std::optional<std::uint16_t> codeForScanCode(std::uint32_t) const {
        return std::nullopt;
    }

    // Called on the GUI thread for each press of the grabbed combination.
    void setPressed(std::function<void()> pressed) { pressed_ = std::move(pressed); }
    // Called on the GUI thread when the hold changes by itself (an answer of the desktop, a
    // keyboard change), not as part of grab or ungrab.
    void setHoldChanged(std::function<void()> changed) { holdChanged_ = std::move(changed); }

  protected:
    void pressed() const {
        if (pressed_) {
            pressed_();
        }
    }
    void holdChanged() const {
        if (holdChanged_) {
            holdChanged_();
        }
    }

  private:
    std::function<void()> pressed_;
    std::function<void()> holdChanged_;
};

}  // namespace corvaline::desktop
