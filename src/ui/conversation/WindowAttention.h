#pragma once

class QWidget;

// Bringing a window forward without the keyboard, as far as the session's window system lets
// a client: on X11 a window is raised, restored and marked as demanding attention; on Wayland
// a client can neither raise nor restore itself, and a window that appears may be given the
// keyboard whatever it asks (sway focuses every new window), so it asks for attention instead.
// GUI thread.
namespace corvaline::ui::attention {

bool onWayland();
// Whether the window is minimised, as the window manager says on X11 (Qt may not have heard of
// it yet).
bool minimised(const QWidget& window);
// Shows the window without making it active; `show` says how (QWidget::show, showNormal...).
void showWithoutKeys(QWidget& window, void (QWidget::*show)());
// Brings a minimised window back without giving it the keyboard.
void restoreWithoutKeys(QWidget& window);
// Puts the window above the others where the window system takes that from a client.
void raiseWithoutKeys(QWidget& window);
// The task bar's urgency: the demands-attention hint on X11; on Wayland an activation request
// (xdg-activation) with a token that no input of the person's backs, which the compositor
// turns into urgency (sway) or demands-attention (GNOME, KDE) instead of the keyboard.
void request(QWidget& window);

}  // namespace corvaline::ui::attention
