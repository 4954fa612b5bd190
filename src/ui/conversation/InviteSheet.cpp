/*
 * Shows a window-modal dialog over a conversation: the roster with check boxes, with the
 * conversation's other participants and the local user left out. Accepting collects the checked
 * User items, sorts them by name and hands them to Conversation::invite; either button then clears
 * the selection and closes the sheet, which deletes itself. While it is open, member changes in
 * any chat recompute the exclusions, folded into one pass per event-loop turn.
 */
#include "ui/conversation/InviteSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

#include "core/model/entities/Chat.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/User.h"
#include "core/model/entities/UserList.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "ui/conversation/Conversation.h"
#include "ui/roster/RosterModel.h"
#include "ui/selection/CheckBoxRows.h"

namespace corvaline::ui {

InviteSheet::InviteSheet(Conversation& conversation)
    : QDialog(&conversation), conversation_(conversation), outline_(new QTreeView) {
    // Closing deletes the sheet, so nothing may use it after inviteClose().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Invite"));
    outline_->setHeaderHidden(true);
    auto* buttons = new QDialogButtonBox;
    invite_ = buttons->addButton(tr("Invite"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { inviteClose(true); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { inviteClose(false); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(outline_);
    layout->addWidget(buttons);
    resize(300, 360);

    auto* context = AppManagedObjectContext();
    auto* main = CoreServices::shared().mainQueue;
    // Without a store or main queue the sheet shows an empty list with no model; shownUsers() then
    // answers nothing.
    if (!context || !main) {
        return;
    }
    model_ = new RosterModel(*context, *main, this);
    // The exclusions are set before the view gets the model, so members never show.
    excludeMembers();
    outline_->setModel(model_);
    installCheckBoxes(*outline_, *model_, *this);
    outline_->expandAll();
    // A group that comes later shows its users as the others do.
    connect(model_, &QAbstractItemModel::rowsInserted, outline_,
            [this](const QModelIndex& parent, int first, int last) {
                // The loop runs only for top-level rows: for rows under a group, parent is valid
                // and no row is expanded.
                for (int row = first; !parent.isValid() && row <= last; ++row) {
                    outline_->expand(model_->index(row, 0));
                }
            });
    // The check boxes are the choice: no row is singled out, also once the list has the focus.
    outline_->setCurrentIndex({});
    // Members join or leave while the sheet is open; the window takes them in first.
    members_ = ModelEvents::shared().observeChatMembersChanged([this](Chat&) {
        // std::exchange sets the flag and returns its old value, so a burst of changes schedules a
        // single deferred excludeMembers().
        if (!std::exchange(membersPending_, true)) {
            QTimer::singleShot(0, this, [this] {
                membersPending_ = false;
                excludeMembers();
            });
        }
    });
}

void InviteSheet::excludeMembers() {
    std::set<const User*> excluded;
    // users() is read again each time, so it reflects the conversation as it is now, including
    // after a one-user window has become a chat.
    for (auto* user : conversation_.users()) {
        excluded.insert(user);
    }
    if (auto* list = CoreServices::shared().userList) {
        excluded.insert(list->me().get());
    }
    // Replaces the whole excluded set; users no longer members show again.
    model_->setExcludedUsers(std::move(excluded));
}

std::vector<User*> InviteSheet::shownUsers(Group& group) const {
    return model_ ? model_->shownUsers(group) : std::vector<User*>{};
}

void InviteSheet::inviteClose(bool invite) {
    if (invite) {
        std::vector<User*> chosen;
        // Group rows in the selection are skipped; only User items are invited. With nothing
        // checked, invite() gets an empty list.
        for (auto* item : selection()) {
            if (auto* user = dynamic_cast<User*>(item)) {
                chosen.push_back(user);
            }
        }
        // Sorting by name makes the invitation order alphabetical, whatever order the check boxes
        // were ticked in.
        std::sort(chosen.begin(), chosen.end(),
                  [](const User* a, const User* b) { return a->name() < b->name(); });
        conversation_.invite(chosen);
    }
    selection().clear();
    close();
}

}  // namespace corvaline::ui
