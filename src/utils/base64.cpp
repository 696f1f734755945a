#include "utils/base64.h"

#include <stdexcept>

namespace {

const char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int symbolValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

bool isPadding(char c) { return c == '=' || c == '.'; }

std::string insertLinebreaks(const std::string& encoded, std::size_t width) {
  std::string out;
  out.reserve(encoded.size() + encoded.size() / width);
  for (std::size_t pos = 0; pos < encoded.size(); pos += width) {
    if (pos) out += '\n';
    out.append(encoded, pos, width);
  }
  return out;
}

// Decodes into out; false on bad input.
bool decodeInto(const std::string& in, std::string& out) {
  out.clear();
  out.reserve(in.size() / 4 * 3 + 2);
  const std::size_t n = in.size();
  for (std::size_t pos = 0; pos < n; pos += 4) {
    const std::size_t left = n - pos;
    if (left < 2) return false;
    const int a = symbolValue(in[pos]);
    const int b = symbolValue(in[pos + 1]);
    if (a < 0 || b < 0) return false;
    out += static_cast<char>((a << 2) | (b >> 4));
    if (left < 3) continue;
    const char c3 = in[pos + 2];
    if (isPadding(c3)) {
      // Only padding may follow padding within the group.
      if (left >= 4 && !isPadding(in[pos + 3])) return false;
      continue;
    }
    const int c = symbolValue(c3);
    if (c < 0) return false;
    out += static_cast<char>(((b & 15) << 4) | (c >> 2));
    if (left < 4) continue;
    const char c4 = in[pos + 3];
    if (isPadding(c4)) continue;
    const int d = symbolValue(c4);
    if (d < 0) return false;
    out += static_cast<char>(((c & 3) << 6) | d);
  }
  return true;
}

std::string withoutLinebreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

std::string base64_encode(const unsigned char* bytes, std::size_t length, bool url) {
  const char* alphabet = url ? kUrl : kStandard;
  const char pad = url ? '.' : '=';
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < length; i += 3) {
    const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    out += alphabet[b0 >> 2];
    out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out += alphabet[b2 & 63];
  }
  if (i < length) {
    const unsigned b0 = bytes[i];
    const unsigned b1 = i + 1 < length ? bytes[i + 1] : 0;
    out += alphabet[b0 >> 2];
    out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    if (i + 1 < length) {
      out += alphabet[(b1 & 15) << 2];
    } else {
      out += pad;
    }
    out += pad;
  }
  return out;
}

std::string base64_encode(const std::string& text, bool url) {
  return base64_encode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), url);
}

std::string base64_encode_pem(const std::string& text) {
  return insertLinebreaks(base64_encode(text, false), 64);
}

std::string base64_encode_mime(const std::string& text) {
  return insertLinebreaks(base64_encode(text, false), 76);
}

bool base64_decode(const std::string& text, std::string& out, bool removeLinebreaks) {
  std::string decoded;
  const bool ok = removeLinebreaks ? decodeInto(withoutLinebreaks(text), decoded)
                                   : decodeInto(text, decoded);
  if (!ok) return false;
  out.swap(decoded);
  return true;
}

std::string base64_decode(const std::string& text, bool removeLinebreaks) {
  std::string out;
  if (!base64_decode(text, out, removeLinebreaks)) {
    throw std::runtime_error("Input is not valid base64-encoded data.");
  }
  return out;
}
