#pragma once
// Operator texts kept whole in one table per module, with "%s" where a name or a
// number goes: the values are put in, in order, never read as a format.

#include <initializer_list>
#include <string>

namespace utils {

inline std::string fillText(const char* pattern, std::initializer_list<std::string> values)
{
    std::string out = pattern;
    size_t from = 0;
    for (const std::string& v : values) {
        const size_t at = out.find("%s", from);
        if (at == std::string::npos) break;
        out.replace(at, 2, v);
        from = at + v.size();
    }
    return out;
}

}  // namespace utils
