#include "wire/httplayer.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace wire {

namespace {

// The length of the request method the bytes start with, followed by a blank; 0 for none.
size_t methodLength(const char* p, size_t len)
{
    auto is = [&](const char* name, size_t n) { return len > n && std::memcmp(p, name, n) == 0 && p[n] == ' '; };
    switch (len ? p[0] : 0) {
    case 'G': return is("GET", 3) ? 3 : 0;
    case 'P': return is("POST", 4) ? 4 : is("PUT", 3) ? 3 : is("PATCH", 5) ? 5 : 0;
    case 'H': return is("HEAD", 4) ? 4 : 0;
    case 'D': return is("DELETE", 6) ? 6 : 0;
    case 'T': return is("TRACE", 5) ? 5 : 0;
    case 'O': return is("OPTIONS", 7) ? 7 : 0;
    case 'C': return is("CONNECT", 7) ? 7 : 0;
    default: return 0;
    }
}

// Where "\r\n" (or, with `twice`, "\r\n\r\n") starts in the bytes, or `len`.
size_t findLineEnd(const uint8_t* p, size_t len, bool twice)
{
    const size_t need = twice ? 4 : 2;
    for (size_t i = 0; i + need <= len; ++i) {
        const void* cr = std::memchr(p + i, '\r', len - i);
        if (!cr)
            break;
        i = size_t(static_cast<const uint8_t*>(cr) - p);
        if (i + need <= len && p[i + 1] == '\n' && (!twice || (p[i + 2] == '\r' && p[i + 3] == '\n')))
            return i;
    }
    return len;
}

bool iequals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string printableToken(const std::string& s)
{
    std::string out;
    for (unsigned char c : s)
        if (c > 0x20 && c < 0x7F)
            out.push_back(char(c));
    return out;
}

}  // namespace

std::string HttpRequestLayer::requestText(const std::string& method, const std::string& uri,
                                          const std::string& version)
{
    std::string u;
    for (unsigned char c : uri) {
        if (c <= 0x20 || c == 0x7F) {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            u += b;
        } else {
            u.push_back(char(c));
        }
    }
    return printableToken(method) + " " + u + " " + printableToken(version) + "\r\n\r\n";
}

HttpRequestLayer::HttpRequestLayer(const std::string& method, const std::string& uri, const std::string& version)
    : Layer(reinterpret_cast<const uint8_t*>(requestText(method, uri, version).data()),
            requestText(method, uri, version).size())
{
}

std::unique_ptr<Layer> HttpRequestLayer::parse(const LayerSpan& span)
{
    const char* p = reinterpret_cast<const char*>(span.data());
    const size_t len = span.length;
    if (methodLength(p, len) == 0)
        return nullptr;
    const size_t scan = len < 8192 ? len : 8192;
    if (findLineEnd(reinterpret_cast<const uint8_t*>(p), scan, false) < scan)
        return std::make_unique<HttpRequestLayer>(span);
    return nullptr;
}

std::string HttpRequestLayer::text() const
{
    return std::string(reinterpret_cast<const char*>(data()), dataLen());
}

size_t HttpRequestLayer::headerLen() const
{
    // Asked on every parse: search the bytes where they lie.
    const size_t end = findLineEnd(data(), dataLen(), true);
    return end == dataLen() ? end : end + 4;
}

std::string HttpRequestLayer::method() const
{
    const std::string t = text();
    return t.substr(0, t.find(' '));
}

std::string HttpRequestLayer::uri() const
{
    const std::string t = text();
    const size_t line = t.find("\r\n");
    const size_t a = t.find(' ');
    if (a == std::string::npos || a > line)
        return std::string();
    const size_t b = t.find(' ', a + 1);
    if (b == std::string::npos || b > line)
        return t.substr(a + 1, line - a - 1);
    return t.substr(a + 1, b - a - 1);
}

std::string HttpRequestLayer::version() const
{
    const std::string t = text();
    const size_t line = t.find("\r\n");
    const size_t a = t.find(' ');
    if (a == std::string::npos || a > line)
        return std::string();
    const size_t b = t.find(' ', a + 1);
    if (b == std::string::npos || b > line)
        return std::string();
    return t.substr(b + 1, line - b - 1);
}

std::vector<std::pair<std::string, std::string>> HttpRequestLayer::fields() const
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::string t = text().substr(0, headerLen());
    size_t pos = t.find("\r\n");
    while (pos != std::string::npos) {
        pos += 2;
        const size_t end = t.find("\r\n", pos);
        if (end == std::string::npos || end == pos)
            break;
        const std::string line = t.substr(pos, end - pos);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            break;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(value.begin());
        out.emplace_back(line.substr(0, colon), value);
        pos = end;
    }
    return out;
}

std::string HttpRequestLayer::fieldValue(const std::string& name) const
{
    for (const auto& f : fields())
        if (iequals(f.first, name))
            return f.second;
    return std::string();
}

bool HttpRequestLayer::addField(const std::string& name, const std::string& value)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == ':')
            return false;
    for (unsigned char c : value)
        if (c == '\r' || c == '\n' || c == 0)
            return false;
    const std::string t = text();
    const size_t end = t.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    const std::string line = "\r\n" + name + ": " + value;
    insertBytes(end, reinterpret_cast<const uint8_t*>(line.data()), line.size());
    return true;
}

std::string HttpRequestLayer::toString() const
{
    return "HTTP request, " + method() + " " + uri() + " " + version();
}

}  // namespace wire
