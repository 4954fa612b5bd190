/*
 * The settings window: a toolbar of checkable page buttons over a stack of pages. Each page is
 * built by its own function, and most controls are bound to user-defaults keys and named after
 * them, so control() can find them. names_, the stack's widgets and the action group's actions are
 * appended together in addPage and share indices, so a lookup by name becomes an index into all
 * three. Every page change goes through pageChosen. It checks the button, shows the page, decides
 * whether the user id shows, and fits the window to that page. Keyboard shortcuts step through the
 * pages, and Alt on a click or Alt+Shift+U shows the user id on User Info.
 */
#include "ui/settings/SettingsWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/model/defaults/DefaultsKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Tilde.h"
#include "ui/controls/CloseKeys.h"
#include "ui/placement/WindowPlacement.h"
#include "ui/settings/BroadcastTargets.h"
#include "ui/settings/DefaultsBinding.h"
#include "ui/settings/HotKeyField.h"
#include "ui/settings/HotKeyNote.h"
#include "ui/settings/UserInfoPage.h"

namespace corvaline::ui {

// These strings are at once the pages' object names and the names that setTabName, tabButton and
// pageChosen take.
const QString SettingsWindow::kGeneral = QStringLiteral("General");
const QString SettingsWindow::kMessaging = QStringLiteral("Messaging");
const QString SettingsWindow::kUserInfo = QStringLiteral("User Info");

namespace {

// The other page names are used only inside this file.
const QString kSounds = QStringLiteral("Sounds");
const QString kFiles = QStringLiteral("Files");
const QString kNetwork = QStringLiteral("Network");

QString keyName(std::string_view key) {
    return QString::fromUtf8(key.data(), key.size());
}

// Naming each control after its defaults key is what lets control() find it with findChild.
template <typename Control>
Control* named(Control* control, std::string_view key) {
    control->setObjectName(keyName(key));
    return control;
}

// Creates, names and binds a switch to a boolean default in one step.
QCheckBox* checkBox(const QString& title, std::string_view key, QWidget* parent) {
    auto* box = named(new QCheckBox(title, parent), key);
    bindBool(box, key);
    return box;
}

QVBoxLayout* column(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    // Top alignment keeps a short page's controls together at the top.
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

}  // namespace

SettingsWindow::SettingsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      toolbar_(new QToolBar(this)),
      tabs_(new QActionGroup(this)),
      pages_(new QStackedWidget(this)) {
    setWindowTitle(tr("Settings"));
    setObjectName(QStringLiteral("Settings"));
    keepOnScreen(*this);
    auto* layout = new QVBoxLayout(this);
    // With a fixed-size constraint the window always takes the layout's size hint, so fitToPage's
    // choice of page sets the window's height.
    layout->setSizeConstraint(QLayout::SetFixedSize);  // the window follows the page's height
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(24, 24));
    layout->addWidget(toolbar_);
    layout->addWidget(pages_);

    addPage(kGeneral, tr("&General"), generalPage(), QStyle::SP_ComputerIcon);
    addPage(kMessaging, tr("&Messaging"), messagingPage(), QStyle::SP_FileDialogDetailedView);
    addPage(kSounds, tr("&Sounds"), soundsPage(), QStyle::SP_MediaVolume);
    addPage(kFiles, tr("&Files"), filesPage(), QStyle::SP_DirIcon);
    addPage(kNetwork, tr("&Network"), networkPage(), QStyle::SP_DriveNetIcon);
    // Made without a parent; adding it to the stack makes the stack its parent.
    userInfo_ = new UserInfoPage;
    addPage(kUserInfo, tr("&User Info"), userInfo_, QStyle::SP_FileDialogInfoView);
    // Must run after every page is added, since it walks names_ and their buttons.
    reachPagesFromTheKeyboard();
    // One width for every page, so that only the height changes from page to page.
    int width = 0;
    for (int i = 0; i < pages_->count(); ++i) {
        width = std::max(width, pages_->widget(i)->sizeHint().width());
    }
    // Example: pages with hint widths 300, 420 and 380 all get a minimum width of 420.
    for (int i = 0; i < pages_->count(); ++i) {
        pages_->widget(i)->setMinimumWidth(width);
    }
    // Goes through pageChosen, so the first page is checked, shown and fitted before the window
    // first shows.
    setTabName(kGeneral);
    closeWithKeys(*this);
}

QWidget* SettingsWindow::addPage(const QString& name, const QString& title, QWidget* page,
                                 int icon) {
    page->setObjectName(name);
    pages_->addWidget(page);
    names_.append(name);
    auto* action = toolbar_->addAction(style()->standardIcon(QStyle::StandardPixmap(icon)), title);
    // Set apart from the text, the button's text keeps its mnemonic: Alt+letter chooses it.
    action->setIconText(title);
    action->setCheckable(true);
    action->setData(name);
    // A QActionGroup is exclusive by default, so checking one page's button unchecks the one
    // before.
    tabs_->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, name] { pageChosen(name, std::exchange(optionPressed_, false)); });
    // Through this filter the window sees each click's modifiers before the action triggers.
    toolbar_->widgetForAction(action)->installEventFilter(this);
    return page;
}

