#pragma once
// Whether a text the operator reads is in the program's language: it holds Chinese,
// and no English word is left in it. Acronyms, protocol terms and names (DHCP, PPPoE,
// Generic-Error, zte0) are words of no language; a word of lower-case letters,
// capitalised or not, is English.
// Texts the program only passes on (a peer's message, a file name) are named in
// `quoted` and taken out first.
#include <cctype>
#include <string>
#include <vector>

namespace testsupport {

inline bool readsInChinese(std::string text, const std::vector<std::string>& quoted = {},
                           std::string* englishWord = nullptr)
{
    for (const std::string& q : quoted)
        for (size_t at; !q.empty() && (at = text.find(q)) != std::string::npos;) text.erase(at, q.size());
    bool chinese = false;
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // U+4E00..U+9FFF, three bytes from E4 B8 80 to E9 BF BF.
        if (b >= 0xE4 && b <= 0xE9 && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) chinese = true;
    }
    for (size_t i = 0; i < text.size();) {
        if (!std::isalpha(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        int lower = 0, upper = 0;
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) || (text[end] == '-' && end > i))) {
            lower += std::islower(static_cast<unsigned char>(text[end])) ? 1 : 0;
            upper += std::isupper(static_cast<unsigned char>(text[end])) ? 1 : 0;
            ++end;
        }
        // "zte0", "eth1": an interface name; "PPPoE": an acronym.
        const bool name = std::isdigit(static_cast<unsigned char>(text[end - 1])) != 0 || upper > 1;
        if (lower > 0 && !name && end - i > 1) {
            if (englishWord) *englishWord = text.substr(i, end - i);
            return false;
        }
        i = end;
    }
    if (!chinese && englishWord) englishWord->clear();
    return chinese;
}

}  // namespace testsupport
