#include "app/delegate/QtUserInterface.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>

#include "app/sound/PlaySound.h"
#include "app/status/StatusSelection.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "desktop/Desktop.h"
#include "desktop/attention/WindowAttention.h"
#include "ui/conversation/Conversation.h"
#include "ui/conversation/MemberLineText.h"
#include "ui/icons/StatusIcons.h"
#include "ui/main/StoreProblemText.h"

namespace corvaline::app {

QtUserInterface::QtUserInterface(ui::MainWindow& window, StatusSelection& status, PlaySound& sounds)
    : window_(&window), status_(status), sounds_(sounds) {
    conversationHooks_.keys = &keys_;
    conversationHooks_.drafts = &drafts_;
    // Conversation windows may outlive this object (they close on their own): the key watch,
    // a part of it, says whether it is still there.
    conversationHooks_.askForAttention = [this, alive = QPointer(&keys_)](QWidget& held) {
        if (alive) {
            askForAttention(held);
        }
    };
    conversationHooks_.attentionAnswered = [this, alive = QPointer(&keys_)](QWidget& held) {
        if (alive) {
            attentionAnswered(held);
        }
    };
}

void QtUserInterface::askForAttention(QWidget& held) {
    if (std::find(held_.begin(), held_.end(), &held) == held_.end()) {
        held_.emplace_back(&held);
        QObject::connect(&held, &QObject::destroyed, &keys_,
                         [this, gone = &held] { attentionAnswered(*gone); });
    }
    if (tray_) {
        setTrayIcon({});  // a cue that is taken back once the window has come
    } else if (window_ && window_->isVisible() && !window_->isActiveWindow()) {
        // The window being written in has the person's attention already.
        desktop::Desktop::session().attention().request(*window_);
    }
}

void QtUserInterface::attentionAnswered(QWidget& held) {
    // Every conversation window that shows says so; only one that was held back counts.
    const auto answered = std::erase_if(held_, [&held](const QPointer<QWidget>& waiting) {
        return !waiting || waiting.data() == &held;
    });
    if (answered > 0 && held_.empty()) {
        if (window_) {
            desktop::Desktop::session().attention().withdraw(*window_);
        }
        setTrayIcon({});
    }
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
    if (signedOut_) {
        return "Offline";
    }
    // The local user's first status comes before the core has made its roster known (the tray
    // of a login is there first): the picture it was given then stands for it.
    return me ? me->icon() : givenPicture_;
}

void QtUserInterface::setDockIcon(const std::string& userIcon) {
    givenPicture_ = userIcon;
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
    // The tray shows the application picture with the local user's status on it, or with a
    // message while a window for one is held back.
    tray_->setIcon(ui::applicationIconWithStatus(held_.empty() ? statusPicture() : "Message"));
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

std::string QtUserInterface::memberLineText(const MemberLine& line) const {
    return ui::MemberLineText::of(line).toStdString();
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
