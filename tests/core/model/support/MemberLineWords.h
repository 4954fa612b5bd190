#pragma once

#include <vector>

#include "core/model/services/MemberLine.h"

namespace corvaline::testing {

// The English words of each line about a conversation's people: the application and the
// windowless node say the same.
struct MemberLineWords {
    MemberLine line;
    const char* words;
};

inline std::vector<MemberLineWords> memberLineWords() {
    using Kind = MemberLine::Kind;
    return {
        {{Kind::added, {"Bob"}}, "Bob has been added to the conversation."},
        {{Kind::added, {"Bob", "Eve", "Ann"}},
         "Bob, Eve, Ann have been added to the conversation."},
        {{Kind::left, {"Bob"}}, "Bob has left the conversation."},
        {{Kind::leftLast, {"Bob"}}, "Bob has left the conversation. Nobody else is in it now."},
        {{Kind::wentOffline, {"Bob"}},
         "Bob is now offline and will not receive messages from this conversation until after "
         "coming back online."},
        {{Kind::renamed, {"Bob", "Robert"}}, "Bob has changed the name to Robert."},
        // Names are the peers' own text: markers in them stay as they are.
        {{Kind::renamed, {"%2 <b>", "%1"}}, "%2 <b> has changed the name to %1."},
        {{Kind::nobodyReached, {}},
         "This message could not be delivered because nobody in this conversation could be "
         "reached."},
    };
}

}  // namespace corvaline::testing
