/*
 * Checks the JSON forms of the stored location and the offload ticket, together with the Base64
 * code that carries the bookmark. Values are written, compared with exact text and read back, so a
 * change to a key, its order or its spelling shows up here. Malformed input has to fail with a
 * precise message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "storage/OffloadTicket.h"
#include "storage/StorageLocation.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// Fills every optional field, so the round trip covers all of them.
StorageLocation fullLocation() {
  StorageLocation l;
  l.id = *Uuid::parse("6f1c2a3e-0b1d-4c5e-9f00-123456789abc");
  l.name = "T7";
  // The explicit length keeps the leading zero byte, where a plain C string would end. It takes
  // the six bytes up to "re", which encode to eight characters without padding.
  l.bookmark = BookmarkData{std::string("\x00\x01\xfe ref", 6)};
  l.path = "/media/me/T7/Takes";
  l.volumeUUID = "8bc3cbf9-5e00-4a0d-8f90-e750e4b0c9a7";
  l.remountURL = "smb://nas/media";
  l.mode = StorageLocation::Mode::recordThenMove;
  l.measuredBytesPerSecond = 123456789.5;
  return l;
}

TEST(StorageLocation, RoundTripsWithUpperCaseIdAndBase64Bookmark) {
  const StorageLocation l = fullLocation();
  const Json j = l.toJson();
  // The id was parsed from lower case, so this shows that writing changes it to upper case.
  EXPECT_EQ(j.at("id"), "6F1C2A3E-0B1D-4C5E-9F00-123456789ABC");
  EXPECT_EQ(j.at("bookmark"), "AAH+IHJl");
  EXPECT_EQ(j.at("mode"), "recordThenMove");
  EXPECT_EQ(j.size(), 8u);
  EXPECT_EQ(StorageLocation::fromJson(j), l);
  // Equal locations must have equal hashes, or a decoded one would not be found in a hashed
  // container.
  EXPECT_EQ(std::hash<StorageLocation>{}(StorageLocation::fromJson(j)), std::hash<StorageLocation>{}(l));
}

TEST(StorageLocation, AbsentOptionalsAreLeftOutAndUnknownKeysIgnored) {
  const auto l = StorageLocation::fromJson(
      parseJson(R"({"id":"00000000-0000-0000-0000-00000000ec0d","name":"Videos","path":"/home/me/Videos/Brevanto",)"
                R"("mode":"automatic","color":"red"})"));
  EXPECT_EQ(l.id, StorageLocation::builtInID());
  EXPECT_FALSE(l.bookmark || l.volumeUUID || l.remountURL || l.measuredBytesPerSecond);
  // The keys come out in alphabetical order, and the unknown "color" is not carried over.
  EXPECT_EQ(dumpCompact(l.toJson()),
            R"({"id":"00000000-0000-0000-0000-00000000EC0D","mode":"automatic","name":"Videos",)"
            R"("path":"/home/me/Videos/Brevanto"})");
}

TEST(StorageLocation, DecodingFailsOnMissingOrIllTypedRequiredKeys) {
  // Has neither braces nor a mode, so each case can append its own ending.
  const std::string base = R"("id":"6F1C2A3E-0B1D-4C5E-9F00-123456789ABC","name":"n","path":"/p")";
  // Optional keys may be absent, but one that is present with the wrong type is still an error and
  // is not dropped.
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {"{" + base + R"(,"mode":"fast"})", "Key \"mode\" has the unknown value \"fast\"."},
      {R"({"id":"6F1C2A3E-0B1D-4C5E-9F00-123456789ABC","name":"n","mode":"direct"})", "Key \"path\" is missing."},
      {R"({"id":"nope","name":"n","path":"/p","mode":"direct"})", "Key \"id\" should be a UUID."},
      {"{" + base + R"(,"mode":"direct","bookmark":"***"})", "Key \"bookmark\" should be Base64 text."},
      {"{" + base + R"(,"mode":"direct","measuredBytesPerSecond":"fast"})",
       "Key \"measuredBytesPerSecond\" should be a number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      StorageLocation::fromJson(parseJson(c.json));
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(Base64, EncodesAndRefusesMalformedText) {
  const struct {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  // The inputs of one, two and three bytes cover two, one and no padding signs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes);
  }
  // These cover a wrong length, too much padding, padding before the end, a character outside the
  // alphabet and padding at the start.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "=Zm9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64Decode(bad));
  }
}

TEST(OffloadTicket, WrittenCompactAndReadBack) {
  testing::ScratchFolder scratch;
  // 978307200 is the start of 2001 in Unix seconds, so the ticket stores 90.
  const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 90));
  // The last field is left empty, and the written text has no key for it.
  OffloadTicket ticket{
      *Uuid::parse("6f1c2a3e-0b1d-4c5e-9f00-123456789abc"), "/media/me/T7", secondsSince2001(created), {}};
  ticket.write(scratch.path());
  EXPECT_EQ(
      readFile(scratch / "offload.json"),
      R"({"createdAt":90,"destinationFolder":"/media/me/T7","locationID":"6F1C2A3E-0B1D-4C5E-9F00-123456789ABC"})");
  EXPECT_EQ(OffloadTicket::read(scratch.path()), ticket);
  // Every one of the three keys is required.
  EXPECT_THROW(OffloadTicket::fromJson(parseJson(R"({"locationID":"6F1C2A3E-0B1D-4C5E-9F00-123456789ABC",)"
                                                 R"("destinationFolder":"/x"})")),
               DecodingError);
}

}  // namespace
}  // namespace brevanto
