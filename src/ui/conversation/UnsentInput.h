#pragma once

#include <functional>

class QWidget;

namespace corvaline::ui {

class TextViewForSending;

// Where the person writes a message not yet sent: a window for another message must not take
// the keyboard from it, however long they pause in the middle of a sentence. GUI thread.
namespace unsent {

// The message input of the application's active window, when that window is not `window` and
// its input holds text not yet sent; none otherwise.
TextViewForSending* inputOutside(const QWidget& window);

// Runs `then` once, after `input` is empty or its window is no longer the active one (or the
// input is gone); never when `waiting` goes first. A window waits once: a call while `waiting`
// already waits is dropped.
void whenSentOrLeft(TextViewForSending& input, QWidget& waiting, std::function<void()> then);

}  // namespace unsent

}  // namespace corvaline::ui
