// Decoding arbitrary text must never crash; whatever decodes must survive a round trip,
// and any bytes must come back from their own encoding in both alphabets.
#include "fuzzworkdir.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utils/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  if (base64_decode(input, decoded, size > 0 && data[0] == '\n')) {
    std::string again;
    if (!base64_decode(base64_encode(decoded), again) || again != decoded) std::abort();
  }
  for (bool url : {false, true}) {
    std::string back;
    if (!base64_decode(base64_encode(data, size, url), back) || back != input) std::abort();
  }
  std::string lines;
  if (!base64_decode(base64_encode_mime(input), lines, true) || lines != input) std::abort();
  return 0;
}
