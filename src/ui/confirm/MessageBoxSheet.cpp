/*
 * A window-modal confirmation box asks before an action, with a "Do not ask again" box stored
 * under a per-type defaults key. requestConfirmation runs the action at once when that key is
 * already set. Otherwise it opens a box that deletes itself when closed and runs the action only
 * on the confirming button.
 */
#include "ui/confirm/MessageBoxSheet.h"

#include <QCheckBox>
#include <QPushButton>

#include "core/model/defaults/DefaultsKeys.h"
#include "platform/defaults/UserDefaults.h"

namespace corvaline::ui {

// Types 1 to 3 have their own keys; 0 and any other value share the leave-conversation key.
std::string ConfirmationKeyForType(int type) {
    switch (type) {
        case 1:
            return std::string(defaults::kDeleteUserConfirmation);
        case 2:
            return std::string(defaults::kDeleteGroupConfirmation);
        case 3:
            return std::string(defaults::kShowFileTransferPanelRequest);
        default:
            return std::string(defaults::kLeaveConversationConfirmation);
    }
}

MessageBoxSheet* MessageBoxSheet::requestConfirmation(int type, QWidget* window,
                                                      std::function<void()> action) {
    // When the stored choice is set, no box is made, the action runs at once and null is returned.
    if (UserDefaults::standard().boolForKey(ConfirmationKeyForType(type))) {
        if (action) {
            action();
        }
        return nullptr;
    }
    auto* sheet = new MessageBoxSheet(type, window, std::move(action));
    // open() returns without waiting, and the box deletes itself on close, so the returned pointer
    // is valid only until it ends.
    sheet->open();
    return sheet;
}

MessageBoxSheet::MessageBoxSheet(int type, QWidget* window, std::function<void()> action)
    : QMessageBox(window), key_(ConfirmationKeyForType(type)), action_(std::move(action)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Information);
    setTextFormat(Qt::PlainText);
    setCheckBox(new QCheckBox(tr("Do not ask again"), this));
    QString confirm;
    QString refuse;
    switch (type) {
        case 0:
            setText(tr("Are you sure you want to leave the conversation?"));
            break;
        case 1:
            setText(tr("Are you sure you want to remove this user from the list?"));
            break;
        case 2:
            setText(tr("Are you sure you want to delete this group?"));
            break;
        case 3:
            setText(tr("Try Drag and Drop Option"));
            setInformativeText(
                tr("You can send files and folders by either selecting them in the file chooser "
                   "or simply dragging and dropping them into the conversation."));
            confirm = tr("Browse files");
            refuse = tr("Use drag and drop");
            break;
        default:
            break;
    }
    // Types 0 to 2 get Yes and No; type 3 keeps its own labels. Any other type has no text and
    // falls through to a single Ok button.
    if (type >= 0 && type <= 2) {
        confirm = tr("Yes");
        refuse = tr("No");
    }
    if (confirm.isEmpty()) {
        confirm_ = addButton(QMessageBox::Ok);
    } else {
        confirm_ = addButton(confirm, QMessageBox::AcceptRole);
        addButton(refuse, QMessageBox::RejectRole);
    }
    setDefaultButton(static_cast<QPushButton*>(confirm_));
    // Every way the sheet ends: a button, Escape, or the title bar's close (no button, like
    // the refusing one).
    connect(this, &QDialog::finished, this, [this] { alertDidEnd(clickedButton()); });
}

void MessageBoxSheet::alertDidEnd(QAbstractButton* clicked) {
    // The choice is stored whatever button ended the box. Example: ticking the box and clicking No
    // means later requests for this type run the action without asking.
    if (checkBox()->isChecked()) {
        UserDefaults::standard().setBool(key_, true);
    }
    // A null clicked button (Escape or the title bar) or the refusing one skips the action.
    if (clicked && clicked == confirm_ && action_) {
        action_();
    }
}

}  // namespace corvaline::ui