QWidget* SettingsWindow::generalPage() {
    auto* page = new QWidget;
    auto* layout = column(page);
    layout->addWidget(checkBox(tr("Hide offline users"), defaults::kHideOfflineUsers, page));
    // Unlike the switches around it, this one is not bound to a default here; it is kept in
    // startAtLogin_.
    startAtLogin_ = new QCheckBox(tr("Start Corvaline when I log in"), page);
    startAtLogin_->setObjectName(QStringLiteral("startAtLogin"));
    layout->addWidget(startAtLogin_);

    auto* hotKey = new QGroupBox(tr("Global shortcut"), page);
    auto* hotKeyLayout = new QVBoxLayout(hotKey);
    auto* hotKeyRow = new QHBoxLayout;
    auto* enableHotKey =
        checkBox(tr("Bring Corvaline forward with"), defaults::kEnableHotKey, hotKey);
    hotKeyRow->addWidget(enableHotKey);
    hotKeyField_ = new HotKeyField(hotKey);
    hotKeyField_->setMinimumWidth(140);
    hotKeyRow->addWidget(hotKeyField_);
    hotKeyLayout->addLayout(hotKeyRow);
    // The field's warning row sits right-aligned under the shortcut row; the field shows and hides
    // it.
    hotKeyLayout->addWidget(hotKeyField_->warningView(), 0, Qt::AlignRight);
    hotKeyNote_ = new HotKeyNote(hotKey);
    hotKeyLayout->addWidget(hotKeyNote_);
    // When the session offers no global shortcut, the switch and the field are disabled. Disabling
    // the field also ends a recording through its changeEvent.
    connect(hotKeyNote_, &HotKeyNote::availableChanged, this, [this, enableHotKey](bool on) {
        enableHotKey->setEnabled(on);
        hotKeyField_->setEnabled(on);
    });
    layout->addWidget(hotKey);

    auto* away = new QGroupBox(tr("Away"), page);
    auto* awayLayout = new QVBoxLayout(away);
    // A container for the switch and the minutes, so that setIdleTimeAvailable can hide both at
    // once.
    idleSwitch_ = new QWidget(away);
    auto* idle = new QHBoxLayout(idleSwitch_);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->addWidget(
        checkBox(tr("Set my status to Away after"), defaults::kAutoAwayEnabled, idleSwitch_));
    auto* minutes = named(new QSpinBox(idleSwitch_), defaults::kAutoAwayMinutes);
    minutes->setRange(1, 240);
    minutes->setSuffix(tr(" min"));
    bindInteger(minutes, defaults::kAutoAwayMinutes);
    idle->addWidget(minutes);
    idle->addStretch();
    awayLayout->addWidget(idleSwitch_);
    // Hidden until setIdleTimeAvailable(false) shows it instead of the switch.
    idleUnavailable_ = new QLabel(
        tr("Setting the status to Away after idle time is not available on this desktop."), away);
    idleUnavailable_->setObjectName(QStringLiteral("idleTimeUnavailable"));
    idleUnavailable_->setWordWrap(true);
    idleUnavailable_->hide();
    awayLayout->addWidget(idleUnavailable_);
    screenSaverSwitch_ = checkBox(tr("Set my status to Away while the screen saver runs"),
                                  defaults::kScreensaverAwayEnabled, away);
    awayLayout->addWidget(screenSaverSwitch_);
    screenSaverUnavailable_ = new QLabel(
        tr("Setting the status to Away while the screen saver runs is not available on this "
           "desktop."),
        away);
    screenSaverUnavailable_->setObjectName(QStringLiteral("screenSaverUnavailable"));
    screenSaverUnavailable_->setWordWrap(true);
    screenSaverUnavailable_->hide();
    awayLayout->addWidget(screenSaverUnavailable_);
    layout->addWidget(away);
    return page;
}

