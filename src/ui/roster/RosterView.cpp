/*
 * A tree view over the roster model that keeps each group's opened or closed state in the group
 * itself, saving the store when the person opens or closes one and reapplying it to group rows as
 * they are inserted, moved or reset. It recomputes the selection flags when the selection changes,
 * after each batch and removal, and when a change touches the one selected row or its children; it
 * emits selectionFlagsChanged only when the flags differ. The context menu is chosen by the row
 * under the pointer, and a user's menu gets a "Move to Group" list whose actions hold the user and
 * the group weakly and are retitled when a group is renamed. Modifier-clicks toggle rows instead
 * of Qt's default selection. The end of a drag tells the model to forget the dragged items.
 */
#include "ui/roster/RosterView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "core/model/entities/Group.h"
#include "core/model/entities/User.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/store/AppStore.h"
#include "core/model/store/ObjectContext.h"
#include "ui/format/ButtonText.h"
#include "ui/roster/GroupNameDelegate.h"
#include "ui/roster/RosterModel.h"

namespace corvaline::ui {

namespace {

// A group opened or closed is saved at once, as every other action of the list is; the view
// opening rows as they come changes nothing, so it saves nothing.
void keepExpansion(Group& group, bool expanded) {
    // The equality test keeps the view's own setExpanded calls from applyExpansion, which pass the
    // stored value back through the expanded and collapsed signals, from saving anything.
    if (group.expanded() != expanded) {
        group.setExpanded(expanded);
        SaveAppContextIfChanged();
    }
}

// Shift, Control or Meta: a click that joins a row to the selection or takes it out.
constexpr auto kToggle = Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier;

}  // namespace

RosterView::RosterView(RosterModel& model, QWidget* parent) : QTreeView(parent), model_(model) {
    setModel(&model);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setItemDelegate(new GroupNameDelegate(this));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setAccessibleName(tr("Users"));

    // Rows present before the signals are connected get their stored state here; on an empty model
    // the last row is -1 and the loop does nothing.
    applyExpansion({}, 0, model.rowCount() - 1);
    connect(&model, &QAbstractItemModel::rowsInserted, this, &RosterView::applyExpansion);
    // A moved row is handled as one inserted row at its destination, so applyExpansion acts only
    // when it lands at the top level.
    connect(&model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int, int, const QModelIndex& parent, int row) {
                applyExpansion(parent, row, row);
            });
    connect(&model, &QAbstractItemModel::modelReset, this,
            [this] { applyExpansion({}, 0, model_.rowCount() - 1); });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Any item that is not a user is taken for a group; user rows have no children to fold.
        if (auto* item = model_.itemAt(index); item && !item->isUser()) {
            keepExpansion(*static_cast<Group*>(item), true);
        }
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (auto* item = model_.itemAt(index); item && !item->isUser()) {
            keepExpansion(*static_cast<Group*>(item), false);
        }
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RosterView::updateFlags);
    connect(&model, &RosterModel::usersMoved, this, &RosterView::followMovedUsers);
    // Once per batch of changes, not per row: thousands of rows may move in one.
    connect(&model, &RosterModel::changesApplied, this, &RosterView::updateFlags);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &RosterView::updateFlags);
    // What the one selected row allows changes with its status, and a group's with its users.
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // The flags of the one selected row depend on its own data and, for a group, on
                // its users. A change matters if its parent is the selected row, or if it is in
                // the same parent and its range covers that row. For example, with row 3 of a
                // group selected, a change to rows 2..5 there updates, while rows 4..5 are
                // skipped.
                if (single_.isValid() &&
                    (topLeft.parent() == single_ ||
                     (topLeft.parent() == single_.parent() && topLeft.row() <= single_.row() &&
                      single_.row() <= bottomRight.row()))) {
                    updateFlags();
                }
            });
    connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        // A user added under the selected group changes the group's shown count.
        if (single_.isValid() && parent == single_) {
            updateFlags();
        }
    });
    connect(&model, &QAbstractItemModel::modelReset, this, &RosterView::updateFlags);
    // The "Move to Group" items keep the names of their groups while the menu is open.
    groupRenamed_ =
        ModelEvents::shared().observeGroupRenamed([this](Group& group) { groupRenamed(group); });
    // Double-click or Return (or a single click where the desktop opens items so).
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // A modifier-click that left several rows selected is a choice, not a request to talk.
        if (selectionModel()->selectedRows().size() > 1) {
            return;
        }
        if (auto* item = model_.itemAt(index); item && item->isUser()) {
            emit userActivated(static_cast<User*>(item));
        }
    });
}

void RosterView::setMenus(QMenu* globalMenu, QMenu* groupMenu, QMenu* userMenu, QMenu* groupsList) {
    globalMenu_ = globalMenu;
    groupMenu_ = groupMenu;
    userMenu_ = userMenu;
    groupsList_ = groupsList;
}

void RosterView::applyExpansion(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) {
        return;  // only groups fold
    }
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model_.index(row, 0);
        if (auto* item = model_.itemAt(index); item && !item->isUser()) {
            setExpanded(index, static_cast<Group*>(item)->expanded());
        }
    }
}

// Exactly one selected row gives its item; none or several give null.
TreeItem* RosterView::selectedItem() const {
    const auto rows = selectionModel()->selectedRows();
    return rows.size() == 1 ? model_.itemAt(rows.front()) : nullptr;
}

std::vector<TreeItem*> RosterView::selectedItems() const {
    auto rows = selectionModel()->selectedRows();
    // The items follow their on-screen order, not the order in which they were selected.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return visualRect(a).top() < visualRect(b).top();
    });
    std::vector<TreeItem*> items;
    for (const auto& row : rows) {
        if (auto* item = model_.itemAt(row)) {
            items.push_back(item);
        }
    }
    return items;
}

