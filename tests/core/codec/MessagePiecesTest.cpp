#include "core/codec/MessagePieces.h"

#include <gtest/gtest.h>

namespace corvaline {
namespace {

std::vector<std::size_t> sizesOf(const std::vector<std::string>& pieces) {
    std::vector<std::size_t> sizes;
    for (const auto& piece : pieces) {
        sizes.push_back(piece.size());
    }
    return sizes;
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int at = 0; at < times; ++at) {
        all += text;
    }
    return all;
}

TEST(MessagePiecesTest, CutsIntoPiecesOfTenThousandUnitsInOrder) {
    const std::string fox = "\U0001F98A";  // two units, four bytes
    const std::string ya = "\u044F";       // one unit, two bytes
    const struct {
        const char* what;
        std::string text;
        std::vector<std::size_t> bytes;
    } cases[] = {
        {"empty", "", {}},
        {"one", "a", {1}},
        {"exactly full", std::string(10000, 'a'), {10000}},
        {"one over", std::string(10001, 'a'), {10000, 1}},
        {"several", std::string(25000, 'a'), {10000, 10000, 5000}},
        // Units, not characters or bytes: 5000 emoji fill a piece, as they fill a text field.
        {"emoji", repeated(fox, 5001), {20000, 4}},
        {"two-byte letters", repeated(ya, 10001), {20000, 2}},
        // A character that would straddle the boundary goes whole into the next piece.
        {"emoji at the boundary", std::string(9999, 'a') + fox + "b", {9999, 5}},
        {"emoji ending at the boundary", std::string(9998, 'a') + fox + "b", {10002, 1}},
    };
    for (const auto& c : cases) {
        const auto pieces = messagePieces(c.text);
        EXPECT_EQ(sizesOf(pieces), c.bytes) << c.what;
        std::string whole;
        for (const auto& piece : pieces) {
            whole += piece;
        }
        EXPECT_EQ(whole, c.text) << c.what;
    }
}

}  // namespace
}  // namespace corvaline
