/*
 * Exercises the conversation window against the core model set up by ConversationTest. It covers
 * history loaded from a user's log, status and typing notices, chats with a members' pane and an
 * invite sheet, saved window frames, closing and unsent drafts, and where the keyboard goes when a
 * message arrives. Windows open as the core opens them: Conversation::open returns a holder that
 * Conversation::from unwraps, and openWith also gives the holder to the user while openChat does
 * not. Changes arrive through user setters, ModelEvents::shared().userHistoryUpdated or packets
 * passed to Chat::receivedLeaveInfo. Tests then read the window's views and widgets and the
 * fixture's record of sent packets, with run letting timers fire for a number of seconds.
 */
#include "ui/conversation/Conversation.h"

#include <QFocusEvent>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <map>
#include "ui/roster/RosterModel.h"

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Chat.h"
#include "core/model/events/ModelEvents.h"
#include "ui/conversation/ButtonForList.h"
#include "ui/conversation/InviteSheet.h"
#include "ui/conversation/TextViewForReading.h"
#include "ui/selection/CheckBoxSubClass.h"
#include "ui/support/ConversationTest.h"
#include "ui/support/Mnemonics.h"

namespace corvaline::testing {
namespace {

using ui::Conversation;

class ConversationWindowTest : public ConversationTest {
  protected:
    // A one-user window as the core opens it: held by the user.
    Conversation* openWith(User& user, bool incoming = false, ui::ConversationHooks hooks = {}) {
        auto held = Conversation::open({&user}, nullptr, incoming, std::move(hooks));
        user.setConversationWindow(held);
        return Conversation::from(held);
    }
    // The holder goes to no user; the window's Chat refers to it, as a later test checks.
    Conversation* openChat(std::vector<User*> users) {
        auto held = Conversation::open(users, nullptr, false, {});
        return Conversation::from(held);
    }

