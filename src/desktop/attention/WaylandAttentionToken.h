#pragma once

#include <QByteArray>

class QObject;

namespace corvaline::desktop {

// An xdg-activation token that carries no input serial and names no surface, asked for on a
// Wayland connection of its own. Activating a window with it gives the compositor no reason to
// move the keyboard: GNOME's and KDE's compositors mark the window as demanding attention,
// sway marks it urgent. Tokens are plain strings, so the application's own connection may use
// it. Empty outside a Wayland session, without the protocol, or when the compositor does not
// answer within a short time. The connection stays open for a while as a child of `holder`,
// so that the token outlives the request that uses it. GUI thread.
QByteArray tokenWithoutInput(QObject& holder);

}  // namespace corvaline::desktop
