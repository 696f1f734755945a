#include "utils/base64.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* plain;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg.."},
      {"fo", "Zm8=", "Zm8."},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg.."},
      {"fooba", "Zm9vYmE=", "Zm9vYmE."},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"abc", "YWJj", "YWJj"},
      {"ab", "YWI=", "YWI."},
      {"a", "YQ==", "YQ.."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(std::string(c.plain)), c.standard) << c.plain;
    EXPECT_EQ(base64_encode(std::string(c.plain), true), c.url) << c.plain;
    EXPECT_EQ(base64_decode(c.standard), c.plain) << c.plain;
    EXPECT_EQ(base64_decode(c.url), c.plain) << c.plain;
  }
}

TEST(Base64, AlphabetsDifferOnlyInTheLastTwoSymbols) {
  const unsigned char bytes[] = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64_encode(bytes, 3, false), "+/+/");
  EXPECT_EQ(base64_encode(bytes, 3, true), "-_-_");
  EXPECT_EQ(base64_decode("+/-_"), std::string("\xFB\xFF\xBF", 3));  // both alphabets mixed
  EXPECT_EQ(base64_decode("YQ=."), "a");                             // both paddings mixed
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t len : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(254), size_t(256)}) {
    const std::string part = all.substr(0, len);
    for (bool url : {false, true}) {
      const std::string enc = base64_encode(part, url);
      EXPECT_EQ(enc.size(), (len + 2) / 3 * 4);
      EXPECT_EQ(base64_decode(enc), part) << len << url;
    }
  }
}

TEST(Base64, UnpaddedFinalGroup) {
  EXPECT_EQ(base64_decode("YQ"), "a");
  EXPECT_EQ(base64_decode("YWI"), "ab");
  EXPECT_EQ(base64_decode("Zm9vYg"), "foob");
  EXPECT_EQ(base64_decode("YQ="), "a");
}

TEST(Base64, BadInputIsRejected) {
  const char* cases[] = {
      "Y",          // a final group of one character
      "Zm9vY",      // the same after whole groups
      "Zm9v!A==",   // not a symbol
      "YQ==\n",     // a line break without removal
      "=QQ=",       // padding where a symbol is required
      "Y===",
      "YQ=x",       // a symbol after padding
      "Zm 9v",
  };
  for (const char* c : cases) {
    try {
      base64_decode(c);
      ADD_FAILURE() << "accepted: " << c;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Input is not valid base64-encoded data.");
    }
    std::string out = "untouched";
    EXPECT_FALSE(base64_decode(c, out));
    EXPECT_EQ(out, "untouched");
  }
  const std::string withNul("Zm\0v", 4);
  EXPECT_THROW(base64_decode(withNul), std::runtime_error);
}

TEST(Base64, LineBrokenVariants) {
  const std::string p48(48, 'x');   // exactly 64 characters
  const std::string p57(57, 'y');   // exactly 76 characters
  const std::string p120(120, 'z');  // 160 characters
  EXPECT_EQ(base64_encode_pem(p48).find('\n'), std::string::npos);
  EXPECT_EQ(base64_encode_mime(p57).find('\n'), std::string::npos);

  const std::string pem = base64_encode_pem(p120);
  ASSERT_EQ(pem.size(), 162u);
  EXPECT_EQ(pem[64], '\n');
  EXPECT_EQ(pem[129], '\n');
  EXPECT_NE(pem.back(), '\n');
  const std::string mime = base64_encode_mime(p120);
  ASSERT_EQ(mime.size(), 162u);
  EXPECT_EQ(mime[76], '\n');
  EXPECT_EQ(mime[153], '\n');

  EXPECT_EQ(base64_decode(pem, true), p120);
  EXPECT_EQ(base64_decode(mime, true), p120);
  EXPECT_THROW(base64_decode(pem, false), std::runtime_error);
  EXPECT_EQ(base64_decode("Zm9v\r\nYmFy\n", true), "foobar");
}

}  // namespace
