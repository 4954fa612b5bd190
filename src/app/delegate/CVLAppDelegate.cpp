/*
 * Builds the main window, its menus, the tray menu and the status controls in the constructor,
 * starts the core and the roster view in applicationDidFinishLaunching, and shuts down in
 * applicationWillTerminate and the destructor. Menu and tray actions forward to Commands; the
 * row-dependent actions are switched on and off by the roster view's selection flags, and the
 * context menus share the same QAction objects, so one switch covers every menu. The tray icon is
 * rebuilt whenever tray availability changes, and whether closing the last window quits follows
 * whether an icon exists. The expected order is constructor, applicationDidFinishLaunching, event
 * loop, then termination, which runs once even when it is called directly and again from the
 * destructor.
 */
#include "app/delegate/CVLAppDelegate.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

#include "app/branding/Customizer.h"
#include "app/commands/ApplicationShortcuts.h"
#include "app/commands/Commands.h"
#include "app/defaults/RegisteredDefaults.h"
#include "app/delegate/OrderlyQuit.h"
#include "app/delegate/QtUserInterface.h"
#include "app/delegate/UnsavedQuit.h"
#include "app/hotkey/HotKeyWorker.h"
#include "app/probe/MainThreadProbe.h"
#include "app/sound/PlaySound.h"
#include "app/status/StatusSelection.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/User.h"
#include "core/model/entities/UserList.h"
#include "core/model/store/AppStore.h"
#include "core/net/CoreApplication.h"
#include "core/net/FILEserver.h"
#include "desktop/activation/ActivationToken.h"
#include "desktop/activation/WindowActivation.h"
#include "desktop/shortcut/HotKeyGrab.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/locale/PreferredLanguages.h"
#include "ui/info/RowToolTip.h"
#include "ui/main/MainWindow.h"
#include "ui/main/StoreProblemText.h"
#include "ui/mass/MassMessage.h"
#include "ui/roster/RosterModel.h"
#include "ui/roster/RosterView.h"
#include "ui/settings/SettingsWindow.h"

