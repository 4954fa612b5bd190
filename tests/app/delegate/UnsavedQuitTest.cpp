#include "app/delegate/UnsavedQuit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <thread>

#include "app/support/AppTest.h"
#include "core/model/support/StoreFile.h"
#include "core/net/support/BroadcastPeer.h"

namespace corvaline::testing {
namespace {

// The store cannot be written while another program holds its lock; the person's Quit then
// asks before the messages kept in memory are lost.
class UnsavedQuitTest : public AppTest {
  protected:
    std::string storeFile() const {
        return (AppStore::shared().applicationFilesDirectory() / AppStore::kStoreFile).string();
    }
    void addMessages(int count) {
        for (int i = 0; i < count; ++i) {
            auto message = context().insert<Message>();
            message->setMessage("kept in memory");
            message->addUserObject(*user("A100000004"));
        }
        SaveAppContextIfChanged();
    }
    int quits_ = 0;

    QAbstractButton* button(QMessageBox& box, QMessageBox::ButtonRole role) {
        for (auto* button : box.buttons()) {
            if (box.buttonRole(button) == role) {
                return button;
            }
        }
        return nullptr;
    }
};

TEST_F(UnsavedQuitTest, QuittingWithMessagesNotSavedAsksNamingHowManyAndSavesOnTryAgain) {
    auto lock = std::make_unique<StoreWriteLock>(storeFile());
    ASSERT_TRUE(lock->held());
    addMessages(2);
    ASSERT_TRUE(AppStore::shared().saveProblem());
    EXPECT_TRUE(window().storeNote()->isVisibleTo(&window()));
    EXPECT_NE(window().storeNote()->text().indexOf(
                  QString::fromStdString(AppStore::shared().applicationFilesDirectory().string())),
              -1)
        << window().storeNote()->text().toStdString();

    app::UnsavedQuit quit(
        &window(), nullptr, [this] { ++quits_; }, std::chrono::milliseconds(0));
    quit.quitAsked();
    QMessageBox* question = quit.openQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "2 messages are not saved yet. If you quit now, they are lost.");
    EXPECT_EQ(question->defaultButton()->text(), "Wait and Try Again");
    ASSERT_NE(button(*question, QMessageBox::DestructiveRole), nullptr);
    EXPECT_EQ(button(*question, QMessageBox::DestructiveRole)->text(), "Quit and Lose Them");

    lock.reset();  // the cause is gone
    question->defaultButton()->click();
    EXPECT_EQ(quit.openQuestion(), nullptr);
    ASSERT_NE(quit.waitingNote(), nullptr) << "it waits for the next attempt, and says so";
    EXPECT_EQ(quit.waitingNote()->text(),
              "Waiting to save 2 messages. Corvaline tries again in a few seconds and quits "
              "once they are saved.");
    EXPECT_TRUE(AppStore::shared().saveProblem()) << "not tried again at once";
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(quit.waitingNote(), nullptr);
    EXPECT_EQ(quit.openQuestion(), nullptr) << "saved now: no second question";
    EXPECT_EQ(quits_, 1);
    EXPECT_FALSE(quit.losing());
    EXPECT_FALSE(AppStore::shared().saveProblem());
    EXPECT_FALSE(window().storeNote()->isVisibleTo(&window()));
    EXPECT_EQ(storedMessagesTo(storeFile(), "kept in memory"), 2);
}

TEST_F(UnsavedQuitTest, QuittingAndLosingThemEndsWithoutWaiting) {
    {
        StoreWriteLock lock(storeFile());
        ASSERT_TRUE(lock.held());
        addMessages(1);
        app::UnsavedQuit quit(
            &window(), nullptr, [this] { ++quits_; }, std::chrono::milliseconds(0));
        quit.quitAsked();
        ASSERT_NE(quit.openQuestion(), nullptr);
        EXPECT_EQ(quit.openQuestion()->text(),
                  "1 message is not saved yet. If you quit now, it is lost.");
        // Trying again while the cause lasts asks again.
        quit.openQuestion()->defaultButton()->click();
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_NE(quit.openQuestion(), nullptr);
        button(*quit.openQuestion(), QMessageBox::DestructiveRole)->click();
        QApplication::processEvents();
        EXPECT_TRUE(quit.losing());
        EXPECT_EQ(quits_, 1);
    }
    // Nothing asks when everything is saved.
    SaveAppContextIfChanged();
    app::UnsavedQuit quit(
        &window(), nullptr, [this] { ++quits_; }, std::chrono::milliseconds(0));
    quit.quitAsked();
    EXPECT_EQ(quit.openQuestion(), nullptr);
    EXPECT_EQ(quits_, 2);
}

// The end of a session may leave the program only seconds (a display server that went away):
// the goodbye is on the wire before the program waits for a save that fails.
TEST_F(UnsavedQuitTest, TheGoodbyeLeavesBeforeTheWaitForASaveThatFails) {
    BroadcastPeer peer;
    setDefault(std::string(defaults::kBroadcasts), peer.targets());
    auto lock = std::make_unique<StoreWriteLock>(storeFile());
    ASSERT_TRUE(lock->held());
    addMessages(1);
    ASSERT_TRUE(AppStore::shared().saveProblem());
    // The other program lets go of the store once it hears the goodbye: only a save tried
    // after the goodbye can succeed.
    std::thread otherProgram([&] {
        for (std::string type = "?"; !type.empty() && type != "UO";) {
            type = peer.next(std::chrono::seconds(10));
        }
        lock.reset();
    });
    delegate_->applicationWillTerminate();
    otherProgram.join();
    EXPECT_EQ(storedMessagesTo(storeFile(), "kept in memory"), 1);
}

}  // namespace
}  // namespace corvaline::testing
