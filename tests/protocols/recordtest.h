#pragma once
// Helpers for the protocol record tests: golden images, tree paths, and
// frames built from a template chain for one user.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "records/dataset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "wire/packet.h"

namespace rectest {

inline std::vector<uint8_t> fixture(const char* name) {
    std::ifstream f(std::string(ZORTA_SOURCE_DIR) + "/tests/protocols/fixtures/" + name,
                    std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void put32(std::vector<uint8_t>& img, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A path of row indices, outermost first; {} is the record's own row.
inline tTreeIndex path(std::initializer_list<int> rows) {
    tTreeIndex p;
    for (int r : rows) p.pushTree(r);
    return p;
}

// One row of a record's field tree: where, its name and value texts, and how many
// rows it holds.
struct TreeRow {
    std::initializer_list<int> at;
    const char* name;
    const char* value;
    int children;
};

template <class R, size_t N>
void expectTree(R const& rec, TreeRow const (&rows)[N]) {
    for (auto const& r : rows) {
        tTreeIndex p = path(r.at);
        EXPECT_EQ(rec.fieldName(p), r.name) << r.name << ": " << r.value;
        EXPECT_EQ(rec.valueString(p), r.value) << r.name;
        EXPECT_EQ(rec.itemCount(p), r.children) << r.name << ": " << r.value;
    }
}

struct BadImage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
};

// Every spoiled image is refused with a reason and leaves the record as it was.
template <class R>
void expectRefused(std::vector<uint8_t> const& good, std::vector<BadImage> const& cases) {
    for (auto const& c : cases) {
        std::vector<uint8_t> img = good;
        c.spoil(img);
        R rec;
        R before = rec;
        std::string err;
        EXPECT_FALSE(rec.loadImage(img.data(), img.size(), &err)) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
        EXPECT_TRUE(rec == before) << c.what << ": a refused image changed the record";
    }
}

// A user of a template chain: the link values from the Ethernet and IPv4 records.
template <class U = tUserLink>
U userOf(tEthernetSet const& eth, tIPv4Set const* ip, int i) {
    U u;
    u.index = i;
    eth.fillUser(u, i);
    if (ip) ip->fillUser(u, i);
    return u;
}

// The frame the chain builds for the user, calculated fields computed.
inline std::vector<uint8_t> frameOf(std::vector<tDataSet*> const& chain, tUserLink& user) {
    wire::Packet p;
    for (size_t k = 0; k < chain.size(); ++k)
        EXPECT_TRUE(chain[k]->buildPacket(&p, &user, k + 1 == chain.size()));
    p.computeCalculateFields();
    return std::vector<uint8_t>(p.data(), p.data() + p.size());
}

}  // namespace rectest
