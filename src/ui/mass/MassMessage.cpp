/*
 * Builds the mass-message window: a checkable tree of groups and users on the left, and the text
 * with the Send row on the right. The ticked rows live in the SelectionHost selection. The text
 * view reads recipients() through a callback, so it gets the ticks as they are when the text goes
 * out. Selection changes, rows coming or going, a model reset and the offline box each run
 * updateSendButton, which recounts the chosen offline users and enables Send only while someone
 * would get the text. Without a store context or main queue there is no list, and only directly
 * chosen users become recipients.
 */
#include "ui/mass/MassMessage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/User.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "ui/conversation/TextViewForSending.h"
#include "ui/placement/WindowPlacement.h"
#include "ui/roster/RosterModel.h"
#include "ui/selection/CheckBoxRows.h"

namespace corvaline::ui {

MassMessage::MassMessage(const std::vector<TreeItem*>& chosen, QWidget* parent)
    : MessageWindowController(parent),
      outline_(new QTreeView),
      input_(new TextViewForSending),
      send_(new QPushButton(tr("Send"))),
      offline_(new QCheckBox) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Mass Message"));
    const User* me = localUser();
    for (auto* item : chosen) {
        if (item != me) {
            selection().insert(item);
        }
    }

    auto* choose = new QHBoxLayout;
    for (const auto& [title, tag] :
         {std::pair{tr("Everybody"), kEverybody}, std::pair{tr("Online"), kOnline},
          std::pair{tr("Nobody"), kNobody}}) {
        auto* button = new QPushButton(title);
        // The tag is copied into the lambda: the initializer list the loop runs over is gone when
        // the loop ends, but the click comes later.
        connect(button, &QPushButton::clicked, this, [this, tag = tag] { selectEveryone(tag); });
        choose->addWidget(button);
    }
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 0, 4);
    leftLayout->addLayout(choose);
    leftLayout->addWidget(outline_);
    outline_->setHeaderHidden(true);
    outline_->setSelectionMode(QAbstractItemView::NoSelection);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 4, 4, 4);
    rightLayout->addWidget(input_);
    auto* sendRow = new QHBoxLayout;
    // The box starts ticked, so chosen offline users are included until the person unticks it.
    // Each toggle recounts, since recipients() reads the box.
    offline_->setChecked(true);
    connect(offline_, &QCheckBox::toggled, this, &MassMessage::updateSendButton);
    sendRow->addWidget(offline_, 1);
    sendRow->addWidget(send_, 0, Qt::AlignRight);
    rightLayout->addLayout(sendRow);
    horisontalSplit()->addWidget(left);
    horisontalSplit()->addWidget(right);
    horisontalSplit()->setChildrenCollapsible(false);
    horisontalSplit()->setSizes({220, 380});
    resize(600, 400);
    keepOnScreen(*this);

    // The first entry is called whenever the text view needs its addressees, so it sees the ticks
    // as they are at that moment.
    input_->setRecipients({[this] { return recipients(); }, [] { return nullptr; }, true});
    connect(send_, &QPushButton::clicked, input_, &TextViewForSending::sendMessage);
    selectionUpdated_ = observeSelection([this] { updateSendButton(); });

    auto* context = AppManagedObjectContext();
    auto* main = CoreServices::shared().mainQueue;
    // Without both there is no list: model_ stays null, shownUsers returns nothing and
    // offlineChosen finds nobody.
    if (context && main) {
        model_ = new RosterModel(*context, *main, this);
        // Online users only: a mass message goes to those who can take it now.
        model_->setExcludedUsers({me});
        outline_->setModel(model_);
        installCheckBoxes(*outline_, *model_, *this);
        outline_->expandAll();
        // Someone chosen who goes offline or comes online moves between the two counts.
        for (const auto signal :
             {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
            connect(model_, signal, this, &MassMessage::updateSendButton);
        }
        // A reset rebuilds every row, for instance when the hide-offline setting changes, so the
        // counts are redone too.
        connect(model_, &QAbstractItemModel::modelReset, this, &MassMessage::updateSendButton);
    }
    // These are run once by hand because no signal has fired yet to set the font, the box's text
    // and visibility, or Send's state.
    fontUpdated();
    updateSendButton();
    input_->setFocus();
}

MassMessage::~MassMessage() = default;

// Replaces the whole selection rather than adding to it. The list's first argument is true only
// for kOnline, and kNobody leaves the selection empty. Observers, updateSendButton among them,
// hear of it through selectionUpdated.
void MassMessage::selectEveryone(int tag) {
    selection().clear();
    if (tag != kNobody) {
        if (auto* list = CoreServices::shared().userList) {
            for (const auto& user : list->allUsersWithoutOffline(tag == kOnline, true)) {
                selection().insert(user.get());
            }
        }
    }
    selectionUpdated();
}

std::vector<User*> MassMessage::shownUsers(Group& group) const {
    return model_ ? model_->shownUsers(group) : std::vector<User*>{};
}

// Groups are skipped. A user counts only when the list exists but does not show them, and they are
// offline, not removed and not the local user. A user hidden for another reason while online is
// therefore not counted.
std::vector<User*> MassMessage::offlineChosen() const {
    std::vector<User*> offline;
    for (auto* item : selection()) {
        if (!item->isUser()) {
            continue;
        }
        auto* user = static_cast<User*>(item);
        if (model_ && !model_->shows(*user) && user->userOffline() && !user->removed() &&
            user != localUser()) {
            offline.push_back(user);
        }
    }
    return offline;
}

// The std::set merges duplicates: a user ticked directly and also reached through their ticked
// group appears once.
std::vector<User*> MassMessage::recipients() const {
    std::set<User*> users;
    if (offline_->isChecked()) {
        // Their copies wait in the relay until they come online.
        const auto offline = offlineChosen();
        users.insert(offline.begin(), offline.end());
    }
    for (auto* item : selection()) {
        if (item->isUser()) {
            // Without a list every chosen user is kept. With a list, only the users it shows are
            // kept, and offline ones come in only through the box above.
            if (auto* user = static_cast<User*>(item); !model_ || model_->shows(*user)) {
                users.insert(user);
            }
        } else {
            // The list has not turned this group into its users yet (no box for it so far).
            for (auto* user : shownUsers(static_cast<Group&>(*item))) {
                users.insert(user);
            }
        }
    }
    std::vector<User*> sorted(users.begin(), users.end());
    // The local user is taken out whichever path brought them in.
    std::erase(sorted, localUser());
    std::sort(sorted.begin(), sorted.end(),
              [](const User* a, const User* b) { return a->name() < b->name(); });
    return sorted;
}

void MassMessage::updateSendButton() {
    // Example: two chosen users went offline and the box is unticked. The box reads "And 2
    // people…", and Send is enabled only if some online user is chosen too.
    const auto offline = offlineChosen().size();
    offline_->setVisible(offline > 0);
    offline_->setText(
        offline == 1 ? tr("And 1 person who is offline, when they come online")
                     : tr("And %1 people who are offline, when they come online").arg(offline));
    send_->setEnabled(!recipients().empty());
}

void MassMessage::fontUpdated() {
    input_->setFont(textFont());
}

}  // namespace corvaline::ui
