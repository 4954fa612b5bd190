// The tray icon follows the desktop's tray: it appears when a tray does after the start, goes
// with it, and closing the main window quits only while there is no tray.
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "app/support/AppTest.h"
#include "core/model/entities/Me.h"
#include "desktop/tray/TrayAvailability.h"
#include "ui/conversation/Conversation.h"
#include "ui/icons/StatusIcons.h"

namespace corvaline::testing {
namespace {

// A tray that comes and goes when the test says.
class FakeTray : public desktop::TrayAvailability {
  public:
    explicit FakeTray(bool available = false) : available_(available) {}
    bool isAvailable() const override { return available_; }
    void set(bool available) {
        available_ = available;
        emit availabilityChanged(available);
    }

  private:
    bool available_ = false;
};

class TrayIconTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Started again, at a time the desktop shows no tray.
        delegate_.reset();
        auto tray = std::make_unique<FakeTray>();
        tray_ = tray.get();
        delegate_ = std::make_unique<app::CVLAppDelegate>(loop_, std::move(tray));
        delegate_->applicationDidFinishLaunching();
    }

    // Started again, the desktop's tray showing already (a login).
    void restartWithTray() {
        delegate_.reset();
        auto tray = std::make_unique<FakeTray>(true);
        tray_ = tray.get();
        delegate_ = std::make_unique<app::CVLAppDelegate>(loop_, std::move(tray));
        delegate_->applicationDidFinishLaunching();
    }
    bool trayLooksLike(const char* status) {
        return delegate_->trayIcon()->icon().pixmap(32).toImage() ==
               ui::applicationIconWithStatus(status).pixmap(32).toImage();
    }

    FakeTray* tray_ = nullptr;
};

TEST_F(TrayIconTest, ATrayThereAtTheStartShowsTheStatusAtOnce) {
    restartWithTray();
    ASSERT_NE(delegate_->trayIcon(), nullptr);
    EXPECT_TRUE(trayLooksLike("Normal"));
    me().setStatus("2");
    EXPECT_TRUE(trayLooksLike("Away"));
}

// A window for a message held back while the person writes elsewhere cannot ask for attention
// itself; the tray does, until it has come or gone.
TEST_F(TrayIconTest, AWindowHeldBackShowsAMessageInTheTrayUntilItComesOrGoes) {
    restartWithTray();
    auto* windows = CoreServices::shared().windows;
    auto ann = user("A100000001");
    auto dan = user("A100000004");
    auto first = windows->openConversation({ann.get()}, nullptr, true);
    auto second = windows->openConversation({dan.get()}, nullptr, true);
    ASSERT_FALSE(first->isVisible());
    first->requestAttention();
    second->requestAttention();
    EXPECT_TRUE(trayLooksLike("Message"));
    first->showWindow();
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(trayLooksLike("Message")) << "one still waits";
    delete ui::Conversation::from(second);
    EXPECT_TRUE(trayLooksLike("Normal"));

    // Opened by the person (from the main list) before its turn came, it has come all the same.
    auto third = windows->openConversation({dan.get()}, nullptr, true);
    third->requestAttention();
    EXPECT_TRUE(trayLooksLike("Message"));
    third->makeKeyAndFront();
    EXPECT_TRUE(third->isVisible());
    EXPECT_TRUE(trayLooksLike("Normal"));
    delete ui::Conversation::from(third);
}

TEST_F(TrayIconTest, TheIconComesWithATrayAfterTheStartAndGoesWithIt) {
    EXPECT_EQ(delegate_->trayIcon(), nullptr);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    tray_->set(true);
    QPointer<QSystemTrayIcon> icon = delegate_->trayIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(icon->icon().isNull());
    ASSERT_NE(icon->contextMenu(), nullptr);
    EXPECT_TRUE(icon->contextMenu()->actions().contains(delegate_->quitAction()));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    window().close();  // into the tray
    EXPECT_FALSE(window().isVisible());
    tray_->set(false);
    EXPECT_TRUE(icon.isNull());
    EXPECT_EQ(delegate_->trayIcon(), nullptr);
    EXPECT_TRUE(window().isVisible()) << "out of reach without the tray";
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    tray_->set(true);
    icon = delegate_->trayIcon();
    ASSERT_NE(icon, nullptr);
    tray_->set(true);  // another tray took over: the icon docks in it anew
    EXPECT_TRUE(icon.isNull());
    EXPECT_NE(delegate_->trayIcon(), nullptr);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

TEST_F(TrayIconTest, SignedOutByAnotherCopyTheTrayShowsThePersonOffline) {
    tray_->set(true);
    QSystemTrayIcon* icon = delegate_->trayIcon();
    ASSERT_NE(icon, nullptr);
    const auto looksLike = [&](const char* status) {
        return icon->icon().pixmap(32).toImage() ==
               ui::applicationIconWithStatus(status).pixmap(32).toImage();
    };
    EXPECT_TRUE(looksLike("Normal"));

    delegate_->core()->userList()->stopEverything();
    EXPECT_TRUE(looksLike("Offline"));
    EXPECT_EQ(icon->toolTip(), "Corvaline: signed out");
    me().setStatus("2");  // auto-away while signed out
    EXPECT_TRUE(looksLike("Offline"));
    EXPECT_TRUE(window().windowIcon().pixmap(32).toImage() ==
                ui::applicationIconWithStatus("Offline").pixmap(32).toImage());

    window().signInButton()->click();
    EXPECT_TRUE(looksLike("Away"));
    EXPECT_EQ(icon->toolTip(), "Corvaline");
}

}  // namespace
}  // namespace corvaline::testing
