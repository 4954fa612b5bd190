#include "ui/conversation/UnsentInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "ui/conversation/TextViewForSending.h"

namespace corvaline::ui {
namespace {

// Two windows with a message input each, as a conversation has one; the first is active.
class UnsentInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto& window : windows_) {
            window = std::make_unique<QWidget>();
            auto* layout = new QVBoxLayout(window.get());
            layout->addWidget(new TextViewForSending(window.get()));
            window->show();
        }
        activate(0);
        held_ = std::make_unique<QWidget>();  // a window held back from the screen
    }
    void TearDown() override {
        held_.reset();
        for (auto& window : windows_) {
            window.reset();
        }
    }
    // Twice: the wait looks once the event that may end it is over, in a later turn.
    static void processEvents() {
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void activate(int index) {
        windows_[index]->activateWindow();
        processEvents();
        ASSERT_EQ(QApplication::activeWindow(), windows_[index].get());
    }
    TextViewForSending* input(int index) {
        return windows_[index]->findChild<TextViewForSending*>();
    }
    // Starts the held window's wait for the first window's input; counts its ends.
    void waitForTheFirst() {
        auto* found = unsent::inputOutside(*held_);
        ASSERT_EQ(found, input(0));
        unsent::whenSentOrLeft(*found, *held_, [this] { ++ends_; });
        processEvents();
    }
    // The wait's count of the quiet time after sending, while it runs; none otherwise.
    QTimer* quiet() const {
        auto* timer = held_->findChild<QTimer*>();
        return timer && timer->isActive() ? timer : nullptr;
    }
    // The quiet time after sending has passed.
    void quietTimePasses() {
        ASSERT_NE(quiet(), nullptr);
        EXPECT_EQ(quiet()->interval(), 5000);
        QMetaObject::invokeMethod(quiet(), "timeout");
        processEvents();
    }

    std::unique_ptr<QWidget> windows_[2];
    std::unique_ptr<QWidget> held_;
    int ends_ = 0;
};

TEST_F(UnsentInputTest, OnlyTheActiveWindowsInputWithTextCounts) {
    EXPECT_EQ(unsent::inputOutside(*held_), nullptr) << "nothing written";
    input(1)->setPlainText("elsewhere");
    EXPECT_EQ(unsent::inputOutside(*held_), nullptr) << "written in a window left since";
    input(0)->setPlainText("half a");
    EXPECT_EQ(unsent::inputOutside(*held_), input(0));
    EXPECT_EQ(unsent::inputOutside(*windows_[0]), nullptr) << "the window's own text";
}

TEST_F(UnsentInputTest, TheWaitEndsOnceThePersonHasNotTypedForAWhileAfterSending) {
    input(0)->setPlainText("half a");
    waitForTheFirst();
    unsent::whenSentOrLeft(*input(0), *held_, [this] { ends_ += 10; });  // one wait a window
    input(0)->insertPlainText(" sentence");
    processEvents();
    EXPECT_EQ(quiet(), nullptr);
    input(0)->clear();  // sent
    processEvents();
    EXPECT_EQ(ends_, 0) << "the next line would go into the window that comes";
    input(0)->setPlainText("and a");  // the next short line
    processEvents();
    EXPECT_EQ(quiet(), nullptr) << "writing again";
    input(0)->clear();
    processEvents();
    quietTimePasses();
    EXPECT_EQ(ends_, 1);
    input(0)->setPlainText("more");
    input(0)->clear();
    activate(1);
    EXPECT_EQ(ends_, 1);
}

TEST_F(UnsentInputTest, TheWaitEndsWhenThePersonLeavesTheWindowOrItGoes) {
    input(0)->setPlainText("half a");
    waitForTheFirst();
    activate(1);
    EXPECT_EQ(ends_, 1);

    activate(0);
    waitForTheFirst();
    windows_[0].reset();
    processEvents();
    EXPECT_EQ(ends_, 2);
}

TEST_F(UnsentInputTest, TheWindowsOwnDialogsCountAsTheWindow) {
    QWidget dialog(windows_[0].get(), Qt::Dialog);  // its file chooser
    dialog.show();
    input(0)->setPlainText("half a");
    dialog.activateWindow();
    processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &dialog);
    waitForTheFirst();
    EXPECT_EQ(unsent::inputOutside(*windows_[0]), nullptr) << "the window's own text";
    EXPECT_TRUE(unsent::holdsTheKeys(*windows_[0]));
    EXPECT_FALSE(unsent::holdsTheKeys(*windows_[1]));

    activate(0);
    dialog.activateWindow();
    processEvents();
    EXPECT_EQ(ends_, 0) << "the held window would take the keys from the dialog";
    activate(1);
    EXPECT_EQ(ends_, 1);
}

TEST_F(UnsentInputTest, AWindowThatGoesWhileItWaitsIsNeverShown) {
    input(0)->setPlainText("half a");
    waitForTheFirst();
    held_.reset();
    input(0)->clear();
    activate(1);
    EXPECT_EQ(ends_, 0);
}

}  // namespace
}  // namespace corvaline::ui
