/*
 * Drives the mass-message window through its own accessors: which users a tag or a starting set of
 * rows chooses, the tick boxes on its roster rows, the offline box that keeps or leaves out chosen
 * users who are offline, and sending. Each test opens the window with open(), which may apply
 * selectEveryone before showing it, then reads back selection(), recipients() and the state of the
 * widgets. Roster changes reach the list only after loop_.runPending(). Sending closes the window,
 * so window_ is checked for null after processEvents().
 */
#include "ui/mass/MassMessage.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QPushButton>
#include <QTreeView>

#include "core/model/defaults/DefaultsKeys.h"
#include "ui/conversation/TextViewForSending.h"
#include "ui/roster/RosterModel.h"
#include "ui/selection/CheckBoxSubClass.h"
#include "ui/support/ConversationTest.h"

namespace corvaline::testing {
namespace {

using ui::MassMessage;

// Fixture that opens one MassMessage at a time and reads its check boxes and the users' histories.
class MassMessageTest : public ConversationTest {
  protected:
    // selectEveryone runs before show(), so the first shown state already reflects the tag; with
    // no tag, the rows passed in make the starting choice.
    MassMessage* open(const std::vector<TreeItem*>& rows, std::optional<int> tag = std::nullopt) {
        // Reassigned on each call; the table-driven test closes the previous window with
        // closeAllWindows() before opening the next.
        window_ = new MassMessage(rows);
        if (tag) {
            window_->selectEveryone(*tag);
        }
        window_->show();
        return window_;
    }

    // Reads the widget set on the item's row; an item with no row, such as an offline user, gives
    // an invalid index and so a null box, and so does a widget that is not a CheckBoxSubClass.
    ui::CheckBoxSubClass* box(const TreeItem& item) const {
        auto* model = static_cast<ui::RosterModel*>(window_->outlineView()->model());
        return qobject_cast<ui::CheckBoxSubClass*>(
            window_->outlineView()->indexWidget(model->indexOf(&item)));
    }

    // Raw TreeItem pointers, so expectations compare with selection() and recipients() by address.
    std::set<TreeItem*> users(std::initializer_list<std::shared_ptr<User>> users) {
        std::set<TreeItem*> items;
        for (const auto& user : users) {
            items.insert(user.get());
        }
        return items;
    }

    // The newest entry of the user's history, as a message.
    static std::shared_ptr<Message> lastMessage(const User& user) {
        // Only the newest entry is fetched; null means either no history or a newest entry that is
        // not a Message.
        const auto entries = user.lastLogEntries(1);
        return entries.empty() ? nullptr : std::dynamic_pointer_cast<Message>(entries.front());
    }

