/*
 * Checks SHA-256 digests of an empty and a three-byte text against known values, and that hex
 * output covers all 32 bytes in order.
 */
#include <gtest/gtest.h>

#include "foundation/Sha256.h"

namespace brevanto {
namespace {

TEST(Sha256, KnownDigestsAsLowerCaseHex) {
  EXPECT_EQ(sha256Hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Starts as all zeros; byte 31 becomes hex characters 62 and 63.
  Sha256Digest digest{};
  digest[0] = 0x0f;
  digest[1] = 0xa0;
  digest[31] = 0x01;
  const std::string hex = sha256Hex(digest);
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.substr(0, 4), "0fa0");  // a byte below 16 keeps its leading zero
  EXPECT_EQ(hex.substr(62), "01");
}

}  // namespace
}  // namespace brevanto
