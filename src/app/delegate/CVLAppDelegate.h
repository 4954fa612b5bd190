#pragma once

// Starts and ends the windowed program around the messenger core:
//
//   CVLAppDelegate::initialize();  // defaults registered, received-files folder checked
//   CVLAppDelegate delegate(std::make_shared<QtExecutor>());
//   delegate.applicationDidFinishLaunching();  // tray, core services, status controls, window
//   app.exec();                                // until OrderlyQuit::quit(), asking no window
//   delegate.applicationWillTerminate();       // "UO" out, ports closed, store saved
//
// The single-instance rule comes first, in main (SingleInstance).

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "desktop/Desktop.h"
#include "desktop/tray/TrayAvailability.h"
#include "platform/runloop/Executor.h"
#include "ui/roster/RosterView.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace corvaline {
class CoreApplication;
class UserActivity;
}  // namespace corvaline

namespace corvaline::ui {
class MainWindow;
class RosterModel;
class SettingsWindow;
}  // namespace corvaline::ui

namespace corvaline::desktop {
struct ActivationToken;
class HotKeyGrab;
}  // namespace corvaline::desktop

namespace corvaline::app {

class Commands;
class UnsavedQuit;
class HotKeyWorker;
class PlaySound;
class QtUserInterface;
class StatusSelection;

// The application's owner of the core, the main window, the tray and the menus. GUI thread,
// which must be the thread of `main`.
class CVLAppDelegate : public QObject {
    Q_OBJECT
  public:
    // Class set-up, before anything else of the application runs: registers the defaults
    // (packet text encoding from the preferred languages) and resets an unusable
    // received-files folder.
    static void initialize();

    // The tray icon is there while `tray` says the desktop shows one.
    explicit CVLAppDelegate(
        std::shared_ptr<Executor> main,
        std::unique_ptr<desktop::TrayAvailability> tray = desktop::Desktop::session().openTray(),
        QObject* parent = nullptr);
    ~CVLAppDelegate() override;

    void applicationDidFinishLaunching();
    // The program is ending, whatever ends it: the core says "UO", closes its ports and waits
    // (a second at most) until the "UO" has left; then the store is saved, which may wait
    // for a save that fails. Runs once.
    void applicationWillTerminate();
    // Shows the main window, makes it key and front and activates the application. Only a
    // minimised window changes its state: a maximised one stays maximised.
    void restoreWindow();
    // The same for a start that asked for the window with the launcher's activation token.
    void restoreWindowWith(const desktop::ActivationToken& token);

    ui::MainWindow* window() const { return window_.get(); }
    CoreApplication* core() const { return core_.get(); }
    StatusSelection* status() const { return status_; }
    Commands* commands() const { return commands_; }
    PlaySound* sounds() const { return sounds_; }
    // None while the desktop has no tray.
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QAction* quitAction() const { return quit_; }
    // The main list; none before launch.
    ui::RosterView* outlineView() const { return outlineView_; }
    ui::RosterModel* userListDataSource() const { return userListDataSource_; }

    // Opens the one settings window on the page the sender asks for (a conversation:
    // "Messaging", tag 99: "User Info", else "General").
    void ShowSettings(QObject* sender);
    // None before the first ShowSettings.
    ui::SettingsWindow* settings() const { return settings_.get(); }
    void about();
    // The global shortcut that brings the main window forward.

  private:
    void buildMenus();
    void addMassAndFileCommands(QMenu& menu);
    void buildTrayMenu();
    // The icon follows the tray: made when one appears, removed when it goes.
    void followTray(bool available);
    // The commands that act on the selected row of the main list.
    std::vector<QAction*> selectionCommands() const;
    void enableSelectionCommands();
    void createOutlineView();
    void addSettingsCommands(QMenu* application);

    std::shared_ptr<Executor> main_;
    std::unique_ptr<ui::MainWindow> window_;
    PlaySound* sounds_;
    StatusSelection* status_;
    Commands* commands_;
    QMenu* statusMenu_;
    QMenu* trayMenu_;
    QAction* quit_;
    UnsavedQuit* unsavedQuit_ = nullptr;
    QAction* addGroup_;
    QAction* renameGroup_;
    QAction* removeGroup_;
    QAction* deleteUser_;
    QAction* startConversation_;
    QAction* startGroupConversation_;
    QAction* sendFiles_;
    QAction* getInfo_;
    QMenu* globalMenu_;
    QMenu* groupMenu_;
    QMenu* userMenu_;
    QMenu* groupsList_;
    QPointer<ui::RosterView> outlineView_;
    ui::RosterModel* userListDataSource_ = nullptr;
    std::unique_ptr<desktop::TrayAvailability> trayAvailability_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QtUserInterface> windows_;
    std::unique_ptr<UserActivity> activity_;  // none: no idle time on this desktop
    std::unique_ptr<CoreApplication> core_;
    std::unique_ptr<desktop::HotKeyGrab> hotKeyGrab_;
    std::unique_ptr<HotKeyWorker> hoteKey_;
    std::unique_ptr<ui::SettingsWindow> settings_;
    bool terminated_ = false;
};

}  // namespace corvaline::app