    // Every line of the conversation view's document, in order.
    static QStringList historyLines(const Conversation& window) {
        return lines(*window.conversationTextView()->document());
    }
    // The message texts shown, in order ("m1", "m2", ...).
    static QStringList shownMessages(const Conversation& window) {
        // Keeps only lines that are m and digits, so stamps, headers and status lines drop out;
        // the anchors matter because those lines contain other words.
        return historyLines(window).filter(QRegularExpression(QStringLiteral("^m\\d+$")));
    }
    // The member's copy says it left the window's chat, as the network brings it.
    static void leaves(Conversation& window, User& member) {
        // Built from the window's room id and the member's user id; every other field is the same
        // on each call.
        Chat::receivedLeaveInfo(Packet{"CRLR", std::to_string(window.chat()->roomId()), "pc",
                                       member.userId(), "*", "*", "*", "*", "0", "2"});
    }
    // Counts the recorded sent packets whose first field equals command, including ones from
    // earlier steps unless messages_.sent was cleared.
    std::size_t sentOf(const std::string& command) const {
        return std::count_if(messages_.sent.begin(), messages_.sent.end(),
                             [&](const auto& sent) { return sent.packet.text(0) == command; });
    }
};

TEST_F(ConversationWindowTest, ShowsTheRecentEntries) {
    // Logs entries messages oldest first, then opens a window; shown is how many message lines
    // appear and first names the oldest. With 30 entries and displayRecent on, m11 to m30 show
    // (20), and an incoming window shows one more (m10 to m30, 21). With it off, only an incoming
    // window shows one, the newest, m30.
    const struct {
        int entries;
        bool displayRecent;
        bool incoming;
        int shown;
        const char* first;
    } cases[] = {
        {5, true, false, 5, "m1"},      {30, true, false, 20, "m11"}, {30, true, true, 21, "m10"},
        {30, false, false, 0, nullptr}, {30, false, true, 1, "m30"},
    };
    for (const auto& c : cases) {
        // A distinct user id per case, such as B3010, so each window reads only its own log.
        auto user = makeUser("B" + std::to_string(c.entries) + std::to_string(c.incoming) +
                                 std::to_string(c.displayRecent),
                             "Zoe", "0");
        for (int at = 1; at <= c.entries; ++at) {
            // The last argument places entry at so many seconds before now, so m1 is the oldest
            // and the last entry is at 0.
            addMessage(*user, "m" + std::to_string(at), true, c.entries - at);
        }
        setDefault(std::string(defaults::kDisplayRecent), c.displayRecent);
        auto* window = openWith(*user, c.incoming);
        const auto shown = shownMessages(*window);
        EXPECT_EQ(shown.size(), c.shown) << c.entries << c.incoming << c.displayRecent;
        // No first is given when nothing is shown.
        if (c.first) {
            EXPECT_EQ(shown.value(0).toStdString(), c.first);
            // Whatever the count, the newest entry is the last one shown.
            EXPECT_EQ(shown.last().toStdString(), "m" + std::to_string(c.entries));
        }
        // The status line ends the text.
        EXPECT_EQ(historyLines(*window).last(), QStringLiteral("Zoe is available"));
        // Each case's window is deleted before the next one opens.
        delete window;
    }
}

TEST_F(ConversationWindowTest, AWindowOpenedMinimisedForAnIncomingMessageIsFilled) {
    // With kMinimizeMessages at 1, an incoming window opens minimised, yet its history must
    // already be loaded.
    setDefault(std::string(defaults::kMinimizeMessages), 1);
    addMessage(*ann_, "m1");
    auto* window = openWith(*ann_, true);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(shownMessages(*window), QStringList{"m1"});
}

TEST_F(ConversationWindowTest, NewEntriesAppearOnceAndRemovedOnesNeverFetchANegativeCount) {
    for (int at = 1; at <= 5; ++at) {
        // Five entries, from 9 down to 5 seconds ago.
        addMessage(*ann_, "m" + std::to_string(at), true, 10 - at);
    }
    auto* window = openWith(*ann_);
    // Deleting the three newest and saving leaves the log with two entries while the window shows
    // five. The update that follows must keep those five and must not ask for a negative number of
    // new ones.
    auto entries = ann_->lastLogEntries(3);
    for (const auto& entry : entries) {
        context_->deleteObject(*entry);
    }
    context_->save();
    ModelEvents::shared().userHistoryUpdated(*ann_);
    EXPECT_EQ(shownMessages(*window).size(), 5);

    addMessage(*ann_, "m6");
    ModelEvents::shared().userHistoryUpdated(*ann_);
    // The event comes twice for one new entry; m6 must still appear only once.
    ModelEvents::shared().userHistoryUpdated(*ann_);
    EXPECT_EQ(shownMessages(*window), (QStringList{"m1", "m2", "m3", "m4", "m5", "m6"}));
}

TEST_F(ConversationWindowTest, StatusChangesReplaceTheStatusLine) {
    auto* window = openWith(*ann_);
    // The status string is set before the status changes, so each status line carries it.
    ann_->setStatusString("lunch");
    ann_->setStatus("2");
    ann_->setStatus("1");
    // Two status changes in a row leave one line, since each replaces the status line while it is
    // last.
    EXPECT_EQ(historyLines(*window), (QStringList{"Ann is busy (lunch)"}));
    addMessage(*ann_, "m1");
    ModelEvents::shared().userHistoryUpdated(*ann_);
    // After m1 the status line is no longer last, so the offline line is appended and two status
    // lines remain.
    ann_->setStatus("10");
    EXPECT_EQ(historyLines(*window).last(),
              QStringLiteral("Ann is offline. However, you can leave them a message."));
    EXPECT_EQ(historyLines(*window).filter(QStringLiteral("Ann is")).size(), 2);
}

TEST_F(ConversationWindowTest, TypingLabelHidesSomeSecondsAfterTheLastNoticeOrAtAMessage) {
    auto* window = openWith(*ann_);
    const QLabel* label = window->typingLabel();
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(label->text(), QStringLiteral("Ann is typing a message."));
    // Four notices two seconds apart; each restarts the hiding delay, so the label never hides in
    // between.
    for (int notice = 0; notice < 4; ++notice) {
        ann_->setTypingReceived(now());
        EXPECT_FALSE(label->isHidden());
        run(2);
    }
    EXPECT_FALSE(label->isHidden());
    run(0.9);
    EXPECT_FALSE(label->isHidden());  // 2.9 s after the last notice
    // The hiding delay lies between the two points checked; neither end is fixed exactly.
    run(3.2);
    EXPECT_TRUE(label->isHidden());  // 6.1 s after it

    ann_->setTypingReceived(now());
    EXPECT_FALSE(label->isHidden());
    addMessage(*ann_, "m1");
    // A received message hides the label at once, without waiting for the delay.
    ann_->MessageReceived();
    EXPECT_TRUE(label->isHidden());
}

TEST_F(ConversationWindowTest, OneUserWindowHidesThePaneAtOnceAndAChatShowsIt) {
    auto* one = openWith(*ann_);
    EXPECT_TRUE(one->rightPane()->isHidden());
    // The size a one-user window opens with.
    EXPECT_EQ(one->size(), QSize(640, 480));
    EXPECT_EQ(one->windowTitle(), QStringLiteral("Ann - Conversation"));

    auto* chat = openChat({bob_.get(), eve_.get()});
    ASSERT_NE(chat->chat(), nullptr);
    // The chat's window reference is this window's adapter, so the core reaches the window through
    // its chat.
    EXPECT_EQ(chat->chat()->conversationWindow().get(), chat->adapter().get());
    EXPECT_FALSE(chat->rightPane()->isHidden());
    EXPECT_EQ(chat->membersList()->count(), 2);
    EXPECT_EQ(chat->windowTitle(), QStringLiteral("Bob, Eve - Conversation"));
    // Exactly two CRJR packets for this two-member chat.
    EXPECT_EQ(sentOf("CRJR"), 2u);
}

TEST_F(ConversationWindowTest, EachMemberIsAListButtonThatWritesTheNameIntoTheInput) {
    // An ampersand in a name: the button must show it doubled so Qt does not take it as a
    // mnemonic, while the text written to the input keeps a single one.
    bob_->setName("R&D");
    auto* chat = openChat({bob_.get(), eve_.get()});
    std::map<QString, ui::ButtonForList*> buttons;  // by the name they show
    for (int row = 0; row < chat->membersList()->count(); ++row) {
        auto* widget = chat->membersList()->itemWidget(chat->membersList()->item(row));
        auto* button = qobject_cast<ui::ButtonForList*>(widget);
        ASSERT_NE(button, nullptr) << row;
        buttons[button->text()] = button;
    }
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(buttons.contains(QStringLiteral(" R&&D")));  // after a space, "&" as typed
    ASSERT_TRUE(buttons.contains(QStringLiteral(" Eve")));

    chat->messageTextView()->setPlainText(QStringLiteral("hi "));
    buttons[QStringLiteral(" R&&D")]->click();
    buttons[QStringLiteral(" Eve")]->click();
    // Each click inserts the name and ": " at the cursor: "hi " (3) + "R&D: " (5) + "Eve: " (5)
    // gives 13 characters, and the cursor ends after them.
    EXPECT_EQ(chat->messageTextView()->typedText(), QStringLiteral("hi R&D: Eve: "));
    EXPECT_EQ(chat->messageTextView()->textCursor().position(), 13);

    eve_->setName("Eva");  // a rename shows in the list at once
    bool renamed = false;
    // Every row is scanned because the order of the list is not checked here.
    for (int row = 0; row < chat->membersList()->count(); ++row) {
        auto* widget = chat->membersList()->itemWidget(chat->membersList()->item(row));
        renamed |= qobject_cast<ui::ButtonForList*>(widget)->text() == QStringLiteral(" Eva");
    }
    EXPECT_TRUE(renamed);
}

TEST_F(ConversationWindowTest, TextIsAsManyPixelsAsFontSizeSays) {
    // "fontSize" counts screen pixels, Qt's points are larger (18 points are 24 pixels at 96 dpi).
    addMessage(*ann_, "m1");
    auto* window = openWith(*ann_);
    // The font of the block holding m1, which is the shown message body.
    const auto messageFont = [window] {
        auto* document = window->conversationTextView()->document();
        const QTextBlock line = document->find(QStringLiteral("m1")).block();
        return QTextCursor(line).charFormat().font();
    };
    for (const int fontSize : {18, 13, 30}) {
        // After a size change the history is cleared and m1 added again, so the line is laid out
        // with the new font.
        if (fontSize != 18) {  // the default first
            setDefault(std::string(defaults::kFontSize), fontSize);
            window->clearConversation();
            addMessage(*ann_, "m1");
            ModelEvents::shared().userHistoryUpdated(*ann_);
        }
        // QFontInfo reports the size actually resolved, so a fontSize of 13 must come out as 13
        // pixels, in both the history and the input.
        EXPECT_EQ(QFontInfo(messageFont()).pixelSize(), fontSize);
        EXPECT_EQ(QFontInfo(window->messageTextView()->font()).pixelSize(), fontSize);
    }
}

TEST_F(ConversationWindowTest, InvitingTurnsAOneUserWindowIntoAChat) {
    const struct {
        std::vector<User*> invited;
        QString line;
    } cases[] = {
        {{bob_.get()}, QStringLiteral("Bob has been added to the conversation.")},
        {{bob_.get(), eve_.get()}, QStringLiteral("Bob, Eve have been added to the conversation.")},
    };
    for (const auto& c : cases) {
        auto* window = openWith(*ann_);
        window->show();
        // Width taken while the window is shown and has one user; adding members must widen it for
        // the pane.
        const int narrow = window->width();
        window->invite(c.invited);
        ASSERT_NE(window->chat(), nullptr);
        EXPECT_TRUE(historyLines(*window).last().endsWith(c.line)) << c.line.toStdString();
        EXPECT_FALSE(window->rightPane()->isHidden());
        EXPECT_GT(window->width(), narrow);
        // ann_ no longer refers to this window; its chat does, as the next line checks.
        EXPECT_EQ(ann_->conversationWindow(), nullptr);  // the next private one is new
        EXPECT_EQ(window->chat()->conversationWindow().get(), window->adapter().get());
        // ann_ plus everyone invited.
        EXPECT_EQ(window->users().size(), 1 + c.invited.size());
        delete window;
    }
}

TEST_F(ConversationWindowTest, InviteSheetOffersOnlineOutsidersAndInvitesTheTicked) {
    // Online and not in the window, so Dan is offered beside Bob.
    auto dan = makeUser("A100000004", "Dan", "0");
    auto* window = openWith(*ann_);
    auto* sheet = window->openInviteSheet();
    // Ann is in the window, Eve offline, the local user never offered.
    auto* model = sheet->inviteDataSource();
    const QModelIndex group = model->indexOf(friends_.get());
    // The friends group holds two rows, Bob at 0 and Dan at 1; the clicks below rely on this.
    ASSERT_EQ(model->rowCount(group), 2);
    auto box = [&](const QModelIndex& row) {
        return static_cast<ui::CheckBoxSubClass*>(sheet->outlineView()->indexWidget(row));
    };
    EXPECT_EQ(box(model->index(0, 0, group))->text(), QStringLiteral("Bob"));
    // Ticking one of the two rows leaves the group's own box partly checked.
    box(model->index(1, 0, group))->click();
    EXPECT_EQ(box(group)->checkState(), Qt::PartiallyChecked);

    sheet->inviteButton()->click();
    processEvents();
    ASSERT_NE(window->chat(), nullptr);
    // The window's first user comes first, then whoever was invited.
    EXPECT_EQ(window->users(), (std::vector<User*>{ann_.get(), dan.get()}));
    EXPECT_TRUE(historyLines(*window).last().endsWith(
        QStringLiteral("Dan has been added to the conversation.")));
    // At least two CRJR packets; the exact count is not fixed here.
    EXPECT_GE(sentOf("CRJR"), 2u);
}

// Under ASan this also shows that neither the sheet nor the deleted user's box reads the
// freed user.
TEST_F(ConversationWindowTest, AUserDeletedWhileTickedInTheInviteSheetIsNotInvited) {
    // makeUnheldUser keeps no fixture reference, so deleteAndSave can remove this user and returns
    // true when it does.
    User* gus = makeUnheldUser("A100000009", "Gus");
    auto* window = openWith(*ann_);
    auto* sheet = window->openInviteSheet();
    auto* model = sheet->inviteDataSource();
    // Ticks both users through their boxes, as clicks would.
    for (auto* user : std::vector<TreeItem*>{bob_.get(), gus}) {
        static_cast<ui::CheckBoxSubClass*>(sheet->outlineView()->indexWidget(model->indexOf(user)))
            ->click();
    }
    ASSERT_EQ(sheet->selection().size(), 2u);
    ASSERT_TRUE(deleteAndSave(gus));
    // The deleted user leaves the selection by itself and only bob_ stays, so the invitation
    // cannot name it.
    EXPECT_EQ(sheet->selection(), (std::set<TreeItem*>{bob_.get()}));

    sheet->inviteButton()->click();
    processEvents();
    EXPECT_EQ(window->users(), (std::vector<User*>{ann_.get(), bob_.get()}));
}

TEST_F(ConversationWindowTest, TextForAUserDeletedMeanwhileStaysAndTheWindowSaysWhy) {
    User* gus = makeUnheldUser("A100000009", "Gus");
    auto* window = openWith(*gus);
    // deleteAndSave returns false here, and the window goes on with a user whose removal was asked
    // for.
    ASSERT_FALSE(deleteAndSave(gus));  // the window holds it
    auto* input = window->messageTextView();
    input->setPlainText(QStringLiteral("are you there?"));
    // Sending keeps the typed text and shows a visible refusal naming the user, and no TSM packet
    // goes out.
    input->sendMessage();
    EXPECT_EQ(input->typedText(), QStringLiteral("are you there?"));
    ASSERT_NE(input->refusal(), nullptr);
    EXPECT_TRUE(input->refusal()->isVisible());
    EXPECT_TRUE(input->refusal()->text().contains(QStringLiteral("Gus")))
        << input->refusal()->text().toStdString();
    EXPECT_EQ(sentOf("TSM"), 0u);

    // Another window's user is still there: its text goes as before.
    auto* other = openWith(*ann_);
    other->messageTextView()->setPlainText(QStringLiteral("hello"));
    other->messageTextView()->sendMessage();
    // An emptied input shows that this window's text was sent.
    EXPECT_TRUE(other->messageTextView()->typedText().isEmpty());
    EXPECT_EQ(other->messageTextView()->refusal(), nullptr);
}

TEST_F(ConversationWindowTest, TheInviteSheetFollowsMembersAndPeopleComingAndGoing) {
    auto dan = makeUser("A100000004", "Dan", "0");
    auto* window = openChat({ann_.get(), bob_.get()});
    auto* sheet = window->openInviteSheet();
    auto* outline = sheet->outlineView();
    auto* model = sheet->inviteDataSource();
    // The users offered as the sheet shows them: in an open group, each with its tick box.
    const auto offered = [&] {
        processEvents();
        run(0.01);
        std::vector<std::string> names;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex group = model->index(row, 0);
            for (int child = 0; child < model->rowCount(group); ++child) {
                const QModelIndex user = model->index(child, 0, group);
                if (outline->isExpanded(group) && outline->indexWidget(user)) {
                    names.push_back(user.data().toString().toStdString());
                }
            }
        }
        return names;
    };
    // Declared outside the steps so that the user made in the last step stays alive until the
    // check that follows.
    std::shared_ptr<User> fay;
    const struct {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> offered;
    } steps[] = {
        {"as opened", [] {}, {"Dan"}},
        {"a member leaves", [&] { leaves(*window, *bob_); }, {"Bob", "Dan"}},
        {"one joins", [&] { window->invite({dan.get()}); }, {"Bob"}},
        {"one comes online", [&] { eve_->setStatus("0"); }, {"Bob", "Eve"}},
        {"one goes offline", [&] { bob_->setStatus("10"); }, {"Eve"}},
        {"one appears in a new group",
         [&] {
             fay = makeUser("A100000005", "Fay", "0");
             fay->setGroup(Group::insertNamed(*context_, "Lab").get());
             context_->save();
         },
         {"Eve", "Fay"}},
    };
    // Each step builds on the one before: Bob leaving makes him offerable, Dan joining removes
    // him, Eve coming online adds her, Bob going offline removes him, and Fay shows under her new
    // group.
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(offered(), step.offered) << step.what;
    }
}

