#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/observers/ObservationToken.h"

class QAbstractButton;
class QActionGroup;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace corvaline::ui {

class BroadcastTargets;
class HotKeyField;
class HotKeyNote;
class UserInfoPage;

// The settings: a toolbar of pages ("General", "Messaging", "Sounds", "Files", "Network",
// "User Info"), each fitted in height to its controls. Every setting a person changes is bound
// to its default and takes effect at once. One window per process, kept by the application.
// GUI thread.
class SettingsWindow : public QWidget {
    Q_OBJECT
  public:
    static const QString kGeneral;
    static const QString kMessaging;
    static const QString kUserInfo;

    explicit SettingsWindow(QWidget* parent = nullptr);

    // Chooses the page by its name (unknown names leave the page as it is).
    void setTabName(const QString& name);
    QString currentTabName() const;
    QStringList tabNames() const;
    // The toolbar button of a page.
    QToolButton* tabButton(const QString& name) const;

    // Opens the folder chooser as a sheet; choosing a folder stores it as the download folder.
    QFileDialog* BrowseFileTransferPath();
    // Sounds on incoming or broadcast messages: the "even when in front" switch applies.
    bool playSoundsOnAnyMessages() const;

    // Where the desktop tells no idle time, the away-after-idle switch gives way to a note.
    void setIdleTimeAvailable(bool available);
    // Where no screen saver tells when it runs, its away switch gives way to a note too.
    void setScreenSaverAvailable(bool available);

    HotKeyField* hotKeyField() const { return hotKeyField_; }
    // Under the field: whether the desktop holds the shortcut (the application tells it).
    HotKeyNote* hotKeyNote() const { return hotKeyNote_; }
    QCheckBox* startAtLogin() const { return startAtLogin_; }
    BroadcastTargets* broadcasts() const { return broadcasts_; }
    UserInfoPage* userInfo() const { return userInfo_; }
    QLineEdit* fileTransferPath() const { return fileTransferPath_; }
    QCheckBox* soundsAnyTime() const { return soundsAnyTime_; }
    // The check box or other control bound to a default, by the default's key.
    QWidget* control(std::string_view key) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* addPage(const QString& name, const QString& title, QWidget* page, int icon);
    QWidget* generalPage();
    QWidget* messagingPage();
    QWidget* soundsPage();
    QWidget* filesPage();
    QWidget* networkPage();
    // Page buttons in the Tab order, Ctrl+Tab and Ctrl+PgDn (with Shift, Ctrl+PgUp) to the
    // next (previous) page, Alt+letter to a page, Alt+Shift+U to the user id.
    void reachPagesFromTheKeyboard();
    void stepPage(int step);
    void pageChosen(const QString& name, bool withUserId = false);
    void fitToPage();
    void updateSoundsOnAnyMessage();
    void showFileTransferPath();

    QToolBar* toolbar_;
    QActionGroup* tabs_;
    QStackedWidget* pages_;
    QStringList names_;
    HotKeyField* hotKeyField_ = nullptr;
    HotKeyNote* hotKeyNote_ = nullptr;
    QCheckBox* startAtLogin_ = nullptr;
    BroadcastTargets* broadcasts_ = nullptr;
    UserInfoPage* userInfo_ = nullptr;
    QLineEdit* fileTransferPath_ = nullptr;
    QCheckBox* soundsAnyTime_ = nullptr;
    QWidget* idleSwitch_ = nullptr;
    QLabel* idleUnavailable_ = nullptr;
    QCheckBox* screenSaverSwitch_ = nullptr;
    QLabel* screenSaverUnavailable_ = nullptr;
    QPointer<QFileDialog> browser_;
    ObservationToken soundSwitches_[2];
    ObservationToken pathObservation_;
    bool optionPressed_ = false;  // Alt held at the last click on a page button
};

}  // namespace corvaline::ui
