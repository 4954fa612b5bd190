/*
 * Tests of the application delegate, run on the AppTest fixture, which provides delegate_, loop_,
 * a home_ folder and helpers such as window(), me(), user() and group(). Each test begins with the
 * core already launched behind the main window. It then calls the delegate's own steps (launch,
 * terminate, restore, class initialize) or works the window and roster view, and checks the shared
 * CoreServices, the store and the widgets. Tests that imitate a new start reset delegate_ before
 * they construct the next one on the same loop_, so the two delegates never overlap.
 * DamagedSettingsTest writes a broken settings file before the base SetUp runs.
 */
#include "app/delegate/CVLAppDelegate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/support/AppTest.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/SystemMessage.h"
#include "core/model/services/UserInterface.h"
#include "core/net/TCPserver.h"
#include "core/net/UDPserver.h"
#include "desktop/activation/ActivationToken.h"
#include "platform/trace/DebugTracer.h"
#include "ui/conversation/Conversation.h"
#include "ui/roster/RosterModel.h"
#include "ui/roster/RosterView.h"
#include "ui/support/Mnemonics.h"

namespace corvaline::testing {
namespace {

using CVLAppDelegateTest = AppTest;

TEST_F(CVLAppDelegateTest, StartsTheCoreBehindTheWindowAndFollowsTheStoredStatus) {
    // services is a reference to the shared object, so these checks see exactly what the launch
    // wrote into it.
    auto& services = CoreServices::shared();
    auto* core = delegate_->core();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->isRunning());
    EXPECT_EQ(services.userList, core->userList());
    EXPECT_EQ(services.messages, core->tcpServer());
    EXPECT_EQ(services.presence, core->udpServer());
    EXPECT_NE(services.windows, nullptr);
    EXPECT_EQ(services.activity, nullptr);  // offscreen, without a desktop session, no idle time
    EXPECT_EQ(services.mainQueue, loop_.get());
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(window().servicesStopped());
    EXPECT_TRUE(window().rosterView()->isVisible());
    // On a first launch button 0 is checked; after status "1" is stored and the program
    // relaunches, button 1 must be, so the checked button follows the stored status.
    EXPECT_TRUE(window().statusButton(0)->isChecked());
    EXPECT_EQ(delegate_->trayIcon(), nullptr);  // offscreen there is no tray, and no complaint
    EXPECT_EQ(window().menuBar()->actions().front()->text(), "&Corvaline");

