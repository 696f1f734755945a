#pragma once
// IGMP group parts: an IGMPv3 report's group record, and the group address a
// host joins, leaves or is queried about (with the v3 query fields).

#include <string>
#include <vector>

#include "records/ipaddr.h"
#include "records/treeindex.h"

class tGroupRecord {
public:
    tGroupRecord(unsigned char type, tIpAddr const& group);
    virtual ~tGroupRecord() = default;

    void AddSource(char const* dotted);
    void AddSource(unsigned hostOrderAddress);
    std::string typeString() const { return typeString(type); }
    static std::string typeString(int type);

    int itemCount(tTreeIndex const& path) const;
    virtual std::string fieldName(tTreeIndex const& path) const;
    virtual std::string valueString(tTreeIndex const& path) const;

    bool operator==(tGroupRecord const& o) const {
        return type == o.type && group == o.group && sources == o.sources && aux == o.aux;
    }

    unsigned char type;
    tIpAddr group;
    std::vector<tIpAddr> sources;
    std::string aux;  // auxiliary data bytes
};

class tGroupAddr {
public:
    tGroupAddr(int version, unsigned hostOrderGroup);
    virtual ~tGroupAddr() = default;

    // Rows sit inside the IGMP record's tree from `offset` on.
    int itemCount(tTreeIndex const& path, int offset) const;
    std::string fieldName(tTreeIndex const& path, int offset) const;
    std::string valueString(tTreeIndex const& path, int offset) const;

    bool operator==(tGroupAddr const& o) const {
        return version == o.version && group == o.group && s_flag == o.s_flag && qrv == o.qrv &&
               qqic == o.qqic && sources == o.sources;
    }

    int version;
    tIpAddr group;
    unsigned char s_flag = 0;
    unsigned char qrv = 0;
    unsigned char qqic = 0;
    std::vector<tIpAddr> sources;
};
