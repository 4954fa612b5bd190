/*
 * Decides what the person's Quit does while the store reports a save problem. It quits at once
 * when there is no problem, nothing is unsaved, or a fresh save succeeds; otherwise it opens a
 * question box. Losing the messages sets losing_ and quits, waiting opens a timed note, and Cancel
 * does nothing further. When the note's timer ends, quitAsked runs again, which saves again and
 * then either quits or asks again. question_ and waiting_ keep a second box from opening while one
 * is on the screen.
 */
#include "app/delegate/UnsavedQuit.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/delegate/OrderlyQuit.h"
#include "core/model/store/AppStore.h"
#include "ui/main/StoreProblemText.h"

namespace corvaline::app {

// An empty quit falls back to OrderlyQuit::quit, so callers other than tests pass nothing.
UnsavedQuit::UnsavedQuit(QWidget* window, QObject* parent, std::function<void()> quit,
                         std::chrono::milliseconds wait)
    : QObject(parent),
      window_(window),
      quit_(quit ? std::move(quit) : &OrderlyQuit::quit),
      wait_(wait) {}

void UnsavedQuit::quitAsked() {
    if (question_ || waiting_) {
        return;  // asked already, or waiting for the next attempt
    }
    auto& store = AppStore::shared();
    // The order matters: save() is tried only when there is a problem and something unsaved, so a
    // Quit with nothing pending never saves, and a save that now succeeds quits without asking.
    if (!store.saveProblem() || store.unsavedChanges() == 0 || store.save()) {
        quit_();
        return;
    }
    auto* box = question(window_, store.unsavedMessages(), *store.saveProblem());
    // The default button is "Wait and Try Again", as question sets it; the losing button is found
    // by its destructive role, which only that button has.
    QAbstractButton* tryAgain = box->defaultButton();
    QAbstractButton* lose = nullptr;
    for (auto* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) {
            lose = button;
        }
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    // The count is taken now and shown in the waiting note, e.g. "12 messages", while the next
    // question recounts.
    const std::size_t unsaved = store.unsavedMessages();
    connect(box, &QMessageBox::finished, this, [this, box, tryAgain, lose, unsaved] {
        // Cancel matches neither button, so nothing else happens and a later Quit asks afresh.
        question_ = nullptr;  // the box itself goes later
        if (box->clickedButton() == lose) {
            losing_ = true;
            quit_();
        } else if (box->clickedButton() == tryAgain) {
            waitAndTryAgain(unsaved);
        }
    });
    question_ = box;
    box->open();
}

void UnsavedQuit::waitAndTryAgain(std::size_t unsavedMessages) {
    // Trying at once would only ask again: nothing could have changed yet.
    auto* note = new QMessageBox(QMessageBox::Information, tr("Quit Corvaline"),
                                 ui::StoreProblemText::waitingToQuit(unsavedMessages),
                                 QMessageBox::Cancel, window_);
    note->setObjectName("unsavedQuitWaiting");
    note->setTextFormat(Qt::PlainText);
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    // The timer is a child of the note, so a note closed by Cancel takes its timer with it and no
    // timeout follows.
    auto* timer = new QTimer(note);
    timer->setSingleShot(true);
    // The wait's end closes the note as Ok; Cancel (or Escape) closes it without trying.
    connect(timer, &QTimer::timeout, note, [note] { note->done(QMessageBox::Ok); });
    connect(note, &QMessageBox::finished, this, [this](int result) {
        waiting_ = nullptr;
        if (result == QMessageBox::Ok) {
            // Saved now, it quits; otherwise the same question again, with the count of now.
            quitAsked();
        }
    });
    waiting_ = note;
    note->open();
    // The wait starts only once the note is open, so the whole interval passes before the next
    // save attempt.
    timer->start(wait_);
}

QMessageBox* UnsavedQuit::question(QWidget* window, std::size_t unsavedMessages,
                                   const StoreProblem& problem) {
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Quit Corvaline?"),
                                ui::StoreProblemText::quitQuestion(unsavedMessages),
                                QMessageBox::NoButton, window);
    box->setObjectName("unsavedQuitQuestion");
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(ui::StoreProblemText::note(problem));
    box->setDefaultButton(box->addButton(tr("Wait and Try Again"), QMessageBox::AcceptRole));
    box->addButton(tr("Quit and Lose Them"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    return box;
}

}  // namespace corvaline::app
