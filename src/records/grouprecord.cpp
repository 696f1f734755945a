#include "records/grouprecord.h"

#include <cstdio>

tGroupRecord::tGroupRecord(unsigned char t, tIpAddr const& g) : type(t), group(g) {}

void tGroupRecord::AddSource(char const* dotted) { sources.emplace_back(dotted, 0, 1); }

void tGroupRecord::AddSource(unsigned hostOrderAddress) {
    sources.emplace_back(hostOrderAddress, 0, 1);
}

std::string tGroupRecord::typeString(int t) {
    switch (t) {
        case 1: return "Include";
        case 2: return "Exclude";
        case 3: return "Change to Include";
        case 4: return "Change to Exclude";
        case 5: return "Allow New Sources";
        case 6: return "Block Old Sources";
        default: return std::string();
    }
}

int tGroupRecord::itemCount(tTreeIndex const& path) const {
    return path.isNull() ? static_cast<int>(sources.size()) + 4 : 0;
}

std::string tGroupRecord::fieldName(tTreeIndex const& path) const {
    switch (path.index()) {
        case -1: return std::string();
        case 0: return "Record Type";
        case 1: return "Aux data len";
        case 2: return "Num Src";
        case 3: return "Multicast Address";
        default: return path.index() > 3 ? "Source Address" : std::string();
    }
}

std::string tGroupRecord::valueString(tTreeIndex const& path) const {
    int row = path.index();
    if (path.isNull()) return group.addr(0) + "," + typeString();
    switch (row) {
        case 0: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", type);
            return typeString() + "(" + buf + ")";
        }
        case 1: return std::to_string(aux.size());
        case 2: return std::to_string(sources.size());
        case 3: return group.addr(0);
        default: {
            // A row beyond the list reads empty rather than failing.
            size_t k = static_cast<size_t>(row - 4);
            if (row < 4 || k >= sources.size()) return std::string();
            return sources[k].addr(0);
        }
    }
}

tGroupAddr::tGroupAddr(int v, unsigned hostOrderGroup) : version(v), group(hostOrderGroup, 0, 1) {}

int tGroupAddr::itemCount(tTreeIndex const& path, int offset) const {
    if (path.isNull()) {
        if (version != 3) return 1;
        return sources.empty() ? 4 : 5;
    }
    int row = path.index() - offset;
    tTreeIndex below = path.treeIndex();
    if (row == 0) return group.itemCount(below);
    if (row == 4 && below.isNull()) return static_cast<int>(sources.size());
    return 0;
}

std::string tGroupAddr::fieldName(tTreeIndex const& path, int offset) const {
    if (path.isNull()) return std::string();
    int row = path.index() - offset;
    tTreeIndex below = path.treeIndex();
    switch (row) {
        case 0: return below.isNull() ? "Multicast Address" : group.fieldName(below);
        case 1: return "QRV";
        case 2: return "QQIC";
        case 3: return "Num Src";
        case 4: return "Source Address";
        default: return std::string();
    }
}

std::string tGroupAddr::valueString(tTreeIndex const& path, int offset) const {
    if (path.isNull()) return group.valueString(path, 0);
    int row = path.index() - offset;
    tTreeIndex below = path.treeIndex();
    switch (row) {
        case 0: return group.valueString(below, 0);
        case 1:
            return "QRV=" + std::to_string(qrv) + "," +
                   (s_flag ? "Supress router side processing"
                           : "Do not supress router side processing");
        case 2: return std::to_string(qqic);
        case 3: return std::to_string(sources.size());
        case 4: {
            if (below.isNull()) return std::string();
            size_t k = static_cast<size_t>(below.index());
            if (below.index() < 0 || k >= sources.size()) return std::string();
            return sources[k].addr(0);
        }
        default: return std::string();
    }
}