void SettingsWindow::setIdleTimeAvailable(bool available) {
    // Exactly one of the switch and its note is visible; the screen-saver pair below follows the
    // same rule.
    idleSwitch_->setVisible(available);
    idleUnavailable_->setVisible(!available);
}

void SettingsWindow::setScreenSaverAvailable(bool available) {
    screenSaverSwitch_->setVisible(available);
    screenSaverUnavailable_->setVisible(!available);
}

QWidget* SettingsWindow::messagingPage() {
    auto* page = new QWidget;
    auto* layout = column(page);
    auto* form = new QFormLayout;
    auto* fontSize = named(new QSpinBox(page), defaults::kFontSize);
    fontSize->setRange(8, 48);
    fontSize->setSuffix(tr(" pt"));
    bindInteger(fontSize, defaults::kFontSize);
    form->addRow(tr("Text size:"), fontSize);
    auto* sendKey = named(new QComboBox(page), defaults::kSendMessageKey);
    // The item data is the value the choice works with: 1 where Return sends, 0 where Ctrl+Return
    // sends.
    sendKey->addItem(tr("Return sends, Ctrl+Return starts a new line"), qlonglong{1});
    sendKey->addItem(tr("Ctrl+Return sends, Return starts a new line"), qlonglong{0});
    bindChoice(sendKey, defaults::kSendMessageKey);
    form->addRow(tr("Sending:"), sendKey);
    layout->addLayout(form);

    layout->addWidget(
        checkBox(tr("Show recent history in a new conversation"), defaults::kDisplayRecent, page));
    layout->addWidget(
        checkBox(tr("Show the date in every time stamp"), defaults::kDisplayTime, page));
    auto* minimize = named(new QCheckBox(tr("Keep windows of new messages minimised"), page),
                           defaults::kMinimizeMessages);
    bindOnOff(minimize, defaults::kMinimizeMessages);
    layout->addWidget(minimize);
    layout->addWidget(
        checkBox(tr("Bring a window with a new message to the front"), defaults::kKeepFocus, page));
    layout->addWidget(checkBox(tr("Check spelling while typing"),
                               defaults::kContinuousSpellCheckingEnabled, page));

    auto* texts = new QFormLayout;
    // Both text fields come from one loop, each named after and bound to its own key.
    for (const auto& [key, title] : {std::pair{defaults::kAwayMessage, tr("Away text:")},
                                     std::pair{defaults::kBusyMessage, tr("Busy text:")}}) {
        auto* text = named(new QPlainTextEdit(page), key);
        // Tab moves on to the next control instead of typing a tab into the text.
        text->setTabChangesFocus(true);
        // Three lines tall plus a margin; with a line spacing of 16 pixels the field is 60 pixels
        // high.
        text->setFixedHeight(text->fontMetrics().lineSpacing() * 3 + 12);
        bindText(text, key);
        texts->addRow(title, text);
    }
    layout->addLayout(texts);
    return page;
}

QWidget* SettingsWindow::soundsPage() {
    auto* page = new QWidget;
    auto* layout = column(page);
    layout->addWidget(checkBox(tr("Play sounds"), defaults::kSoundsEnabled, page));
    layout->addWidget(checkBox(tr("When a message arrives"), defaults::kSoundsOnIncoming, page));
    layout->addWidget(
        checkBox(tr("When a broadcast message arrives"), defaults::kSoundsOnBroadcast, page));
    soundsAnyTime_ = named(new QCheckBox(tr("Also when its window is in front"), page),
                           defaults::kSoundsAnyTime);
    bindOnOff(soundsAnyTime_, defaults::kSoundsAnyTime);
    auto* indented = new QHBoxLayout;
    // The 20-pixel indent marks the switch as belonging to the two message switches above.
    indented->addSpacing(20);  // belongs to the two switches above
    indented->addWidget(soundsAnyTime_);
    layout->addLayout(indented);
    layout->addWidget(
        checkBox(tr("When a user comes online"), defaults::kSoundsOnUserOnline, page));
    layout->addWidget(checkBox(tr("When a file arrives"), defaults::kSoundsOnIncomingFile, page));
    auto& settings = UserDefaults::standard();
    // Both observations call the same update, so the switch follows either key. The tokens are
    // kept in members for as long as the window lives.
    soundSwitches_[0] =
        settings.observe(defaults::kSoundsOnIncoming, [this] { updateSoundsOnAnyMessage(); });
    soundSwitches_[1] =
        settings.observe(defaults::kSoundsOnBroadcast, [this] { updateSoundsOnAnyMessage(); });
    // Called once here so the switch starts right before either key changes.
    updateSoundsOnAnyMessage();
    return page;
}

