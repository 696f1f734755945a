#include "engine/msgrecord.h"

#include <cstring>

void MsgRecord::setText(char* field, std::size_t size, std::string_view text)
{
    std::size_t n = text.size() < size ? text.size() : size - 1;
    if (n < text.size()) {
        // A UTF-8 character is at most 4 bytes: step back over up to 3 continuation
        // bytes so the cut lands on a character boundary. Text that is not UTF-8 is cut
        // where it is.
        std::size_t cut = n;
        while (cut > 0 && n - cut < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0xC0) {
            n = cut;
        }
    }
    if (n > 0) {  // an empty view may carry a null pointer
        std::memcpy(field, text.data(), n);
    }
    std::memset(field + n, 0, size - n);
}

std::string_view MsgRecord::getText(const char* field, std::size_t size)
{
    const void* nul = std::memchr(field, 0, size);
    return std::string_view(field, nul ? static_cast<const char*>(nul) - field : size);
}

void MsgRecord::terminateTexts()
{
    source[kSourceSize - 1] = '\0';
    destination[kDestinationSize - 1] = '\0';
    protocol[kProtocolSize - 1] = '\0';
    info[kInfoSize - 1] = '\0';
}
