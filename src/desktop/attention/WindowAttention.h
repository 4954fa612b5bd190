#pragma once

#include <functional>

class QWidget;

namespace corvaline::desktop {

// Bringing a window forward without the keyboard, as far as the session's window system lets
// a client. What Qt does by itself is here; the window systems' own ways are in the
// subclasses (X11: the window manager's states; Wayland: activation tokens). GUI thread.
class WindowAttention {
  public:
    virtual ~WindowAttention() = default;

    // Whether a window may appear minimised (a Wayland client cannot: sway has no such state
    // and gives a new window the keyboard).
    virtual bool showsMinimised() const { return true; }
    // Whether a window that appears may be given the keyboard whatever it asks (sway focuses
    // every new window): then it must not appear while the person types elsewhere.
    virtual bool appearingTakesKeys() const { return false; }

    // Whether the window is minimised.
    virtual bool minimised(const QWidget& window) const;
    // Shows the window without making it active; `show` says how (QWidget::show,
    // showMinimized...).
    static void showWithoutKeys(QWidget& window, void (QWidget::*show)());
    // Brings a minimised window back without giving it the keyboard.
    virtual void restoreWithoutKeys(QWidget& window);
    // Puts the window above the others where the window system takes that from a client.
    virtual void raiseWithoutKeys(QWidget& window);
    // The task bar's urgency, for a visible window.
    virtual void request(QWidget& window);
    // Takes the urgency back where the window system lets a client (not on Wayland, where only
    // the person's turning to the window ends it).
    virtual void withdraw(QWidget& window);
    // Runs `then` once a dialog of `window` that has just closed has handed the keys back, so
    // that a dialog `then` opens follows it without the window asking for them meanwhile.
    // Here at once.
    virtual void afterDialog(QWidget& window, std::function<void()> then);
};

}  // namespace corvaline::desktop
