// Feeds arbitrary bytes to the INI reader. Whatever it accepts must write back and
// read again to the same content.
#include "fuzzworkdir.h"
#include "engine/ini.h"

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
    ini::IniFileBase again;
    std::istringstream back(out.str());
    again.decode(back);
    if (!(again == file)) {
        std::abort();
    }
    return 0;
}
