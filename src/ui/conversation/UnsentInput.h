#pragma once

#include <chrono>
#include <functional>

class QWidget;

namespace corvaline::ui {

class TextViewForSending;

// Where the person writes a message not yet sent: a window for another message must not take
// the keyboard from it, however long they pause in the middle of a sentence. A window's own
// dialogs (its file chooser, its questions) count as the window. GUI thread.
namespace unsent {

// How long the person has not typed in the window after sending before a window held back
// for them may come: someone who sends several short lines in a row goes on typing there.
inline constexpr std::chrono::seconds kQuietAfterSending{5};

// Whether the application's active window is `window` or a dialog of its own.
bool holdsTheKeys(const QWidget& window);

// The message input of the application's active window (or of the window whose dialog is
// active), when that window is not `window` and its input holds text not yet sent; none
// otherwise.
TextViewForSending* inputOutside(const QWidget& window);

// Runs `then` once, after `input` has been empty for `quiet` (nothing typed since it was sent)
// or its window no longer holds the keys (or the input is gone); never when `waiting` goes
// first. A window waits once: a call while `waiting` already waits is dropped.
void whenSentOrLeft(TextViewForSending& input, QWidget& waiting, std::function<void()> then,
                    std::chrono::milliseconds quiet = kQuietAfterSending);

}  // namespace unsent

}  // namespace corvaline::ui
