#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "ui/conversation/KeyPressWatch.h"
#include "ui/conversation/TextViewForSending.h"
#include "ui/conversation/UnsentDrafts.h"

namespace corvaline::ui {

// What a conversation window asks of the application around it. Empty hooks do nothing.
struct ConversationHooks {
    // Starts sending files and folders to a user; false when there was nothing to send.
    TextViewForSending::FileSender outgoingFiles;
    // Shows the settings window on the page that suits the command's sender.
    std::function<void(QObject* sender)> openSettings;
    // Where text not sent in a conversation with one user waits for its next window.
    QPointer<UnsentDrafts> drafts;
    // Where the person types: a window that comes up for a message leaves the keyboard there.
    QPointer<const KeyPressWatch> keys;
    // Asks for the person's attention for a window held back from the screen while they write
    // in another (the tray's picture where there is a tray, else the main window's request);
    // answered whenever the held window shows (or goes), which takes it back.
    std::function<void(QWidget& held)> askForAttention;
    std::function<void(QWidget& held)> attentionAnswered;
};

}  // namespace corvaline::ui
