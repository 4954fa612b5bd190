/*
 * Exercises StatusSelection, which joins the main window's three status buttons, the status
 * actions shared by the menus, and one StatusSheet. Choosing Busy or Away opens the sheet with
 * that status's stored message and counts down in the sheet's button title. When the count ends,
 * the status and text are applied. Typing stops the count, so only the button or Return applies,
 * and Cancel restores the earlier buttons and ticks. Status "0" is Available, "1" Busy and "2"
 * Away. The tests also cover changes the core makes on its own and the signed-out state, with
 * seconds passing on AppTest's virtual loop.
 */
#include "app/status/StatusSelection.h"

#include <QAbstractButton>
#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/support/AppTest.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/services/UserInterface.h"
#include "ui/status/StatusSheet.h"

namespace corvaline::testing {
namespace {

class StatusSelectionTest : public AppTest {
  protected:
    // Helpers that reach the selection and its sheet through the delegate on each call.
    app::StatusSelection& status() { return *delegate_->status(); }
    ui::StatusSheet& sheet() { return *status().sheet(); }
    QString title() { return sheet().buttonTitle(); }
    // Both menus share these actions; their ticks are the menus' ticks.
    int tickedAction() {
        for (auto* action : status().actions()) {
            if (action->isChecked()) {
                return action->data().toInt();
            }
        }
        return -1;
    }
};

// Worked through: the click is at 0 s, the title reads "[9]" at 1 s and "[0]" at 10 s, and the
// status is applied one second later, at 11 s.
TEST_F(StatusSelectionTest, AwayCountsDownAndAppliesTheStoredTextAtElevenSeconds) {
    setDefault(defaults::kAwayMessage, "Back at three");
    ASSERT_EQ(me().status(), "0");
    window().statusButton(2)->click();
    EXPECT_TRUE(sheet().isVisible());
    EXPECT_EQ(sheet().text(), "Back at three");
    EXPECT_EQ(title(), "Set Status");
    EXPECT_EQ(me().status(), "0");  // nothing changes while the sheet counts

    // The times are absolute seconds since the click; runFor advances only by the gap since the
    // previous row.
    const std::vector<std::pair<double, QString>> table = {
        {1, "Set Status [9]"},
        {2, "Set Status [8]"},
        {9, "Set Status [1]"},
        {10, "Set Status [0]"},
    };
    double elapsed = 0;
    for (const auto& [at, expected] : table) {
        runFor(at - elapsed);
        elapsed = at;
        EXPECT_EQ(title(), expected) << "after " << at << " s";
        EXPECT_EQ(me().status(), "0");
    }
    runFor(1);
    EXPECT_EQ(me().status(), "2");
    EXPECT_EQ(me().statusString(), "Back at three");
    // Applying writes the sheet's text back under the Away key, so an unedited message keeps its
    // stored value.
    EXPECT_EQ(UserDefaults::standard().stringForKey(defaults::kAwayMessage), "Back at three");
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_EQ(tickedAction(), 2);
    // After applying, the countdown has ended and the title drops its bracketed count.
    runFor(1);
    EXPECT_FALSE(status().isCounting());
    EXPECT_EQ(title(), "Set Status");
}

// At 3 s the title shows "[7]". A keystroke in the text removes the count, and even 30 s more
// apply nothing.
TEST_F(StatusSelectionTest, TypingStopsTheCountdownAndOnlyTheButtonApplies) {
    setDefault(defaults::kBusyMessage, "In a meeting");
    window().statusButton(1)->click();
    runFor(3);
    EXPECT_EQ(title(), "Set Status [7]");
    sheet().textEdit()->setFocus();
    QTest::keyClicks(sheet().textEdit(), " until 4");
    runFor(1);
    EXPECT_EQ(title(), "Set Status");
    EXPECT_FALSE(status().isCounting());
    runFor(30);
    EXPECT_EQ(me().status(), "0");
    EXPECT_TRUE(sheet().isVisible());

    // Return applies Busy with the edited text and also stores that text as the new Busy message.
    QTest::keyClick(sheet().textEdit(), Qt::Key_Return);  // as the button does
    EXPECT_EQ(me().status(), "1");
    EXPECT_EQ(UserDefaults::standard().stringForKey(defaults::kBusyMessage),
              "In a meeting until 4");
    EXPECT_EQ(me().statusString(), "In a meeting until 4");
    EXPECT_FALSE(sheet().isVisible());
}

// Cancelling at 2 s puts the check back on Available and the tick back on action 0. Running 20 s
// more shows the countdown ended rather than paused.
TEST_F(StatusSelectionTest, CancelLeavesTheStatusAndPutsButtonsAndTicksBack) {
    window().statusButton(1)->click();
    runFor(2);
    sheet().cancelButton()->click();
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_EQ(me().status(), "0");
    EXPECT_TRUE(window().statusButton(0)->isChecked());
    EXPECT_EQ(tickedAction(), 0);
    runFor(20);
    EXPECT_EQ(me().status(), "0");
}

// Cancel at 4 s, then reopen through the shared action. The title at 1 s reads "[9]", not the old
// count's remainder, and Away is applied 11 s after reopening.
TEST_F(StatusSelectionTest, EveryOpeningCountsFromNineWithOneTimer) {
    window().statusButton(2)->click();
    runFor(4);
    sheet().cancelButton()->click();
    // Opened again before the old timer saw the stop flag.
    status().actions()[2]->trigger();
    // Triggering a menu action also checks the matching main-window button.
    EXPECT_TRUE(window().statusButton(2)->isChecked());
    runFor(1);
    EXPECT_EQ(title(), "Set Status [9]");
    runFor(10);
    EXPECT_EQ(me().status(), "2");
}

// Each round starts at Available, opens the Away sheet and switches 3 s later. Choosing Available
// closes the sheet with no countdown. Choosing Busy opens a fresh sheet with Busy's text and its
// own count. Either way, neither stored message changes.
TEST_F(StatusSelectionTest, AnotherChoiceEndsTheSheetAndItsTextStaysWithItsStatus) {
    // The tray menu (and the shortcuts of other windows) reach the statuses while the sheet
    // is open on the main window.
    setDefault(defaults::kAwayMessage, "Back at three");
    setDefault(defaults::kBusyMessage, "In a meeting");
    struct Case {
        int next;
        const char* status;
        const char* sheetText;  // the next sheet's text, when it opens one
    };
    // The first round has no next sheet, so sheetText is null there.
    for (const Case& choice : {Case{0, "0", nullptr}, Case{1, "1", "In a meeting"}}) {
        me().setStatus("0");
        status().statusMatrixSelectionChanged(std::nullopt);
        status().actions()[2]->trigger();
        runFor(3);
        status().actions()[choice.next]->trigger();
        if (choice.sheetText) {
            EXPECT_TRUE(sheet().isVisible());
            EXPECT_EQ(sheet().text(), choice.sheetText);
            runFor(1);
            EXPECT_EQ(title(), "Set Status [9]");  // the new sheet's own countdown
        } else {
            EXPECT_FALSE(sheet().isVisible());
            EXPECT_FALSE(status().isCounting());
        }
        // Twelve seconds outlast any countdown, so the status read afterwards is final.
        runFor(12);
        EXPECT_EQ(me().status(), choice.status) << choice.next;
        EXPECT_EQ(tickedAction(), choice.next);
        EXPECT_EQ(UserDefaults::standard().stringForKey(defaults::kAwayMessage), "Back at three");
        EXPECT_EQ(UserDefaults::standard().stringForKey(defaults::kBusyMessage), "In a meeting");
    }
}

// The core sets Away at 3 s while the Busy sheet counts. At 12 s the sheet still applies Busy with
// Busy's text, and the checks move back to Busy.
TEST_F(StatusSelectionTest, TheSheetAppliesItsOwnStatusWhenTheCoreMovedTheButtons) {
    setDefault(defaults::kAwayMessage, "Back at three");
    setDefault(defaults::kBusyMessage, "In a meeting");
    window().statusButton(1)->click();
    runFor(3);
    me().setStatus("2");  // auto-away while the sheet counts
    CoreServices::shared().windows->statusMatrixSelectionChanged();
    runFor(9);
    EXPECT_EQ(me().status(), "1");
    EXPECT_EQ(me().statusString(), "In a meeting");
    EXPECT_EQ(UserDefaults::standard().stringForKey(defaults::kAwayMessage), "Back at three");
    EXPECT_TRUE(window().statusButton(1)->isChecked());
    EXPECT_EQ(tickedAction(), 1);
}

// Available is applied at once, whether from the button or from the action, and never opens the
// sheet.
TEST_F(StatusSelectionTest, AvailableNeverShowsTheSheet) {
    me().setStatus("2");
    window().statusButton(0)->click();
    EXPECT_EQ(me().status(), "0");
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_FALSE(status().isCounting());
    status().actions()[0]->trigger();
    EXPECT_FALSE(sheet().isVisible());
}

// The core's own status change moves the checks and ticks and leaves the sheet closed.
TEST_F(StatusSelectionTest, TheCoreMovesButtonsAndTicksWithoutASheet) {
    me().setStatus("2");  // as auto-away does, followed by its call to the windows
    CoreServices::shared().windows->statusMatrixSelectionChanged();
    EXPECT_TRUE(window().statusButton(2)->isChecked());
    EXPECT_EQ(tickedAction(), 2);
    EXPECT_FALSE(sheet().isVisible());
}

// Signing out closes an open sheet, unchecks and disables every button and action, and keeps later
// status changes from showing a tick. Signing in shows the current status, Away, again.
TEST_F(StatusSelectionTest, SignedOutByAnotherCopyNoStatusShowsUntilSignIn) {
    me().setStatus("1");
    CoreServices::shared().windows->statusMatrixSelectionChanged();
    window().statusButton(2)->click();  // a sheet open when the other copy comes
    ASSERT_TRUE(sheet().isVisible());

    delegate_->core()->userList()->stopEverything();
    EXPECT_FALSE(sheet().isVisible());
    // Tags 0 to 2 cover each button and action.
    for (int tag = 0; tag < 3; ++tag) {
        EXPECT_FALSE(window().statusButton(tag)->isChecked()) << tag;
        EXPECT_FALSE(window().statusButton(tag)->isEnabled()) << tag;
        EXPECT_FALSE(status().actions()[tag]->isEnabled()) << tag;
    }
    EXPECT_EQ(tickedAction(), -1);
    // Auto-away still runs, and must not bring a status back while signed out.
    me().setStatus("2");
    CoreServices::shared().windows->statusMatrixSelectionChanged();
    EXPECT_EQ(tickedAction(), -1);
    EXPECT_FALSE(window().statusButton(2)->isChecked());
    runFor(12);  // the closed sheet's countdown applies nothing
    EXPECT_EQ(me().status(), "2");

    window().signInButton()->click();
    EXPECT_TRUE(window().statusButton(2)->isChecked());
    EXPECT_TRUE(window().statusButton(0)->isEnabled());
    EXPECT_TRUE(status().actions()[0]->isEnabled());
    EXPECT_EQ(tickedAction(), 2);
}

}  // namespace
}  // namespace corvaline::testing
