// Feeds arbitrary bytes as tshark output, once whole and once in pieces whose sizes
// come from the input itself. Both reads must give the same rows, every row's texts
// must stay terminated within their fields, and the provisional row must be buildable
// at every step.
#include "fuzzworkdir.h"
#include "ui/capture/tsharkparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

void check(const TSharkParser::Row& row)
{
    const MsgRecord& r = row.record;
    if (std::memchr(r.source, 0, MsgRecord::kSourceSize) == nullptr ||
        std::memchr(r.destination, 0, MsgRecord::kDestinationSize) == nullptr ||
        std::memchr(r.protocol, 0, MsgRecord::kProtocolSize) == nullptr ||
        std::memchr(r.info, 0, MsgRecord::kInfoSize) == nullptr) {
        std::abort();
    }
    if (!row.detail.empty() && row.detail.back() != '\n') {
        std::abort();
    }
}

bool same(const TSharkParser::Row& a, const TSharkParser::Row& b)
{
    return a.record.number == b.record.number &&
           std::memcmp(&a.record.time, &b.record.time, sizeof a.record.time) == 0 &&
           a.record.sourceText() == b.record.sourceText() &&
           a.record.destinationText() == b.record.destinationText() &&
           a.record.protocolText() == b.record.protocolText() &&
           a.record.length == b.record.length && a.record.infoText() == b.record.infoText() &&
           a.detail == b.detail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<TSharkParser::Row> whole;
    TSharkParser one;
    one.feed(text, whole);
    one.finish(whole);

    std::vector<TSharkParser::Row> pieces;
    TSharkParser many;
    TSharkParser::Row prov;
    std::size_t at = 0;
    std::size_t k = 0;
    while (at < size) {
        std::size_t n = 1 + data[k++ % size] % 61;
        if (n > size - at) {
            n = size - at;
        }
        many.feed(text.substr(at, n), pieces);
        at += n;
        if (many.provisional(prov)) {
            check(prov);
        }
    }
    many.finish(pieces);

    if (whole.size() != pieces.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        check(whole[i]);
        if (!same(whole[i], pieces[i])) {
            std::abort();
        }
    }
    return 0;
}
