#pragma once
// Included once by each fuzz target: the code under test writes log.txt and
// scratch files where it runs, so every target runs in a temporary folder of
// its own, removed when the run ends. A crash leaves it (and libFuzzer's
// artifact) behind for a look.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "utils/utils.h"

namespace fuzzwork {

inline std::string& folder()
{
    static std::string path;
    return path;
}

inline void removeFolder()
{
    if (!folder().empty() && ::chdir("/") == 0) utils::removeDir(folder().c_str(), true);
}

// A file name inside the folder.
inline std::string file(const std::string& name)
{
    return folder() + "/" + name;
}

struct Enter {
    Enter()
    {
        char tmpl[] = "/tmp/zorta-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl) || ::chdir(tmpl) != 0) std::abort();
        folder() = tmpl;
        std::atexit(removeFolder);
    }
};

static Enter enter;

}  // namespace fuzzwork
