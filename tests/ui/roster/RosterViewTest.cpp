/*
 * Tests RosterView over the fixture's roster model: the SelectionFlags it derives from the
 * selection, the context menu it picks for a point and the move-to-group list it fills, mouse and
 * keyboard selection, activation of a single user, and group expansion and renaming. SetUp hands
 * the view four menus it chooses among and fills. select() changes the selection in one step as a
 * click does, and center() gives a row's middle in viewport coordinates for QTest clicks. Status
 * changes reach the view after loop_->runPending().
 */
#include "ui/roster/RosterView.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <functional>
#include <memory>

#include "core/model/defaults/DefaultsKeys.h"
#include "ui/roster/RosterTest.h"

namespace corvaline::testing {
namespace {

class RosterViewTest : public RosterTest {
  protected:
    // expandAll gives every user row a visual rect, which center() needs for clicks.
    void SetUp() override {
        RosterTest::SetUp();
        view().setMenus(&global_, &group_, &user_, &groupsList_);
        view().expandAll();
    }
    // One change of the selection, as a click makes it.
    void select(const std::vector<TreeItem*>& items) {
        // Each item is a one-cell range; Rows widens it to the whole row and ClearAndSelect
        // replaces the old selection in one call.
        QItemSelection selection;
        for (auto* item : items) {
            selection.select(model_->indexOf(item), model_->indexOf(item));
        }
        view().selectionModel()->select(
            selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Viewport coordinates, as the QTest mouse calls on viewport() expect.
    QPoint center(const TreeItem* item) {
        return view().visualRect(model_->indexOf(item)).center();
    }

    // The view returns one of these from menuForPosition; groupsList_ is filled with the
    // move-to-group choices.
    QMenu global_, group_, user_, groupsList_;
};

TEST_F(RosterViewTest, SelectionFlagsFollowTheSelection) {
    using F = ui::SelectionFlags;
    auto* ann = user("A1");
    auto* bob = user("A2");
    select({ann});
    // Flags are compared whole; selecting two items or none gives the default-constructed flags.
    EXPECT_EQ(view().flags(), (F{false, true, false, true, false, true}));
    select({friends_});  // keeps the conversation flag of the user before
    EXPECT_EQ(view().flags(), (F{true, false, false, true, true, false}));
    select({bob});
    EXPECT_EQ(view().flags(), (F{false, true, false, true, false, false}));
    select({zoo_});
    EXPECT_EQ(view().flags(), (F{true, false, true, true, false, false}));
    select({work_});  // only an offline user: nobody to talk to
    EXPECT_EQ(view().flags(), (F{true, false, false, true, false, false}));
    select({ann, bob});
    EXPECT_EQ(view().flags(), F{});
    select({});
    EXPECT_EQ(view().flags(), F{});
}

TEST_F(RosterViewTest, ContextMenusDependOnTheRowUnderTheMouse) {
    select({user("A1")});
    // A point below the last row gives the global menu and clears the selection.
    EXPECT_EQ(view().menuForPosition(QPoint(5, view().viewport()->height() - 2)), &global_);
    EXPECT_TRUE(view().selectedItems().empty());
    // Choosing a row's menu also selects that row.
    EXPECT_EQ(view().menuForPosition(center(work_)), &group_);
    EXPECT_EQ(view().selectedItem(), work_);
    EXPECT_EQ(view().menuForPosition(center(user("A4"))), &user_);
    EXPECT_EQ(view().selectedItem(), user("A4"));
    QStringList titles;
    for (auto* action : groupsList_.actions()) {
        titles.push_back(action->text());
    }
    EXPECT_EQ(titles, (QStringList{"Zoo", "work"}));  // the user's own group left out
}

TEST_F(RosterViewTest, MoveToGroupFindsTheChosenGroupEvenWhenNamesRepeat) {
    // Two groups named work: the action itself, not its text, must say which group is meant.
    Group* second = addGroup("work");
    auto* dave = user("A4");
    view().menuForPosition(center(dave));
    QAction* chosen = nullptr;
    for (auto* action : groupsList_.actions()) {
        if (action->text() == "work") {
            chosen = action;  // the last "work" in the menu
        }
    }
    ASSERT_NE(chosen, nullptr);
    chosen->trigger();
    ASSERT_NE(dave->group(), friends_);
    EXPECT_TRUE(dave->group() == work_ || dave->group() == second);
    // The moved user is the first shown user of whichever group took him.
    EXPECT_EQ(model_->shownUsers(*dave->group()).front(), dave);
}

// After a move by menu or by drag, the target group, collapsed first, is expanded and saved, the
// moved users stay selected with the first one current, and each moved row is scrolled into the
// viewport.
TEST_F(RosterViewTest, MovedUsersStaySelectedAndInViewOfTheirFoldedNewGroup) {
    auto* ann = user("A1");
    auto* dave = user("A4");
    // Triggers each action whose text is the target's name; the group names in this fixture are
    // distinct.
    const auto moveByMenu = [this](User* moved, Group* target) {
        view().menuForPosition(center(moved));
        for (auto* action : groupsList_.actions()) {
            if (action->text() == QString::fromStdString(target->name())) {
                action->trigger();
            }
        }
    };
    // Selects the rows and then drops their mime data on the target row as a drag would, ending
    // with dragEnded.
    const auto moveByDrag = [this](std::vector<TreeItem*> moved, Group* target) {
        select(moved);
        QModelIndexList rows;
        for (auto* item : moved) {
            rows.append(model_->indexOf(item));
        }
        std::unique_ptr<QMimeData> dragged(model_->mimeData(rows));
        EXPECT_TRUE(
            model_->dropMimeData(dragged.get(), Qt::MoveAction, -1, 0, model_->indexOf(target)));
        model_->dragEnded();
    };
    const struct {
        const char* how;
        std::function<void()> move;
        Group* target;
        std::vector<TreeItem*> moved;
    } cases[] = {
        {"menu", [&] { moveByMenu(dave, work_); }, work_, {dave}},
        {"drag",
         [&] {
             moveByDrag({ann, dave}, zoo_);
         },
         zoo_,
         {ann, dave}},
    };
    view().resize(300, 120);  // less than the list: the moved rows must be scrolled to
    for (const auto& c : cases) {
        // Collapsed first, so the test sees the move open the group.
        view().collapse(model_->indexOf(c.target));
        ASSERT_FALSE(c.target->expanded()) << c.how;
        c.move();
        EXPECT_TRUE(view().isExpanded(model_->indexOf(c.target))) << c.how;
        EXPECT_TRUE(c.target->expanded()) << c.how;
        EXPECT_FALSE(context_->hasChanges()) << c.how << ": the opened group is saved too";
        EXPECT_EQ(view().selectedItems(), c.moved) << c.how;
        EXPECT_EQ(model_->itemAt(view().currentIndex()), c.moved.front()) << c.how;
        for (auto* item : c.moved) {
            EXPECT_TRUE(
                view().viewport()->rect().intersects(view().visualRect(model_->indexOf(item))))
                << c.how << " " << item->name();
        }
    }
}

TEST_F(RosterViewTest, MoveToGroupShowsAmpersandsAsTypedAndFollowsRenames) {
    zoo_->setName("R&D");
    view().menuForPosition(center(user("A4")));
    // iconText strips the mnemonic marks from text(), so a doubled "&" reads back as one.
    const auto shown = [this] {
        QStringList names;  // as drawn: a doubled "&" is drawn once and marks no shortcut
        for (auto* action : groupsList_.actions()) {
            names.push_back(action->iconText());
            EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty())
                << action->text().toStdString();
        }
        return names;
    };
    // Dave's own group, Friends, is left out.
    EXPECT_EQ(shown(), (QStringList{"R&D", "work"}));
    work_->setName("Q&A");  // while the menu is open
    EXPECT_EQ(shown(), (QStringList{"R&D", "Q&A"}));
}

// Flags are recomputed when the status of a selected user, or of a selected group's users,
// changes, not only when the selection changes.
TEST_F(RosterViewTest, SelectionFlagsFollowStatusChanges) {
    auto* ann = user("A1");
    auto* dave = user("A4");
    select({ann});
    EXPECT_TRUE(view().flags().isOnlineUserSelected);
    ann->setStatus("10");
    loop_->runPending();  // the list applies a turn's changes in the next
    EXPECT_FALSE(view().flags().isOnlineUserSelected);
    ann->setStatus("0");
    loop_->runPending();
    EXPECT_TRUE(view().flags().isOnlineUserSelected);

    select({friends_});
    EXPECT_TRUE(view().flags().canStartGroupConversationWithSelection);
    ann->setStatus("10");
    dave->setStatus("10");  // nobody of the group online
    loop_->runPending();
    EXPECT_FALSE(view().flags().canStartGroupConversationWithSelection);
    select({work_});
    user("A5")->setStatus("0");  // Eve's row stays where it is
    loop_->runPending();
    EXPECT_TRUE(view().flags().canStartGroupConversationWithSelection);
    // With offline users hidden, Dave coming online inserts a row into the selected group and the
    // flag turns on again.
    UserDefaults::standard().setBool(defaults::kHideOfflineUsers, true);
    select({friends_});
    dave->setStatus("0");  // comes back into the list
    loop_->runPending();
    EXPECT_TRUE(view().flags().canStartGroupConversationWithSelection);
}

// Control adds Bob; Shift on Ann toggles her off rather than extending a range, and a
// Control-click below all rows changes nothing.
TEST_F(RosterViewTest, ModifierClickTogglesRows) {
    const QPoint ann = center(user("A1"));
    const QPoint bob = center(user("A2"));
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, ann);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::ControlModifier, bob);
    EXPECT_EQ(view().selectedItems().size(), 2u);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::ShiftModifier, ann);
    EXPECT_EQ(view().selectedItems(), std::vector<TreeItem*>{user("A2")});
    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(5, view().viewport()->height() - 2));
    EXPECT_EQ(view().selectedItems().size(), 1u);  // outside any row: nothing changes
}