namespace corvaline::app {

namespace {

// Long beside a datagram's way out, short beside the time a session manager grants.
constexpr Duration kGoodbyeWait{1.0};

}  // namespace

void CVLAppDelegate::initialize() {
    registerApplicationDefaults(UserDefaults::standard(), preferredLanguages());
}

// Members are built in their declaration order, not the order of this list: main_ and window_
// exist before status_, commands_ and the menus that use them, and hotKeyGrab_ before hoteKey_,
// which is given a reference to it; reordering the fields would hand these an object not yet
// built. The selection lambda gives null until createOutlineView has set outlineView_.
CVLAppDelegate::CVLAppDelegate(std::shared_ptr<Executor> main,
                               std::unique_ptr<desktop::TrayAvailability> tray, QObject* parent)
    : QObject(parent),
      main_(std::move(main)),
      window_(std::make_unique<ui::MainWindow>()),
      sounds_(new PlaySound(this)),
      status_(new StatusSelection(*main_, window_->statusButtons(), this)),
      commands_(new Commands(
          window_.get(), [this] { return outlineView_ ? outlineView_->selectedItem() : nullptr; },
          this)),
      statusMenu_(new QMenu(tr("&Status"), window_.get())),
      trayMenu_(new QMenu(window_.get())),
      quit_(new QAction(tr("&Quit Corvaline"), this)),
      addGroup_(new QAction(tr("&Add Group"), this)),
      renameGroup_(new QAction(tr("&Rename Group"), this)),
      removeGroup_(new QAction(tr("Remo&ve Group"), this)),
      deleteUser_(new QAction(tr("&Delete User"), this)),
      startConversation_(new QAction(tr("Start &Conversation"), this)),
      startGroupConversation_(new QAction(tr("Start &Group Conversation"), this)),
      sendFiles_(new QAction(tr("Send &Files..."), this)),
      getInfo_(new QAction(tr("Get &Info"), this)),
      globalMenu_(new QMenu(window_.get())),
      groupMenu_(new QMenu(window_.get())),
      userMenu_(new QMenu(window_.get())),
      groupsList_(new QMenu(tr("&Move to Group"), window_.get())),
      trayAvailability_(std::move(tray)),
      windows_(std::make_unique<QtUserInterface>(*window_, *status_, *sounds_)),
      activity_(desktop::Desktop::session().openIdleTime()),
      hotKeyGrab_(desktop::Desktop::session().openShortcut()),
      hoteKey_(std::make_unique<HotKeyWorker>(*main_, *hotKeyGrab_)) {
    // Defaults writes are gathered onto the main queue; applicationWillTerminate switches this off
    // again because that queue stops running.
    UserDefaults::standard().coalesceWritesOn(main_);
    hoteKey_->setEnabledDefaultsKeyPath(defaults::kEnableHotKey);
    hoteKey_->setHotKeyDefaultsKeyPath(defaults::kHotKey);
    quit_->setShortcut(QKeySequence::Quit);
    // The application-wide context lets ApplicationShortcuts lend Quit to other active windows as
    // well.
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    quit_->setMenuRole(QAction::QuitRole);
    new OrderlyQuit(this);
    unsavedQuit_ = new UnsavedQuit(window_.get(), this);
    // Queued, so the quit question runs only after the menu or key press that triggered it has
    // returned.
    connect(quit_, &QAction::triggered, unsavedQuit_, &UnsavedQuit::quitAsked,
            Qt::QueuedConnection);
    // The session may end before it asks the program to quit: what it asks to keep is saved.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [] { SaveAppContextIfChanged(); });
    connect(window_.get(), &ui::MainWindow::signInClicked, this, [this] {
        // core_ is null before launch, and the user list is null when the store could not be read;
        // both cases ignore the click.
        if (core_ && core_->userList()) {
            core_->userList()->signInButtonClicked();
        }
    });
    buildMenus();
    buildTrayMenu();
    new ApplicationShortcuts(*window_->menuBar(), this);
}

CVLAppDelegate::~CVLAppDelegate() {
    // Covers an end that never called it; terminated_ makes this a no-op when it already ran. The
    // core is released before the store is closed, and the store before the window goes.
    applicationWillTerminate();
    settings_.reset();
    hoteKey_.reset();
    core_.reset();
    AppStore::shared().close();  // the next copy may open the store now
    // The tray icon is created without a Qt parent, so it is deleted here by hand.
    delete tray_;
    window_.reset();
}

void CVLAppDelegate::buildMenus() {
    auto* bar = window_->menuBar();
    auto* application = bar->addMenu(tr("&Corvaline"));
    auto* openFolder = application->addAction(tr("&Open Received Files Folder"));
    connect(openFolder, &QAction::triggered, commands_, &Commands::openReceivedFilesFolder);
    auto* history = application->addAction(tr("Show &History"));
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    history->setShortcutContext(Qt::ApplicationShortcut);
    connect(history, &QAction::triggered, commands_, &Commands::ShowHistory);
    auto* debugLog = application->addAction(tr("Show &Debug Log"));
    connect(debugLog, &QAction::triggered, commands_, &Commands::ShowDebugLog);
    addSettingsCommands(application);
    application->addSeparator();
    application->addAction(quit_);

    connect(addGroup_, &QAction::triggered, commands_, &Commands::AddGroup);
    connect(renameGroup_, &QAction::triggered, commands_, &Commands::renameGroup);
    connect(removeGroup_, &QAction::triggered, commands_, &Commands::removeGroup);
    connect(deleteUser_, &QAction::triggered, commands_, &Commands::deleteUser);
    deleteUser_->setShortcut(QKeySequence::Delete);
    renameGroup_->setShortcut(Qt::Key_F2);
    for (auto* action : selectionCommands()) {
        action->setEnabled(false);  // until a row is selected that they act on
    }
    auto* contacts = bar->addMenu(tr("C&ontacts"));
    contacts->addActions({addGroup_, renameGroup_, removeGroup_});
    contacts->addSeparator();
    contacts->addAction(deleteUser_);
    contacts->addSeparator();
    connect(startConversation_, &QAction::triggered, commands_, &Commands::StartConversation);
    connect(startGroupConversation_, &QAction::triggered, commands_,
            &Commands::StartGroupConversation);
    contacts->addActions({startConversation_, startGroupConversation_});
    addMassAndFileCommands(*contacts);

    // The context menus reuse the menu-bar actions, so enableSelectionCommands and the shortcuts
    // apply to both.
    globalMenu_->addAction(addGroup_);
    groupMenu_->addActions({renameGroup_, removeGroup_});
    groupMenu_->addSeparator();
    groupMenu_->addAction(addGroup_);
    getInfo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(getInfo_, &QAction::triggered, commands_, &Commands::GetInfo);
    contacts->addAction(getInfo_);
    userMenu_->addAction(getInfo_);
    userMenu_->addMenu(groupsList_);
    userMenu_->addSeparator();
    userMenu_->addAction(deleteUser_);

    // The same status actions also fill the tray menu, so their checked state is shared.
    for (auto* action : status_->actions()) {
        statusMenu_->addAction(action);
    }
    bar->addMenu(statusMenu_);
}

void CVLAppDelegate::addMassAndFileCommands(QMenu& menu) {
    menu.addSeparator();
    auto* mass = menu.addAction(tr("&Mass Message..."));
    mass->setShortcut(Qt::CTRL | Qt::Key_M);
    mass->setShortcutContext(Qt::ApplicationShortcut);
    connect(mass, &QAction::triggered, commands_,
            [this] { commands_->openMassMessage(ui::MassMessage::kEverybody); });
    connect(menu.addAction(tr("Mass Message to &Online Users...")), &QAction::triggered, commands_,
            [this] { commands_->openMassMessage(ui::MassMessage::kOnline); });
    connect(sendFiles_, &QAction::triggered, commands_, &Commands::sendFiles);
    menu.addAction(sendFiles_);
}

// This list has to match the actions set in enableSelectionCommands, since it decides which ones
// start disabled.
std::vector<QAction*> CVLAppDelegate::selectionCommands() const {
    return {renameGroup_, removeGroup_, deleteUser_, startConversation_, startGroupConversation_,
            sendFiles_,   getInfo_};
}

void CVLAppDelegate::enableSelectionCommands() {
    // Each command is enabled exactly when it would act on the selected row.
    const auto& flags = outlineView_->flags();
    renameGroup_->setEnabled(flags.isGroupSelected);
    removeGroup_->setEnabled(flags.isGroupSelected);
    deleteUser_->setEnabled(flags.isUserSelected && !flags.isLocalUserSelected);
    startConversation_->setEnabled(flags.isUserSelected);
    startGroupConversation_->setEnabled(flags.canStartGroupConversationWithSelection);
    sendFiles_->setEnabled(flags.isOnlineUserSelected);
    getInfo_->setEnabled(flags.isUserSelected);
}

void CVLAppDelegate::buildTrayMenu() {
    for (auto* action : status_->actions()) {
        trayMenu_->addAction(action);
    }
    trayMenu_->addSeparator();
    connect(trayMenu_->addAction(tr("&Show Corvaline")), &QAction::triggered, this,
            &CVLAppDelegate::restoreWindow);
    connect(trayMenu_->addAction(tr("&Open Received Files Folder")), &QAction::triggered, commands_,
            &Commands::openReceivedFilesFolder);
    trayMenu_->addSeparator();
    trayMenu_->addAction(quit_);
}

void CVLAppDelegate::followTray(bool available) {
    // A tray that takes over from another gets an icon of its own, docked anew.
    const bool hadIcon = tray_ != nullptr;
    delete tray_;
    tray_ = nullptr;
    if (available) {
        tray_ = new QSystemTrayIcon(window_->windowIcon());
        tray_->setToolTip(tr("Corvaline"));
        tray_->setContextMenu(trayMenu_);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason why) {
                    // Only a click or double-click brings the window back; other activation
                    // reasons are left to the context menu.
                    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
                        restoreWindow();
                    }
                });
        windows_->setTray(tray_);
        tray_->show();
    } else if (hadIcon && window_->isHidden()) {
        restoreWindow();  // closed into the tray that went, it would be out of reach
    }
    // Without a tray, closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(tray_ == nullptr);
}

