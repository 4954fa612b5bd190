#pragma once

class QWidget;

namespace corvaline::app {

struct ActivationToken;

// Gives a shown top-level window the focus, with the launcher's token where there is one.
// Wayland: the compositor lets a window take the focus with the token (xdg-activation).
// X11: the startup id names the launch on the window; its time stamp is the click that asked
// for the window, newer than anything the window manager's focus-stealing prevention holds
// against it; and the launcher's busy pointer is told that the start is done. Without a token,
// or elsewhere, Qt's own activation. The token never stays in the environment. GUI thread.
void activateWindow(QWidget& window, const ActivationToken& token);

}  // namespace corvaline::app
