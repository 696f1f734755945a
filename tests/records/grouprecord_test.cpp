#include "records/grouprecord.h"

#include <gtest/gtest.h>

namespace {

tTreeIndex path(std::initializer_list<int> levels) {
    tTreeIndex p;
    for (int i : levels) p.pushTree(i);
    return p;
}

TEST(GroupRecord, TypeNames) {
    const char* const names[] = {"", "Include", "Exclude", "Change to Include",
                                 "Change to Exclude", "Allow New Sources", "Block Old Sources", ""};
    for (int t = 0; t <= 7; ++t) EXPECT_EQ(tGroupRecord::typeString(t), names[t]) << t;
    EXPECT_EQ(tGroupRecord::typeString(-1), "");
}

TEST(GroupRecord, RowsAndSources) {
    tGroupRecord r(2, tIpAddr("239.1.2.3", 0, 1));
    r.AddSource("198.51.100.1");
    r.AddSource(0xCB007101u);
    EXPECT_EQ(r.itemCount(tTreeIndex()), 6);
    EXPECT_EQ(r.itemCount(path({4})), 0);
    EXPECT_EQ(r.valueString(tTreeIndex()), "239.1.2.3,Exclude");
    const struct {
        int row;
        const char* name;
        const char* value;
    } rows[] = {
        {0, "Record Type", "Exclude(0x02)"}, {1, "Aux data len", "0"}, {2, "Num Src", "2"},
        {3, "Multicast Address", "239.1.2.3"}, {4, "Source Address", "198.51.100.1"},
        {5, "Source Address", "203.0.113.1"},
        {6, "Source Address", ""},  // beyond the list: empty, not an error
        {100, "Source Address", ""},
    };
    for (auto const& row : rows) {
        EXPECT_EQ(r.fieldName(path({row.row})), row.name) << row.row;
        EXPECT_EQ(r.valueString(path({row.row})), row.value) << row.row;
    }
    r.aux = std::string("\x01\x02\x03", 3);
    EXPECT_EQ(r.valueString(path({1})), "3");
    tGroupRecord copy = r;
    copy.sources.clear();
    EXPECT_EQ(r.sources.size(), 2u);
}

TEST(GroupAddr, RowsByVersion) {
    tGroupAddr v2(2, 0xEF010203u);
    EXPECT_EQ(v2.itemCount(tTreeIndex(), 0), 1);
    EXPECT_EQ(v2.fieldName(path({0}), 0), "Multicast Address");
    EXPECT_EQ(v2.valueString(path({0}), 0), "239.1.2.3");

    tGroupAddr v3(3, 0xEF010203u);
    EXPECT_EQ(v3.itemCount(tTreeIndex(), 0), 4);
    v3.sources.emplace_back("192.0.2.9", 0, 1);
    v3.qrv = 2;
    v3.qqic = 125;
    v3.s_flag = 1;
    EXPECT_EQ(v3.itemCount(tTreeIndex(), 0), 5);
    // Rows start at the offset the IGMP record passes.
    const int off = 3;
    EXPECT_EQ(v3.fieldName(path({off + 1}), off), "QRV");
    EXPECT_EQ(v3.valueString(path({off + 1}), off), "QRV=2,Supress router side processing");
    v3.s_flag = 0;
    EXPECT_EQ(v3.valueString(path({off + 1}), off), "QRV=2,Do not supress router side processing");
    EXPECT_EQ(v3.valueString(path({off + 2}), off), "125");
    EXPECT_EQ(v3.valueString(path({off + 3}), off), "1");
    EXPECT_EQ(v3.itemCount(path({off + 4}), off), 1);
    EXPECT_EQ(v3.valueString(path({off + 4, 0}), off), "192.0.2.9");
    EXPECT_EQ(v3.valueString(path({off + 4, 1}), off), "");
    EXPECT_EQ(v3.fieldName(path({off + 5}), off), "");

    v3.group = tIpAddr("239.0.0.254", 1, 3);
    EXPECT_EQ(v3.valueString(path({off}), off), "239.0.0.254~239.0.1.0");
    EXPECT_EQ(v3.itemCount(path({off}), off), 3);
    EXPECT_EQ(v3.valueString(path({off, 1}), off), "239.0.0.255");
    EXPECT_EQ(v3.fieldName(path({off, 1}), off), "1");
}

}  // namespace
