/*
 * Keeps one unsent text per user id in a map; keeping an empty text removes the entry, and taking
 * a text removes it as well.
 */
#include "ui/conversation/UnsentDrafts.h"

namespace corvaline::ui {

void UnsentDrafts::keep(const std::string& userId, const QString& text) {
    if (text.isEmpty()) {
        drafts_.erase(userId);
    } else {
        drafts_[userId] = text;
    }
}

QString UnsentDrafts::take(const std::string& userId) {
    const auto found = drafts_.find(userId);
    if (found == drafts_.end()) {
        return {};
    }
    QString text = std::move(found->second);
    drafts_.erase(found);
    return text;
}

}  // namespace corvaline::ui
