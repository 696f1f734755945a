#include "platform/clock.h"

namespace platform {

Clock::duration SteadyClock::now() const {
    return std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch());
}

Clock& Clock::steady() {
    static SteadyClock clock;
    return clock;
}

} // namespace platform
