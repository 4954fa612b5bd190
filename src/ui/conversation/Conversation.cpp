#include "ui/conversation/Conversation.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/LogEntry.h"
#include "core/model/entities/User.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "desktop/Desktop.h"
#include "desktop/attention/WindowAttention.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/confirm/MessageBoxSheet.h"
#include "ui/controls/FilesAndFoldersChooser.h"
#include "ui/controls/RecentFolder.h"
#include "ui/conversation/ButtonForList.h"
#include "ui/conversation/ConversationText.h"
#include "ui/conversation/InviteSheet.h"
#include "ui/conversation/TextViewForReading.h"
#include "ui/conversation/TextViewForSending.h"
#include "ui/history/HistoryViewer.h"
#include "ui/icons/StatusIcons.h"
#include "ui/info/UserInformationWindow.h"
#include "ui/placement/SavedFrame.h"
#include "ui/placement/WindowPlacement.h"

namespace corvaline::ui {

namespace {

// How many of the newest entries a one-user window shows when it opens.
constexpr std::size_t kRecentEntries = 20;

std::shared_ptr<User> held(User* user) {
    return std::static_pointer_cast<User>(user->shared_from_this());
}

// Files are taken as a copy; anything else is left to the platform.
void answerFileDrop(QDropEvent& event, bool taken) {
    if (taken) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
}

}  // namespace

QString UserNamesList(const std::vector<User*>& users) {
    QStringList names;
    for (const auto* user : users) {
        names.append(QString::fromStdString(user->name()));
    }
    return names.join(QStringLiteral(", "));
}

Conversation::Conversation(const std::vector<User*>& users, Chat* chat, bool incoming,
                           ConversationHooks hooks)
    : hooks_(std::move(hooks)), frame_(new SavedFrame(*this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    keepOnScreen(*this);
    buildWindow();
    buildMenu();
    if (chat) {
        chat_ = std::static_pointer_cast<Chat>(chat->shared_from_this());
    } else {
        for (auto* user : users) {
            ownUsers_.push_back(held(user));
        }
    }
    if (!chat_ && ownUsers_.size() >= 2) {
        chat_ = Chat::createWithUsers(std::exchange(ownUsers_, {}), std::nullopt);
        if (chat_) {
            chat_->setConversationWindow(adapter());
        }
    } else if (const auto members = this->users(); !members.empty()) {
        user_ = held(members.front());
    }
    updateCommands();
    // Counted once: the count of a long history is what opening a window costs most.
    const std::size_t count = logCount();
    if (!chat_ && user_) {
        std::size_t shown = 0;
        if (UserDefaults::standard().boolForKey(defaults::kDisplayRecent)) {
            shown += kRecentEntries;
        }
        shown += incoming ? 1 : 0;
        logEntries_ = count > shown ? count - shown : 0;
    }
    windowDidLoad(count);
    updateMinimizedImage();
}

std::shared_ptr<ConversationWindow> Conversation::open(const std::vector<User*>& users, Chat* chat,
                                                       bool incoming, ConversationHooks hooks) {
    auto* window = new Conversation(users, chat, incoming, std::move(hooks));
    auto held = window->adapter();
    if (!incoming) {
        window->show();
        window->raise();
        window->activateWindow();
    } else if (LogEntry::messagesWaitMinimised() &&
               desktop::Desktop::session().attention().showsMinimised()) {
        // Where a window cannot appear minimised, it stays off the screen until the person
        // opens the conversation.
        desktop::WindowAttention::showWithoutKeys(*window, &QWidget::showMinimized);
    }
    return held;
}

Conversation::~Conversation() {
    typingTimer_.cancel();
}

void Conversation::buildWindow() {
    history_ = new TextViewForReading;
    text_ = std::make_unique<ConversationText>(*history_);
    typing_ = new QLabel;
    typing_->setTextFormat(Qt::PlainText);
    typing_->hide();
    deserted_ = new QWidget;
    auto* desertedLayout = new QHBoxLayout(deserted_);
    desertedLayout->setContentsMargins(0, 0, 0, 0);
    desertedLayout->addWidget(
        new QLabel(tr("Everybody else has left this conversation: nothing written here would "
                      "reach anyone.")),
        1);
    auto* closeDeserted = new QPushButton(tr("Close"));
    connect(closeDeserted, &QPushButton::clicked, this, &QWidget::close);
    desertedLayout->addWidget(closeDeserted);
    deserted_->hide();
    input_ = new TextViewForSending;
    input_->setRecipients({[this] { return users(); }, [this] { return chat(); }, false});
    input_->setFileSender(hooks_.outgoingFiles);

    auto* left = new QSplitter(Qt::Vertical);
    left->addWidget(history_);
    auto* bottom = new QWidget;
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(typing_);
    bottomLayout->addWidget(deserted_);
    bottomLayout->addWidget(input_);
    left->addWidget(bottom);
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 1);

    members_ = new QListWidget;
    members_->setMinimumWidth(120);
    horisontalSplit()->addWidget(left);
    horisontalSplit()->addWidget(members_);
    horisontalSplit()->setStretchFactor(0, 1);
    horisontalSplit()->setStretchFactor(1, 0);
    horisontalSplit()->setChildrenCollapsible(false);
    horisontalSplit()->setSizes({480, 160});
    input_->setFocus();    // what the window gives the keys whenever it becomes active
    setAcceptDrops(true);  // files dropped anywhere on a one-user window are sent
    resize(640, 480);
}

void Conversation::buildMenu() {
    menu_ = new QMenu(tr("Con&versation"), this);
    invite_ = menu_->addAction(tr("&Invite..."));
    connect(invite_, &QAction::triggered, this, &Conversation::openInviteSheet);
    sendFiles_ = menu_->addAction(tr("Send &Files..."));
    connect(sendFiles_, &QAction::triggered, this, &Conversation::sendFiles);
    menu_->addSeparator();
    auto* clear = menu_->addAction(tr("&Clear Conversation"));
    connect(clear, &QAction::triggered, this, &Conversation::clearConversation);
    menu_->addSeparator();
    connect(menu_->addAction(tr("Show &History")), &QAction::triggered, this,
            &Conversation::openHistory);
    connect(menu_->addAction(tr("&Get Info")), &QAction::triggered, this,
            &Conversation::getUserInfo);
    menu_->addSeparator();
    // Its keys, Ctrl+Comma, belong to the application's Settings command, which answers them
    // in this window too: a second shortcut here would make both ambiguous.
    auto* settings = menu_->addAction(tr("S&ettings\u2026"));
    connect(settings, &QAction::triggered, this, &Conversation::openSettings);
    menu_->addSeparator();
    auto* close = menu_->addAction(tr("Cl&ose"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, this, &QWidget::close);  // a chat asks first
    // The window's own menu bar: the menu is at hand wherever the window is.
    auto* bar = new QMenuBar(this);
    bar->addMenu(menu_);
    layout()->setMenuBar(bar);
}

void Conversation::windowDidLoad(std::size_t count) {
    if (users().size() == 1) {
        toggleRightPane(true);
    }
    updateSaveFrame();
    subscribeToUsers(users(), !chat_);
    if (chat_) {
        observeChat();
    }
    fontUpdated();
    updateTitle();
    reloadMembers();
    updateLog(count);
    updateUserStatus();
    if (hooks_.drafts && !chat_ && user_) {
        input_->setPlainText(hooks_.drafts->take(user_->userId()));
        input_->moveCursor(QTextCursor::End);
    }
}

std::vector<User*> Conversation::users() const {
    std::vector<User*> members;
    if (chat_) {
        for (const auto& member : chat_->currentUsers().value_or(Chat::Members{})) {
            members.push_back(member.get());
        }
    } else {
        for (const auto& member : ownUsers_) {
            members.push_back(member.get());
        }
    }
    return members;
}

void Conversation::fontUpdated() {
    text_->updateParagraphs(textFont());
    input_->setFont(textFont());
}

void Conversation::updateTitle() {
    const auto members = users();
    const QString names = UserNamesList(members);
    // A chat of one member, or of none, must not pass for a person's own window.
    if (chat_ && members.empty()) {
        setWindowTitle(tr("Group Conversation"));
    } else {
        setWindowTitle(tr("%1 - %2").arg(
            names, chat_ && members.size() == 1 ? tr("Group Conversation") : tr("Conversation")));
    }
    if (!chat_) {
        typing_->setText(tr("%1 is typing a message.").arg(names));
    }
}

void Conversation::updateMinimizedImage() {
    if (chat_) {
        setWindowIcon(dockIcon(*chat_));
    } else if (user_) {
        setWindowIcon(dockIcon(*user_));
    }
}

void Conversation::updateCommands() {
    canInvite_ = chat_ || (user_ && !user_->userOffline());
    invite_->setEnabled(canInvite_);
    // Files go to one person: a chat has none to send them to, and takes no dropped files.
    sendFiles_->setEnabled(!chat_);
}

void Conversation::reloadMembers() {
    members_->clear();
    for (auto* member : users()) {
        const QString name = QString::fromStdString(member->name());
        // The row itself shows nothing: its button shows the name and takes the click.
        auto* item = new QListWidgetItem(members_);
        item->setData(Qt::AccessibleTextRole, name);
        auto* button = new ButtonForList;
        button->setTitle(name, member);
        connect(button, &QPushButton::clicked, this, [this, name] { userClicked(name); });
        item->setSizeHint(button->sizeHint());
        members_->setItemWidget(item, button);
    }
}

void Conversation::userClicked(const QString& name) {
    QTextCursor end(input_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(name + QStringLiteral(": "));
    input_->setTextCursor(end);
    input_->setFocus();
}

void Conversation::updateSaveFrame() {
    const auto members = users();
    std::string name;
    // Only a person's own window keeps its frame under that person: a chat's frame would
    // move and size every later window for them.
    if (!chat_ && members.size() < 2 && user_ && !user_->userId().empty()) {
        name = std::string(defaults::kWindowFramePrefix) + user_->userId();
    }
    frame_->setName(std::move(name));
}

void Conversation::sendFiles() {
    if (chat_) {
        return;
    }
    QPointer<Conversation> self(this);
    MessageBoxSheet::requestConfirmation(3, this, [self] {
        if (!self) {
            return;
        }
        // After the drag-and-drop tip, the chooser waits for the keys to come back from it.
        desktop::Desktop::session().attention().afterDialog(*self, [self] {
            if (self && !self->users().empty()) {
                showFileTransferPanel(self, *self->users().front(), self->hooks_.outgoingFiles);
            }
        });
    });
}

QFileDialog* Conversation::showFileTransferPanel(QWidget* window, User& user,
                                                 TextViewForSending::FileSender send) {
    // Several files and folders at once: a folder goes as a whole.
    auto* panel = new FilesAndFoldersChooser(window, tr("Send Files"),
                                             RecentFolder::sendingFiles().folder(), tr("Send"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    const auto to = held(&user);
    connect(panel, &QFileDialog::filesSelected, panel,
            [to, send = std::move(send)](const QStringList& chosen) {
                if (!chosen.isEmpty()) {
                    RecentFolder::sendingFiles().remember(chosen.front());
                }
                std::vector<std::filesystem::path> paths;
                for (const auto& file : chosen) {
                    paths.emplace_back(file.toStdString());
                }
                if (send && !paths.empty()) {
                    send(paths, *to);
                }
            });
    panel->open();
    return panel;
}

void Conversation::dragEnterEvent(QDragEnterEvent* event) {
    answerFileDrop(*event, input_->offersFileDrop(event->mimeData()));
}

void Conversation::dropEvent(QDropEvent* event) {
    answerFileDrop(*event, input_->performFileDrop(event->mimeData()));
}

std::vector<FileTransferView*> Conversation::transferItems() const {
    return text_->transferItems();
}

InviteSheet* Conversation::openInviteSheet() {
    auto* sheet = new InviteSheet(*this);
    sheet->open();
    return sheet;
}

void Conversation::clearConversation() {
    text_->clear();
    logEntries_ = logCount();
    updateLog(logEntries_);
}

void Conversation::showEvent(QShowEvent* event) {
    MessageWindowController::showEvent(event);
    if (hooks_.attentionAnswered) {
        hooks_.attentionAnswered(*this);
    }
}

void Conversation::closeEvent(QCloseEvent* event) {
    if (chat_ && !chat_->deserted() && !closeConfirmed_) {
        // A group conversation is left by closing it: ask first. The close that follows an
        // answer comes on a later turn, so that no close runs inside this one.
        event->ignore();
        QPointer<Conversation> self(this);
        MessageBoxSheet::requestConfirmation(0, this, [self] {
            if (self) {
                self->closeConfirmed_ = true;
                QMetaObject::invokeMethod(self, &QWidget::close, Qt::QueuedConnection);
            }
        });
        return;
    }
    conversationWillClose();
    MessageWindowController::closeEvent(event);
}

void Conversation::conversationWillClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
    observed_.clear();
    typingTimer_.cancel();
    const auto self = adapter();  // what the model holds of this window is let go below
    if (chat_) {
        chatLog_.remove();
        chat_->leaveChat();
        chat_->setConversationWindow(nullptr);
    } else if (user_ && user_->conversationWindow() == self) {
        user_->setConversationWindow(nullptr);
    }
    if (hooks_.drafts && !chat_ && user_) {
        // Closed before it was sent (Ctrl+W is near the keys of a sentence): the next window
        // for this person brings it back.
        hooks_.drafts->keep(user_->userId(), input_->toPlainText());
    }
    SaveAppContextIfChanged();
}

void Conversation::openHistory() {
    const auto members = users();
    HistoryViewer::initAndShow(chat_ ? static_cast<ManagedObject*>(chat_.get())
                                     : (members.empty() ? nullptr : members.front()));
}

void Conversation::openSettings() {
    if (hooks_.openSettings) {
        hooks_.openSettings(this);
    }
}

void Conversation::getUserInfo() {
    if (const auto members = users(); !members.empty()) {
        UserInformationWindow::GetInfo(*members.front());
    }
}

}  // namespace corvaline::ui
