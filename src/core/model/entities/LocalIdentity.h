#pragma once

#include <string>
#include <string_view>

namespace corvaline {

// The user id of a home: "A" and nine digits drawn at random when the home first runs the
// program, then kept. Nothing of the machine goes into it: machines cloned from one image share
// their machine id, and two people under one id stop each other's copy.
// Main thread only (the random source is the process's one generator).
std::string newUserId();

// Whether `text` has the form peers expect of a user id: "A" followed by digits.
// Pure: any thread.
bool isUserId(std::string_view text);

}  // namespace corvaline