    // The status is set before the old delegate goes away, and the relaunch must find "1" both on
    // me() and in the checked status button.
    me().setStatus("1");
    delegate_.reset();  // a new start of the program
    delegate_ = std::make_unique<app::CVLAppDelegate>(loop_);
    // Launch is a separate call after construction, here as in every other restart in these tests.
    delegate_->applicationDidFinishLaunching();
    EXPECT_EQ(me().status(), "1");
    EXPECT_TRUE(window().statusButton(1)->isChecked());
}

TEST_F(CVLAppDelegateTest, EveryMenuItemAnswersAltAndALetterOfItsOwn) {
    // mnemonicFaults yields one string per problem it finds, and an empty vector is the only
    // passing result, for the menu bar and for each context menu.
    EXPECT_EQ(mnemonicFaults(*window().menuBar()), std::vector<std::string>{});
    // The context menus of the empty area, of a group row and of a user row.
    auto* view = qobject_cast<ui::RosterView*>(window().rosterView());
    ASSERT_NE(view, nullptr);
    // Expanding first makes the first user row inside the first group visible, so its visualRect
    // is a real row rather than an empty rectangle.
    view->expandAll();
    const QModelIndex group = view->model()->index(0, 0);
    // The three points are just above the bottom of the viewport, for the empty area, then the
    // centre of the first group and the centre of that group's first user.
    const QPoint places[] = {
        QPoint(5, view->viewport()->height() - 2),
        view->visualRect(group).center(),
        view->visualRect(view->model()->index(0, 0, group)).center(),
    };
    std::set<QMenu*> menus;
    for (const QPoint& place : places) {
        QMenu* menu = view->menuForPosition(place);
        ASSERT_NE(menu, nullptr);
        menus.insert(menu);
        EXPECT_EQ(mnemonicFaults(menu->actions()), std::vector<std::string>{})
            << menu->title().toStdString();
    }
    // Three distinct pointers in the set show that each position produced a menu of its own, not
    // one shared menu.
    EXPECT_EQ(menus.size(), 3u);
}

TEST_F(CVLAppDelegateTest, TerminatingSavesTheStoreAndTakesEverybodyOffline) {
    auto ann = user("A100000001");
    ASSERT_FALSE(ann->userOffline());
    me().setName("Renamed here");  // an unsaved change
    // Tracing is switched on and stderr captured so the test can check both the order of the
    // shutdown steps and how often the servers are turned off.
    DebugTracer::setEnabled(true);
    ::testing::internal::CaptureStderr();
    delegate_->applicationWillTerminate();
    delegate_->applicationWillTerminate();  // once only
    const std::string trace = ::testing::internal::GetCapturedStderr();
    DebugTracer::setEnabled(false);
    EXPECT_FALSE(delegate_->core()->isRunning());
    EXPECT_TRUE(ann->userOffline());
    // No changes left means the rename made above was written to the store during termination.
    EXPECT_FALSE(context().hasChanges());
    // The goodbye trace must appear, and it must come before the first "turn off servers"; a
    // second search from off + 1 finding nothing proves the repeated call did not run the shutdown
    // again.
    EXPECT_NE(trace.find("is offline on goOffline"), std::string::npos);
    const auto off = trace.find("turn off servers");
    EXPECT_NE(off, std::string::npos);
    EXPECT_EQ(trace.find("turn off servers", off + 1), std::string::npos);
    EXPECT_LT(trace.find("is offline on goOffline"), off);
}

TEST_F(CVLAppDelegateTest, StoppedServicesShowTheReasonUntilSignIn) {
    // Stopping through the user list must put the window in its stopped state with a visible error
    // label, and the sign-in button must bring a running TCP server back.
    delegate_->core()->userList()->stopEverything();
    EXPECT_TRUE(window().servicesStopped());
    EXPECT_TRUE(window().errorMessage()->isVisible());
    // Plain text keeps any markup in the reason from being rendered.
    EXPECT_EQ(window().errorMessage()->textFormat(), Qt::PlainText);
    window().signInButton()->click();
    EXPECT_FALSE(window().servicesStopped());
    EXPECT_TRUE(delegate_->core()->tcpServer() != nullptr);
}

// A home whose store cannot be made (a file stands where a folder above it belongs): the
// window says so, and offers no status, since nothing runs that one would be for.
TEST_F(CVLAppDelegateTest, AStoreThatCannotBeReadLeavesNoStatusToChoose) {
    delegate_.reset();
    // The shared services are emptied so nothing from the previous delegate's core is still
    // reachable when the new one launches.
    CoreServices::shared() = CoreServices{};
    // The folder above the files directory is removed and a regular file is written in its place,
    // so the store's directory cannot be created beneath it.
    const auto above = AppStore::shared().applicationFilesDirectory().parent_path();
    AppStore::shared().close();
    std::filesystem::remove_all(above);
    std::ofstream(above) << "not a folder";
    delegate_ = std::make_unique<app::CVLAppDelegate>(loop_);
    delegate_->applicationDidFinishLaunching();

    // No user list means no core services started, which is why every status button below must be
    // disabled and unchecked.
    EXPECT_EQ(delegate_->core()->userList(), nullptr);
    EXPECT_TRUE(window().storeNote()->isVisibleTo(&window()));
    for (auto* button : window().statusButtons()->buttons()) {
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        EXPECT_FALSE(button->isChecked()) << button->text().toStdString();
    }
    // Cleanup runs in this order: the delegate first, then the store, then the file; remove rather
    // than remove_all, since above is now a plain file.
    delegate_.reset();
    AppStore::shared().close();
    std::filesystem::remove(above);
}

TEST_F(CVLAppDelegateTest, ErrorsFromTheCoreAreShownAsPlainText) {
    // The error goes through the shared windows service, as the core would send it, and must
    // arrive as a message box parented under the main window.
    CoreServices::shared().windows->presentError("<b>disk</b> full");
    QMessageBox* box = window().findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "<b>disk</b> full");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->isVisible());
    box->close();
}

