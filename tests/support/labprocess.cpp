#include "support/labprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace lab {

namespace {

int statusToCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string makeLogFile()
{
    char tmpl[] = "/tmp/ztlab-out-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        return {};
    ::close(fd);
    return tmpl;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Spawns argv in its own process group with stdout/stderr to logPath.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logPath, const std::string& errPath, std::string& error)
{
    if (argv.empty()) {
        error = "empty command";
        return -1;
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string key = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& x : env)
            if (x.compare(0, key.size() + 1, key + "=") == 0)
                overridden = true;
        if (!overridden)
            envStore.push_back(entry);
    }
    for (const auto& x : env)
        envStore.push_back(x);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_APPEND, 0);
    if (errPath.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_APPEND, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

}  // namespace

std::string RunResult::describe() const
{
    std::ostringstream s;
    if (!started)
        s << "not started: " << error;
    else if (timedOut)
        s << "timed out";
    else
        s << "exit code " << exitCode;
    s << "\n--- output ---\n" << output;
    if (!errors.empty())
        s << "\n--- errors ---\n" << errors;
    return s.str();
}

RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
              const std::vector<std::string>& env, bool separateErrors)
{
    RunResult result;
    Process p;
    if (!p.start(argv, env, separateErrors)) {
        result.error = p.error();
        return result;
    }
    result.started = true;
    int code = p.wait(timeout);
    if (code < 0 && p.running()) {
        result.timedOut = true;
        code = p.stop(SIGKILL, 2s);
    }
    result.exitCode = code;
    result.output = p.output();
    result.errors = p.errors();
    return result;
}

Process::~Process()
{
    if (pid_ > 0)
        stop(SIGTERM, 2s);
    if (!logPath_.empty())
        ::unlink(logPath_.c_str());
    if (!errPath_.empty())
        ::unlink(errPath_.c_str());
}

bool Process::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    bool separateErrors)
{
    if (pid_ > 0 && !exited_) {
        error_ = "already running";
        return false;
    }
    if (logPath_.empty())
        logPath_ = makeLogFile();
    if (logPath_.empty()) {
        error_ = std::string("cannot create an output file: ") + std::strerror(errno);
        return false;
    }
    if (separateErrors && errPath_.empty())
        errPath_ = makeLogFile();
    if (separateErrors && errPath_.empty()) {
        error_ = std::string("cannot create an output file: ") + std::strerror(errno);
        return false;
    }
    exited_ = false;
    exitCode_ = -1;
    pid_ = spawn(argv, env, logPath_, separateErrors ? errPath_ : std::string(), error_);
    return pid_ > 0;
}

bool Process::reap(bool block)
{
    if (pid_ <= 0 || exited_)
        return true;
    // Look without reaping first: while the leader is an unreaped zombie its pid
    // cannot be reused, so the group kill below reaches only what we started.
    siginfo_t info{};
    int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0) {
        if (errno == ECHILD) {
            exited_ = true;
            return true;
        }
        return false;
    }
    if (info.si_pid != pid_)
        return false;
    ::kill(-pid_, SIGKILL);  // helpers the child left in its group
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_)
        exitCode_ = statusToCode(status);
    exited_ = true;
    return true;
}

bool Process::running() { return pid_ > 0 && !reap(false); }

int Process::wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
    return exitCode_;
}

int Process::stop(int signal, std::chrono::milliseconds grace)
{
    if (pid_ <= 0)
        return -1;
    if (!reap(false)) {
        ::kill(-pid_, signal);
        if (wait(grace) < 0) {
            ::kill(-pid_, SIGKILL);
            reap(true);
        }
    }
    return exitCode_;
}

bool running(pid_t pid)
{
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
        return false;
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return true;  // unreadable: taken as running
    return text[close + 2] != 'Z' && text[close + 2] != 'X';
}

std::string Process::output() const { return logPath_.empty() ? std::string() : readFile(logPath_); }

std::string Process::errors() const { return errPath_.empty() ? std::string() : readFile(errPath_); }

bool Process::waitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (output().find(text) != std::string::npos)
            return true;
        if (!running() || std::chrono::steady_clock::now() >= deadline)
            return output().find(text) != std::string::npos;
        std::this_thread::sleep_for(20ms);
    }
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/ztlab-XXXXXX";
    if (mkdtemp(tmpl))
        path_ = tmpl;
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

}  // namespace lab
