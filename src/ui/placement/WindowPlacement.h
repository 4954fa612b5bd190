#pragma once

// Where windows open. Every window of the application opens inside the available area of a
// screen (panels and docks left out): a new one, one restored from a saved frame and one shown
// again after the screens changed (a laptop undocked). One rule for all of them:
//
//   keepOnScreen(window);        // in the constructor: placed each time it is shown
//   placeWindow(window, saved);  // a saved frame, onto a screen that still shows it
//
// Wayland compositors place the windows themselves and tell clients nothing of where: there a
// window only gets its size, fitted to its screen, and is never moved.

#include <QList>
#include <QMargins>
#include <QRect>
#include <optional>

class QWidget;

namespace corvaline::ui {

// The rule on plain rectangles. `frame`: the window's outer frame (decorations included);
// `areas`: the available areas of the screens; `home`: the area for a frame that no screen
// shows any part of. The frame is shrunk where it is larger than the area and moved inside
// the area that shows most of it; one that no area shows is centred on `home`.
QRect fittedFrame(const QRect& frame, const QList<QRect>& areas, const QRect& home);

// Whether the application may place its windows (not on Wayland). GUI thread.
bool canPlaceWindows();

// What the window manager draws around a top-level window's contents: the window's own once
// it has been framed, else those of another framed window of the application (one window
// manager frames them alike), else none. GUI thread.
QMargins decorationMargins(const QWidget& window);

// Puts a top-level window inside a screen, its contents at `wanted` (a saved geometry) or
// where they are. A window that was never placed (moved) opens in the middle of the screen of
// the active window (else of the primary screen), below and right of another window of the
// application that opened there. GUI thread.
void placeWindow(QWidget& window, const std::optional<QRect>& wanted = std::nullopt);

// Places the window (placeWindow) whenever it is about to be shown. GUI thread.
void keepOnScreen(QWidget& window);

}  // namespace corvaline::ui
