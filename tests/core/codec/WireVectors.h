#pragma once

// Written by make_wire_vectors.py beside it, from the layout of the wire and the
// openssl command line; remake it with that script, never by hand.

#include <string_view>

namespace corvaline::testing::wire {

using namespace std::string_view_literals;

inline constexpr int kPresenceId = 4711001;
inline constexpr std::string_view kPresence =
    "WpcFIz1p12waOcpmnFTMDKhlI97DvlzkHdjd+0RSrL6Xvqk0YeRqgFxIFIP+tpLXCDeAiP/9odqdp9w1"
    "vw0gBA==\037\037"sv;

inline constexpr int kMessageId = 2345678;
inline constexpr std::string_view kMessage =
    "XksLZC5bPWW9DKPC1Qls+TQEOqTm3HtKkzBPS4WBf7W/UXQPK3UqXK1Qy45Iae1+6fgo4hYLV+ZrLd3m"
    "Um09oQ==\037\037"sv;

inline constexpr int kReceiptId = 9999998;
inline constexpr std::string_view kReceipt =
    "Hxlbc9uBUt3GOiwIGWmMomwPVc5L27MLrDDG0upZRXkTWeRGwseGy4WLIlT23bYj\037\037"sv;

inline constexpr std::string_view kDecisionLine =
    "C8KG6ttpMAVQfmYQv1+UVs7PtwnLKZpz0eaoMTRukL4=\037tXNsvuARLIz647t1l2Ix6A==\037SwGI"
    "U5aOc1JEAFlt6lhtzw==\037\015\012"sv;

inline constexpr std::string_view kFirstFile = "The first file, forty-eight bytes long, exactly."sv;

inline constexpr std::string_view kSecondFile = "and a second, of thirty-two: ok."sv;

// The two files' chunks of one encrypted transfer: one chain runs through both.
inline constexpr std::string_view kFirstChunk =
    "\024\226\365:\336\350\206xH\277\256\314\346\341$y\301;>\211\025\030\373\252\370]"
    "\202\020\340\037\033\207\277\015\366\225\3106o\304\252\303\220\3205`\252U"sv;

inline constexpr std::string_view kSecondChunk =
    "B\336\032x\007\356-,u\035\204\235\230\362\227\011\310\012\345\310\020\000\240"
    "\334\357\031\2474;5\331\366"sv;

}  // namespace corvaline::testing::wire
