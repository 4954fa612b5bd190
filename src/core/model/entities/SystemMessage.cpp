/*
 * Inserts a system line into a context with its text and error flag. It is attached to a chat
 * under the sender name "system" or, without a chat, to one user under that user's name.
 */
#include "core/model/entities/SystemMessage.h"

#include "core/model/entities/Chat.h"
#include "core/model/entities/User.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/ObjectContext.h"

namespace corvaline {

std::shared_ptr<SystemMessage> SystemMessage::addText(ObjectContext& context, std::string text,
                                                      Chat* chat, User* user, bool error) {
    assertOnMainQueue();
    auto line = context.insert<SystemMessage>();
    line->setText(std::move(text));
    line->setError(error);
    // A chat wins over a user; with neither, the line is attached to nothing.
    if (chat) {
        line->setChat(chat);
        line->setOriginalSenderName("system");
    } else if (user) {
        line->addUserObject(*user);
        line->setOriginalSenderName(user->name());
    }
    return line;
}

}  // namespace corvaline
