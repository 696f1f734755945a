// Feeds arbitrary bytes to the project file reader. What it accepts must write
// back and read again to the same project.
#include "fuzzworkdir.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ini.h"
#include "engine/projectfile.h"
#include "engine/projectset.h"
#include "records/dataset.h"
#include "records/datasetlayer.h"
#include "protocols/recordregistry.h"

namespace {
std::vector<std::vector<uint8_t>> images(ProjectSet& p)
{
    std::vector<std::vector<uint8_t>> out;
    for (tDataSet* l = p.getLayer()->getFirstLayer(); l; l = l->next) out.push_back(l->storeImage());
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (protocols::registerRecords(), true);
    (void)registered;
    ini::IniFileBase file;
    file.setLimits(projectfile::limits());  // as an import reads it
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        file.decode(in);
    } catch (const ini::ParseError&) {
        return 0;
    }
    ProjectSet project;
    std::string error;
    if (!project.fromIni(file, error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    ini::IniFileBase written;
    project.toIni(written);
    ProjectSet again;
    if (!again.fromIni(written, error)) std::abort();
    if (!(again.getProto() == project.getProto()) || !(again.getDev() == project.getDev()) ||
        images(again) != images(project))
        std::abort();
    return 0;
}
