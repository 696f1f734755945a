#pragma once
// A stall detector for the GUI thread: the thread calls pulse() from a short timer;
// a watchdog thread of its own notices when no pulse came for a while and then takes
// the GUI thread's stack every few milliseconds (a signal whose handler records a
// backtrace), until the pulse comes back. report() prints, for every stall over a
// threshold, its length and the stacks it was caught in, most frequent first: what
// the GUI thread was doing instead of running its event loop.
//
// The program must export its symbols (ENABLE_EXPORTS) for its own frames to be named.
#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StallSampler {
public:
    // Stacks are taken once the GUI thread missed its pulse for afterMs, then every everyMs.
    explicit StallSampler(int afterMs = 40, int everyMs = 10) : afterNs_(afterMs * 1000000LL), everyNs_(everyMs * 1000000LL)
    {
        gui_ = pthread_self();
        instance_ = this;
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder outside the signal handler
        struct sigaction sa {};
        sa.sa_handler = &StallSampler::onSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR2, &sa, nullptr);
        lastPulse_ = nowNs();
        watchdog_ = std::thread([this] { watch(); });
    }
    ~StallSampler() { stop(); }

    // Watching begins with the first pulse.
    void pulse()
    {
        lastPulse_.store(nowNs());
        pulsed_.store(true);
    }

    void stop()
    {
        if (!running_.exchange(false)) return;
        watchdog_.join();
        signal(SIGUSR2, SIG_IGN);
    }

    // The stacks of every stall longer than minMs, the longest stalls first (at most maxStalls).
    void report(double minMs, size_t maxStalls = 4, size_t stacksPerStall = 3, int frames = 18)
    {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<const Stall*> longest;
        for (const auto& s : stalls_)
            if (s.second.lengthMs > minMs) longest.push_back(&s.second);
        std::sort(longest.begin(), longest.end(), [](const Stall* a, const Stall* b) { return a->lengthMs > b->lengthMs; });
        if (longest.empty()) {
            std::printf("stall detector: no stall of the GUI thread over %.0f ms\n", minMs);
            return;
        }
        std::printf("stall detector: %zu stalls of the GUI thread over %.0f ms; the longest %zu with the stacks "
                    "they were caught in (a stack every %lld ms once %lld ms had passed):\n",
                    longest.size(), minMs, std::min(maxStalls, longest.size()), (long long)(everyNs_ / 1000000),
                    (long long)(afterNs_ / 1000000));
        for (size_t i = 0; i < longest.size() && i < maxStalls; ++i) {
            const Stall& s = *longest[i];
            std::printf("-- stall of %.0f ms starting %.0f ms into the run, the GUI thread on a CPU for %.0f ms "
                        "of it, %zu samples\n",
                        s.lengthMs, s.startMs, s.cpuMs, s.samples.size());
            std::map<std::vector<void*>, int> counts;
            for (const auto& f : s.samples) ++counts[f];
            std::vector<std::pair<int, const std::vector<void*>*>> byCount;
            for (const auto& c : counts) byCount.push_back({c.second, &c.first});
            std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            for (size_t k = 0; k < byCount.size() && k < stacksPerStall; ++k) {
                std::printf("   %d of %zu samples:\n", byCount[k].first, s.samples.size());
                printStack(*byCount[k].second, frames);
            }
        }
    }

    // The start (ms into the run) and length of every stall seen, for callers that
    // split them by phase.
    std::vector<std::pair<double, double>> stalls()
    {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<std::pair<double, double>> out;
        for (const auto& s : stalls_) out.push_back({s.second.startMs, s.second.lengthMs});
        return out;
    }

private:
    struct Stall {
        double startMs = 0, lengthMs = 0;
        double cpuMs = 0;  // what the GUI thread ran meanwhile; the rest it waited (a lock, a CPU)
        std::vector<std::vector<void*>> samples;
    };

    static int64_t nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static void onSignal(int)
    {
        StallSampler* self = instance_;
        if (!self) return;
        self->depth_.store(backtrace(self->frames_, kMaxFrames));
    }

    static double cpuMs(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

    void watch()
    {
        int64_t origin = 0;
        int64_t lastSample = 0;
        clockid_t guiClock;
        const bool haveClock = pthread_getcpuclockid(gui_, &guiClock) == 0;
        int64_t seenPulse = 0;
        double cpuAtPulse = 0;
        while (running_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!pulsed_.load()) continue;
            if (!origin) origin = lastPulse_.load();
            const int64_t last = lastPulse_.load();
            const int64_t now = nowNs();
            const double cpu = haveClock ? cpuMs(guiClock) : 0;
            if (last != seenPulse) {
                seenPulse = last;
                cpuAtPulse = cpu;
            }
            {
                // A stall's length grows until the next pulse.
                std::lock_guard<std::mutex> g(mutex_);
                auto it = stalls_.find(last);
                if (it != stalls_.end()) {
                    it->second.lengthMs = (now - last) / 1e6;
                    it->second.cpuMs = cpu - cpuAtPulse;
                }
            }
            if (now - last < afterNs_ || now - lastSample < everyNs_) continue;
            lastSample = now;
            depth_.store(-1);
            pthread_kill(gui_, SIGUSR2);
            for (int i = 0; i < 200 && depth_.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
            const int depth = depth_.load();
            if (depth <= 0) continue;
            std::lock_guard<std::mutex> g(mutex_);
            Stall& s = stalls_[last];
            s.startMs = (last - origin) / 1e6;
            s.lengthMs = (nowNs() - last) / 1e6;
            // Frames 0-1 are the handler and the signal trampoline.
            s.samples.emplace_back(frames_ + std::min(depth, 2), frames_ + depth);
        }
    }

    static void printStack(const std::vector<void*>& frames, int most)
    {
        char** names = backtrace_symbols(frames.data(), int(frames.size()));
        for (size_t i = 0; i < frames.size() && int(i) < most; ++i) {
            std::string line = names ? names[i] : "?";
            // "file(mangled+0x1f) [0x...]": the function's name, demangled, and its file.
            const size_t open = line.find('('), plus = line.find('+', open == std::string::npos ? 0 : open);
            std::string shown = line;
            if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
                const std::string mangled = line.substr(open + 1, plus - open - 1);
                int status = 0;
                char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
                std::string file = line.substr(0, open);
                file = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
                shown = std::string(status == 0 && plain ? plain : mangled.c_str()) + "  [" + file + "]";
                std::free(plain);
            }
            if (shown.size() > 160) shown = shown.substr(0, 157) + "...";
            std::printf("      %s\n", shown.c_str());
        }
        std::free(names);
    }

    static constexpr int kMaxFrames = 48;
    static inline StallSampler* instance_ = nullptr;
    const int64_t afterNs_, everyNs_;
    pthread_t gui_;
    std::atomic<int64_t> lastPulse_{0};
    std::atomic<bool> running_{true};
    std::atomic<bool> pulsed_{false};
    void* frames_[kMaxFrames];
    std::atomic<int> depth_{-1};
    std::mutex mutex_;
    std::map<int64_t, Stall> stalls_;  // by the last pulse before the stall
    std::thread watchdog_;
};
