#pragma once
// Throw-away unprivileged users with passwords and a sudoers drop-in, and a
// stand-in password prompt whose answer the test chooses; all of it is removed
// again when the object goes. Users <prefix><pid>a, ...b and ...c:
// a may run ip as root, b is not in the sudoers file, c may run only true.

#include <filesystem>
#include <string>
#include <vector>

namespace lab {

class SudoUsers {
public:
    explicit SudoUsers(const std::string& prefix);
    ~SudoUsers();
    SudoUsers(const SudoUsers&) = delete;
    SudoUsers& operator=(const SudoUsers&) = delete;

    bool ok() const { return error_.empty() && users_.size() == 3; }
    const std::string& error() const { return error_; }
    std::string user(const char* who) const { return base_ + who; }
    static std::string password() { return "Zt-lab-pw-7"; }
    // The stand-in prompt: prints the chosen answer, or fails for "cancel".
    std::string askpass() const { return (dir_ / "askpass").string(); }
    // The users' home, writable by all of them.
    const std::filesystem::path& dir() const { return dir_; }
    void answer(const std::string& text);
    int timesAsked() const;

private:
    bool must(const std::vector<std::string>& argv);
    std::string base_;
    std::filesystem::path dir_, dropIn_;
    std::vector<std::string> users_;
    std::string error_;
};

}  // namespace lab
