#pragma once
// A stall detector for the GUI thread: the thread calls pulse() from a short timer;
// a watchdog thread of its own notices when no pulse came for a while and then takes
// the GUI thread's stack every few milliseconds (a signal whose handler records a
// backtrace), until the pulse comes back. report() prints, for every stall over a
// threshold, its length and the stacks it was caught in, most frequent first: what
// the GUI thread was doing instead of running its event loop. A stall's time is split
// into on a CPU, runnable but waiting for one (the scheduler's run delay), and blocked
// (the rest: a lock, a page, a reply); each sample carries the thread's state and the
// kernel function it slept in, read just before the stack was taken.
//
// The program must export its symbols (ENABLE_EXPORTS) for its own frames to be named.
#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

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
        const long tid = syscall(SYS_gettid);
        statPath_ = "/proc/self/task/" + std::to_string(tid) + "/stat";
        schedPath_ = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
        wchanPath_ = "/proc/self/task/" + std::to_string(tid) + "/wchan";
        instance_ = this;
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder outside the signal handler
        struct sigaction sa {};
        sa.sa_handler = &StallSampler::onSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR2, &sa, nullptr);
        lastPulse_ = nowNs();
        watchdog_ = std::thread([this] {
            // Ahead of the load when the system allows it (root): a watchdog that waits
            // for a CPU itself would see a stall late, once, or not at all.
            sched_param param{};
            param.sched_priority = 1;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            watch();
        });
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
            std::printf("-- stall of %.0f ms starting %.0f ms into the run, the GUI thread on a CPU for %.0f ms, "
                        "runnable waiting for a CPU %.0f ms, blocked %.0f ms; %zu samples\n",
                        s.lengthMs, s.startMs, s.cpuMs, s.runWaitMs, std::max(0.0, s.lengthMs - s.cpuMs - s.runWaitMs),
                        s.samples.size());
            std::map<std::vector<void*>, std::map<std::string, int>> counts;
            for (const auto& f : s.samples) ++counts[f.frames][f.state];
            std::vector<std::pair<int, const std::vector<void*>*>> byCount;
            for (const auto& c : counts) {
                int n = 0;
                for (const auto& st : c.second) n += st.second;
                byCount.push_back({n, &c.first});
            }
            std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            for (size_t k = 0; k < byCount.size() && k < stacksPerStall; ++k) {
                std::string states;
                for (const auto& st : counts[*byCount[k].second])
                    states += (states.empty() ? "" : ", ") + std::to_string(st.second) + " " + st.first;
                std::printf("   %d of %zu samples (%s):\n", byCount[k].first, s.samples.size(), states.c_str());
                printStack(*byCount[k].second, frames);
            }
        }
    }

    // Over every stall longer than minMs: how many there were, their milliseconds (on a
    // CPU, waiting for one, asleep), and their samples by what the GUI thread was doing:
    // on a CPU or waiting for one, or asleep on the monitor's lock, the allocator's lock,
    // the X server, or elsewhere. A thread that waits for a CPU runs no signal handler:
    // such a stall has few samples, and its milliseconds tell more.
    void summary(double minMs)
    {
        std::lock_guard<std::mutex> g(mutex_);
        size_t count = 0, samples = 0;
        double ms = 0, cpu = 0, runWait = 0;
        std::map<std::string, size_t> by;
        for (const auto& s : stalls_) {
            if (s.second.lengthMs <= minMs) continue;
            ++count;
            ms += s.second.lengthMs;
            cpu += s.second.cpuMs;
            runWait += s.second.runWaitMs;
            for (const Sample& sample : s.second.samples) {
                ++samples;
                ++by[cause(sample)];
            }
        }
        std::printf("stalls over %.0f ms: %zu, %.0f ms in all (on a CPU %.0f, waiting for a CPU %.0f, asleep %.0f); "
                    "their %zu samples:",
                    minMs, count, ms, cpu, runWait, std::max(0.0, ms - cpu - runWait), samples);
        for (const auto& b : by) std::printf(" %s %zu;", b.first.c_str(), b.second);
        std::printf("\n");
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
    struct Sample {
        std::vector<void*> frames;
        std::string state;  // "R" (running or runnable), or "S"/"D" and where it slept
    };
    struct Stall {
        double startMs = 0, lengthMs = 0;
        double cpuMs = 0;      // what the GUI thread ran meanwhile
        double runWaitMs = 0;  // runnable, waiting for a CPU; the rest of the stall it was blocked
        std::vector<Sample> samples;
    };

    // The scheduler's run delay of the GUI thread so far (ms), 0 without schedstat.
    double runDelayMs() const
    {
        std::FILE* f = std::fopen(schedPath_.c_str(), "r");
        if (!f) return 0;
        unsigned long long onCpu = 0, waited = 0;
        const int n = std::fscanf(f, "%llu %llu", &onCpu, &waited);
        std::fclose(f);
        return n == 2 ? double(waited) / 1e6 : 0;
    }

    // "R", or the sleep state with the kernel function the thread sleeps in.
    std::string threadState() const
    {
        char buf[512] = {};
        std::FILE* f = std::fopen(statPath_.c_str(), "r");
        if (!f) return "?";
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = 0;
        const char* paren = std::strrchr(buf, ')');
        if (!paren || !paren[1] || !paren[2]) return "?";
        std::string state(1, paren[2]);
        if (state == "R") return state;
        char where[128] = {};
        if (std::FILE* w = std::fopen(wchanPath_.c_str(), "r")) {
            const size_t m = std::fread(where, 1, sizeof where - 1, w);
            std::fclose(w);
            where[m] = 0;
        }
        return where[0] && std::strcmp(where, "0") != 0 ? state + " in " + where : state;
    }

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
        double cpuAtPulse = 0, runDelayAtPulse = 0;
        while (running_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!pulsed_.load()) continue;
            if (!origin) origin = lastPulse_.load();
            const int64_t last = lastPulse_.load();
            const int64_t now = nowNs();
            const double cpu = haveClock ? cpuMs(guiClock) : 0;
            const double runDelay = runDelayMs();
            if (last != seenPulse) {
                seenPulse = last;
                cpuAtPulse = cpu;
                runDelayAtPulse = runDelay;
            }
            {
                // A stall's length grows until the next pulse.
                std::lock_guard<std::mutex> g(mutex_);
                auto it = stalls_.find(last);
                if (it != stalls_.end()) {
                    it->second.lengthMs = (now - last) / 1e6;
                    it->second.cpuMs = cpu - cpuAtPulse;
                    it->second.runWaitMs = runDelay - runDelayAtPulse;
                }
            }
            if (now - last < afterNs_ || now - lastSample < everyNs_) continue;
            lastSample = now;
            // Read before the signal, which wakes the thread to take its stack.
            std::string state = threadState();
            depth_.store(-1);
            pthread_kill(gui_, SIGUSR2);
            for (int i = 0; i < 200 && depth_.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
            const int depth = depth_.load();
            if (depth <= 0) continue;
            std::lock_guard<std::mutex> g(mutex_);
            Stall& s = stalls_[last];
            s.startMs = (last - origin) / 1e6;
            s.lengthMs = (nowNs() - last) / 1e6;
            // Also here: a watchdog starved of a CPU may see the stall only once.
            s.cpuMs = cpu - cpuAtPulse;
            s.runWaitMs = runDelay - runDelayAtPulse;
            // Frames 0-1 are the handler and the signal trampoline.
            s.samples.push_back(Sample{std::vector<void*>(frames_ + std::min(depth, 2), frames_ + depth), std::move(state)});
        }
    }

    // What a sample shows the GUI thread doing, by its state and the functions on its stack.
    static std::string cause(const Sample& sample)
    {
        if (sample.state == "R") return "on a CPU or runnable";
        char** names = backtrace_symbols(sample.frames.data(), int(sample.frames.size()));
        std::string found = "asleep elsewhere";
        for (size_t i = 0; names && i < sample.frames.size(); ++i) {
            const std::string f = names[i];
            if (f.find("_ZN4Lock") != std::string::npos || f.find("ProtoOutputModel") != std::string::npos) {
                found = "asleep on the monitor's lock";
                break;
            }
            if (f.find("__lll_lock_wait_private") != std::string::npos) {
                found = "asleep on the allocator's lock";
                break;
            }
            if (f.find("libxcb") != std::string::npos) {
                // Why the X server was asked: look further out.
                found = "asleep on the X server (other)";
                for (size_t j = i + 1; j < sample.frames.size(); ++j) {
                    const std::string g = names[j];
                    if (g.find("QCursor3pos") != std::string::npos) {
                        found = "asleep on the X server (where the pointer is)";
                        break;
                    }
                    if (g.find("QBackingStore") != std::string::npos) {
                        found = "asleep on the X server (a repaint)";
                        break;
                    }
                }
                break;
            }
            if (f.find("(poll+") != std::string::npos || f.find("(__poll+") != std::string::npos) {
                found = "asleep in poll";
                break;
            }
        }
        std::free(names);
        return found;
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
    std::string statPath_, schedPath_, wchanPath_;
    std::atomic<int64_t> lastPulse_{0};
    std::atomic<bool> running_{true};
    std::atomic<bool> pulsed_{false};
    void* frames_[kMaxFrames];
    std::atomic<int> depth_{-1};
    std::mutex mutex_;
    std::map<int64_t, Stall> stalls_;  // by the last pulse before the stall
    std::thread watchdog_;
};
