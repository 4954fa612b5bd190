#include "app/delegate/UnsavedQuit.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/delegate/OrderlyQuit.h"
#include "core/model/store/AppStore.h"
#include "ui/main/StoreProblemText.h"

namespace corvaline::app {

UnsavedQuit::UnsavedQuit(QWidget* window, QObject* parent, std::function<void()> quit)
    : QObject(parent), window_(window), quit_(quit ? std::move(quit) : &OrderlyQuit::quit) {}

void UnsavedQuit::quitAsked() {
    if (question_) {
        return;  // asked already
    }
    auto& store = AppStore::shared();
    if (!store.saveProblem() || store.unsavedChanges() == 0 || store.save()) {
        quit_();
        return;
    }
    auto* box = question(window_, store.unsavedMessages(), *store.saveProblem());
    QAbstractButton* tryAgain = box->defaultButton();
    QAbstractButton* lose = nullptr;
    for (auto* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) {
            lose = button;
        }
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [this, box, tryAgain, lose] {
        question_ = nullptr;  // the box itself goes later
        if (box->clickedButton() == lose) {
            losing_ = true;
            quit_();
        } else if (box->clickedButton() == tryAgain) {
            // Saved now, it quits; otherwise the same question again, with the count of now.
            QMetaObject::invokeMethod(this, &UnsavedQuit::quitAsked, Qt::QueuedConnection);
        }
    });
    question_ = box;
    box->open();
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