    // A QPointer, so it turns null once the window deletes itself after sending.
    QPointer<MassMessage> window_;
};

// Per tag: chosen is what selection() holds, group the Friends box state, recipients what a send
// would reach. With hideOffline true, Online still chooses exactly Ann and Bob, so hiding offline
// users changes nothing here.
TEST_F(MassMessageTest, OpeningWithNothingSelectedChoosesByTheCommandsTag) {
    const struct {
        int tag;
        bool hideOffline;
        std::set<TreeItem*> chosen;
        Qt::CheckState group;
        std::set<TreeItem*> recipients;
    } cases[] = {
        // Offline Eve is chosen by Everybody but not offered: she gets it when she comes back.
        {MassMessage::kEverybody, false, users({ann_, bob_, eve_}), Qt::Checked,
         users({ann_, bob_, eve_})},
        {MassMessage::kOnline, false, users({ann_, bob_}), Qt::Checked, users({ann_, bob_})},
        {MassMessage::kOnline, true, users({ann_, bob_}), Qt::Checked, users({ann_, bob_})},
        {MassMessage::kNobody, false, {}, Qt::Unchecked, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tag " << c.tag << " hide " << c.hideOffline);
        // Set before open() so the window builds its list under this setting.
        setDefault(defaults::kHideOfflineUsers, c.hideOffline);
        open({}, c.tag);
        EXPECT_EQ(window_->selection(), c.chosen);
        // Stops this case before the dereferences of box() below when the group has no box.
        ASSERT_NE(box(*friends_), nullptr);
        EXPECT_EQ(box(*friends_)->checkState(), c.group);
        // Ann stands for the shown users: her box is ticked exactly when anything is chosen.
        EXPECT_EQ(box(*ann_)->checkState(), c.chosen.empty() ? Qt::Unchecked : Qt::Checked);
        // Only online users have a row to tick, never the local user.
        EXPECT_FALSE(window_->selection().contains(userList_->me().get()));
        auto* model = static_cast<ui::RosterModel*>(window_->outlineView()->model());
        // The local user and offline Eve have no row in the model at all, not just an unticked
        // one.
        EXPECT_FALSE(model->indexOf(userList_->me().get()).isValid());
        EXPECT_FALSE(model->indexOf(eve_.get()).isValid());
        EXPECT_EQ(box(*eve_), nullptr);
        // Recipients can exceed the ticked rows: Everybody also reaches offline Eve, who has no
        // box.
        const auto recipients = window_->recipients();
        EXPECT_EQ(std::set<TreeItem*>(recipients.begin(), recipients.end()), c.recipients);
        EXPECT_EQ(window_->sendButton()->isEnabled(), !c.chosen.empty());
        // The offline box is visible only when a recipient is offline; here only Everybody reaches
        // Eve.
        EXPECT_EQ(window_->offlineBox()->isVisible(), c.recipients.contains(eve_.get()));
        closeAllWindows();
    }
}

// Status "0" makes a user shown and "10" removes the row: Eve gains a box, Bob loses his.
TEST_F(MassMessageTest, PeopleComingAndGoingComeAndGoFromTheList) {
    open({}, MassMessage::kEverybody);
    eve_->setStatus("0");
    loop_.runPending();  // the list applies a turn's changes in the next
    ASSERT_NE(box(*eve_), nullptr);
    EXPECT_EQ(box(*eve_)->checkState(), Qt::Checked);  // chosen by Everybody all along
    bob_->setStatus("10");
    loop_.runPending();
    // Bob's row is gone, yet Friends stays Checked because the shown users left, Ann and Eve, are
    // both ticked.
    EXPECT_EQ(box(*bob_), nullptr);
    EXPECT_EQ(box(*friends_)->checkState(), Qt::Checked);
    // Ticked while online: he gets it when he comes back, unless left out.
    EXPECT_EQ(window_->offlineBox()->text(), "And 1 person who is offline, when they come online");
    // Bob stays a recipient without a row; he is the one person counted in the offline box text.
    auto recipients = window_->recipients();
    EXPECT_EQ(std::set<TreeItem*>(recipients.begin(), recipients.end()), users({ann_, bob_, eve_}));
    // Clicking the offline box leaves out every chosen offline user, here Bob alone.
    window_->offlineBox()->click();
    recipients = window_->recipients();
    EXPECT_EQ(std::set<TreeItem*>(recipients.begin(), recipients.end()), users({ann_, eve_}));
}

TEST_F(MassMessageTest, OfflinePeopleTheCommandChoseGetTheTextLaterUnlessLeftOut) {
    // Fay starts offline, so Everybody reaches two offline people, Eve and Fay, and the text turns
    // plural.
    auto fay = makeUser("A100000005", "Fay", "10");
    // The same send runs twice: once keeping the offline people, once after leaving them out.
    for (const bool leftOut : {false, true}) {
        SCOPED_TRACE(leftOut ? "left out" : "kept");
        open({}, MassMessage::kEverybody);
        ASSERT_TRUE(window_->offlineBox()->isVisible());
        EXPECT_EQ(window_->offlineBox()->text(),
                  "And 2 people who are offline, when they come online");
        if (leftOut) {
            window_->offlineBox()->click();
        }
        const std::string text = leftOut ? "online only" : "to everybody";
        window_->messageTextView()->setPlainText(QString::fromStdString(text));
        window_->sendButton()->click();
        // Lets the window's deletion after sending happen, so window_ reads null.
        processEvents();
        ASSERT_TRUE(window_.isNull());
        // Ann is online in both runs, so her newest entry is the message whatever happened to the
        // offline users.
        const auto sent = lastMessage(*ann_);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->message(), text);
        std::set<std::string> to;
        for (auto* user : sent->user()) {
            to.insert(user->name());
        }
        const std::set<std::string> expected =
            leftOut ? std::set<std::string>{"Ann", "Bob"}
                    : std::set<std::string>{"Ann", "Bob", "Eve", "Fay"};
        EXPECT_EQ(to, expected);
    }
}

// A group's box stands for the whole group: unticked, its offline people chosen by the
// command are left out with the others; ticked again, it gives those the list shows.
TEST_F(MassMessageTest, UntickingAGroupLeavesOutItsOfflinePeopleToo) {
    // Everybody ticks Friends and also reaches offline Eve, so the offline box shows.
    open({}, MassMessage::kEverybody);
    ASSERT_TRUE(window_->offlineBox()->isVisible());
    // Unticking the Checked group clears every choice in it, Eve included: no recipients, no
    // offline box and Send disabled.
    box(*friends_)->click();
    EXPECT_TRUE(window_->recipients().empty());
    EXPECT_FALSE(window_->offlineBox()->isVisible());
    EXPECT_FALSE(window_->sendButton()->isEnabled());
    // Ticked again, the group gives only its shown users, Ann and Bob; Eve has no row and stays
    // out.
    box(*friends_)->click();
    const auto recipients = window_->recipients();
    EXPECT_EQ(std::set<TreeItem*>(recipients.begin(), recipients.end()), users({ann_, bob_}));
}

TEST_F(MassMessageTest, ASelectedGroupBecomesItsShownUsersAndTheLocalUserIsLeftOut) {
    // Friends expands into its shown users, and the local user among the rows is dropped.
    open({friends_.get(), userList_->me().get()});
    EXPECT_EQ(window_->selection(), users({ann_, bob_}));
    EXPECT_EQ(box(*friends_)->checkState(), Qt::Checked);
    EXPECT_EQ(box(*bob_)->checkState(), Qt::Checked);
}

TEST_F(MassMessageTest, TickingTheLastMissingUserOrAMixedGroupChoosesTheWholeGroup) {
    // Dan is made with status "0"; the checks below count him as a third shown member of Friends.
    auto dan = makeUser("A100000004", "Dan", "0");
    // Ann alone is ticked, so Friends is partial; Bob makes two of three, still partial; Dan
    // completes it.
    open({ann_.get()});
    EXPECT_EQ(box(*friends_)->checkState(), Qt::PartiallyChecked);
    box(*bob_)->click();
    EXPECT_EQ(box(*friends_)->checkState(), Qt::PartiallyChecked);
    box(*dan)->click();
    EXPECT_EQ(box(*friends_)->checkState(), Qt::Checked);

    box(*bob_)->click();
    EXPECT_EQ(box(*friends_)->checkState(), Qt::PartiallyChecked);
    // Clicking a partial group ticks all its shown users; clicking it again once Checked clears
    // them.
    box(*friends_)->click();
    EXPECT_EQ(window_->selection(), users({ann_, bob_, dan}));
    EXPECT_EQ(box(*bob_)->checkState(), Qt::Checked);
    box(*friends_)->click();
    EXPECT_TRUE(window_->selection().empty());
}

TEST_F(MassMessageTest, SendingGoesAsOneMassMessageToTheGroupsUsersAndClosesTheWindow) {
    open({friends_.get()});
    window_->messageTextView()->setPlainText(QStringLiteral("to all friends"));
    window_->sendButton()->click();
    processEvents();
    EXPECT_TRUE(window_.isNull());
    const auto sent = lastMessage(*bob_);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->message(), "to all friends");
    // One shared message: Ann's newest entry carries the same objectId as Bob's.
    EXPECT_TRUE(sent->mass());
    std::set<std::string> to;
    for (auto* user : sent->user()) {
        to.insert(user->name());
    }
    // Eve, offline and with no row, gets nothing.
    EXPECT_EQ(to, (std::set<std::string>{"Ann", "Bob"}));  // Eve is offline
    EXPECT_EQ(lastMessage(*eve_), nullptr);
    ASSERT_NE(lastMessage(*ann_), nullptr);
    EXPECT_EQ(lastMessage(*ann_)->objectId(), sent->objectId());
}

TEST_F(MassMessageTest, TheTypedTextIsAsManyPixelsAsFontSizeSays) {
    open({});
    EXPECT_EQ(QFontInfo(window_->messageTextView()->font()).pixelSize(), 18);  // the default
    // The open window follows a later change of the default without reopening; the value is taken
    // as pixels.
    setDefault(defaults::kFontSize, 25);
    EXPECT_EQ(QFontInfo(window_->messageTextView()->font()).pixelSize(), 25);
}

TEST_F(MassMessageTest, NobodyChosenKeepsSendDisabledAndTheTypedText) {
    open({}, MassMessage::kNobody);
    auto* input = window_->messageTextView();
    input->setPlainText(QStringLiteral("draft"));
    EXPECT_FALSE(window_->sendButton()->isEnabled());
    // Refused with nobody chosen: the window stays open, the draft is kept and nothing is logged.
    input->sendMessage();  // Return in the input
    processEvents();
    ASSERT_FALSE(window_.isNull());
    EXPECT_EQ(input->toPlainText(), "draft");
    EXPECT_EQ(lastMessage(*ann_), nullptr);

    // Ticking one user enables Send; unticking the last one disables it again.
    box(*ann_)->click();
    EXPECT_TRUE(window_->sendButton()->isEnabled());
    box(*ann_)->click();
    EXPECT_FALSE(window_->sendButton()->isEnabled());
}

// Under ASan this also shows that no path reads the freed user: its box (gone from the list
// only once the event loop deletes it) and every walk over the selection.
TEST_F(MassMessageTest, AUserDeletedWhileChosenLeavesTheSelectionAndTheOthersGetTheText) {
    // Gus is kept here only as a raw pointer; the later checks rely on deleteAndSave freeing him.
    User* gus = makeUnheldUser("A100000009", "Gus");
    open({}, MassMessage::kOnline);
    ASSERT_TRUE(window_->selection().contains(gus));
    ASSERT_TRUE(deleteAndSave(gus));
    EXPECT_EQ(window_->selection(), users({ann_, bob_}));  // compares addresses only

    // Choosing again by tag after the deletion must not bring back the freed pointer.
    window_->selectEveryone(MassMessage::kOnline);
    EXPECT_EQ(window_->selection(), users({ann_, bob_}));
    // Unticking Bob leaves Friends mixed; clicking it then picks all its shown users, Ann and Bob,
    // with Gus absent.
    box(*bob_)->click();
    box(*friends_)->click();  // mixed: all the shown users
    EXPECT_EQ(window_->selection(), users({ann_, bob_}));
    window_->messageTextView()->setPlainText(QStringLiteral("after Gus"));
    window_->sendButton()->click();
    processEvents();
    // The send reaches only the users who remain.
    const auto sent = lastMessage(*ann_);
    ASSERT_NE(sent, nullptr);
    std::set<std::string> to;
    for (auto* user : sent->user()) {
        to.insert(user->name());
    }
    EXPECT_EQ(to, (std::set<std::string>{"Ann", "Bob"}));
}

TEST_F(MassMessageTest, BoxesShowAmpersandsAsTypedAndFollowRenames) {
    ann_->setName("R&D");
    // A new group with no users still gets a box of its own.
    Group* team = Group::insertNamed(*context_, "Sales & Support").get();
    open({}, MassMessage::kNobody);
    const struct {
        TreeItem* item;
        const char* shown;
    } before[] = {{ann_.get(), "R&D"}, {team, "Sales & Support"}};
    for (const auto& [item, shown] : before) {
        SCOPED_TRACE(shown);
        // Doubled, a "&" is drawn as itself and marks no Alt shortcut.
        EXPECT_EQ(box(*item)->text(), QString(shown).replace("&", "&&"));
        EXPECT_TRUE(box(*item)->shortcut().isEmpty());
    }
    // Renames of a user and of a group both reach their boxes after the next turn.
    ann_->setName("Q&A");
    team->setName("Team");
    loop_.runPending();  // the list applies a turn's changes in the next
    EXPECT_EQ(box(*ann_)->text(), "Q&&A");
    EXPECT_EQ(box(*team)->text(), "Team");
    EXPECT_TRUE(box(*ann_)->shortcut().isEmpty());
}

}  // namespace
}  // namespace corvaline::testing
