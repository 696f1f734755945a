#include "support/sudousers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/labprocess.h"

namespace fs = std::filesystem;

namespace lab {

SudoUsers::SudoUsers(const std::string& prefix)
{
    base_ = prefix + std::to_string(::getpid());
    char tmpl[] = "/tmp/zorta-sudo-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0777);
    std::ofstream(dir_ / "askpass") << "#!/bin/sh\n"
                                     << "echo asked >> '" << (dir_ / "asked").string() << "'\n"
                                     << "answer=$(cat '" << (dir_ / "answer").string() << "')\n"
                                     << "[ \"$answer\" = cancel ] && exit 1\n"
                                     << "printf '%s\\n' \"$answer\"\n";
    ::chmod((dir_ / "askpass").c_str(), 0755);
    for (const char* who : {"a", "b", "c"}) {
        std::string name = base_ + who;
        if (!must({"/usr/sbin/useradd", "-M", "-d", dir_.string(), "-s", "/bin/sh", name})) return;
        users_.push_back(name);
        if (!must({"/bin/sh", "-c", "printf '%s:%s\\n' \"$1\" \"$2\" | /usr/sbin/chpasswd", "sh", name, password()}))
            return;
    }
    // No cached credentials: every run asks.
    dropIn_ = "/etc/sudoers.d/" + base_;
    std::ofstream(dropIn_) << "Defaults:" << user("a") << "," << user("b") << "," << user("c")
                           << " timestamp_timeout=0, !lecture\n"
                           << user("a") << " ALL=(root) /usr/sbin/ip\n"
                           << user("c") << " ALL=(root) /bin/true\n";
    ::chmod(dropIn_.c_str(), 0440);
    must({"/usr/sbin/visudo", "-cf", dropIn_.string()});
}

SudoUsers::~SudoUsers()
{
    if (!dropIn_.empty()) fs::remove(dropIn_);
    for (const auto& u : users_) {
        run({"/usr/sbin/userdel", u});
        std::error_code ec;
        fs::remove_all("/run/sudo/ts/" + u, ec);
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

void SudoUsers::answer(const std::string& text)
{
    std::ofstream(dir_ / "answer") << text << "\n";
    fs::remove(dir_ / "asked");
}

int SudoUsers::timesAsked() const
{
    std::ifstream in(dir_ / "asked");
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
}

bool SudoUsers::must(const std::vector<std::string>& argv)
{
    RunResult r = run(argv, std::chrono::seconds(30));
    if (!r.ok()) error_ = argv[0] + ": " + r.describe() + " " + r.output;
    return r.ok();
}

}  // namespace lab
