#pragma once
// Polls a condition until it holds or the limit passes: for what another thread,
// process or peer brings about in its own time.

#include <chrono>
#include <thread>

namespace testsupport {

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit,
             std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace testsupport
