#pragma once

// The desktop session the program runs in, as the application needs it:
//
//   desktop::Desktop& desktop = desktop::Desktop::session();  // chosen once, after QApplication
//   auto idle = desktop.openIdleTime();      // none: no idle time in this session
//   auto shortcut = desktop.openShortcut();  // a global shortcut, or one that says it holds none
//   auto tray = desktop.openTray();
//   auto end = desktop.followSessionEnd(shutDown, quit);
//   desktop.attention().request(window);     // the windows' requests of the window system
//
// One interface per mechanism (the folders beside this file), one implementation per desktop
// mechanism beneath it: X11 (`x11/`), Wayland protocols (`wayland/`), the desktop portal and
// the session bus. Which of them serve this session is decided here and only here; nothing
// outside this folder asks which desktop it runs on.

#include <functional>
#include <memory>

#include "core/model/services/UserActivity.h"

namespace corvaline::desktop {

class HotKeyGrab;
class SessionEnd;
class TrayAvailability;
class WindowActivation;
class WindowAttention;

// GUI thread.
class Desktop {
  public:
    // The one desktop of this process, chosen at the first call from the window system Qt
    // runs on (X11, Wayland, or neither: offscreen and other plugins get what Qt does by
    // itself). Call it first after the QApplication is made.
    static Desktop& session();

    virtual ~Desktop() = default;

    // How a window comes forward without the keyboard, or asks for the person's attention.
    virtual WindowAttention& attention() = 0;
    // How a shown window takes the keyboard with a launcher's token.
    virtual WindowActivation& activation() = 0;
    // Whether a program may place its windows on the screen itself (a Wayland client may not),
    // and size them once shown (a Wayland compositor arranges them: a tiling one keeps a
    // window in its tile whatever size it draws).
    virtual bool placesWindows() const = 0;

    // How long the person has been idle, from the first source the session answers; none
    // where none does (auto-away by idle time is then not available).
    virtual std::unique_ptr<UserActivity> openIdleTime() = 0;
    // The global shortcut's mechanism; where the session has none, one that holds nothing and
    // says so.
    virtual std::unique_ptr<HotKeyGrab> openShortcut() = 0;
    // Whether the desktop shows tray icons, with word when that changes.
    virtual std::unique_ptr<TrayAvailability> openTray() = 0;
    // While the result lives, the ends of the session that leave no time to return to the
    // event loop run `ending` (the program's shut-down, whole) where they are; a session manager
    // that tells the program to stop calls `quit`, which leaves the event loop.
    virtual std::unique_ptr<SessionEnd> followSessionEnd(std::function<void()> ending,
                                                         std::function<void()> quit) = 0;
    // Whether a screen saver on the session bus tells when it runs (what "Away while the
    // screen saver runs" follows).
    bool screenSaverRuns() const;
};

}  // namespace corvaline::desktop
