/*
 * Builds the main window: a row of three checkable status buttons in an exclusive group, a note
 * about storage problems, and a stacked area that shows either the roster or the stopped page with
 * its reason and sign-in button. The roster starts as an empty placeholder that setRosterView
 * replaces. Which page of the stack is current is itself the stopped state that servicesStopped
 * reads, so there is no separate flag to keep in step.
 */
#include "ui/main/MainWindow.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/model/defaults/DefaultsKeys.h"
#include "ui/icons/StatusIcons.h"
#include "ui/placement/SavedFrame.h"
#include "ui/placement/WindowPlacement.h"

namespace corvaline::ui {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      statusButtons_(new QButtonGroup(this)),
      pages_(new QStackedWidget(this)),
      roster_(new QWidget(this)),
      stoppedPage_(new QWidget(this)),
      errorMessage_(new QLabel(this)),
      signIn_(new QPushButton(tr("Sign In"), this)),
      storeNote_(new QLabel(this)) {
    setWindowTitle(tr("Corvaline"));
    setWindowIcon(applicationIcon());
    setObjectName("mainWindow");

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(2);
    // The tags are the group ids that statusButton looks up; the last argument is a status picture
    // name.
    statusRow->addWidget(addStatusButton(0, tr("Available"), "Normal"));
    statusRow->addWidget(addStatusButton(1, tr("Busy"), "Dnd"));
    statusRow->addWidget(addStatusButton(2, tr("Away"), "Away"));
    // Exclusive: checking one button unchecks the other two.
    statusButtons_->setExclusive(true);

    errorMessage_->setTextFormat(Qt::PlainText);
    errorMessage_->setWordWrap(true);
    errorMessage_->setAlignment(Qt::AlignCenter);
    errorMessage_->setText(
        tr("Corvaline stopped because another copy started with your identity on the "
           "network. Sign in to use Corvaline on this computer again."));
    auto* stoppedLayout = new QVBoxLayout(stoppedPage_);
    stoppedLayout->addStretch();
    stoppedLayout->addWidget(errorMessage_);
    stoppedLayout->addWidget(signIn_, 0, Qt::AlignHCenter);
    stoppedLayout->addStretch();
    // The click is only passed on as signInClicked; whoever receives it decides what signing in
    // does.
    connect(signIn_, &QPushButton::clicked, this, &MainWindow::signInClicked);

    pages_->addWidget(roster_);
    pages_->addWidget(stoppedPage_);

    storeNote_->setObjectName("storeNote");
    storeNote_->setTextFormat(Qt::PlainText);
    storeNote_->setWordWrap(true);
    storeNote_->setFrameShape(QFrame::StyledPanel);
    storeNote_->setMargin(6);
    storeNote_->setAutoFillBackground(true);
    // The note gets its own window and text colours, filled behind it, so it stands out from the
    // list.
    QPalette warning = storeNote_->palette();
    warning.setColor(QPalette::Window, QColor(0xff, 0xf1, 0xc4));
    warning.setColor(QPalette::WindowText, QColor(0x3a, 0x2a, 0x00));
    storeNote_->setPalette(warning);
    storeNote_->hide();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(statusRow);
    layout->addWidget(storeNote_);
    layout->addWidget(pages_, 1);
    setCentralWidget(central);
    resize(280, 480);
    keepOnScreen(*this);
    // Back where it was when the program last ran.
    (new SavedFrame(*this))->setName(std::string(defaults::kMainWindowFrame));
}

QToolButton* MainWindow::addStatusButton(int tag, const QString& title, const char* icon) {
    auto* button = new QToolButton(this);
    button->setText(title);
    // An icon name with no resource falls back to the offline picture in statusIcon.
    button->setIcon(statusIcon(icon));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    statusButtons_->addButton(button, tag);
    return button;
}

QAbstractButton* MainWindow::statusButton(int tag) const {
    return statusButtons_->button(tag);
}

void MainWindow::setRosterView(QWidget* view) {
    // Read before the swap: removing the current roster makes the stack switch to the stopped
    // page, which would otherwise read as stopped.
    const bool stopped = servicesStopped();
    pages_->removeWidget(roster_);
    // The old roster is handed to the event loop for deletion rather than deleted at once.
    roster_->deleteLater();
    roster_ = view;
    // Index 0 keeps the roster in front of the stopped page, whose index is then 1 again.
    pages_->insertWidget(0, roster_);
    showServicesStopped(stopped);
}

void MainWindow::showServicesStopped(bool stopped) {
    pages_->setCurrentWidget(stopped ? stoppedPage_ : roster_);
}

void MainWindow::showStoreNote(const QString& text) {
    storeNote_->setText(text);
    // An empty text hides the note; any other text shows it.
    storeNote_->setVisible(!text.isEmpty());
}

bool MainWindow::servicesStopped() const {
    return pages_->currentWidget() == stoppedPage_;
}

}  // namespace corvaline::ui