TEST_F(ConversationWindowTest, InviteSheetOpensWithNoRowCurrent) {
    auto* window = openWith(*ann_);
    auto* sheet = window->openInviteSheet();
    // A tab focus-in sent straight to the view, as reaching it by keyboard would; afterwards no
    // row may be current.
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(sheet->outlineView(), &focus);
    EXPECT_FALSE(sheet->outlineView()->currentIndex().isValid());
    delete window;
}

TEST_F(ConversationWindowTest, ADesertedChatSaysSoSendsNothingAndClosesWithoutAsking) {
    QPointer<Conversation> window = openChat({ann_.get(), bob_.get()});
    window->show();
    // A shared reference to the Chat keeps it alive after the window has gone, for the last check.
    const auto chat = std::static_pointer_cast<Chat>(window->chat()->shared_from_this());
    // With one member left, the pane hides and the title names her with the group label, while the
    // deserted note stays hidden.
    leaves(*window, *bob_);
    EXPECT_TRUE(
        historyLines(*window).last().endsWith(QStringLiteral("Bob has left the conversation.")));
    EXPECT_TRUE(window->rightPane()->isHidden());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ann - Group Conversation"));
    EXPECT_TRUE(window->desertedNote()->isHidden());

    // Once ann_ leaves too, the title loses the name, ann_ has no window, the note shows and the
    // input is disabled.
    leaves(*window, *ann_);
    EXPECT_EQ(window->chat(), chat.get()) << "never a private conversation with who left";
    EXPECT_TRUE(historyLines(*window).last().endsWith(QStringLiteral("Nobody else is in it now.")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Group Conversation"));
    EXPECT_EQ(ann_->conversationWindow(), nullptr);
    EXPECT_FALSE(window->desertedNote()->isHidden());
    EXPECT_FALSE(window->messageTextView()->isEnabled());
    // Cleared so the close below can be checked for sending nothing at all.
    messages_.sent.clear();

    // The note's button closes it at once: there is nobody to tell.
    window->desertedNote()->findChild<QPushButton*>()->click();
    processEvents();
    EXPECT_FALSE(window);
    EXPECT_TRUE(messages_.sent.empty());
    EXPECT_EQ(chat->conversationWindow(), nullptr);
}

TEST_F(ConversationWindowTest, ThePaneComingAndGoingGivesTheWindowBackItsWidth) {
    auto dan = makeUser("A100000004", "Dan", "0");
    auto* window = openWith(*ann_);
    window->show();
    processEvents();
    const int width = window->width();
    const int history = window->conversationTextView()->width();
    // Three rounds, so a width that drifts a little on each show and hide would show up.
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        window->invite({dan.get()});  // the pane shows
        processEvents();
        ASSERT_FALSE(window->rightPane()->isHidden());
        // The history view keeps its width while the pane shows, so the window itself must grow.
        EXPECT_EQ(window->conversationTextView()->width(), history);
        leaves(*window, *dan);  // and hides
        processEvents();
        ASSERT_TRUE(window->rightPane()->isHidden());
        EXPECT_EQ(window->width(), width);
        EXPECT_EQ(window->conversationTextView()->width(), history);
    }
}

TEST_F(ConversationWindowTest, AChatFallenToOneMemberKeepsItsOwnFrameAndTitle) {
    auto dan = makeUser("A100000004", "Dan", "0");
    const std::string key = std::string(defaults::kWindowFramePrefix) + ann_->userId();
    // The frame saved under ann_'s own key, as "x y width height".
    const auto saved = [&] { return UserDefaults::standard().stringForKey(key); };
    auto* own = openWith(*ann_);
    own->show();
    own->setGeometry(100, 120, 500, 400);
    processEvents();
    // A second of timers lets the settled frame be saved.
    run(1);
    ASSERT_EQ(saved(), "100 120 500 400");

    auto* chat = openChat({ann_.get(), bob_.get(), dan.get()});
    chat->show();
    chat->setGeometry(300, 60, 700, 500);
    processEvents();
    leaves(*chat, *bob_);
    // After both leave, the chat has only ann_ left; it must still not save its frame under her
    // key.
    leaves(*chat, *dan);
    processEvents();
    run(1);
    ASSERT_NE(chat->chat(), nullptr);
    // It stays where it was, narrower only by its members' pane.
    EXPECT_EQ(chat->geometry().topLeft(), QPoint(300, 60));
    EXPECT_EQ(chat->height(), 500);
    // Still wider than her own window's 500, so the chat did not take her frame.
    EXPECT_GT(chat->width(), 500);
    EXPECT_EQ(chat->windowTitle(), QStringLiteral("Ann - Group Conversation"));
    EXPECT_EQ(own->windowTitle(), QStringLiteral("Ann - Conversation"));
    chat->setGeometry(320, 80, 380, 480);  // and moves on
    processEvents();
    run(1);
    // Moving the chat leaves her saved frame unchanged.
    EXPECT_EQ(saved(), "100 120 500 400");

    // The last member leaves too: what is left beside Ann's own window still is not it.
    leaves(*chat, *ann_);
    // Her own window is still the one she refers to.
    EXPECT_EQ(ann_->conversationWindow().get(), own->adapter().get());
    EXPECT_EQ(chat->windowTitle(), QStringLiteral("Group Conversation"));
    chat->setGeometry(330, 90, 390, 480);
    processEvents();
    run(1);
    EXPECT_EQ(saved(), "100 120 500 400");

    // Her later windows open where her own was, also once the other has closed.
    chat->close();
    own->close();
    processEvents();
    // After both windows close, a new one-user window opens at her saved frame.
    EXPECT_EQ(openWith(*ann_)->geometry(), QRect(100, 120, 500, 400));
    // Removes the key so later tests start with no saved frame.
    UserDefaults::standard().removeObject(key);
}

TEST_F(ConversationWindowTest, ClosingAChatAsksAndLeavesIt) {
    auto* window = openChat({ann_.get(), bob_.get()});
    window->show();
    QPointer<Conversation> alive(window);
    const auto chat = std::static_pointer_cast<Chat>(window->chat()->shared_from_this());

    window->close();
    processEvents();
    ASSERT_TRUE(alive);
    auto* sheet = window->findChild<QMessageBox*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sentOf("CRLR"), 0u);
    // Answers No where the sheet has that button, and the last button otherwise; either way the
    // chat stays open.
    sheet->button(QMessageBox::No) ? sheet->button(QMessageBox::No)->click()
                                   : sheet->buttons().last()->click();
    processEvents();
    ASSERT_TRUE(alive);

    // With kLeaveConversationConfirmation set, the close goes through with no answer needed, two
    // CRLR packets are counted and the Chat lets go of the window.
    setDefault(std::string(defaults::kLeaveConversationConfirmation), true);
    window->close();
    processEvents();
    EXPECT_FALSE(alive);
    EXPECT_EQ(sentOf("CRLR"), 2u);
    EXPECT_EQ(chat->conversationWindow(), nullptr);
}

