/*
 * Draws a random user id and checks a text against the "A"-then-digits form.
 */
#include "core/model/entities/LocalIdentity.h"

#include "core/model/entities/Random.h"

namespace corvaline {

std::string newUserId() {
    // The offset keeps the number at nine digits, with no leading zero.
    return "A" + std::to_string(uniformRandomBelow(899999999) + 100000000);
}

bool isUserId(std::string_view text) {
    return text.size() > 1 && text.front() == 'A' &&
           text.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace corvaline
