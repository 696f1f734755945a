#pragma once
// One captured packet's summary row, as the tshark parser fills it and the capture
// record store keeps it. Its 416-byte image is a file format (little-endian), so the
// layout is fixed and checked below.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

struct MsgRecord {
    static constexpr std::size_t kSourceSize = 64;
    static constexpr std::size_t kDestinationSize = 64;
    static constexpr std::size_t kProtocolSize = 16;
    static constexpr std::size_t kInfoSize = 256;

    int32_t number = -1;  // -1: no summary line parsed yet
    float time = 0.0f;    // seconds
    char source[kSourceSize] = {};

    char destination[kDestinationSize] = {};
    char protocol[kProtocolSize] = {};
    int32_t length = 0;
    char info[kInfoSize] = {};
    int32_t detailLength = 0;  // bytes of decode text behind the row; the store sets it

    // Text setters copy at most size - 1 bytes, never cut a UTF-8 character in two,
    // and always leave the field terminated.
    void setSource(std::string_view text) { setText(source, kSourceSize, text); }
    void setDestination(std::string_view text) { setText(destination, kDestinationSize, text); }
    void setProtocol(std::string_view text) { setText(protocol, kProtocolSize, text); }
    void setInfo(std::string_view text) { setText(info, kInfoSize, text); }

    // Text getters stop at the first NUL or at the end of the field, whichever is first.
    std::string_view sourceText() const { return getText(source, kSourceSize); }
    std::string_view destinationText() const { return getText(destination, kDestinationSize); }
    std::string_view protocolText() const { return getText(protocol, kProtocolSize); }
    std::string_view infoText() const { return getText(info, kInfoSize); }

    // Puts a NUL in the last byte of every text field (for images read from a file).
    void terminateTexts();

    static void setText(char* field, std::size_t size, std::string_view text);
    static std::string_view getText(const char* field, std::size_t size);
};

static_assert(sizeof(MsgRecord) == 416, "the row image is a file format");
static_assert(offsetof(MsgRecord, time) == 4, "row layout");
static_assert(offsetof(MsgRecord, source) == 8, "row layout");
static_assert(offsetof(MsgRecord, destination) == 72, "row layout");
static_assert(offsetof(MsgRecord, protocol) == 136, "row layout");
static_assert(offsetof(MsgRecord, length) == 152, "row layout");
static_assert(offsetof(MsgRecord, info) == 156, "row layout");
static_assert(offsetof(MsgRecord, detailLength) == 412, "row layout");
static_assert(std::numeric_limits<float>::is_iec559, "time is an IEEE single");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "row images are little-endian");

// A captured packet's row with its decode text, as the parser gives it and the store
// keeps it.
struct MsgRow {
    MsgRecord record;
    std::string detail;
};