TEST_F(ConversationWindowTest, ClosingAOneUserWindowAsksNothing) {
    QPointer<Conversation> window = openWith(*ann_);
    window->show();
    window->close();
    processEvents();
    EXPECT_FALSE(window);
    EXPECT_EQ(ann_->conversationWindow(), nullptr);
}

TEST_F(ConversationWindowTest, TheWindowsOwnMenuBarHoldsItsMenuAndCtrlWCloses) {
    QPointer<Conversation> one = openWith(*ann_);
    auto* bar = one->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->actions(), QList<QAction*>{one->conversationMenu()->menuAction()});
    EXPECT_EQ(one->conversationMenu()->title(), QStringLiteral("Con&versation"));
    // Close is expected as the menu's last action.
    QAction* close = one->conversationMenu()->actions().last();
    EXPECT_EQ(close->text(), QStringLiteral("Cl&ose"));
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));

    // The window is made active so that its Ctrl+W shortcut fires.
    QApplication::setActiveWindow(one);
    QTest::keyClick(one->messageTextView(), Qt::Key_W, Qt::ControlModifier);
    processEvents();
    EXPECT_FALSE(one);
    EXPECT_EQ(ann_->conversationWindow(), nullptr);

    // A chat asks first, as closing it by its title bar does.
    QPointer<Conversation> chat = openChat({ann_.get(), bob_.get()});
    chat->show();
    QApplication::setActiveWindow(chat);
    QTest::keyClick(chat->messageTextView(), Qt::Key_W, Qt::ControlModifier);
    processEvents();
    ASSERT_TRUE(chat);
    // The question is waiting and no CRLR packet has gone yet.
    EXPECT_NE(chat->findChild<QMessageBox*>(), nullptr);
    EXPECT_EQ(sentOf("CRLR"), 0u);
}