QWidget* SettingsWindow::filesPage() {
    auto* page = new QWidget;
    auto* layout = column(page);
    layout->addWidget(new QLabel(tr("Save received files in:"), page));
    auto* row = new QHBoxLayout;
    fileTransferPath_ = named(new QLineEdit(page), defaults::kFileTransferPath);
    // Read-only: the path changes only through the Choose dialog, which writes the default; the
    // observation below then shows the new text.
    fileTransferPath_->setReadOnly(true);
    fileTransferPath_->setMinimumWidth(260);
    row->addWidget(fileTransferPath_);
    auto* browse = new QPushButton(tr("Choose\u2026"), page);
    browse->setObjectName(QStringLiteral("browse"));
    row->addWidget(browse);
    layout->addLayout(row);
    connect(browse, &QPushButton::clicked, this, [this] { BrowseFileTransferPath(); });
    layout->addWidget(checkBox(tr("Accept incoming files without asking"),
                               defaults::kFileTransferAutoAccept, page));
    pathObservation_ = UserDefaults::standard().observe(defaults::kFileTransferPath,
                                                        [this] { showFileTransferPath(); });
    showFileTransferPath();
    return page;
}

QWidget* SettingsWindow::networkPage() {
    auto* page = new QWidget;
    auto* layout = column(page);
    broadcasts_ = new BroadcastTargets(page);
    layout->addWidget(broadcasts_);
    auto* form = new QFormLayout;
    auto* encoding = named(new QComboBox(page), defaults::kEncoding);
    // The number with each title is the item data that bindChoice works with for the encoding key.
    const std::pair<QString, qlonglong> encodings[] = {
        {tr("Western (Windows-1252)"), 12},  {tr("Central European (Windows-1250)"), 15},
        {tr("Cyrillic (Windows-1251)"), 11}, {tr("Greek (Windows-1253)"), 13},
        {tr("Turkish (Windows-1254)"), 14},
    };
    for (const auto& [title, number] : encodings) {
        encoding->addItem(title, number);
    }
    bindChoice(encoding, defaults::kEncoding);
    encoding->setToolTip(tr("How texts are sent to copies that do not use Unicode"));
    form->addRow(tr("Text encoding:"), encoding);
    layout->addLayout(form);
    return page;
}

void SettingsWindow::setTabName(const QString& name) {
    const int index = names_.indexOf(name);
    // Unknown names are ignored, and the current page stays.
    if (index < 0) {
        return;
    }
    pageChosen(name);
}

QString SettingsWindow::currentTabName() const {
    // value() gives an empty string when the stack has no current page.
    return names_.value(pages_->currentIndex());
}

QStringList SettingsWindow::tabNames() const {
    return names_;
}

QToolButton* SettingsWindow::tabButton(const QString& name) const {
    const int index = names_.indexOf(name);
    // The action at the same index belongs to this page, because addPage appends to names_ and the
    // group together.
    return index < 0
               ? nullptr
               : qobject_cast<QToolButton*>(toolbar_->widgetForAction(tabs_->actions().at(index)));
}

QWidget* SettingsWindow::control(std::string_view key) const {
    return findChild<QWidget*>(keyName(key));
}

void SettingsWindow::reachPagesFromTheKeyboard() {
    // The page buttons come first in the Tab order, in their own order, then the page shown.
    QWidget* previous = nullptr;
    for (const QString& name : names_) {
        QToolButton* button = tabButton(name);
        // Reachable with Tab; a click does not move the focus to the button.
        button->setFocusPolicy(Qt::TabFocus);
        if (previous) {
            setTabOrder(previous, button);
        }
        previous = button;
    }
    // Each QShortcut has the window as parent, so it lives as long as the window and acts in it.
    const auto shortcut = [this](QKeySequence keys, auto slot) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, slot);
    };
    // Ctrl+Tab and Ctrl+PageDown go forward. Below, Ctrl+Shift+Tab arrives as Backtab, hence
    // Key_Backtab.
    for (const auto keys : {Qt::CTRL | Qt::Key_Tab, Qt::CTRL | Qt::Key_PageDown}) {
        shortcut(keys, [this] { stepPage(1); });
    }
    for (const auto keys : {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, Qt::CTRL | Qt::Key_PageUp}) {
        shortcut(keys, [this] { stepPage(-1); });
    }
    // The keyboard's Alt+click on "User Info": its letter with Shift as well.
    shortcut(Qt::ALT | Qt::SHIFT | Qt::Key_U, [this] {
        pageChosen(kUserInfo, true);
        tabButton(kUserInfo)->setFocus(Qt::ShortcutFocusReason);
    });
}