void CVLAppDelegate::applicationDidFinishLaunching() {
    // Applies the current state once, then follows every later change.
    followTray(trayAvailability_->isAvailable());
    connect(trayAvailability_.get(), &desktop::TrayAvailability::availabilityChanged, this,
            &CVLAppDelegate::followTray);

    // One sender serves both the conversation windows and the Send Files command; it answers false
    // while the core or its file server is missing, or when no outgoing transfer is made.
    const auto outgoingFiles = [this](const std::vector<std::filesystem::path>& paths, User& to) {
        auto* files = core_ ? core_->fileServer() : nullptr;
        return files && files->outgoingFiles(paths, to) != nullptr;
    };
    windows_->setOutgoingFiles(outgoingFiles);
    commands_->setOutgoingFiles(outgoingFiles);
    // The local user, the message service, the presence service and the file listener, in
    // that order.
    CoreApplication::Options options;
    // logind holds the shutdown back until the core is gone, after the goodbye.
    options.systemShuttingDown = [] { OrderlyQuit::quit(); };
    // The tray is already set up at this point, so the core starts with the icon in place.
    core_ = std::make_unique<CoreApplication>(main_, windows_.get(), activity_.get(), options);
    core_->start();
    // Created after the core has started; it returns with no view when the store could not be
    // opened.
    createOutlineView();

    if (!core_->userList()) {
        // The contacts and history cannot be read: nothing runs that a status would be for.
        status_->setSignedOut(true);
    }
    status_->statusMatrixSelectionChanged(std::nullopt);
    // The global hotkey gets its action only now, when the window is fully built.
    hoteKey_->setAction([this] { restoreWindow(); });
    Customizer::customizeMenu(window_->menuBar());
    restoreWindow();
    // The notice about a damaged settings file comes after restoreWindow, once the window is up.
    if (const auto& moved = UserDefaults::standard().damagedFileMovedTo()) {
        windows_->presentError(ui::StoreProblemText::settingsMovedAside(*moved).toStdString());
    }
}

