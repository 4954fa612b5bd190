#pragma once

#include <string>
#include <vector>

namespace corvaline {

// A line a conversation's history says about its people, as the core decides to write it;
// the windows give it their words (the application's translated, the node's plain English),
// and the history keeps the text they gave. A plain value: any thread.
struct MemberLine {
    enum class Kind {
        added,          // `names` were added to the conversation
        left,           // `names[0]` left it
        leftLast,       // `names[0]` left it, and nobody else is in it now
        wentOffline,    // `names[0]` went offline and misses what is written until back
        renamed,        // `names[0]` is now called `names[1]`
        nobodyReached,  // a message went to nobody: no member could be reached
    };
    Kind kind = Kind::added;
    std::vector<std::string> names;

    bool operator==(const MemberLine&) const = default;
};

}  // namespace corvaline
