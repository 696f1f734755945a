#pragma once
// The sections of a project file (the users' file is the same file) and what
// each may hold. The reader refuses a file that shows more than a project can
// use, so a hostile file costs no more memory than the largest valid one.

#include "engine/ini.h"

namespace projectfile {

constexpr const char* kBase = "BASE";
constexpr const char* kData = "DATA";
constexpr const char* kDev = "DEV";
constexpr const char* kUser = "USER";  // the started users, one key each

// A project file may go past the strategy page's limits (999 users, 30 at
// once): that is how large runs are set up. This cap keeps a hostile file from
// asking for a packer, or a users' section, of absurd size.
constexpr int kMaxUsers = 1000000;
// BASE holds 3 keys, DEV 6, DATA one or two per layer of a chain.
constexpr std::size_t kMaxOtherKeys = 64;

// What an import reads: the four sections and nothing else.
inline ini::IniFileBase::Limits limits()
{
    ini::IniFileBase::Limits l;
    l.known = {{kBase, kMaxOtherKeys}, {kData, kMaxOtherKeys}, {kDev, kMaxOtherKeys},
               {kUser, std::size_t(kMaxUsers)}};
    l.sections = 0;
    l.keys = 0;
    return l;
}

// What the users' save and load read: the same, and the little else such a file
// may hold besides, which a save keeps.
inline ini::IniFileBase::Limits userFileLimits()
{
    ini::IniFileBase::Limits l = limits();
    l.sections = 16;
    l.keys = 1024;
    return l;
}

}  // namespace projectfile
