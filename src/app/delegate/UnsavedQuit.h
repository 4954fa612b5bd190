#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>

#include "core/model/store/AppStore.h"
#include "core/model/store/StoreProblem.h"

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace corvaline::app {

// The person's Quit while messages cannot be saved (a full disk) asks first: wait for the
// next save attempt, or quit and lose them, naming how many. Otherwise it quits at once. GUI
// thread.
class UnsavedQuit : public QObject {
    Q_OBJECT
  public:
    // `quit` ends the program (OrderlyQuit::quit unless a test watches); `wait` is how long
    // "Wait and Try Again" waits before it saves again (the store's own retry interval).
    UnsavedQuit(QWidget* window, QObject* parent, std::function<void()> quit = {},
                std::chrono::milliseconds wait = AppStore::kRetryInterval);

    void quitAsked();
    // The question, not yet open: "Wait and Try Again" (the default), "Quit and Lose Them"
    // (the destructive one) and Cancel.
    static QMessageBox* question(QWidget* window, std::size_t unsavedMessages,
                                 const StoreProblem& problem);
    // The person chose to lose what is not saved: the shut-down need not wait for a save.
    bool losing() const { return losing_; }
    // The question while it is open.
    QMessageBox* openQuestion() const { return question_; }
    // The note that says it waits for the next save attempt, while it waits.
    QMessageBox* waitingNote() const { return waiting_; }

  private:
    void waitAndTryAgain(std::size_t unsavedMessages);

    QPointer<QWidget> window_;
    QPointer<QMessageBox> question_;
    QPointer<QMessageBox> waiting_;
    std::function<void()> quit_;
    std::chrono::milliseconds wait_;
    bool losing_ = false;
};

}  // namespace corvaline::app
