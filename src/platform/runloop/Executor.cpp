/*
 * Reports a call made off the owning thread on standard error, then aborts.
 */
#include "platform/runloop/Executor.h"

#include <cstdio>
#include <cstdlib>

namespace corvaline {

void stopOffThread() {
    std::fputs("corvaline: called off the executor's thread (thread check)\n", stderr);
    std::abort();
}

}  // namespace corvaline
