#pragma once
// Child processes for the lab: started by argument list (never through a shell),
// output collected in a file, every wait bounded, and the whole process group
// ended when the owner goes away (also when a test assertion failed).

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace lab {

using namespace std::chrono_literals;

struct RunResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;  // 128 + signal when killed by a signal
    std::string output;  // stdout (and stderr unless kept apart)
    std::string errors;  // stderr when kept apart
    std::string error;   // why it could not start

    bool ok() const { return started && !timedOut && exitCode == 0; }
    // One line for assertion messages.
    std::string describe() const;
};

// Runs argv to completion, at most `timeout` (then the process group is killed).
// env entries "NAME=value" are added to the current environment.
RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 30s,
              const std::vector<std::string>& env = {}, bool separateErrors = false);

// Whether the process runs. One that ended but is not reaped yet (a zombie: a killed
// process whose parent is gone stays one until init gets to it) has ended.
bool running(pid_t pid);

class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               bool separateErrors = false);
    pid_t pid() const { return pid_; }
    bool running();
    // Sends `signal` to the process group, waits up to `grace`, then kills it.
    // Returns the exit code (128 + signal when ended by one), -1 if never started.
    int stop(int signal = 15, std::chrono::milliseconds grace = 3s);
    // Waits up to `timeout` for the process to end by itself; -1 on time-out.
    int wait(std::chrono::milliseconds timeout);

    std::string output() const;
    std::string errors() const;
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    const std::string& error() const { return error_; }

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    std::string logPath_;
    std::string errPath_;
    std::string error_;
};

// A private temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace lab
