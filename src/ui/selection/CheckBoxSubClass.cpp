/*
 * Tick boxes for list rows that mirror and edit the selection a SelectionHost keeps. Each box
 * observes the host's selection and recomputes its state after every change. A click writes to the
 * selection and calls selectionUpdated, which refreshes every box, this one included. A group box
 * also turns a group entry in the selection into that group's shown users.
 */
#include "ui/selection/CheckBoxSubClass.h"

#include "core/model/entities/Group.h"
#include "core/model/entities/User.h"
#include "ui/format/ButtonText.h"
#include "ui/selection/SelectionHost.h"

namespace corvaline::ui {

CheckBoxSubClass::CheckBoxSubClass(TreeItem& item, SelectionHost& host, QWidget* parent)
    : QCheckBox(parent), item_(item.weak_from_this()), host_(host) {
    setTristate(true);
    setAutoFillBackground(true);  // it stands over the row's own text
    connect(this, &QCheckBox::clicked, this, &CheckBoxSubClass::clicked);
    // The token ties the observation to the box's life; the callback also runs after changes this
    // box makes itself.
    updated_ = host_.observeSelection([this] { updateValue(); });
    updateTitle();
    updateValue();
}

TreeItem* CheckBoxSubClass::item() const {
    const auto held = item_.lock();
    // Null both when the item is gone and when the model has only marked it deleted.
    return held && !held->isDeleted() ? static_cast<TreeItem*>(held.get()) : nullptr;
}

void CheckBoxSubClass::updateTitle() {
    if (auto* item = this->item()) {
        setText(buttonText(QString::fromStdString(item->name())));
    }
}

void CheckBoxSubClass::nextCheckState() {
    // Tristate only lets the box show the mixed state; a click never leads to it.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void CheckBoxSubClass::updateValue() {
    auto* item = this->item();
    if (!item) {
        return;
    }
    auto& selection = host_.selection();
    if (item->isUser()) {
        setCheckState(selection.contains(item) ? Qt::Checked : Qt::Unchecked);
        return;
    }
    auto* group = static_cast<Group*>(item);
    // The erase both tests for and removes the group entry, so the conversion happens once.
    // updateChildsState then notifies again, and this method re-enters with the group gone.
    if (selection.erase(group) > 0) {
        // A group chosen elsewhere becomes all of its shown users.
        setCheckState(Qt::Checked);
        updateChildsState();
        return;
    }
    const auto shown = host_.shownUsers(*group);
    const auto chosen = std::count_if(shown.begin(), shown.end(),
                                      [&](User* user) { return selection.contains(user); });
    // Example: with 3 shown users of which 2 are chosen, the box is mixed; with no shown users,
    // chosen is 0, so the box is off.
    setCheckState(chosen == 0                   ? Qt::Unchecked
                  : chosen == std::ssize(shown) ? Qt::Checked
                                                : Qt::PartiallyChecked);
}

void CheckBoxSubClass::updateChildsState() {
    auto* group = static_cast<Group*>(item());
    auto& selection = host_.selection();
    if (checkState() == Qt::Checked) {
        for (auto* user : host_.shownUsers(*group)) {
            selection.insert(user);
        }
    } else {
        // Its people the list does not show too (offline ones a mass message chose): the box
        // stands for the whole group.
        for (auto* user : group->users()) {
            selection.erase(user);
        }
    }
    host_.selectionUpdated();
}

void CheckBoxSubClass::clicked() {
    auto* item = this->item();
    if (!item) {
        return;
    }
    if (!item->isUser()) {
        updateChildsState();
        return;
    }
    if (checkState() == Qt::Checked) {
        host_.selection().insert(item);
    } else {
        host_.selection().erase(item);
    }
    host_.selectionUpdated();
}

}  // namespace corvaline::ui