void RosterView::updateFlags() {
    const auto items = selectedItems();
    const auto rows = selectionModel()->selectedRows();
    // Kept as a persistent index so it follows the row through inserts and moves, for the
    // dataChanged and rowsInserted filters in the constructor.
    single_ = rows.size() == 1 ? QPersistentModelIndex(rows.front()) : QPersistentModelIndex();
    int shown = 0;
    // Only a lone selected group counts its shown users; otherwise the count stays 0.
    if (items.size() == 1 && !items.front()->isUser()) {
        shown = static_cast<int>(model_.shownUsers(*static_cast<Group*>(items.front())).size());
    }
    // The previous flags go in, and the signal fires only on a difference, so a batch that changes
    // nothing stays silent.
    const SelectionFlags flags = selectionFlags(items, flags_, shown);
    if (flags != flags_) {
        flags_ = flags;
        emit selectionFlagsChanged();
    }
}

void RosterView::startGroupRenaming(Group& group) {
    const QModelIndex index = model_.indexOf(&group);
    // A group without a row is not edited; edit goes through the GroupNameDelegate set in the
    // constructor.
    if (!index.isValid()) {
        return;
    }
    setCurrentIndex(index);
    scrollTo(index);
    edit(index);
}

void RosterView::expandGroup(Group& group) {
    // The state is saved first, so a group that has no row yet still opens when its row comes.
    keepExpansion(group, true);
    if (const QModelIndex index = model_.indexOf(&group); index.isValid()) {
        expand(index);
    }
}

// Users without a row are skipped; the moved rows replace the selection, and the one nearest the
// top becomes current and is scrolled to. If none has a row, the selection stays as it was.
void RosterView::followMovedUsers(const std::vector<User*>& users, Group& group) {
    expandGroup(group);
    QItemSelection moved;
    QModelIndex first;
    for (const User* user : users) {
        if (const QModelIndex index = model_.indexOf(user); index.isValid()) {
            moved.select(index, index);
            if (!first.isValid() || visualRect(index).top() < visualRect(first).top()) {
                first = index;
            }
        }
    }
    if (!first.isValid()) {
        return;
    }
    // NoUpdate moves the current index without touching the selection, so the following select
    // alone decides what is selected.
    selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    selectionModel()->select(moved,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(first);
}

// A click on empty space clears the selection and gives the global menu; on a row, that row alone
// becomes selected. contextMenuEvent shows nothing when the chosen menu is null.
QMenu* RosterView::menuForPosition(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    TreeItem* item = model_.itemAt(index);
    if (!item) {
        clearSelection();
        return globalMenu_;
    }
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    setCurrentIndex(index);
    if (!item->isUser()) {
        return groupMenu_;
    }
    menuNeedsUpdate(*static_cast<User*>(item));
    return userMenu_;
}

void RosterView::menuNeedsUpdate(User& user) {
    if (!groupsList_) {
        return;
    }
    // The list is rebuilt each time a user's menu opens. Groups are sorted by std::string
    // comparison, so upper and lower case sort apart, and the user's own group is left out.
    groupsList_->clear();
    groupTitles_.clear();
    auto groups = model_.groups();
    std::sort(groups.begin(), groups.end(),
              [](const Group* a, const Group* b) { return a->name() < b->name(); });
    // Held weakly so that an action triggered after the user or group is gone, or marked deleted,
    // does nothing.
    std::weak_ptr<ManagedObject> chosenUser = user.shared_from_this();
    for (auto* group : groups) {
        if (group == user.group()) {
            continue;
        }
        // The action holds the group itself: two groups may share a name.
        std::weak_ptr<ManagedObject> target = group->shared_from_this();
        auto* action = groupsList_->addAction(buttonText(QString::fromStdString(group->name())));
        groupTitles_.emplace_back(target, action);
        connect(action, &QAction::triggered, this, [this, chosenUser, target] {
            auto movedUser = chosenUser.lock();
            auto group = target.lock();
            if (movedUser && group && !movedUser->isDeleted() && !group->isDeleted()) {
                model_.moveUsers({static_cast<User*>(movedUser.get())},
                                 *static_cast<Group*>(group.get()));
            }
        });
    }
    // Disabled when the user's group is the only one.
    groupsList_->setEnabled(!groupsList_->isEmpty());
}

void RosterView::groupRenamed(const Group& group) {
    for (const auto& [target, action] : groupTitles_) {
        // Entries whose action is gone are skipped; a group is matched by identity, so a
        // same-named group keeps its own title.
        if (action && target.lock().get() == &group) {
            action->setText(buttonText(QString::fromStdString(group.name())));
        }
    }
}

void RosterView::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = menuForPosition(event->pos())) {
        menu->popup(event->globalPos());
    }
}

void RosterView::mousePressEvent(QMouseEvent* event) {
    // Any other button, or a left click without Shift, Control or Meta, gets Qt's default
    // handling.
    if (event->button() != Qt::LeftButton || !(event->modifiers() & kToggle)) {
        QTreeView::mousePressEvent(event);
        return;
    }
    // Shift, Control or Meta held: the row under the mouse joins or leaves the selection.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        selectionModel()->select(index, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    }
}

void RosterView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & kToggle)) {
        // The second click of a modifier double-click toggles again rather than activating the
        // row.
        mousePressEvent(event);  // a second toggle, never the conversation
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void RosterView::startDrag(Qt::DropActions supportedActions) {
    // Returns once the drag is over, dropped or cancelled, and only then does the model forget the
    // dragged items.
    QTreeView::startDrag(supportedActions);
    model_.dragEnded();
}

}  // namespace corvaline::ui
