// Feeds arbitrary bytes to the INI reader. Whatever it accepts must write back and
// read again to the same content, and the limits a project file is read with may
// only refuse a file, never read it otherwise.
#include "fuzzworkdir.h"
#include "engine/ini.h"
#include "engine/projectfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ini::IniFileBase file;
    std::istringstream in(text);
    try {
        file.decode(in);
    } catch (const ini::ParseError&) {
        return 0;
    }
    ini::IniFileBase limited;
    limited.setLimits(projectfile::limits());
    std::istringstream again(text);
    try {
        limited.decode(again);
        if (!(limited == file)) std::abort();
    } catch (const ini::ParseError&) {
        if (limited.entriesHeld() > file.entriesHeld()) std::abort();
    }
    for (const auto& [name, section] : file) {
        for (const auto& [key, field] : section) {
            int v = 0;
            try {
                ini::Convert<int>::decode(field.value(), v);
            } catch (const std::invalid_argument&) {
            }
        }
    }
    std::ostringstream out;
    file.encode(out);  // anything read must be writable: a throw here is a finding
    ini::IniFileBase reread;
    std::istringstream back(out.str());
    reread.decode(back);
    if (!(reread == file)) {
        std::abort();
    }
    return 0;
}