void SettingsWindow::stepPage(int step) {
    const int count = static_cast<int>(names_.size());
    // Adding count before the modulo keeps the index from going negative. With 6 pages at index 0,
    // a step of −1 gives (0 − 1 + 6) % 6 = 5, the last page.
    const QString& name = names_.at((pages_->currentIndex() + step + count) % count);
    setTabName(name);
    // The focus goes with the page, where the person sees which page it is.
    tabButton(name)->setFocus(Qt::ShortcutFocusReason);
}

void SettingsWindow::pageChosen(const QString& name, bool withUserId) {
    const int index = names_.indexOf(name);
    // The name must be in names_. setTabName checks this, and the other callers pass page names
    // this window added.
    tabs_->actions().at(index)->setChecked(true);
    pages_->setCurrentIndex(index);
    // The user id only shows when asked for as its page is chosen (Alt+click, Alt+Shift+U).
    userInfo_->setUserIdShown(name == kUserInfo && withUserId);
    if (name == kUserInfo) {
        // Reloaded each time the page is chosen, besides the reload on show.
        userInfo_->reload();
    }
    fitToPage();
}

void SettingsWindow::fitToPage() {
    for (int i = 0; i < pages_->count(); ++i) {
        // Hidden pages with the Ignored policy do not count toward the stack's hint, so only the
        // current page sets the window's size.
        const auto policy =
            i == pages_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        pages_->widget(i)->setSizePolicy(policy, policy);
    }
    pages_->updateGeometry();
    // Applies the new size at once instead of at a later layout pass.
    layout()->activate();
}

bool SettingsWindow::playSoundsOnAnyMessages() const {
    const auto& settings = UserDefaults::standard();
    // Example: with only broadcast sounds on, the "Also when its window is in front" switch is
    // still enabled.
    return settings.boolForKey(defaults::kSoundsOnIncoming) ||
           settings.boolForKey(defaults::kSoundsOnBroadcast);
}

void SettingsWindow::updateSoundsOnAnyMessage() {
    soundsAnyTime_->setEnabled(playSoundsOnAnyMessages());
}

void SettingsWindow::showFileTransferPath() {
    fileTransferPath_->setText(
        QString::fromStdString(UserDefaults::standard().stringForKey(defaults::kFileTransferPath)));
}

QFileDialog* SettingsWindow::BrowseFileTransferPath() {
    // The dialog is made once and reused; its folder is set again on each opening.
    if (!browser_) {
        browser_ = new QFileDialog(this, tr("Folder for Received Files"));
        browser_->setFileMode(QFileDialog::Directory);
        browser_->setOption(QFileDialog::ShowDirsOnly);
        // Window-modal and opened with open(), so this returns at once; the chosen folder arrives
        // through fileSelected.
        browser_->setWindowModality(Qt::WindowModal);
        connect(browser_, &QFileDialog::fileSelected, this, [](const QString& folder) {
            // The folder is normalised before it is stored; for example, "a/./b/" becomes "a/b".
            UserDefaults::standard().setString(defaults::kFileTransferPath,
                                               QDir::cleanPath(folder).toStdString());
        });
    }
    browser_->setDirectory(QString::fromStdString(
        expandTilde(UserDefaults::standard().stringForKey(defaults::kFileTransferPath))));
    browser_->open();
    return browser_;
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only a click tells of Alt: Alt+letter chooses a page without asking for the user id.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        // Both press and release set the flag, so a release with Alt held counts even if Alt came
        // after the press.
        optionPressed_ = static_cast<QMouseEvent*>(event)->modifiers().testFlag(Qt::AltModifier);
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::showEvent(QShowEvent* event) {
    // The user info is reloaded each time the window shows.
    userInfo_->reload();
    QWidget::showEvent(event);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    if (QWidget* editing = focusWidget()) {
        editing->clearFocus();  // the field being edited hands its text to its default
    }
    QWidget::closeEvent(event);
}

}  // namespace corvaline::ui
