/*
 * Carries out the roster and file commands of the main window, each of which asks the
 * selectedItem_ callback for the current row at the moment it runs rather than keeping a
 * selection. A row is taken as a group or a user by its isUser flag, and a command that finds the
 * wrong kind, or no row, does nothing. Services such as the user list and the window service are
 * looked up in CoreServices on every call, so a command also does nothing while they are absent.
 * Removing a group or deleting a user first opens a confirmation sheet on window_ and acts only
 * when it is answered, then saves the store.
 */
#include "app/commands/Commands.h"

#include <QWidget>
#include <filesystem>

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/UserInterface.h"
#include "core/model/store/AppStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Tilde.h"
#include "platform/trace/DebugTracer.h"
#include "ui/confirm/MessageBoxSheet.h"
#include "ui/controls/OpenFolder.h"
#include "ui/conversation/Conversation.h"
#include "ui/history/HistoryViewer.h"
#include "ui/info/UserInformationWindow.h"
#include "ui/mass/MassMessage.h"

namespace corvaline::app {
namespace {

// Any tree item that is not a user counts as a group; null or a user gives null.
Group* asGroup(TreeItem* item) {
    return item && !item->isUser() ? static_cast<Group*>(item) : nullptr;
}

User* asUser(TreeItem* item) {
    return item && item->isUser() ? static_cast<User*>(item) : nullptr;
}

}  // namespace

// The selected-rows and outgoing-files callbacks stay empty until their setters are called.
Commands::Commands(QWidget* window, SelectedItem selectedItem, QObject* parent)
    : QObject(parent),
      window_(window),
      selectedItem_(std::move(selectedItem)),
      openUrl_(ui::openWithDesktop) {}

void Commands::AddGroup() {
    auto* list = CoreServices::shared().userList;
    if (!list) {
        return;
    }
    // A null result emits nothing, so the view starts no renaming.
    if (auto group = list->AddNewGroup()) {
        emit groupAdded(group.get());
    }
}

void Commands::renameGroup() {
    if (auto* group = asGroup(selectedItem_())) {
        emit startGroupRenaming(group);
    }
}

void Commands::removeGroup() {
    auto* group = asGroup(selectedItem_());
    // A group that has no context is not acted on.
    if (!group || !group->context()) {
        return;
    }
    // The sheet answers later, so only a weak reference is held; if the group is gone by then,
    // lock() gives null and the confirmed action does nothing.
    std::weak_ptr<ManagedObject> chosen = group->shared_from_this();
    ui::MessageBoxSheet::requestConfirmation(2, window_, [chosen] {
        auto object = chosen.lock();
        auto* list = CoreServices::shared().userList;
        if (!object || !list) {
            return;
        }
        list->RemoveGroup(static_cast<Group&>(*object));
        SaveAppContextIfChanged();  // the list follows the store's change events
    });
}

void Commands::deleteUser() {
    auto* user = asUser(selectedItem_());
    auto* list = CoreServices::shared().userList;
    // Without the list service the local-user check cannot run, but the confirmed action then
    // stops as well, because it needs the list too.
    if (!user || !user->context() || (list && list->me().get() == user)) {
        return;  // the local user's row cannot be deleted
    }
    std::weak_ptr<ManagedObject> chosen = user->shared_from_this();
    ui::MessageBoxSheet::requestConfirmation(1, window_, [chosen] {
        auto object = chosen.lock();
        auto* list = CoreServices::shared().userList;
        if (!object || !list) {
            return;
        }
        list->DeleteUser(static_cast<User&>(*object));
        SaveAppContextIfChanged();  // the list follows the store's change events
    });
}

void Commands::StartConversation() {
    if (auto* user = asUser(selectedItem_())) {
        user->StartConversation(false);
    }
}

void Commands::StartGroupConversation() {
    auto* group = asGroup(selectedItem_());
    auto* windows = CoreServices::shared().windows;
    if (!group || !windows) {
        return;
    }
    // Only online users are gathered, so a group with nobody online opens nothing.
    const auto users = group->onlineUsers();
    if (!users.empty()) {
        windows->openConversation(users, nullptr, false);  // a chat holds its own window
    }
}

void Commands::openMassMessage(int tag) {
    // Before setSelectedItems is called the rows are empty, and the window then chooses its users
    // by tag.
    const auto rows = selectedItems_ ? selectedItems_() : std::vector<TreeItem*>{};
    auto* window = new ui::MassMessage(rows);
    if (rows.empty()) {
        window->selectEveryone(tag);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void Commands::sendFiles() {
    if (auto* user = asUser(selectedItem_())) {
        ui::Conversation::showFileTransferPanel(window_, *user, outgoingFiles_);
    }
}

void Commands::openReceivedFilesFolder() {
    const std::filesystem::path folder =
        expandTilde(UserDefaults::standard().stringForKey(defaults::kFileTransferPath));
    // Before the first transfer the folder may not be there yet.
    std::error_code error;
    // The error code keeps a failure from throwing; a folder that still cannot be made is reported
    // by openFolder when opening it fails.
    std::filesystem::create_directories(folder, error);
    ui::openFolder(window_, QString::fromStdString(folder.string()), openUrl_);
}

void Commands::ShowDebugLog() {
    DebugTracer::finishTrace("", 0);
}

void Commands::GetInfo() {
    if (auto* user = asUser(selectedItem_())) {
        ui::UserInformationWindow::GetInfo(*user);
    }
}

void Commands::ShowHistory() {
    ui::HistoryViewer::initAndShow(nullptr);
}

}  // namespace corvaline::app