// What the core writes into a conversation about its people is in the person's language.
TEST_F(CVLAppDelegateTest, TheLinesAboutAConversationsPeopleAreTranslated) {
    // A minimal translator: isEmpty returns false so Qt consults it, and for every other source it
    // returns a null QString, which leaves the source text in use.
    struct German : QTranslator {
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int) const override {
            return QString::fromUtf8(source) == "%1 has been added to the conversation."
                       ? QStringLiteral("%1 ist der Unterhaltung hinzugefügt worden.")
                       : QString();
        }
    } german;
    // The translator is present only while inviteInto runs, so the test proves the line is
    // translated when it is written into the history, not when it is read.
    QCoreApplication::installTranslator(&german);
    const auto chat = Chat::inviteInto(*user("A100000001"), {user("A100000004").get()});
    QCoreApplication::removeTranslator(&german);
    ASSERT_TRUE(chat);
    const auto history = chat->lastLogEntries(0);
    ASSERT_EQ(history.size(), 1u);
    const auto* line = dynamic_cast<const SystemMessage*>(history.front().get());
    ASSERT_NE(line, nullptr);
    // %1 is filled with the invitee's name, Dan.
    EXPECT_EQ(line->text(), "Dan ist der Unterhaltung hinzugefügt worden.");
}

// The settings file could not be read as the program started, and was moved aside.
class DamagedSettingsTest : public AppTest {
  protected:
    // The broken file must be in place before AppTest::SetUp, because the launch inside it is what
    // reads the settings.
    void SetUp() override {
        // The program's settings, read once per process: only a test run alone finds them damaged.
        const char* config = getenv("XDG_CONFIG_HOME");
        // The settings live under XDG_CONFIG_HOME when it is set, otherwise under the test's home_
        // folder.
        settings_ = std::filesystem::path(config ? config : home_.path().c_str()) /
                    "com.tarvelo.Corvaline/defaults.json";
        std::filesystem::create_directories(settings_.parent_path());
        // JSON cut off before its closing brace, so parsing fails.
        std::ofstream(settings_) << "{ \"fontSize\": 1";
        AppTest::SetUp();
    }
    // Where this fixture wrote the damaged settings file.
    std::filesystem::path settings_;
};

TEST_F(DamagedSettingsTest, ThePersonIsToldWhereTheDamagedSettingsLie) {
    const auto moved = UserDefaults::standard().damagedFileMovedTo();
    // UserDefaults::standard() is shared by the whole process; when an earlier test already loaded
    // it, no move was recorded and there is nothing to check.
    if (!moved) {
        GTEST_SKIP() << "this process read its settings before the test damaged them";
    }
    QMessageBox* box = window().findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr) << "told, not only traced";
    // The message must name the path the damaged file was moved to, so the person can find it.
    EXPECT_NE(box->text().indexOf(QString::fromStdString(moved->string())), -1)
        << box->text().toStdString();
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->close();
}

TEST_F(CVLAppDelegateTest, FilesDroppedOntoAnOnlineUserStartATransfer) {
    auto* list = delegate_->userListDataSource();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(window().rosterView(), delegate_->outlineView());
    const auto file = home_.path() / "notes.txt";
    std::ofstream(file) << "some notes";
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    auto ann = user("A100000001");
    const auto before = ann->logEntriesNumber();
    // Row -1 with the user's index as parent is a drop onto that user's row; for an online user it
    // is accepted and adds one entry to her history.
    EXPECT_TRUE(list->dropMimeData(&files, Qt::CopyAction, -1, 0, list->indexOf(ann.get())));
    EXPECT_EQ(ann->logEntriesNumber(), before + 1);  // the transfer is in her history
    // A100000002 is offline, as the command test below also relies on, so the same drop is
    // refused.
    EXPECT_FALSE(
        list->dropMimeData(&files, Qt::CopyAction, -1, 0, list->indexOf(user("A100000002").get())));
}

