#include "app/delegate/QtUserInterface.h"

#include <QApplication>
#include <QMessageBox>

#include "app/sound/PlaySound.h"
#include "app/status/StatusSelection.h"
#include "core/model/entities/Me.h"
#include "core/model/roster/UserList.h"
#include "core/model/services/CoreServices.h"
#include "desktop/Desktop.h"
#include "desktop/attention/WindowAttention.h"
#include "ui/conversation/Conversation.h"
#include "ui/icons/StatusIcons.h"
#include "ui/main/StoreProblemText.h"

namespace corvaline::app {

QtUserInterface::QtUserInterface(ui::MainWindow& window, StatusSelection& status, PlaySound& sounds)
    : window_(&window), status_(status), sounds_(sounds) {
    conversationHooks_.keys = &keys_;
    // A window for a message waits off the screen while the person writes elsewhere; the main
    // window asks for attention for it (the window being written in has it already).
    conversationHooks_.askForAttention = [main = window_] {
        if (main && main->isVisible() && !main->isActiveWindow()) {
            desktop::Desktop::session().attention().request(*main);
        }
    };
}

void QtUserInterface::reloadAndExpand(const Group& group) {
    // The list follows the model by itself; the new group only needs to be open.
    if (outlineView_) {
        outlineView_->expandGroup(const_cast<Group&>(group));
    }
}

void QtUserInterface::statusMatrixSelectionChanged() {
    status_.statusMatrixSelectionChanged(std::nullopt);
}

std::string QtUserInterface::statusPicture() const {
    auto* list = CoreServices::shared().userList;
    Me* me = list ? list->me().get() : nullptr;
    if (signedOut_ || !me) {
        return "Offline";
    }
    return me->icon();
}

void QtUserInterface::setDockIcon(const std::string& userIcon) {
    // While signed out a status change (auto-away) must not make the person look online.
    const QIcon icon = ui::applicationIconWithStatus(signedOut_ ? "Offline" : userIcon);
    QApplication::setWindowIcon(icon);
    if (window_) {
        window_->setWindowIcon(icon);
    }
}

void QtUserInterface::setTray(QSystemTrayIcon* tray) {
    tray_ = tray;
    setTrayIcon({});
    showTrayToolTip();
}

void QtUserInterface::setTrayIcon(const std::string&) {
    if (!tray_) {
        return;
    }
    // The tray shows the application picture with the local user's status on it.
    tray_->setIcon(ui::applicationIconWithStatus(statusPicture()));
    showTrayToolTip();
}

void QtUserInterface::Play(const std::string& sound) {
    sounds_.Play(QString::fromStdString(sound));
}

std::shared_ptr<ConversationWindow> QtUserInterface::openConversation(
    const std::vector<User*>& users, Chat* chat, bool incoming) {
    return ui::Conversation::open(users, chat, incoming, conversationHooks_);
}

void QtUserInterface::showServicesStopped(bool stopped) {
    signedOut_ = stopped;
    if (window_) {
        window_->showServicesStopped(stopped);
    }
    status_.setSignedOut(stopped);
    setDockIcon(statusPicture());
    setTrayIcon({});
}

void QtUserInterface::presentError(const std::string& description) {
    showMessage(QString::fromStdString(description));
}

void QtUserInterface::showStoreProblem(const std::optional<StoreProblem>& problem) {
    storeProblem_ = problem;
    if (window_) {
        window_->showStoreNote(problem ? ui::StoreProblemText::note(*problem) : QString());
    }
    showTrayToolTip();
}

void QtUserInterface::showTrayToolTip() {
    if (!tray_) {
        return;
    }
    QString tip = signedOut_ ? QObject::tr("Corvaline: signed out") : QObject::tr("Corvaline");
    if (storeProblem_) {
        // The history not being saved matters more than the name: it leads.
        tip = ui::StoreProblemText::toolTip(*storeProblem_);
        if (signedOut_) {
            tip += QStringLiteral("\n") + QObject::tr("Signed out");
        }
    }
    tray_->setToolTip(tip);
}

void QtUserInterface::showStoreMovedAside(const std::filesystem::path& aside, StoreSetAside why) {
    showMessage(ui::StoreProblemText::movedAside(aside, why));
}

void QtUserInterface::showMessage(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Corvaline"), text,
                                QMessageBox::Ok, window_);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    if (window_ && !window_->isVisible()) {
        // Told while the program starts (a store found damaged as it opened): opened once the
        // main window is on the screen, over it, not left behind it.
        QMetaObject::invokeMethod(
            box, [box] { box->open(); }, Qt::QueuedConnection);
        return;
    }
    box->open();
}

}  // namespace corvaline::app
