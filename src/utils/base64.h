#pragma once

#include <cstddef>
#include <string>

// Base64 (RFC 4648). url = false: the standard alphabet with '=' padding; url = true:
// '-' and '_' with '.' padding. Decoding accepts both alphabets and both paddings.

std::string base64_encode(const unsigned char* bytes, std::size_t length, bool url = false);
std::string base64_encode(const std::string& text, bool url = false);
// Standard encoding with a line feed after every 64 characters.
std::string base64_encode_pem(const std::string& text);
// Standard encoding with a line feed after every 76 characters.
std::string base64_encode_mime(const std::string& text);

// Throws std::runtime_error("Input is not valid base64-encoded data.") on bad input.
// With removeLinebreaks, line breaks (LF and CR) are dropped first.
std::string base64_decode(const std::string& text, bool removeLinebreaks = false);
// The same without exceptions: false (out untouched) on bad input.
bool base64_decode(const std::string& text, std::string& out, bool removeLinebreaks = false);