TEST_F(CVLAppDelegateTest, CommandsAreEnabledOnlyWhenTheyWouldAct) {
    QMenu* contacts = nullptr;
    for (auto* menu : window().menuBar()->findChildren<QMenu*>()) {
        // Titles are compared with the '&' markers stripped, so the test does not depend on which
        // letter is the mnemonic.
        if (menu->title().remove(QChar('&')) == "Contacts") {  // with or without mnemonics
            contacts = menu;
        }
    }
    ASSERT_NE(contacts, nullptr);
    // Names are gathered in the order of this fixed list, not the menu's order, so they can be
    // compared with literal lists.
    const auto enabled = [contacts] {
        QStringList names;
        for (const char* name : {"Start Conversation", "Start Group Conversation", "Send Files...",
                                 "Get Info", "Delete User"}) {
            for (auto* action : contacts->actions()) {
                if (action->text().remove(QChar('&')) == name && action->isEnabled()) {
                    names << name;
                }
            }
        }
        return names;
    };
    auto* list = delegate_->userListDataSource();
    auto* view = delegate_->outlineView();
    // ClearAndSelect makes each call replace the previous selection, so every check below sees
    // exactly one selected item.
    const auto select = [&](const TreeItem* item) {
        view->selectionModel()->select(list->indexOf(item), QItemSelectionModel::ClearAndSelect);
    };
    auto ann = user("A100000001");
    const QStringList forUsers{"Start Conversation", "Get Info", "Delete User"};
    // With nothing selected, no command in the list is enabled.
    EXPECT_EQ(enabled(), QStringList{});
    select(ann.get());
    EXPECT_EQ(enabled(),
              (QStringList{"Start Conversation", "Send Files...", "Get Info", "Delete User"}));
    select(user("A100000002").get());  // offline: no files
    EXPECT_EQ(enabled(), forUsers);
    ASSERT_TRUE(list->indexOf(&me()).isValid());
    select(&me());  // never deleted
    EXPECT_EQ(enabled(), (QStringList{"Start Conversation", "Send Files...", "Get Info"}));
    select(group("Work").get());  // Dan is offline: nobody to talk to
    EXPECT_EQ(enabled(), QStringList{});
    select(group("Friends").get());
    EXPECT_EQ(enabled(), QStringList{"Start Group Conversation"});
    // Setting status "10" takes Ann offline, which leaves Friends with nobody online.
    ann->setStatus("10");  // the last one online goes
    loop_->runPending();   // the list applies a turn's changes in the next
    EXPECT_EQ(enabled(), QStringList{});
    view->clearSelection();
    EXPECT_EQ(enabled(), QStringList{});
}

TEST_F(CVLAppDelegateTest, ClassSetUpChoosesTheEncodingAndResetsAMissingReceivedFilesFolder) {
    // The current LANGUAGE is saved so it can be restored and the defaults set up again for later
    // tests.
    const auto language = qEnvironmentVariable("LANGUAGE");
    const struct {
        const char* languages;
        unsigned encoding;
    } table[] = {
        {"ru_RU:en_US", 11}, {"en_GB:de_DE", 12}, {"pl_PL:ru_RU", 11},
        {"ru_RU:de_DE", 11}, {"tr_TR", 14},       {"el", 13},
    };
    // Each row sets a language list, expects the stored encoding to equal the row's number, and
    // names the languages in any failure message.
    for (const auto& [languages, encoding] : table) {
        setenv("LANGUAGE", languages, 1);
        // The folder is created, stored as the received-files path and then deleted, so initialize
        // finds a stored folder that no longer exists and must fall back to the default one.
        const auto gone = home_.path() / "gone";
        std::filesystem::create_directories(gone);
        setDefault(defaults::kFileTransferPath, "~/gone");
        std::filesystem::remove(gone);
        app::CVLAppDelegate::initialize();
        EXPECT_EQ(UserDefaults::standard().integerForKey(defaults::kEncoding), encoding)
            << languages;
        EXPECT_EQ(UserDefaults::standard().stringForKey(defaults::kFileTransferPath),
                  "~/Downloads/Corvaline")
            << languages;
    }
    // Restoring LANGUAGE and running initialize again puts the encoding back as the original
    // environment would have chosen it.
    setenv("LANGUAGE", language.toUtf8().constData(), 1);
    app::CVLAppDelegate::initialize();
}

