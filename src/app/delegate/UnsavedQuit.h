#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "core/model/store/StoreProblem.h"

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace corvaline::app {

// The person's Quit while messages cannot be saved (a full disk) asks first: try the save
// again, or quit and lose them, naming how many. Otherwise it quits at once. GUI thread.
class UnsavedQuit : public QObject {
    Q_OBJECT
  public:
    // `quit` ends the program (OrderlyQuit::quit unless a test watches).
    UnsavedQuit(QWidget* window, QObject* parent, std::function<void()> quit = {});

    void quitAsked();
    // The question, not yet open: "Wait and Try Again" (the default), "Quit and Lose Them"
    // (the destructive one) and Cancel.
    static QMessageBox* question(QWidget* window, std::size_t unsavedMessages,
                                 const StoreProblem& problem);
    // The person chose to lose what is not saved: the shut-down need not wait for a save.
    bool losing() const { return losing_; }
    // The question while it is open.
    QMessageBox* openQuestion() const { return question_; }

  private:
    QPointer<QWidget> window_;
    QPointer<QMessageBox> question_;
    std::function<void()> quit_;
    bool losing_ = false;
};

}  // namespace corvaline::app
