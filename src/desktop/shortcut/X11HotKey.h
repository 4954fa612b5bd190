#pragma once

#include <QAbstractNativeEventFilter>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "desktop/shortcut/HotKeyGrab.h"

namespace corvaline::desktop {

// The global shortcut on X11: a passive grab of the key on the root window, once for each
// combination of Caps Lock and Num Lock, taken again when the keyboard mapping changes (a
// failure then is reported as a lost hold). Also names keys by the current layout. Without an
// X connection (offscreen, sessions without a desktop portal) nothing is grabbed and nothing
// is taken, and the hold says so. GUI thread.
class X11HotKey : public HotKeyGrab, public QAbstractNativeEventFilter {
  public:
    // Uses the application's own X connection, if it has one.
    X11HotKey();
    ~X11HotKey() override;

    // Whether the application has an X connection to grab on.
    bool available() const;
    bool grab(std::uint32_t flags, std::uint16_t code) override;
    void ungrab() override;
    bool isTaken(std::uint32_t flags, std::uint16_t code) override;
    HotKeyHold hold() const override;

    bool readsKeyboard() const override { return available(); }
    std::optional<QString> keyName(std::uint16_t code) const override;
    // `scanCode`: an X key code.
    std::optional<std::uint16_t> codeForScanCode(std::uint32_t scanCode) const override;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

    // The X modifier mask of modifier flags: Shift, Control, Alt (Mod1), Super (Mod4).
    static std::uint16_t modifierMask(std::uint32_t flags);

  private:
    struct X11;
    struct Grab;
    struct Wanted {
        std::uint32_t flags;
        std::uint16_t code;
    };
    bool take(Grab& grab);
    // Releases what is held and takes the combination anew.
    bool takeAgain(std::uint32_t flags, std::uint16_t code);
    void release(const Grab& grab);
    void forgetPresses();
    // A mapping change left the held combination on the same keys.
    bool keysStayPut(std::uint8_t request) const;

    std::unique_ptr<X11> x11_;
    std::unique_ptr<Grab> current_;
    // What the worker was granted; kept while a keyboard change leaves it unheld.
    std::optional<Wanted> wanted_;
    // The key of the shortcut's press not yet released, and the last one released and when:
    // what tells the server's repeats from new presses.
    std::optional<std::uint8_t> down_;
    std::optional<std::uint8_t> released_;
    std::uint32_t releasedAt_ = 0;
};

}  // namespace corvaline::desktop
