/*
 * Maps the worker's hold state onto the states of the settings note and keeps the note following
 * each later change.
 */
#include "app/hotkey/HotKeyHoldNote.h"

#include <QPointer>

#include "app/hotkey/HotKeyWorker.h"
#include "ui/settings/HotKeyNote.h"

namespace corvaline::app {

namespace {

void show(const desktop::HotKeyHold& hold, ui::HotKeyNote& note) {
    using State = ui::HotKeyNote::State;
    switch (hold.state) {
        case desktop::HotKeyHold::State::Idle:
            note.setState(State::Quiet);
            return;
        case desktop::HotKeyHold::State::Asking:
            note.setState(State::Asking);
            return;
        case desktop::HotKeyHold::State::Held:
            // A Held hold has three outcomes: no trigger stays quiet, an empty trigger string
            // means NoKeys, and any other text is shown as the assigned trigger.
            if (!hold.trigger) {
                note.setState(State::Quiet);  // the recorded combination itself
            } else if (hold.trigger->empty()) {
                note.setState(State::NoKeys);
            } else {
                note.setState(State::Assigned, QString::fromStdString(*hold.trigger));
            }
            return;
        case desktop::HotKeyHold::State::NotHeld:
            note.setState(State::NotHeld);
            return;
        case desktop::HotKeyHold::State::Unavailable:
            note.setState(State::Unavailable);
            return;
    }
}

}  // namespace

void showHotKeyHold(HotKeyWorker& worker, ui::HotKeyNote& note) {
    // The note is held through a QPointer checked on each call, so a change after the note is
    // destroyed does nothing; the worker is held by reference.
    auto update = [&worker, note = QPointer(&note)] {
        if (note) {
            show(worker.hold(), *note);
        }
    };
    worker.setHoldChanged(update);
    // Runs once at once, so the note shows the present state before any change arrives.
    update();
}

}  // namespace corvaline::app
