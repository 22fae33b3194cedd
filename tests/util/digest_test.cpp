// The digests against published vectors (RFC 1321, FIPS 180-2, RFC 4231), whichever
// implementation the build chose.
#include "util/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

namespace {

std::string hex(const std::string& bytes) { return text::hex(bytes); }

TEST(Digest, PublishedVectors) {
  struct Case {
    const char* data;
    const char* md5;
    const char* sha256;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "8215ef0796a20bcaaae116d3876c664a",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(digest::sha256(c.data)), c.sha256) << c.data;
    digest::Md5 whole;
    whole.update(c.data, std::char_traits<char>::length(c.data));
    EXPECT_EQ(hex(whole.final()), c.md5) << c.data;
    // The same digest fed one byte at a time.
    digest::Md5 pieces;
    for (const char* p = c.data; *p; ++p) pieces.update(p, 1);
    EXPECT_EQ(hex(pieces.final()), c.md5) << c.data;
  }
}

TEST(Digest, HmacSha256Vectors) {
  struct Case {
    std::string key, data;
    const char* mac;
  };
  const Case cases[] = {
      // RFC 4231 test cases 1, 2 and 6 (a key longer than the block is hashed first).
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      // An empty key is a key of zeros.
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(digest::hmacSha256(c.key, c.data)), c.mac) << c.data;
}

}  // namespace
