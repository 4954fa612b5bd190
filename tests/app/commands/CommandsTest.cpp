/*
 * Tests app::Commands, the actions on the list's selected row, against the users and groups that
 * AppTest provides. Each test sets selected_, which the selection callback hands to the commands,
 * and then calls one action. Both delete confirmations are stored as already answered, so no sheet
 * stops an action. Folder opening, file sending and the mass-message rows are swapped for lambdas,
 * so what each action would hand on can be read back. Saved state is checked through
 * context().hasChanges().
 */
#include "app/commands/Commands.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <filesystem>

#include "app/support/AppTest.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Chat.h"
#include "platform/trace/DebugTracer.h"
#include "ui/mass/MassMessage.h"

namespace corvaline::testing {
namespace {

// The commands on the selected row, with every confirmation already answered "do not ask
// again" (the sheet itself has tests of its own), so each action runs at once.
class CommandsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        setDefault(defaults::kDeleteUserConfirmation, true);
        setDefault(defaults::kDeleteGroupConfirmation, true);
        // The second argument is read again on every call, so setting selected_ later changes what
        // the next command acts on.
        commands_ = std::make_unique<app::Commands>(
            &window(), [this] { return selected_; }, nullptr);
    }
    void TearDown() override {
        // Drops the commands before AppTest tears down, while the window they were given still
        // exists.
        commands_.reset();
        AppTest::TearDown();
    }

    TreeItem* selected_ = nullptr;
    std::unique_ptr<app::Commands> commands_;
};

TEST_F(CommandsTest, RemoveGroupActsOnlyOnAGroupAndMovesItsUsersToGeneral) {
    auto ann = user("A100000001");
    selected_ = ann.get();
    // With a user selected, removeGroup must leave both the user and that user's group alone.
    commands_->removeGroup();
    EXPECT_NE(group("Friends"), nullptr);  // a selected user is not a group
    EXPECT_FALSE(ann->isDeleted());

    auto friends = group("Friends");
    selected_ = friends.get();
    commands_->removeGroup();
    EXPECT_EQ(group("Friends"), nullptr);
    auto general = group("General");
    ASSERT_NE(general, nullptr);
    // After Friends goes, each of these three users belongs to the General group.
    for (const char* id : {"A100000001", "A100000002", "A100000003"}) {
        auto moved = user(id);
        ASSERT_NE(moved, nullptr) << id;
        EXPECT_EQ(moved->group(), general.get()) << id;
    }
    EXPECT_FALSE(context().hasChanges());  // saved
}

// Removing General deletes that group, and its users go to a different group named General. The
// fetch counts one General only, so the deleted group no longer counts and no second copy is made.
TEST_F(CommandsTest, RemovingGeneralItselfKeepsItsUsersInAGeneralGroup) {
    auto general = Group::general(context());
    auto bob = user("A100000002");
    bob->setGroup(general.get());
    selected_ = general.get();
    commands_->removeGroup();
    ASSERT_NE(bob->group(), nullptr);
    EXPECT_EQ(bob->group()->name(), "General");
    EXPECT_NE(bob->group(), general.get());
    EXPECT_TRUE(general->isDeleted());
    EXPECT_EQ(context().fetch<Group>([](const Group& g) { return g.name() == "General"; }).size(),
              1u);
}

