#include "core/codec/MessagePieces.h"

namespace corvaline {

namespace {

// The UTF-16 units of the character that starts with this byte: two for a four-byte
// sequence, none for a continuation byte (it belongs to the character before it).
std::size_t unitsOf(unsigned char lead) {
    if ((lead & 0xC0) == 0x80) {
        return 0;
    }
    return lead >= 0xF0 ? 2 : 1;
}

}  // namespace

std::vector<std::string> messagePieces(std::string_view text, std::size_t pieceSize) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t more = unitsOf(static_cast<unsigned char>(text[at]));
        if (more > 0 && units + more > pieceSize && at > start) {
            pieces.emplace_back(text.substr(start, at - start));
            start = at;
            units = 0;
        }
        units += more;
    }
    if (start < text.size()) {
        pieces.emplace_back(text.substr(start));
    }
    return pieces;
}

}  // namespace corvaline
