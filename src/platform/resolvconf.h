#pragma once
// DNS servers of the host, from resolv.conf.

#include <string>
#include <vector>

namespace platform {

// IPv4 "nameserver" entries in file order, duplicates dropped. Comments
// ('#' or ';'), other keywords, IPv6 servers and malformed addresses are skipped.
std::vector<std::string> parseResolvConf(const std::string& text);

// Empty when the file cannot be read.
std::vector<std::string> readDnsServers(const std::string& path = "/etc/resolv.conf");

} // namespace platform