TEST_F(ConversationWindowTest, TextNotSentWhenTheWindowClosesComesBackWithTheNextWindow) {
    // One UnsentDrafts is shared through the hooks by every window here, so a draft outlives the
    // window it was typed in.
    ui::UnsentDrafts drafts;
    ui::ConversationHooks hooks;
    hooks.drafts = &drafts;
    QPointer<Conversation> one = openWith(*ann_, false, hooks);
    one->messageTextView()->setPlainText("see you at");
    QApplication::setActiveWindow(one);
    QTest::keyClick(one->messageTextView(), Qt::Key_W, Qt::ControlModifier);
    processEvents();
    ASSERT_FALSE(one);
    // bob_'s window starts empty, so drafts are kept per user.
    EXPECT_TRUE(openWith(*bob_, false, hooks)->messageTextView()->document()->isEmpty())
        << "another person's window";
    one = openWith(*ann_, false, hooks);
    EXPECT_EQ(one->messageTextView()->toPlainText(), "see you at");
    one->close();
    processEvents();
    // Closing again keeps the restored, still unsent text for the window after.
    EXPECT_TRUE(openWith(*ann_, false, hooks)->messageTextView()->toPlainText() == "see you at")
        << "kept again";
}

TEST_F(ConversationWindowTest, ClearingShowsOnlyLaterEntries) {
    addMessage(*ann_, "m1");
    auto* window = openWith(*ann_);
    // Clearing empties the view, and m1 is not loaded again on the next update; only m2 arrives.
    window->clearConversation();
    EXPECT_TRUE(window->conversationTextView()->document()->isEmpty());
    addMessage(*ann_, "m2");
    ModelEvents::shared().userHistoryUpdated(*ann_);
    EXPECT_EQ(shownMessages(*window), QStringList{"m2"});
}

