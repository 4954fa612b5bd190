/*
 * Implements the user-information window in two forms, a hover tool tip and a pinned, titled
 * window, both using one widget class. Two function-local statics act as the registry: a map from
 * each user to its pinned window, and the single current tool tip. Both hold QPointer, so a
 * deleted window reads as null. Each window fills both tabs from UserInfoText when shown, then
 * follows model events to redraw the tab whose keys changed and to close when its user is deleted
 * or removed. showFull turns a tool tip into a pinned window by registering it, restoring normal
 * window flags and widening it; closing and destruction remove the window from whichever registry
 * slot still points to it.
 */
#include "ui/info/UserInformationWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/model/entities/User.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/services/CoreServices.h"
#include "ui/controls/CloseKeys.h"
#include "ui/controls/TextHeight.h"
#include "ui/icons/StatusIcons.h"
#include "ui/info/UserInfoText.h"
#include "ui/placement/WindowPlacement.h"

namespace corvaline::ui {
namespace {

constexpr int kPersonalTab = 0;
constexpr int kSystemTab = 1;
constexpr int kToolTipWidth = 300;
constexpr int kPinnedWidth = 380;
constexpr auto kCloseDelay = std::chrono::milliseconds(500);

// The pinned window each user holds (its `userInfoWindow`), and the one tool tip.
std::map<const User*, QPointer<UserInformationWindow>>& pinnedWindows() {
    // Keyed by the raw User address; each window holds its user through user_, so the key stays
    // valid while the window lives.
    static std::map<const User*, QPointer<UserInformationWindow>> windows;
    return windows;
}

QPointer<UserInformationWindow>& currentToolTip() {
    static QPointer<UserInformationWindow> window;
    return window;
}

bool isKeyOf(UserInfoText::Tab tab, UserKey key) {
    const auto keys = UserInfoText::keys(tab);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

QTextBrowser* makeTextView() {
    auto* view = new QTextBrowser;
    view->setOpenLinks(false);
    view->setUndoRedoEnabled(false);
    view->setMinimumHeight(8);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

}  // namespace

UserInformationWindow::UserInformationWindow(User& user)
    : QWidget(nullptr, Qt::Window),
      user_(std::static_pointer_cast<User>(user.shared_from_this())),
      tabs_(new QTabBar),
      pages_(new QStackedWidget),
      personal_(makeTextView()),
      system_(makeTextView()),
      pin_(new QToolButton) {
    user.RequestUserInfo();  // every view asks for fresh information
    setAttribute(Qt::WA_DeleteOnClose);
    tabs_->addTab(tr("Personal"));
    tabs_->addTab(tr("System"));
    tabs_->setExpanding(false);
    pages_->addWidget(personal_);
    pages_->addWidget(system_);
    pin_->setIcon(QIcon(QStringLiteral(":/icons/Pin.svg")));
    pin_->setToolTip(tr("Keep Open"));
    pin_->setAutoRaise(true);
    pin_->hide();
    auto* pinRow = new QHBoxLayout;
    pinRow->setContentsMargins(0, 0, 0, 0);
    pinRow->addStretch();
    pinRow->addWidget(pin_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(0);
    layout->addLayout(pinRow);
    layout->addWidget(tabs_);
    layout->addWidget(pages_, 1);
    connect(pin_, &QToolButton::clicked, this, &UserInformationWindow::showFull);
    closeWithKeys(*this);  // the pinned window's; a tool tip is never the active window
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        pages_->setCurrentIndex(index);
        UpdateWindowHeight();
    });
    connect(personal_, &QTextBrowser::selectionChanged, this, [this] {
        // A selection change while the pointer is still where the tool tip appeared does not start
        // the close check.
        if (toolTip_ && QCursor::pos() != shownAt_) {
            shouldCloseToolTip();
        }
    });
    // Events for other users are ignored. kUserOffline is in neither table, but it changes the
    // status line, so it also redraws the personal tab.
    changes_ = ModelEvents::shared().observeUserChanged([this](User& changed, UserKey key) {
        if (&changed != user_.get()) {
            return;
        }
        const bool personal =
            isKeyOf(UserInfoText::Tab::Personal, key) || key == UserKey::kUserOffline;
        if (personal || isKeyOf(UserInfoText::Tab::System, key)) {
            // The height is refitted for the current tab, even when the tab redrawn is the hidden
            // one.
            UpdateInfo(personal);
            UpdateWindowHeight();
        }
    });
    // A user deleted, or removed from the list, takes its windows with it.
    removed_ = ModelEvents::shared().observeUserRemoved([this](User& removed, Group&) {
        if (&removed == user_.get() && (removed.isDeleted() || removed.removed())) {
            close();
        }
    });
    // This is the pinned size; showAsToolTip narrows the window from this width and records the
    // difference in pinnedGrowth_.
    resize(kPinnedWidth, 200);
}

UserInformationWindow::~UserInformationWindow() {
    closeCheck_.cancel();
    auto& pinned = pinnedWindows();
    // The entry is erased only when it points to this window: a tool tip is never registered, and
    // a window whose user has since got another pinned window must not remove that window's entry.
    if (auto found = pinned.find(user_.get()); found != pinned.end() && found->second == this) {
        pinned.erase(found);
    }
}

UserInformationWindow* UserInformationWindow::GetInfo(User& user) {
    auto* window = userInfoWindow(user);
    if (window) {
        // An existing window is reused: only a fresh request is sent, and showWindow below refills
        // it.
        user.RequestUserInfo();  // every view asks again
    } else {
        window = new UserInformationWindow(user);
        pinnedWindows()[&user] = window;
    }
    window->showWindow();
    return window;
}

UserInformationWindow* UserInformationWindow::userInfoWindow(const User& user) {
    const auto& pinned = pinnedWindows();
    const auto found = pinned.find(&user);
    return found == pinned.end() ? nullptr : found->second.data();
}

UserInformationWindow* UserInformationWindow::showToolTip(User& user, QPoint position) {
    auto& current = currentToolTip();
    // A tool tip for another user is closed first; current is then null, so a new tool tip is made
    // below.
    if (current && current->user_.get() != &user) {
        closeToolTip();
    }
    if (current) {
        return current;
    }
    current = new UserInformationWindow(user);
    current->showAsToolTip(position);
    return current;
}

UserInformationWindow* UserInformationWindow::CurrentToolTipInfoWindow() {
    return currentToolTip();
}

void UserInformationWindow::closeToolTip() {
    // The pointer is copied and the static cleared before closing, so showToolTip can no longer
    // return the closing window and closeEvent finds nothing to clear.
    if (auto window = currentToolTip()) {
        currentToolTip() = nullptr;
        window->close();
    }
}

void UserInformationWindow::shouldCloseToolTip() {
    const QPointer<UserInformationWindow> self(this);
    // Through the QPointer, a check that runs after this window is gone does not touch it; in that
    // case it closes whatever tool tip is current.
    const auto check = [self] {
        if (self && self->frameGeometry().contains(QCursor::pos())) {
            return;
        }
        closeToolTip();
    };
    if (auto* main = CoreServices::shared().mainQueue) {
        // Only the main-queue path leaves a handle in closeCheck_ for showFull and closeEvent to
        // cancel; the QTimer fallback leaves none.
        closeCheck_ = main->postAfter(kCloseDelay, check);
    } else {
        QTimer::singleShot(kCloseDelay, check);
    }
}

void UserInformationWindow::showAsToolTip(QPoint position) {
    toolTip_ = true;
    shownAt_ = QCursor::pos();
    // Changing the window flags hides the widget, and showWindow below shows it again.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    tabs_->setCurrentIndex(kPersonalTab);
    tabs_->hide();
    pin_->show();
    // Example: from the constructor's 380 by 200, the tool tip becomes 300 wide, so pinnedGrowth_
    // is 80 by 0.
    const QSize pinned = size();
    resize(kToolTipWidth, height());
    move(position.x(), position.y() + 3);  // hangs 3 points below the pointer
    pinnedGrowth_ = pinned - size();
    setPalette(QToolTip::palette());
    setAutoFillBackground(true);
    // Clear viewports let the tool-tip colours, filled on the window itself, show behind the text.
    for (auto* view : {personal_, system_}) {
        view->viewport()->setAutoFillBackground(false);
    }
    showWindow();
}

void UserInformationWindow::showFull() {
    pin_->hide();
    // This overwrites any pinned window the user already had; that window's destructor then leaves
    // the map alone.
    pinnedWindows()[user_.get()] = this;
    if (currentToolTip() == this) {
        currentToolTip() = nullptr;  // without closing: this window stays
    }
    closeCheck_.cancel();
    toolTip_ = false;
    // With an 80-pixel growth, a tool tip at x 500 that is 300 wide becomes a window at x 460 that
    // is 380 wide. As in showAsToolTip, the flag change below hides the window, which is why
    // show() follows.
    const QRect tip = geometry();
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    tabs_->show();
    setPalette(QPalette());
    setAutoFillBackground(false);
    for (auto* view : {personal_, system_}) {
        view->viewport()->setAutoFillBackground(true);
    }
    // Grows by what the tool tip saved, around the same horizontal centre.
    setGeometry(tip.x() - pinnedGrowth_.width() / 2, tip.y(), tip.width() + pinnedGrowth_.width(),
                tip.height());
    updateTitle();
    show();
    UpdateWindowHeight();
    placeWindow(*this);
    raise();
    activateWindow();
}

void UserInformationWindow::showWindow() {
    // Both tabs are filled, not only the visible one, so switching tabs shows current text at
    // once.
    UpdateInfo(true);
    UpdateInfo(false);
    // The parts around the text have their sizes once the window is shown; it is fitted and
    // moved before the event loop draws it.
    show();
    UpdateWindowHeight();
    placeWindow(*this);
    // A tool tip does not come to the front or take focus on its own.
    if (!toolTip_) {
        raise();
        activateWindow();
    }
}

void UserInformationWindow::UpdateInfo(bool personal) {
    updateTitle();
    const auto tab = personal ? UserInfoText::Tab::Personal : UserInfoText::Tab::System;
    // Each redraw passes the services' current time, from which the offline interval is measured.
    UserInfoText::write(*(personal ? personal_ : system_)->document(),
                        UserInfoText::lines(*user_, tab, CoreServices::shared().now()));
}

void UserInformationWindow::UpdateWindowHeight() {
    auto* view = pages_->currentIndex() == kSystemTab ? system_ : personal_;
    // Activating the layout first brings the child geometries up to date, so the viewport sizes
    // read below are real.
    layout()->activate();
    const int outside = height() - view->viewport()->height();
    const qreal text = textHeightForWidth(*view, view->viewport()->width());
    // Example: a window 200 high with a viewport 150 high has 50 outside; text 87.3 high then
    // gives 50 + 88 = 138.
    resize(width(), outside + static_cast<int>(std::ceil(text)));
}

void UserInformationWindow::updateTitle() {
    // The title is rewritten on every redraw, so a renamed user shows the new name.
    setWindowTitle(tr("%1: %2").arg(tr("User Info"), QString::fromStdString(user_->name())));
}

void UserInformationWindow::leaveEvent(QEvent* event) {
    if (toolTip_) {
        // Leaving only schedules the check, so coming back inside within the delay keeps the tool
        // tip open.
        shouldCloseToolTip();
    }
    QWidget::leaveEvent(event);
}

void UserInformationWindow::closeEvent(QCloseEvent* event) {
    // Cancels a pending close check and frees the tool-tip slot if this window held it, however
    // the window was closed: by keys, by removal of the user, or through closeToolTip.
    closeCheck_.cancel();
    if (currentToolTip() == this) {
        currentToolTip() = nullptr;
    }
    QWidget::closeEvent(event);
}

}  // namespace corvaline::ui
