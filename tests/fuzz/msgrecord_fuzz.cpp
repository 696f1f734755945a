// Feeds arbitrary bytes to the capture store as a page file. Whatever rows it hands
// back must be whole: texts terminated within their fields, the detail inside the
// row's block and followed by its zero byte.
#include "fuzzworkdir.h"
#include "engine/msgrecordmanager.h"
#include "utils/utils.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

MsgRecordManager* store()
{
    static MsgRecordManager* s = [] {
        // The store's ".data" lands in the target's own temporary folder.
        auto* m = new MsgRecordManager;
        if (!m->setPort("fuzz")) {
            std::abort();
        }
        // Two pages: page 0 is the one the input replaces, page 1 is held meanwhile.
        MsgRecord r;
        for (int n = 0; n < MsgRecordManager::kPageRows + 1; ++n) {
            r.number = n;
            m->append(r, std::string(static_cast<std::size_t>(n % 5), 'd'));
        }
        return m;
    }();
    return s;
}

void check(const MsgRecord* r)
{
    if (r == nullptr) {
        return;
    }
    if (std::strlen(r->source) >= MsgRecord::kSourceSize ||
        std::strlen(r->destination) >= MsgRecord::kDestinationSize ||
        std::strlen(r->protocol) >= MsgRecord::kProtocolSize ||
        std::strlen(r->info) >= MsgRecord::kInfoSize || r->detailLength < 0) {
        std::abort();
    }
    // Touch every detail byte: ASan flags any that lie outside the block.
    const auto* text = reinterpret_cast<const unsigned char*>(r) + sizeof(MsgRecord);
    unsigned sum = 0;
    for (int32_t k = 0; k < r->detailLength; ++k) {
        sum += text[k];
    }
    if (text[r->detailLength] != 0) {
        std::abort();
    }
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MsgRecordManager* m = store();
    if (m->at(MsgRecordManager::kPageRows) == nullptr) {  // hold page 1
        std::abort();
    }
    std::FILE* f = std::fopen(MsgRecordManager::pageFile("fuzz", 0).c_str(), "wb");
    if (f == nullptr) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::abort();
    }
    std::fclose(f);
    for (int n = 0; n < MsgRecordManager::kPageRows; ++n) {
        check(m->at(n));
    }
    return 0;
}