// Covers four selections in turn: the local user is refused, a group is ignored, a user with
// history is kept, and a user without history is deleted.
TEST_F(CommandsTest, DeleteUserKeepsHistoryRefusesTheLocalUserAndIgnoresGroups) {
    selected_ = &me();
    commands_->deleteUser();
    EXPECT_FALSE(me().isDeleted());
    EXPECT_FALSE(me().removed());

    selected_ = group("Work").get();
    commands_->deleteUser();
    EXPECT_NE(group("Work"), nullptr);

    auto dan = user("A100000004");  // has history
    selected_ = dan.get();
    commands_->deleteUser();
    // Dan has one log entry, so he is marked removed rather than deleted, and that entry stays.
    EXPECT_FALSE(dan->isDeleted());
    EXPECT_TRUE(dan->removed());
    EXPECT_EQ(dan->logEntriesNumber(), 1u);

    auto bob = user("A100000002");  // has none
    selected_ = bob.get();
    commands_->deleteUser();
    // Bob has no history, so he is deleted outright, and the change is already saved.
    EXPECT_TRUE(bob->isDeleted());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(CommandsTest, DeleteUserKeepsAUserWhoOnlyTalkedInAGroupChatAndTheLinesTheirName) {
    auto ann = user("A100000001");
    auto chat = context().insert<Chat>();
    chat->setRoomId(777);
    auto line = context().insert<Message>();
    line->setMessage("hi all");
    line->setIncoming(true);
    line->addUserObject(*ann);
    line->setChat(chat.get());
    context().save();
    // logEntriesNumber counts no group-chat lines, so the line built above is what keeps Ann in
    // the store. She is only marked removed, and the line still reads "Ann" as its sender.
    ASSERT_EQ(ann->logEntriesNumber(), 0u);  // nothing one-to-one
    selected_ = ann.get();
    commands_->deleteUser();
    EXPECT_FALSE(ann->isDeleted());
    EXPECT_TRUE(ann->removed());
    ASSERT_EQ(line->user(), (std::vector<User*>{ann.get()}));
    EXPECT_EQ(line->senderName(), "Ann");
}

TEST_F(CommandsTest, AddAndRenameGroupHandTheGroupToTheList) {
    QSignalSpy added(commands_.get(), &app::Commands::groupAdded);
    QSignalSpy renaming(commands_.get(), &app::Commands::startGroupRenaming);
    // AddGroup creates a group named "New Group" and signals it once.
    commands_->AddGroup();
    ASSERT_EQ(added.count(), 1);
    EXPECT_NE(group("New Group"), nullptr);

    selected_ = user("A100000001").get();
    // Renaming is offered only for a group: a selected user emits nothing.
    commands_->renameGroup();
    EXPECT_EQ(renaming.count(), 0);
    selected_ = group("Work").get();
    commands_->renameGroup();
    EXPECT_EQ(renaming.count(), 1);
}

TEST_F(CommandsTest, OpenReceivedFilesFolderMakesTheFolderAndSaysWhenItCannotOpenIt) {
    std::vector<QUrl> opened;
    bool opens = true;
    // Stands in for the desktop's URL opener. It records each URL and returns opens, so the
    // failure path can be reached.
    commands_->setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return opens;
    });
    const auto folder = home_.path() / "Received" / "Files";
    const QString path = QString::fromStdString(folder.string());
    setDefault(defaults::kFileTransferPath, "~/Received/Files");
    // The "~" in the stored path resolves to home_, and the folder is made before it is opened.
    commands_->openReceivedFilesFolder();  // before the first transfer
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(path));
    EXPECT_EQ(window().findChild<QMessageBox*>(), nullptr);

    opens = false;  // a desktop without a folder opener
    commands_->openReceivedFilesFolder();
    EXPECT_EQ(opened.size(), 2u);
    auto* box = window().findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(path)) << box->text().toStdString();
    // Deleting the box keeps it from being found by a later findChild.
    delete box;
}

// The mass-message window each command opens, closed again by the test.
std::set<TreeItem*> openedMassSelection() {
    // If more than one mass-message window is open, the last one found decides the result. Each
    // window is deleted, so the next case starts with none.
    std::set<TreeItem*> chosen;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* mass = qobject_cast<ui::MassMessage*>(widget)) {
            chosen = mass->selection();
            delete mass;
        }
    }
    return chosen;
}

TEST_F(CommandsTest, MassMessageTakesTheSelectedRowsOrTheUsersTheTagNames) {
    std::vector<TreeItem*> rows;
    commands_->setSelectedItems([&] { return rows; });
    auto ann = user("A100000001");
    auto bob = user("A100000002");
    auto dan = user("A100000004");
    const struct {
        std::vector<TreeItem*> rows;
        int tag;
        std::set<TreeItem*> chosen;
    } cases[] = {
        {{}, ui::MassMessage::kEverybody, {ann.get(), bob.get(), dan.get()}},
        {{}, ui::MassMessage::kOnline, {ann.get()}},
        {{}, ui::MassMessage::kNobody, {}},
        // Dan, the one user of Work, is offline: the list offers nobody of it.
        {{group("Work").get(), &me()}, ui::MassMessage::kOnline, {}},
        {{group("Friends").get(), &me()}, ui::MassMessage::kOnline, {ann.get()}},
    };
    // Worked cases: with no rows, kEverybody gives Ann, Bob and Dan but not the local user.
    // kOnline gives only Ann. Selecting Friends and the local user with kOnline gives Ann, because
    // the local user is never chosen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        rows = c.rows;
        commands_->openMassMessage(c.tag);
        EXPECT_EQ(openedMassSelection(), c.chosen);
    }
}

TEST_F(CommandsTest, SendFilesOffersTheChooserForASelectedUserOnly) {
    std::vector<std::string> started;
    commands_->setOutgoingFiles([&](const std::vector<std::filesystem::path>& paths, User& to) {
        started.push_back(to.userId() + " " + paths.front().string());
        return true;
    });
    selected_ = group("Work").get();
    // With a group selected, no file chooser appears.
    commands_->sendFiles();
    EXPECT_EQ(window().findChild<QFileDialog*>(), nullptr);
    selected_ = user("A100000001").get();
    commands_->sendFiles();
    auto* panel = window().findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    // Emitting the chooser's signal stands in for a person picking a file. The lambda then
    // receives the selected user and the chosen path.
    emit panel->filesSelected({"/tmp/a.txt"});
    EXPECT_EQ(started, std::vector<std::string>{"A100000001 /tmp/a.txt"});
    delete panel;
}

}  // namespace
}  // namespace corvaline::testing
