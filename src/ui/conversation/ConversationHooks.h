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
    // Asks for the person's attention through the application's windows on the screen (or the
    // tray while none is), for a window held back from it while the person writes in another;
    // taken back once the held window has come (or gone).
    std::function<void(QWidget& held)> askForAttention;
    std::function<void(QWidget& held)> attentionAnswered;
};

}  // namespace corvaline::ui
