#include "app/commands/ApplicationShortcuts.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/status/StatusSelection.h"
#include "app/support/AppTest.h"
#include "ui/conversation/Conversation.h"
#include "ui/conversation/TextViewForSending.h"
#include "ui/history/HistoryViewer.h"
#include "ui/mass/MassMessage.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/status/StatusSheet.h"

namespace corvaline::testing {
namespace {

// The application's commands from windows other than the main one, with the main window
// closed into the tray: only the window the person is in can take the keys.
class ApplicationShortcutsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        window().hide();
        auto ann = user("A100000001");
        ann->StartConversation(false);
        conversation_ = ui::Conversation::from(ann->conversationWindow());
        ASSERT_NE(conversation_, nullptr);
    }

    // The keys typed into `into`, once its window is the active one. The window system
    // reports activation later (offscreen too), and till then Qt still sees the last window
    // active, or none.
    static void press(QWidget* into, int key, Qt::KeyboardModifiers modifiers) {
        QWidget* window = into->window();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([window] {
            return QApplication::activeWindow() == window &&
                   QGuiApplication::focusWindow() == window->windowHandle();
        }));
        QTest::keyClick(into, Qt::Key(key), modifiers);
    }

    // Puts the status back to Away without a sheet.
    void beAway() {
        me().setStatus("2");
        delegate_->status()->statusMatrixSelectionChanged(std::nullopt);
    }

    template <typename Window>
    static Window* shown() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<Window*>(widget); found && found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }

    QPointer<ui::Conversation> conversation_;
};

TEST_F(ApplicationShortcutsTest, TheApplicationsCommandsAnswerInAConversation) {
    ui::TextViewForSending* input = conversation_->messageTextView();
    beAway();
    press(input, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(me().status(), "0");
    EXPECT_EQ(input->toPlainText(), QString());  // the keys typed nothing

    press(input, Qt::Key_2, Qt::ControlModifier);
    auto* sheet = delegate_->status()->sheet();
    EXPECT_TRUE(sheet->isVisible());
    sheet->cancelButton()->click();

    press(input, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(delegate_->settings(), nullptr);
    EXPECT_TRUE(delegate_->settings()->isVisible());
    // The page for conversations, as the conversation's own Settings command opens.
    EXPECT_EQ(delegate_->settings()->currentTabName(), QStringLiteral("Messaging"));
    delegate_->settings()->hide();

    press(input, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(shown<ui::HistoryViewer>(), nullptr);
    press(input, Qt::Key_M, Qt::ControlModifier);
    EXPECT_NE(shown<ui::MassMessage>(), nullptr);

    QAction* quitAction = delegate_->quitAction();
    if (quitAction->shortcut().isEmpty()) {
        // Offscreen Qt takes its standard keys from Windows, which has none for Quit; the
        // desktops' own (X11, GNOME, KDE) have Ctrl+Q.
        quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    }
    QSignalSpy quit(quitAction, &QAction::triggered);
    // The program would end here, and with it every event loop the next tests start.
    QObject::disconnect(quitAction, &QAction::triggered, delegate_.get(), nullptr);
    press(input, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);

    // The window's own keys stay its own.
    press(input, Qt::Key_W, Qt::ControlModifier);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(conversation_);
}

TEST_F(ApplicationShortcutsTest, TheStatusKeysAnswerInTheHistoryAndMassMessageWindows) {
    press(conversation_->messageTextView(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    press(conversation_->messageTextView(), Qt::Key_M, Qt::ControlModifier);
    const std::vector<QWidget*> windows{shown<ui::HistoryViewer>(), shown<ui::MassMessage>()};
    for (QWidget* window : windows) {
        ASSERT_NE(window, nullptr);
        beAway();
        press(window->focusWidget() ? window->focusWidget() : window, Qt::Key_1,
              Qt::ControlModifier);
        EXPECT_EQ(me().status(), "0") << window->metaObject()->className();
    }
}

TEST_F(ApplicationShortcutsTest, AModalDialogHoldsThemBack) {
    for (const auto modality : {Qt::WindowModal, Qt::ApplicationModal}) {
        beAway();
        QDialog dialog(conversation_);
        dialog.setWindowModality(modality);
        press(&dialog, Qt::Key_1, Qt::ControlModifier);
        EXPECT_EQ(me().status(), "2") << modality;
        dialog.hide();
        press(conversation_->messageTextView(), Qt::Key_1, Qt::ControlModifier);
        EXPECT_EQ(me().status(), "0") << modality;  // and lets go of them when it goes
    }
}

}  // namespace
}  // namespace corvaline::testing