// Only a plain double-click on a single selected user emits userActivated; with a modifier, the
// double-click toggles the row instead.
TEST_F(RosterViewTest, DoubleClickingStartsAConversationOnlyForASingleSelection) {
    std::vector<User*> activated;
    QObject::connect(&view(), &ui::RosterView::userActivated,
                     [&](User* user) { activated.push_back(user); });
    const QPoint ann = center(user("A1"));
    const QPoint bob = center(user("A2"));
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, ann);
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, ann);
    EXPECT_EQ(activated, std::vector<User*>{user("A1")});
    activated.clear();

    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, ann);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::ControlModifier, bob);
    ASSERT_EQ(view().selectedItems().size(), 2u);
    // The second press of a modifier-click on a selected row toggles it again.
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, Qt::ControlModifier, ann);
    EXPECT_EQ(view().selectedItems(), std::vector<TreeItem*>{user("A2")});
    // Shift toggles Ann back in, and still nothing is activated.
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, Qt::ShiftModifier, ann);
    EXPECT_EQ(view().selectedItems().size(), 2u);
    EXPECT_TRUE(activated.empty());
}

// Return and Enter both activate a single selected user; with several selected, or a group row
// current, nothing is activated.
TEST_F(RosterViewTest, ReturnOnTheSelectedUserStartsAConversationAsADoubleClickDoes) {
    std::vector<User*> activated;
    QObject::connect(&view(), &ui::RosterView::userActivated,
                     [&](User* user) { activated.push_back(user); });
    const struct {
        std::vector<const char*> selected;  // clicked in order, later ones with Control
        Qt::Key key;
        std::vector<User*> opens;
    } cases[] = {
        {{"A1"}, Qt::Key_Return, {user("A1")}},
        {{"A2"}, Qt::Key_Enter, {user("A2")}},
        {{"A1", "A2"}, Qt::Key_Return, {}},  // several people: a choice, not a conversation
    };
    for (const auto& c : cases) {
        activated.clear();
        view().clearSelection();
        // The first click is plain and later ones use Control, which builds a multiple selection.
        for (std::size_t i = 0; i < c.selected.size(); ++i) {
            QTest::mouseClick(view().viewport(), Qt::LeftButton,
                              i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                              center(user(c.selected[i])));
        }
        QTest::keyClick(&view(), c.key);
        EXPECT_EQ(activated, c.opens) << c.selected.size() << " " << c.key;
    }
    activated.clear();
    view().setCurrentIndex(model_->indexOf(friends_));
    QTest::keyClick(&view(), Qt::Key_Return);
    EXPECT_TRUE(activated.empty()) << "a group row opens nothing";
}

// Collapsing or expanding writes the group's expanded flag and saves it at once; renaming opens a
// line editor holding the current name.
TEST_F(RosterViewTest, ExpansionIsKeptInTheGroupAndSavedAtOnceAndRenamingEditsInPlace) {
    view().collapse(model_->indexOf(work_));
    EXPECT_FALSE(work_->expanded());
    EXPECT_TRUE(friends_->expanded());
    EXPECT_FALSE(context_->hasChanges()) << "closed and saved";
    view().expand(model_->indexOf(work_));
    EXPECT_TRUE(work_->expanded());
    EXPECT_FALSE(context_->hasChanges()) << "opened and saved";
    view().startGroupRenaming(*zoo_);
    auto* editor = view().findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Zoo");
    editor->selectAll();
    QTest::keyClicks(editor, "Birds");
    EXPECT_EQ(editor->text(), "Birds");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the view commits on its next turn
    EXPECT_EQ(zoo_->name(), "Birds");
    // Birds sorts before Friends, so it is row 0 at the top level.
    EXPECT_EQ(model_->index(0, 0).data().toString(), "Birds");
}

}  // namespace
}  // namespace corvaline::testing
