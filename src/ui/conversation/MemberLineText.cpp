/*
 * Turns a MemberLine from the core into one translated sentence, choosing the wording by the
 * line's kind and filling in its names; a name the line lacks comes out as an empty string.
 */
#include "ui/conversation/MemberLineText.h"

#include <QStringList>

namespace corvaline::ui {

namespace {

// The nth name, empty when the line has fewer.
QString nameAt(const MemberLine& line, std::size_t at) {
    // The bounds check lets a line carry fewer names than its wording uses without reading past
    // the vector.
    return at < line.names.size() ? QString::fromStdString(line.names[at]) : QString();
}

}  // namespace

QString MemberLineText::of(const MemberLine& line) {
    const QString name = nameAt(line, 0);
    switch (line.kind) {
        case MemberLine::Kind::added: {
            // Exactly one name takes the singular wording. Any other count takes the plural with
            // the names joined, e.g. Ann and Bo give "Ann, Bo have been added to the
            // conversation.".
            if (line.names.size() == 1) {
                return tr("%1 has been added to the conversation.").arg(name);
            }
            QStringList names;
            for (const auto& added : line.names) {
                names << QString::fromStdString(added);
            }
            return tr("%1 have been added to the conversation.").arg(names.join(tr(", ")));
        }
        case MemberLine::Kind::left:
            return tr("%1 has left the conversation.").arg(name);
        case MemberLine::Kind::leftLast:
            return tr("%1 has left the conversation. Nobody else is in it now.").arg(name);
        case MemberLine::Kind::wentOffline:
            return tr("%1 is now offline and will not receive messages from this conversation "
                      "until after coming back online.")
                .arg(name);
        case MemberLine::Kind::renamed:
            // Both at once: a name may hold "%2" itself.
            return tr("%1 has changed the name to %2.").arg(name, nameAt(line, 1));
        case MemberLine::Kind::nobodyReached:
            return tr(
                "This message could not be delivered because nobody in this conversation "
                "could be reached.");
    }
    // Reached only for a kind value outside the listed cases; the line then reads empty.
    return {};
}

}  // namespace corvaline::ui
