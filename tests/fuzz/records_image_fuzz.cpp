// Stored record images from project files: the first byte picks the decoder,
// the rest is the image. An accepted image must re-encode to an image that
// decodes to the same record, and its texts and rows must be readable.
#include "fuzzworkdir.h"
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "records/ethernetset.h"
#include "records/image.h"
#include "records/ipaddr.h"
#include "records/ipv4set.h"
#include "records/magicopt.h"

namespace {

template <class R>
void roundTrip(const uint8_t* data, size_t size) {
    R rec;
    if (!rec.loadImage(data, size)) return;
    std::vector<uint8_t> img = rec.storeImage();
    R again;
    if (!again.loadImage(img.data(), img.size()) || !(again == rec)) std::abort();
    if (again.storeImage() != img) std::abort();
    for (int row = -1; row < rec.itemCount(tTreeIndex()) + 1; ++row) {
        tTreeIndex p(row);
        (void)rec.toString(p);
        for (int sub = 0; sub < 4 && row >= 0; ++sub) {
            tTreeIndex q(row);
            q.pushTree(sub);
            (void)rec.toString(q);
        }
    }
    tUserLink u;
    rec.fillUser(u, 3);
}

template <class V>
void stepValue(const uint8_t* data, size_t size) {
    records::ImageReader r(data, size);
    V v;
    if (size != V::kImageSize || !v.load(r, 0)) return;
    records::ImageWriter w(V::kImageSize);
    v.store(w, 0);
    std::vector<uint8_t> img = w.take();
    records::ImageReader r2(img.data(), img.size());
    V again;
    if (!again.load(r2, 0) || !(again == v)) std::abort();
    unsigned char out[tMagicOpt::kDataSize];
    (void)v.At(-1, out);
    (void)v.At(7, out);
    (void)v.valueString(tTreeIndex(), 0);
    (void)v.valueString(tTreeIndex(1), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* img = data + 1;
    size_t n = size - 1;
    switch (data[0] % 4) {
        case 0: roundTrip<tEthernetSet>(img, n); break;
        case 1: roundTrip<tIPv4Set>(img, n); break;
        case 2: {
            stepValue<tMagicOpt>(img, n);
            records::ImageReader r(img, n);
            tMagicOpt o;
            if (n == tMagicOpt::kImageSize && o.load(r, 0)) {
                for (int row = -1; row < o.itemCount(tTreeIndex()) + 2; ++row) {
                    (void)o.fieldName(tTreeIndex(row));
                    (void)o.valueString(tTreeIndex(row));
                }
                (void)o.str(1);
                (void)o.setHex(!o.hex);
                (void)o.toMacAddr(o.length - 6);
            }
            break;
        }
        default: stepValue<tIpAddr>(img, n); break;
    }
    return 0;
}