TEST_F(CVLAppDelegateTest, BringingTheWindowForwardClearsOnlyTheMinimisedState) {
    const struct {
        Qt::WindowStates before;
        bool hidden;  // closed into the tray
        Qt::WindowStates after;
    } cases[] = {
        {Qt::WindowMaximized, false, Qt::WindowMaximized},
        {Qt::WindowMaximized | Qt::WindowMinimized, false, Qt::WindowMaximized},
        {Qt::WindowMaximized, true, Qt::WindowMaximized},
        {Qt::WindowFullScreen | Qt::WindowMinimized, false, Qt::WindowFullScreen},
        {Qt::WindowMinimized, false, Qt::WindowNoState},
        {Qt::WindowNoState, true, Qt::WindowNoState},
    };
    // For each case the state and visibility are set, restoreWindow runs, and only the Minimized
    // bit may drop: Maximized|Minimized becomes Maximized, and a hidden window is shown again.
    for (const auto& c : cases) {
        window().setWindowState(c.before);
        window().setVisible(!c.hidden);
        delegate_->restoreWindow();
        EXPECT_EQ(window().windowState(), c.after) << c.before << " hidden " << c.hidden;
        EXPECT_TRUE(window().isVisible());
    }
}

TEST_F(CVLAppDelegateTest, ALaunchersTokenBringsTheWindowForwardAndIsNotPassedOn) {
    // The first copy's own token, left by Qt or by a platform that could not use it.
    setenv("XDG_ACTIVATION_TOKEN", "wl-first", 1);
    setenv("DESKTOP_STARTUP_ID", "x11-first_TIME7", 1);
    window().hide();
    delegate_->restoreWindow();
    EXPECT_TRUE(window().isVisible());
    // After the restore, neither variable is left in the environment for programs started later.
    EXPECT_TRUE(desktop::ActivationToken::fromEnvironment().isEmpty());

    // One handed over by a start with --show.
    window().showMinimized();
    // The first string is the Wayland activation token and the second the X11 startup id, in the
    // same field order as ActivationToken elsewhere in these tests.
    delegate_->restoreWindowWith({"wl-second", "x11-second_TIME9"});
    EXPECT_FALSE(window().isMinimized());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(desktop::ActivationToken::fromEnvironment().isEmpty());
}

TEST_F(CVLAppDelegateTest, AConversationWindowLeftOpenOutlivesTheDelegateSafely) {
    user("A100000001")->StartConversation(false);
    // QPointer turns null if the window is deleted by someone else, so the assertion and the final
    // delete act on a window that still exists.
    QPointer<QWidget> conversation;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<ui::Conversation*>(widget)) {
            conversation = widget;
        }
    }
    ASSERT_FALSE(conversation.isNull());
    delegate_.reset();
    QEvent activation(QEvent::ActivationChange);
    // The activation event and the hide and show after it reach code that once referred to the
    // destroyed delegate's menu bar and interface; the test passes if none of it crashes.
    QApplication::sendEvent(conversation, &activation);  // its menu leaves a menu bar now gone
    conversation->hide();
    conversation->show();  // a showing answers the cue of the interface now gone
    // Deleted by hand, since the delegate that would have cleaned it up is already gone.
    delete conversation.data();
}

}  // namespace
}  // namespace corvaline::testing
