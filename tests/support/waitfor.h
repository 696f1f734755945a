#pragma once
// Polls a condition until it holds or the limit passes: for what another thread,
// process or peer brings about in its own time.

#include <chrono>
#include <thread>

namespace testsupport {

// Ceilings for waits on what a peer, a process or another thread brings about in its
// own time. A wait returns as soon as its event comes, so they cost nothing on a quiet
// machine; they are this wide because a busy 2-core machine is far slower: python3
// importing scapy, tshark or an X server took over 30 s to start there, and a frame or
// a state several seconds to come.
// A peer's or a helper program's start-up, until it says it is ready.
constexpr std::chrono::seconds kPeerStartLimit{120};
// An event under load: a frame, a log line, a state, a row on screen.
constexpr std::chrono::seconds kEventLimit{60};
// The same, in the milliseconds that Qt's waits take.
constexpr int kEventLimitMs = int(std::chrono::milliseconds(kEventLimit).count());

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
