#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvaline {

// The longest piece of text one message carries, counted as the peers' text fields count it:
// in UTF-16 code units, so a character beyond the Basic Multilingual Plane (an emoji) counts
// two.
inline constexpr std::size_t kMessagePieceSize = 10000;

// Cuts the UTF-8 `text` from its start into pieces of at most `pieceSize` units, in order, as
// every sender of this program hands a long text on. A cut never falls inside a character:
// that piece ends early, so the character arrives whole in the next message. An empty text
// gives no piece. Any thread.
std::vector<std::string> messagePieces(std::string_view text,
                                       std::size_t pieceSize = kMessagePieceSize);

}  // namespace corvaline