TEST_F(ConversationWindowTest, RenamesAndPeerTextStayPlain) {
    auto* window = openWith(*ann_);
    ann_->setName("<b>Anna</b>");
    // The new name is used literally, tags included, both in the title and in the history line.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("<b>Anna</b> - Conversation"));
    EXPECT_TRUE(historyLines(*window).join('\n').contains(
        QStringLiteral("Ann has changed the name to <b>Anna</b>.")));
}

TEST_F(ConversationWindowTest, FrameIsSavedOnceWhenItSettlesOrAtCloseAndRestored) {
    const std::string key = std::string(defaults::kWindowFramePrefix) + ann_->userId();
    int saves = 0;
    // Counts every write of the frame key while counting is in scope.
    auto counting = UserDefaults::standard().observe(key, [&] { ++saves; });
    QPointer<Conversation> window = openWith(*ann_);
    window->show();
    processEvents();
    run(1);
    // Saves from opening and showing are dropped, so only the moves count.
    saves = 0;
    // Dragged across the screen and resized: one save when it stops, none on the way.
    for (int step = 1; step <= 40; ++step) {
        // The fortieth step ends at 40+40, 50+40, 460+40 and 400, which is the "80 90 500 400"
        // checked after.
        window->setGeometry(40 + step, 50 + step, 460 + step, 400);
        processEvents();
    }
    // No save while the moves come without a pause.
    EXPECT_EQ(saves, 0);
    run(1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(UserDefaults::standard().stringForKey(key), "80 90 500 400");

    // Closed before it settled: saved as it closes, once.
    window->setGeometry(30, 40, 520, 410);
    processEvents();
    // Closing before the frame settles saves at once, and the delayed save must not follow, so the
    // count stays at 2 after run(1).
    window->close();
    processEvents();
    EXPECT_FALSE(window);
    EXPECT_EQ(saves, 2);
    run(1);
    EXPECT_EQ(saves, 2);

    auto* again = openWith(*ann_);
    // The next window opens at the frame saved on close.
    EXPECT_EQ(again->geometry(), QRect(30, 40, 520, 410));
    UserDefaults::standard().removeObject(key);
}

TEST_F(ConversationWindowTest, AChatSaysThatAMemberWentOfflineButNotThatThisCopyQuit) {
    auto* window = openChat({ann_.get(), bob_.get()});
    const auto offlineLines = [&] {
        return historyLines(*window).filter(QStringLiteral(" is now offline")).size();
    };
    bob_->setStatus("10");
    // bob_ going offline is news: one line.
    EXPECT_EQ(offlineLines(), 1);
    // Eve is offline as she joins: no news.
    window->invite({eve_.get()});
    eve_->setStatus("10");
    // Quitting marks everybody offline here, though they all stay online.
    userList_->goOffline();
    EXPECT_TRUE(ann_->userOffline());
    EXPECT_EQ(offlineLines(), 1);
}

TEST_F(ConversationWindowTest, SendFilesActsOnlyWithoutAChatAsDropsDo) {
    auto* window = openWith(*ann_);
    EXPECT_TRUE(window->sendFilesAction()->isEnabled());
    // Inviting turns the window into a chat and disables the action; calling sendFiles anyway asks
    // nothing.
    window->invite({bob_.get()});
    ASSERT_NE(window->chat(), nullptr);
    EXPECT_FALSE(window->sendFilesAction()->isEnabled());
    window->sendFiles();
    processEvents();
    EXPECT_EQ(window->findChild<QMessageBox*>(), nullptr) << "nothing asked in a chat";
    leaves(*window, *bob_);  // a chat of one is still a chat
    EXPECT_FALSE(window->sendFilesAction()->isEnabled());
    // A window opened as a chat has the action disabled from the start.
    EXPECT_FALSE(openChat({bob_.get(), eve_.get()})->sendFilesAction()->isEnabled());
}

TEST_F(ConversationWindowTest, ItsMenuAnswersAltAndALetter) {
    auto* window = openWith(*ann_);
    auto* bar = window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // The fixture's mnemonic check must report nothing for this bar.
    EXPECT_EQ(mnemonicFaults(*bar), std::vector<std::string>{});
}

TEST_F(ConversationWindowTest, AMessageForAnotherWindowLeavesTheKeyboardWhereThePersonTypes) {
    // Both windows share one KeyPressWatch through their hooks, which sees the keys the test
    // sends.
    ui::KeyPressWatch keys;
    ui::ConversationHooks hooks;
    hooks.keys = &keys;
    QPointer<Conversation> typing = openWith(*ann_, false, hooks);
    QPointer<Conversation> other = openWith(*bob_, false, hooks);
    // other is shown and activated first and typing last, so typing ends up active.
    for (auto* window : {other.data(), typing.data()}) {
        window->show();
        window->activateWindow();
        processEvents();
    }
    ASSERT_EQ(QApplication::activeWindow(), typing.data());
    // Every pairing of kKeepFocus with other being minimised, four rounds, each typing one a.
    for (const bool front : {false, true}) {
        setDefault(std::string(defaults::kKeepFocus), front);
        for (const bool minimised : {false, true}) {
            if (minimised) {
                other->showMinimized();
                processEvents();
            }
            QTest::keyClick(typing->messageTextView(), Qt::Key_A);
            auto message = addMessage(*bob_, "m1");
            bob_->MessageReceived();
            // Neither the sound nor the popup may take activation or focus from the window being
            // typed in.
            message->playSoundAndPopupWindow();
            processEvents();
            EXPECT_EQ(QApplication::activeWindow(), typing.data()) << front << minimised;
            EXPECT_TRUE(typing->messageTextView()->hasFocus()) << front << minimised;
            // Not brought over the window being typed in: it stays where it is.
            EXPECT_EQ(other->isMinimized(), minimised) << front << minimised;
            EXPECT_TRUE(other->isVisible()) << front << minimised;
            // Both windows are put back as they were before the next round.
            other->showNormal();
            typing->activateWindow();
            processEvents();
        }
    }
    // Four rounds and four keys, none of them lost to the other window.
    EXPECT_EQ(typing->messageTextView()->toPlainText(), QStringLiteral("aaaa"));
}

TEST_F(ConversationWindowTest, BroughtToTheFrontAWindowTakesTheKeyboardOnlyWhenNobodyTypes) {
    setDefault(std::string(defaults::kKeepFocus), true);
    ui::KeyPressWatch keys;
    ui::ConversationHooks hooks;
    hooks.keys = &keys;
    QPointer<Conversation> first = openWith(*ann_, false, hooks);
    QPointer<Conversation> other = openWith(*bob_, false, hooks);
    first->activateWindow();
    processEvents();
    ASSERT_EQ(QApplication::activeWindow(), first.data());
    // Typed into the window that has the keyboard: the other one stays behind.
    QTest::keyClick(first->messageTextView(), Qt::Key_A);
    // The a typed into first counts as typing outside other, and not as typing outside first.
    EXPECT_GT(keys.typingOutside(other).count(), 0);
    EXPECT_EQ(keys.typingOutside(first).count(), 0);
    addMessage(*bob_, "m1")->playSoundAndPopupWindow();
    processEvents();
    // Someone is typing elsewhere, so the message does not make bob_'s window key.
    EXPECT_EQ(QApplication::activeWindow(), first.data());
    // Nobody typing (the last key went to the window itself, the first one's text is sent):
    // the window is made key.
    first->messageTextView()->clear();
    QTest::keyClick(other->messageTextView(), Qt::Key_B);
    addMessage(*bob_, "m2")->playSoundAndPopupWindow();
    processEvents();
    // With first's input empty and the last key in other itself, the message makes other active.
    EXPECT_EQ(QApplication::activeWindow(), other.data());
}

TEST_F(ConversationWindowTest, AHalfWrittenMessageKeepsTheKeyboardHoweverLongThePause) {
    setDefault(std::string(defaults::kKeepFocus), true);
    ui::KeyPressWatch keys;
    ui::ConversationHooks hooks;
    hooks.keys = &keys;
    QPointer<Conversation> first = openWith(*ann_, false, hooks);
    QPointer<Conversation> other = openWith(*bob_, false, hooks);
    other->show();
    first->show();
    first->activateWindow();
    processEvents();
    ASSERT_EQ(QApplication::activeWindow(), first.data());
    // Written a while ago: no key pressed for longer than counts as typing.
    first->messageTextView()->setPlainText(QStringLiteral("see you at"));
    ASSERT_EQ(keys.typingOutside(other).count(), 0);
    addMessage(*bob_, "m1")->playSoundAndPopupWindow();
    processEvents();
    // A non-empty input alone keeps the keyboard in first.
    EXPECT_EQ(QApplication::activeWindow(), first.data());
    // Sent (the input is empty): the next message brings its window forward.
    first->messageTextView()->clear();
    addMessage(*bob_, "m2")->playSoundAndPopupWindow();
    processEvents();
    // The input is empty and nobody is typing, so the message brings other forward.
    EXPECT_EQ(QApplication::activeWindow(), other.data());
}

}  // namespace
}  // namespace corvaline::testing
