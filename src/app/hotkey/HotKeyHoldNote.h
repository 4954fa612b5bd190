#pragma once

namespace corvaline::ui {
class HotKeyNote;
}  // namespace corvaline::ui

namespace corvaline::app {

class HotKeyWorker;

// Makes the note under the settings' shortcut field tell how the worker's shortcut is held,
// now and at every change, while both exist. GUI thread.
void showHotKeyHold(HotKeyWorker& worker, ui::HotKeyNote& note);

}  // namespace corvaline::app
