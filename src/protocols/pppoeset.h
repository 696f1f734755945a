#pragma once
// The PPPoE layer record: header fields of the first message, session id,
// up to 16 discovery tags, and the PPP credentials and authentication kind.
// The top record of a PPPoE template (Ethernet, PPPoE).

#include <cstdint>
#include <string>
#include <vector>

#include "protocols/protonumbers.h"
#include "records/dataset.h"
#include "records/magicopt.h"
#include "records/stepvalue.h"

struct tPppoeTag {
    uint16_t type = 0;
    std::vector<uint8_t> value;
};

// What a PPPoE client holds for its next frame; the PPPoE user implements it.
// A user without it sends the record's own code and session id for its number.
class tPppoeUserData {
public:
    virtual ~tPppoeUserData() = default;
    virtual uint8_t pppoeCode() const = 0;  // 0: a session frame
    virtual uint16_t pppoeSessionId() const = 0;
    virtual uint16_t pppProtocol() const = 0;
    // The pending PPP control packet a session frame carries.
    virtual std::vector<uint8_t> const& pppPayload() const = 0;
    // Tags the server handed us that must come back (the chosen PADO's
    // AC-Cookie and Relay-Session-Id in the PADR): they replace any template
    // tag of the same type.
    virtual std::vector<tPppoeTag> const& pppoeEchoTags() const = 0;
};

class tPPPoESet : public tRecord<tPPPoESet> {
public:
    static constexpr size_t kImageSize = 4808;
    static constexpr int kMaxTags = 16;
    static constexpr size_t kTextSize = 64;
    // RFC 2516: a PADI leaves room for a relay's tags; no frame exceeds a 1500-byte MTU.
    static constexpr size_t kMaxPadiLen = 1484;
    static constexpr size_t kMaxPppoeLen = 1500;

    enum Auth : unsigned char { AUTH_NONE = 0, AUTH_PAP = 1, AUTH_CHAP = 2 };
    enum TagType : unsigned short {
        TAG_SERVICE_NAME = 0x0101,
        TAG_AC_NAME = 0x0102,
        TAG_HOST_UNIQ = 0x0103,
        TAG_AC_COOKIE = 0x0104,
        TAG_VENDOR_SPECIFIC = 0x0105,
        TAG_RELAY_SESSION_ID = 0x0110,
        TAG_SERVICE_NAME_ERROR = 0x0201,
        TAG_AC_SYSTEM_ERROR = 0x0202,
        TAG_GENERIC_ERROR = 0x0203,
    };

    tPPPoESet();

    static std::string codeStr(unsigned char code);
    static std::string tagName(unsigned short type);

    // Texts that do not fit (63 bytes and the terminator) are cut.
    void setName(char const* text);
    void setPassword(char const* text);
    // Appends a tag; false when all 16 places are taken.
    bool addTag(tMagicOpt const& tag);
    // Tags in use of that type.
    int countTags(unsigned short type) const;

    size_t struct_size() const override { return kImageSize; }
    bool checkSet(std::string& error) const override;
    void computeCalculateFields(tDevSet* device, tDataSet* layer) override;
    void buildFromPacket() override;
    bool buildPacket(wire::Packet* packet, tUserLink* user, bool last) override;
    std::string fieldName(tTreeIndex const& path) const override;
    std::string valueString(tTreeIndex const& path) const override;
    std::string hdrString() const override;
    int itemCount(tTreeIndex const& path) const override;

    bool operator==(tPPPoESet const& o) const;

    char name[kTextSize] = {};
    char password[kTextSize] = {};
    unsigned char auth = AUTH_PAP;  // 0 none, 1 PAP, other CHAP
    unsigned char version = 1;
    unsigned char type = 1;
    unsigned char code = 0x09;       // PADI; 0 a session frame
    tIntGroup session_id{0};
    int tag_count = 0;
    tMagicOpt tags[kMaxTags];

protected:
    void writeFields(records::ImageWriter& w) const override;
    bool readFields(records::ImageReader& r) override;

private:
    int usedTags() const { return tag_count < 0 ? 0 : (tag_count > kMaxTags ? kMaxTags : tag_count); }
    void removeTag(int k);
};