void CVLAppDelegate::createOutlineView() {
    // The context comes from the store; without it none of the roster wiring below takes place.
    auto* context = AppManagedObjectContext();
    if (!context) {
        return;  // the store could not be opened; the error is on screen
    }
    userListDataSource_ = new ui::RosterModel(*context, *main_, window_.get());
    userListDataSource_->setSendFiles([this](const std::vector<std::string>& paths, User& to) {
        auto* files = core_ ? core_->fileServer() : nullptr;
        // The view gives string paths, which are turned into filesystem paths before they reach
        // the file server.
        return files && files->outgoingFiles({paths.begin(), paths.end()}, to) != nullptr;
    });
    outlineView_ = new ui::RosterView(*userListDataSource_);
    commands_->setSelectedItems(
        [this] { return outlineView_ ? outlineView_->selectedItems() : std::vector<TreeItem*>{}; });
    outlineView_->setMenus(globalMenu_, groupMenu_, userMenu_, groupsList_);
    new ui::RowToolTip(*outlineView_->viewport(), *userListDataSource_);
    window_->setRosterView(outlineView_);
    windows_->setOutlineView(outlineView_);
    connect(outlineView_, &ui::RosterView::userActivated, this,
            [](User* user) { user->StartConversation(false); });
    connect(outlineView_, &ui::RosterView::selectionFlagsChanged, this,
            &CVLAppDelegate::enableSelectionCommands);
    // A new group and the Rename command both put the group's name into editing in the view.
    connect(commands_, &Commands::groupAdded, outlineView_,
            [this](Group* group) { outlineView_->startGroupRenaming(*group); });
    connect(commands_, &Commands::startGroupRenaming, outlineView_,
            [this](Group* group) { outlineView_->startGroupRenaming(*group); });
    MainThreadProbe::startIfAsked(*userListDataSource_);
}

void CVLAppDelegate::applicationWillTerminate() {
    // The destructor calls this again, and the flag keeps the core from being stopped and the
    // store from being saved twice.
    if (terminated_) {
        return;
    }
    terminated_ = true;
    // The main queue runs no more blocks soon: what changes from now on is written at once.
    UserDefaults::standard().coalesceWritesOn({});
    if (core_) {
        core_->stop();  // "UO" and everybody offline, then the ports close
        // The program may end without running the event loop again (its display went, the
        // session ends), and the display server's end leaves it only seconds: the goodbye
        // leaves first, before any wait for a save. It takes milliseconds.
        core_->waitForGoodbye(kGoodbyeWait);
    }
    // SIGTERM and the end of the session wait a moment for a save that fails; the person who
    // chose to lose the changes does not.
    AppStore::shared().applicationShouldTerminate(
        {}, unsavedQuit_->losing() ? std::chrono::milliseconds(0)
                                   : std::chrono::milliseconds(AppStore::kTerminationPatience));
}

void CVLAppDelegate::restoreWindow() {
    restoreWindowWith({});
}

void CVLAppDelegate::restoreWindowWith(const desktop::ActivationToken& token) {
    // Clears only the minimised bit: Maximized|Minimized becomes Maximized, so a maximised window
    // stays maximised.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    // restoreWindow passes an empty token here.
    desktop::Desktop::session().activation().activate(*window_, token);
}

}  // namespace corvaline::app
