/*
 * A settings section that lists the stored broadcast addresses, with + and − buttons to add and
 * remove them. The stored list in user defaults is the single source: adding and removing write
 * it, and an observation on that key rebuilds the list widget. The widget's rows therefore follow
 * the stored order. Adding goes through AddBroadcastWindow: its accepted signal leads to
 * addEntered, which stores the validated entry and asks the presence service to refresh the user
 * list.
 */
#include "ui/settings/BroadcastTargets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "core/model/broadcast/BroadcastItem.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/services/CoreServices.h"
#include "core/model/services/PresenceService.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/settings/AddBroadcastWindow.h"

namespace corvaline::ui {

BroadcastTargets::BroadcastTargets(QWidget* parent)
    : QWidget(parent),
      list_(new QListWidget(this)),
      add_(new QToolButton(this)),
      remove_(new QToolButton(this)),
      addWindow_(new AddBroadcastWindow(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(tr("Also announce my presence to these addresses:"), this);
    layout->addWidget(title);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setMinimumHeight(110);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    add_->setText(QStringLiteral("+"));
    add_->setToolTip(tr("Add a broadcast address"));
    remove_->setText(QStringLiteral("\u2212"));
    remove_->setToolTip(tr("Remove the selected addresses"));
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    layout->addLayout(buttons);

    // Both buttons go through segmentedButtonClick with their segment number: 0 adds, 1 removes.
    connect(add_, &QToolButton::clicked, this, [this] { segmentedButtonClick(0); });
    connect(remove_, &QToolButton::clicked, this, [this] { segmentedButtonClick(1); });
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(addWindow_, &QDialog::accepted, this, &BroadcastTargets::addEntered);
    // Also fires after this widget's own writes; that is how added or removed entries show up.
    observation_ = UserDefaults::standard().observe(defaults::kBroadcasts, [this] { reload(); });
    reload();
}

void BroadcastTargets::segmentedButtonClick(int segment) {
    if (segment == 1) {
        removeSelected();
    } else {
        addWindow_->start();
    }
}

void BroadcastTargets::reload() {
    // Clearing drops the selection, so the remove button is disabled explicitly at the end.
    list_->clear();
    // Rows are added in stored order; removeSelected relies on row i being stored entry i.
    for (const auto& entry : BroadcastItem::storedList()) {
        list_->addItem(
            QString::fromStdString(BroadcastItem::broadcastItemFromDictionary(entry).look()));
    }
    remove_->setEnabled(false);
}

void BroadcastTargets::addEntered() {
    const auto item = addWindow_->validatedItem();
    if (!item) {
        return;  // not a target: nothing is added and nothing announced
    }
    auto targets = BroadcastItem::storedList();
    targets.push_back(item->dictionary());
    BroadcastItem::setStoredList(std::move(targets));
    // The refresh is skipped when the core services hold no presence service.
    if (auto* presence = CoreServices::shared().presence) {
        presence->RefreshUserList();
    }
}

void BroadcastTargets::removeSelected() {
    // A set keeps the row numbers unique, so each stored entry is checked against it once.
    std::set<int> selected;
    for (const auto* row : list_->selectedItems()) {
        selected.insert(list_->row(row));
    }
    if (selected.empty()) {
        return;
    }
    // Example: with three stored entries and rows 0 and 2 selected, only entry 1 is kept; the
    // observation then reloads the list.
    auto kept = nlohmann::json::array();
    const auto targets = BroadcastItem::storedList();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!selected.contains(static_cast<int>(i))) {
            kept.push_back(targets[i]);
        }
    }
    BroadcastItem::setStoredList(std::move(kept));
}

}  // namespace corvaline::ui
