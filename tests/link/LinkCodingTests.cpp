// The link's JSON coding and its messages: canonical dates, URL-safe base64, tokens,
// the member order, the enumeration rule with its one message, strict numbers, the
// depth cap, and every payload read back and written again to identical bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "link/LinkMessages.h"
#include "link/Pairing.h"

namespace brevanto {
namespace {

using Kind = LinkCodingError::Kind;

// Gives back the caught error so a table row can check both its kind and its description. If the
// text decodes after all, the caller still gets an error to inspect, with a kind no row of the
// refusal table expects.
LinkCodingError decodeFailure(std::string_view text) {
  try {
    (void)decodeLinkText<Payload>(text);
  } catch (const LinkCodingError& e) {
    return e;
  }
  // ADD_FAILURE records the failure and carries on. FAIL() would not compile here, because it
  // returns without a value and this function must return one.
  ADD_FAILURE() << "decoded: " << text;
  return LinkCodingError(Kind::invalidValue, "none");
}

// Writing rounds to the nearest millisecond rather than cutting: 1.9996 s is 1999.6 ms and comes
// out as 2.000. Half a millisecond before the epoch goes to the earlier side, so -0.0005 lands in
// 1969 at 59.999.
TEST(LinkDates, AreWrittenToWholeMillisecondsInUtc) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1.9996, "1970-01-01T00:00:02.000Z"},
      {-0.0005, "1969-12-31T23:59:59.999Z"},
      {1741064767.089, "2025-03-04T05:06:07.089Z"},
      {951782400.5, "2000-02-29T00:00:00.500Z"},
      {-62167219200, "0000-01-01T00:00:00.000Z"},
      {253402300799.999, "9999-12-31T23:59:59.999Z"},
  };
  // The trip back is compared as text, not as seconds, since rounding has already dropped part of
  // the input: 1.9996 is written as 2.000 and reads back as 2.
  for (const auto& c : cases) {
    EXPECT_EQ(Canonical::dateString({c.seconds}), c.text) << c.seconds;
    const auto back = Canonical::parseDate(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(Canonical::dateString(*back), c.text) << "a date read back writes the same text";
  }
  // The layout has four digits for the year, so only years 0000 to 9999 can be written.
  // 253402300800 is the first second of year 10000 and -62167219201 the last second before year 0;
  // both throw, as do values that are not finite.
  for (const double refused :
       {std::nan(""), double(INFINITY), -double(INFINITY), 253402300800.0, 8.64e15, -62167219201.0})
    EXPECT_THROW(Canonical::dateString({refused}), LinkCodingError) << refused;
}

TEST(LinkDates, AreReadOnlyInTheirOwnLayout) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"2025-03-04T05:06:07.089Z", 1741064767.089},
      {"2025-03-04T07:06:07.089+0200", 1741064767.089},
      {"2025-03-04T05:06:07.0894Z", 1741064767.089},
      {"2025-03-04T05:06:07.0895Z", 1741064767.090},
      {"2025-03-04T05:06:07.5Z", 1741064767.5},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2025-03-04T05:06:07Z", std::nullopt},
      {"2025-03-04 05:06:07.089Z", std::nullopt},
      {"2025-02-29T05:06:07.089Z", std::nullopt},
      {"2025-03-04T24:06:07.089Z", std::nullopt},
      {"2025-03-04T05:06:07.089+02:00", std::nullopt},
      {"2025-03-04T05:06:07.089", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto date = Canonical::parseDate(c.text);
    // This must be an ASSERT: it ends the test on a mismatch, so the expected seconds below are
    // not dereferenced when the row holds none.
    ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
    if (date) {
      // Doubles of this size lie about 2.4e-7 apart, so .089 has no exact value. A tolerance of
      // 1e-6 allows for that and is still a thousand times finer than the millisecond being
      // checked.
      EXPECT_NEAR(date->seconds, *c.seconds, 1e-6) << c.text;
    }
  }
  // parseDate answers a bad text with no value, while the member decoder turns it into an error
  // that quotes the text. The try block is there because EXPECT_THROW alone would not show the
  // kind and the description.
  try {
    (void)LinkCoding<LinkDate>::decode(Json("not a date"));
    FAIL();
  } catch (const LinkCodingError& e) {
    EXPECT_EQ(e.kind(), Kind::dataCorrupted);
    EXPECT_EQ(e.description(), "Bad date: not a date");
  }
  EXPECT_THROW((void)LinkCoding<LinkDate>::decode(Json(12)), LinkCodingError) << "a number is no date";
}

// Lengths 0 to 4 leave remainders 0, 1, 2, 0 and 1 when divided by three, so each form of ending
// is covered. The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the two that
// standard base64 writes as + and /, here - and _. The last string is given its length because it
// starts with a zero byte and would otherwise be empty.
TEST(LinkBase64, RoundTripsEveryRemainderAndRefusesOtherText) {
  for (const std::string& bytes : {std::string(), std::string("\xfb"), std::string("\xfb\xff"),
                                   std::string("\xfb\xff\xbf"), std::string("\x00\x01\x02\x03", 4)}) {
    const std::string text = Canonical::base64URL(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    EXPECT_EQ(Canonical::data(text), bytes) << text;
  }
  // The bits of fb ff, filled up with two zeros, make the values 62, 63 and 60, which are written
  // -, _ and 8. Three characters already determine both bytes, so the = adds nothing.
  EXPECT_EQ(Canonical::data("-_8"), std::string("\xfb\xff")) << "padding optional";
  EXPECT_EQ(Canonical::data("-_8="), std::string("\xfb\xff"));
  // Five characters are one group of four and a single one left over. That one carries six bits,
  // too few for a byte, so the whole text is refused rather than cut short.
  EXPECT_EQ(Canonical::data("abcde"), std::nullopt) << "a remainder of one";
  EXPECT_EQ(Canonical::data("ab*d"), std::nullopt);
  EXPECT_EQ(Canonical::data("ab d"), std::nullopt);
  // Bytes inside messages are padded standard base64, and nothing else is read.
  EXPECT_EQ(LinkCoding<LinkBytes>::encode({"\xfb\xff"}), Json("+/8="));
  // The same two bytes, once without padding and once in the URL alphabet. Both forms are accepted
  // by Canonical::data above, so the two decoders cannot stand in for each other.
  EXPECT_THROW((void)LinkCoding<LinkBytes>::decode(Json("+/8")), LinkCodingError);
  EXPECT_THROW((void)LinkCoding<LinkBytes>::decode(Json("-_8=")), LinkCodingError);
}

// The argument counts random bytes, not characters. 32 bytes are 256 bits, which need 43
// characters of six bits each; a padded form would have 44.
TEST(LinkTokens, AreURLSafeAndFresh) {
  const std::string a = SecureRandom::token(32), b = SecureRandom::token(32);
  EXPECT_EQ(a.size(), 43u);
  EXPECT_EQ(a.find_first_of("+/="), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(SecureRandom::token(0), "");
}

TEST(LinkCoding, WritesMembersSortedAndCompact) {
  // The id is parsed from lower case on purpose: the texts below expect it in upper case,
  // whichever way it was read.
  const Uuid id = *Uuid::parse("0a1b2c3d-0000-4000-8000-00000000abcd");
  // Members come out in the order of their names, not of the struct's fields, which is why
  // pairedAt precedes signingKey. The slash in the name stays unescaped, and the one byte k
  // becomes aw==.
  EXPECT_EQ(
      encodeLinkText(TrustedDevice{id, "Ada/iPhone", LinkBytes{"k"}, LinkDate{0}}),
      R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","name":"Ada/iPhone","pairedAt":"1970-01-01T00:00:00.000Z","signingKey":"aw=="})");
  // Each enumeration is an object with one member named after the case, and a value without a
  // label sits under _0. Payload and message are both enumerations, hence the two layers. Empty
  // bytes are written as an empty string, not left out.
  EXPECT_EQ(
      encodeLinkText(Payload::pairing({PairingMessage::Hello{id, "P", "t", LinkBytes{}}})),
      R"({"pairing":{"_0":{"hello":{"deviceID":"0A1B2C3D-0000-4000-8000-00000000ABCD","deviceName":"P","signingKey":"","token":"t"}}}})");
  EXPECT_EQ(
      encodeLinkText(PairingCode{id, "Desk", "tok", "desk.local", 7000, LinkBytes{"p"}}),
      R"({"host":"desk.local","machineID":"0A1B2C3D-0000-4000-8000-00000000ABCD","machineName":"Desk","pin":"cA==","port":7000,"token":"tok"})");
  // A case without values still gets its empty object, so the one-member shape holds for it as
  // well.
  EXPECT_EQ(encodeLinkText(Payload::unpaired()), R"({"unpaired":{}})");
}

TEST(LinkCoding, WritesAnyTreeAsTheJsonLibraryDoes) {
  // Keys and values that need escapes, integers to both ends of their range, reals,
  // long plain strings: the same bytes as the library's compact text.
  const std::vector<std::string> trees = {
      R"({"a\"b":1,"caf\u00e9":"\u0001","plain":"x/y","slash\\":[true,false,null,{}]})",
      R"([0,-1,123456789012345678,18446744073709551615,-9223372036854775808,9223372036854775807])",
      R"([1.5,1e3,-2E-2,0.0,1e300])",
      R"({"long":")" + std::string(5000, 'x') + R"(","quoted":")" + std::string(5000, 'x') + R"(\""})",
  };
  // The library's own writer is the measure here, so no expected text is spelled out. The two
  // 5000-character strings differ in one escaped quote at the very end of the second, which a
  // shortcut for plain text must not miss. Failure messages are cut to 80 characters because of
  // them.
  for (const std::string& text : trees) {
    const Json tree = Json::parse(text);
    EXPECT_EQ(linkText(tree), dumpCompact(tree)) << text.substr(0, 80);
  }
}

// JSON has no form for NaN or infinity, so encoding throws instead of writing something the other
// side cannot read. The check reaches members deep inside a message, required or optional.
TEST(LinkCoding, RefusesNumbersThatAreNotFinite) {
  CameraStatus status;
  status.elapsed = std::nan("");
  EXPECT_THROW((void)encodeLinkText(Payload::camera({CameraMessage::Status{status}})), LinkCodingError);
  // Elapsed is made finite again, so that it cannot be the cause of the second throw.
  status.elapsed = 1;
  status.battery = INFINITY;
  EXPECT_THROW((void)encodeLinkText(Payload::camera({CameraMessage::Status{status}})), LinkCodingError);
}

// Every case of every message, in canonical form: read and written again, the
// bytes are the same, and the value equals itself after a second trip.
TEST(LinkPayloads, EveryCaseReadsBackToTheSameBytes) {
  const char* id = "\"0A1B2C3D-0000-4000-8000-00000000ABCD\"";
  // Puts the quoted id in place of each $ID. The search starts over from the front each time and
  // still ends, because the id does not contain $ID itself.
  const auto with = [&](std::string text) {
    for (std::size_t at = text.find("$ID"); at != std::string::npos; at = text.find("$ID")) text.replace(at, 3, id);
    return text;
  };
  // A row must already be in the form the encoder writes: members sorted, no spaces, absent
  // optionals left out, ids in upper case, and whole values of real members without a fraction, as
  // in "elapsed":0. A row in another form fails even when it decodes correctly. A new message case
  // needs a row here, and one more with its optionals filled in if it has some.
  const std::string cases[] = {
      R"({"pairing":{"_0":{"hello":{"deviceID":$ID,"deviceName":"Ada's iPhone","signingKey":"AAEC","token":"abc_-"}}}})",
      R"({"pairing":{"_0":{"accept":{"macSigningKey":"AAEC","machineID":$ID,"machineName":"Desk"}}}})",
      R"({"pairing":{"_0":{"reject":{"reason":"This pairing code has expired. Show a new one on your Mac."}}}})",
      R"({"command":{"_0":{"startRecording":{}}}})",
      R"({"command":{"_0":{"stopRecording":{}}}})",
      R"({"command":{"_0":{"togglePause":{}}}})",
      R"({"command":{"_0":{"marker":{}}}})",
      R"({"command":{"_0":{"discardTake":{}}}})",
      R"({"command":{"_0":{"prompter":{"_0":"previousBeat"}}}})",
      R"({"command":{"_0":{"requestState":{}}}})",
      R"({"command":{"_0":{"assembleShoot":{"_0":"shoot-7"}}}})",
      R"({"state":{"_0":{"cameraDeviceIDs":[],"elapsed":0,"macName":"Desk","markers":0,"pendingApprovals":0,"phase":"idle","sources":""}}})",
      R"({"state":{"_0":{"cameraDeviceIDs":[$ID],"countdown":3,"elapsed":12.25,"macName":"Desk","markers":2,"pendingApprovals":1,"phase":"countdown","projectID":"p1","projectName":"Intro","prompter":{"beatCount":4,"beatIndex":1,"beatTitle":"","isPlaying":true,"progress":0.375,"title":"Script","upcoming":"and then"},"sources":"Screen, camera","warning":"Low disk"}}})",
      R"({"unpaired":{}})",
      R"({"share":{"_0":{"offer":{"_0":{"action":"importVideo","createdAt":"2025-03-04T05:06:07.089Z","fileName":"take.mov","fileSize":1234,"id":$ID,"kind":"file","note":"","sha256":"AAEC","takeID":$ID,"title":"Take"}}}}})",
      R"({"share":{"_0":{"offer":{"_0":{"action":"addMedia","createdAt":"2025-03-04T05:06:07.089Z","format":"f","id":$ID,"kind":"link","note":"n","shoot":{"camera":"B","framing":"wide","good":true,"recorded":"2025-03-04T05:06:07.089Z","shoot":"s","shot":"1A","slateMs":1.5,"take":3},"text":"t","title":"T","url":"https://example.com/a?b=c"}}}}})",
      R"({"share":{"_0":{"resumeFrom":{"id":$ID,"offset":1048576}}}})",
      R"({"share":{"_0":{"chunk":{"data":"AAEC","id":$ID,"offset":0}}}})",
      R"({"share":{"_0":{"end":{"id":$ID}}}})",
      R"({"share":{"_0":{"received":{"id":$ID,"message":"Saved","ok":true}}}})",
      R"({"tool":{"_0":{"call":{"arguments":"e30=","id":$ID,"name":"companion_status"}}}})",
      R"({"tool":{"_0":{"result":{"id":$ID,"json":"e30=","ok":false}}}})",
      R"({"approval":{"_0":{"pending":{"_0":[]}}}})",
      R"({"approval":{"_0":{"pending":{"_0":[{"client":"assistant","detail":"d","expires":"4001-01-01T00:00:00.000Z","id":$ID,"title":"t","tool":"export"}]}}}})",
      R"({"approval":{"_0":{"answer":{"allow":true,"id":$ID}}}})",
      R"({"chat":{"_0":{"send":{"text":"Hi"}}}})",
      R"({"chat":{"_0":{"send":{"projectID":"p1","text":"Hi"}}}})",
      R"({"chat":{"_0":{"stop":{}}}})",
      R"({"chat":{"_0":{"refresh":{}}}})",
      R"({"chat":{"_0":{"transcript":{"_0":[{"id":$ID,"isStreaming":false,"role":"notice","text":"é \\ \"q\" \n"}],"busy":true}}}})",
      R"({"camera":{"_0":{"available":{}}}})",
      R"({"camera":{"_0":{"available":{"_0":{"lenses":["wide","ultraWide"],"maxFPS":60,"model":"iPhone 15","supportsHDR":true}}}}})",
      R"({"camera":{"_0":{"attach":{"_0":{"fps":30,"height":1080,"hevc":true,"lens":"wide","portrait":false}}}}})",
      R"({"camera":{"_0":{"detach":{}}}})",
      R"({"camera":{"_0":{"start":{"macTime":1741064767.089,"takeID":$ID}}}})",
      R"({"camera":{"_0":{"stop":{"takeID":$ID}}}})",
      R"({"camera":{"_0":{"clockPing":{"id":$ID,"macSent":1e-07}}}})",
      R"({"camera":{"_0":{"clockPong":{"id":$ID,"macSent":30,"phoneTime":-2.5}}}})",
      R"({"camera":{"_0":{"status":{"_0":{"droppedFrames":0,"elapsed":0,"freeBytes":9223372036854775807,"phase":"notReady","thermal":0}}}}})",
      R"({"camera":{"_0":{"status":{"_0":{"battery":0.5,"droppedFrames":2,"elapsed":3.5,"freeBytes":1,"phase":"sending","problem":"p","sendProgress":0.25,"takeID":$ID,"thermal":2}}}}})",
      R"({"camera":{"_0":{"preview":{"_0":"/9j/"}}}})",
      R"({"camera":{"_0":{"recorded":{"_0":{"duration":10.5,"fileName":"a.mov","fileSize":5,"firstFramePhoneTime":100.125,"fps":29.97,"height":1080,"takeID":$ID,"width":1920}}}}})",
  };
  for (const auto& raw : cases) {
    const std::string text = with(raw);
    Payload payload;
    // A row that does not decode is reported and skipped, so one broken case does not hide the
    // results of those after it.
    try {
      payload = decodeLinkText<Payload>(text);
    } catch (const std::exception& e) {
      ADD_FAILURE() << text << ": " << e.what();
      continue;
    }
    // A member lost in decoding would be missing from this text, so the comparison covers reading
    // as well as writing.
    EXPECT_EQ(encodeLinkText(payload), text);
    EXPECT_EQ(decodeLinkText<Payload>(encodeLinkText(payload)), payload) << text;
  }
}

TEST(LinkPayloads, LowerCaseIdsAndNullOptionalsReadAndWriteCanonically) {
  const Payload start = decodeLinkText<Payload>(
      R"({"camera":{"_0":{"start":{"macTime":1,"takeID":"0a1b2c3d-0000-4000-8000-00000000abcd"}}}})");
  EXPECT_EQ(encodeLinkText(start),
            R"({"camera":{"_0":{"start":{"macTime":1,"takeID":"0A1B2C3D-0000-4000-8000-00000000ABCD"}}}})");
  // An optional given as null is read as absent, and absent optionals are not written, so the null
  // does not survive the trip. The next check shows the same for a value under _0.
  const Payload send = decodeLinkText<Payload>(R"({"chat":{"_0":{"send":{"projectID":null,"text":"a"}}}})");
  EXPECT_EQ(encodeLinkText(send), R"({"chat":{"_0":{"send":{"text":"a"}}}})");
  const Payload gone = decodeLinkText<Payload>(R"({"camera":{"_0":{"available":{"_0":null}}}})");
  EXPECT_EQ(encodeLinkText(gone), R"({"camera":{"_0":{"available":{}}}})");
  // A member no case defines is dropped, so the bytes written again differ.
  const Payload extra = decodeLinkText<Payload>(R"({"camera":{"_0":{"detach":{"x":1}}},"other":2})");
  EXPECT_EQ(encodeLinkText(extra), R"({"camera":{"_0":{"detach":{}}}})");
  // A whole number written with a fraction part or an exponent reads as that integer.
  const Payload whole = decodeLinkText<Payload>(
      R"({"camera":{"_0":{"status":{"_0":{"droppedFrames":0.0,"elapsed":0,"freeBytes":5e3,"phase":"ready","thermal":1.0}}}}})");
  // 5e3 becomes 5000 and 1.0 becomes 1. The value decides, not the spelling; a thermal of 1.5 is
  // refused in the next test.
  EXPECT_EQ(
      encodeLinkText(whole),
      R"({"camera":{"_0":{"status":{"_0":{"droppedFrames":0,"elapsed":0,"freeBytes":5000,"phase":"ready","thermal":1}}}}})");
  // Members inside a case that takes no values are ignored too, so the payload equals a plain
  // unpaired one.
  const Payload unpaired = decodeLinkText<Payload>(R"({"unpaired":{"why":1}})");
  EXPECT_EQ(unpaired, Payload::unpaired());
}

// The one-key rule counts the names the enumeration knows. "Camera" with a capital counts as none
// and chat beside camera as two, and both give the same message, whereas an unknown name next to a
// known one is tolerated, as the test before shows. A missing member is keyNotFound, a null one
// valueNotFound. For integers, a fraction is typeMismatch but a value out of range is
// dataCorrupted: 9223372036854775808 is one above the largest signed 64-bit integer.
TEST(LinkPayloads, RefuseWhatTheRulesDoNotAllow) {
  const std::string invalidKeys = "Invalid number of keys found, expected one.";
  const struct {
    const char* text;
    Kind kind;
    // Rows that leave this null have only their kind checked.
    const char* description = nullptr;
  } cases[] = {
      {"{}", Kind::typeMismatch, "Invalid number of keys found, expected one."},
      {R"({"chat":{"_0":{"stop":{}}},"camera":{"_0":{"detach":{}}}})", Kind::typeMismatch,
       "Invalid number of keys found, expected one."},
      {R"({"Camera":{"_0":{"detach":{}}}})", Kind::typeMismatch, "Invalid number of keys found, expected one."},
      {R"({"chat":{"_0":{"stop":{},"refresh":{}}}})", Kind::typeMismatch,
       "Invalid number of keys found, expected one."},
      {R"({"pairing":{"_0":{"hello":{},"reject":{"reason":"r"}}}})", Kind::typeMismatch,
       "Invalid number of keys found, expected one."},
      {R"({"chat":{}})", Kind::keyNotFound},
      {R"({"chat":{"_0":null}})", Kind::valueNotFound},
      {R"({"chat":[]})", Kind::typeMismatch},
      {R"({"unpaired":true})", Kind::typeMismatch},
      {R"({"unpaired":null})", Kind::valueNotFound},
      {R"({"unpaired":3})", Kind::typeMismatch},
      {R"({"unpaired":"x"})", Kind::typeMismatch},
      {"[]", Kind::typeMismatch},
      {R"({"camera":{"_0":{"start":{"takeID":"0A1B2C3D-0000-4000-8000-00000000ABCD"}}}})", Kind::keyNotFound},
      {R"({"camera":{"_0":{"start":{"macTime":1,"takeID":"0A1B2C3D"}}}})", Kind::dataCorrupted},
      {R"({"camera":{"_0":{"status":{"_0":{"droppedFrames":0,"elapsed":0,"freeBytes":0,"phase":"Recording","thermal":0}}}}})",
       Kind::dataCorrupted},
      {R"({"camera":{"_0":{"status":{"_0":{"droppedFrames":0,"elapsed":0,"freeBytes":0,"phase":"ready","thermal":1.5}}}}})",
       Kind::typeMismatch},
      {R"({"camera":{"_0":{"status":{"_0":{"droppedFrames":0,"elapsed":0,"freeBytes":9223372036854775808,"phase":"ready","thermal":0}}}}})",
       Kind::dataCorrupted},
      {R"({"camera":{"_0":{"status":{"_0":{"droppedFrames":0,"elapsed":0,"freeBytes":1e19,"phase":"ready","thermal":0}}}}})",
       Kind::dataCorrupted},
      {R"({"camera":{"_0":{"preview":{"_0":"AAE"}}}})", Kind::dataCorrupted},
      {R"({"command":{"_0":{"prompter":{"_0":7}}}})", Kind::typeMismatch},
      {R"({"chat":{"_0":{"send":{"text":"a"}}})", Kind::dataCorrupted},
      {"{\"chat\":{\"_0\":{\"send\":{\"text\":\"\xff\"}}}}", Kind::dataCorrupted},
  };
  // The last two rows fail before any member is looked at, one for a missing closing brace and one
  // for a byte that is not UTF-8. They come out as LinkCodingError too, so callers have one type
  // to catch.
  for (const auto& c : cases) {
    const LinkCodingError e = decodeFailure(c.text);
    EXPECT_EQ(e.kind(), c.kind) << c.text << ": " << e.what();
    if (c.description) {
      EXPECT_EQ(e.description(), c.description) << c.text;
    }
  }
  (void)invalidKeys;
}

// The same tree down to each number's kind (unsigned, signed, real).
bool sameTree(const Json& a, const Json& b) {
  // The kind is compared first because the library's own == takes 1 and 1.0 as equal, and a parser
  // that turned integers into reals would go unnoticed.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // The loop below tests only the end of a while it steps through both, so unequal sizes have to
    // be ruled out first.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other)
      if (it.key() != other.key() || !sameTree(it.value(), other.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!sameTree(a[i], b[i])) return false;
    return true;
  }
  // Only strings, booleans, nulls and numbers of one kind get this far, and for those == is exact
  // enough.
  return a == b;
}

TEST(LinkParsing, ReadsEveryTextAsTheJsonLibraryDoes) {
  // Every text the link reads comes out as the JSON library reads it, and what the
  // library refuses is refused.
  const std::vector<std::string> read = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      R"( { "z" : -12 , "y" : [ ] , "x" : { } } )",
      "{\"t\":\t[1,\r\n2]}",
      R"([0,-0,123456789012345678,1234567890123456789,18446744073709551615,-9223372036854775808])",
      R"([1.5,1e3,-2E-2,0.0])",
      R"({"k":"v","k":"w"})",
      R"({"s":"a \"quoted\" \\ \/ \u00e9 \ud83d\ude00"})",
      "{\"u\":\"caf\xc3\xa9\"}",
      R"("just a string")",
      "7",
      R"({"long":")" + std::string(100000, 'x') + R"("})",
      std::string(32, '[') + std::string(32, ']'),
  };
  // The library's result is the expected value, so its choices bind the link's parser as well:
  // which value stays when k appears twice, and which kind of number -0 and 18446744073709551615
  // become. The last text nests 32 arrays, the deepest that is allowed.
  for (const std::string& text : read) {
    const Json expected = Json::parse(text);
    EXPECT_TRUE(sameTree(linkParse(text), expected)) << text.substr(0, 80);
  }
  const std::vector<std::string> refused = {
      "",
      "   ",
      "{",
      R"({"a":1,})",
      R"({"a" 1})",
      "[1,]",
      "[01]",
      "[-]",
      "[1.]",
      "[.5]",
      "tru",
      "nul",
      R"({"a":1}x)",
      R"({"a":1}{})",
      "{'a':1}",
      R"(["a)",
      "[\"a\tb\"]",
      std::string("[\"a\0b\"]", 7),
      "\"\xff\"",
      R"({"a":"\q"})",
      "[+1]",
      "[1 2]",
      R"({1:2})",
      std::string(33, '[') + std::string(33, ']'),
  };
  // The last row is well-formed JSON and is refused for its 33 levels alone. A tab inside a string
  // is refused although one between values is read. The text with the zero byte is given its
  // length, 7, since it would otherwise end at that byte and test an unclosed string instead.
  for (const std::string& text : refused) {
    EXPECT_THROW((void)linkParse(text), LinkCodingError) << text.substr(0, 80);
  }
}

TEST(LinkParsing, StopsAtThirtyTwoLevels) {
  // Objects and arrays count alike: 31 arrays around one empty object make 32 levels, and the
  // extra pair of brackets below makes 33.
  std::string deep32 = std::string(31, '[') + "{}" + std::string(31, ']');
  EXPECT_NO_THROW((void)linkParse(deep32));
  const std::string deep33 = "[" + deep32 + "]";
  EXPECT_THROW((void)linkParse(deep33), LinkCodingError);
  // A megabyte of openings from a peer nobody checked yet: refused, not a crash.
  const std::string flood(1 << 20, '[');
  // 1 << 20 is 1048576 brackets, none of them closed. A parser that called itself for each level
  // without a limit could use up the stack here, and no catch block would help then.
  try {
    (void)linkParse(flood);
    FAIL();
  } catch (const LinkCodingError& e) {
    EXPECT_EQ(e.kind(), Kind::dataCorrupted);
  }
}

TEST(LinkPairingCode, ItsLinkReadsBackToTheSameCode) {
  // Values chosen for the edges: a name beyond ASCII, the largest port, and pin bytes that are not
  // valid text.
  const PairingCode code{Uuid::random(),
                         "Ada's Desk \u00e9",
                         SecureRandom::token(32),
                         "desk.local",
                         65535,
                         LinkBytes{std::string(32, '\xfe')}};
  const std::string link = code.link();
  ASSERT_TRUE(link.starts_with("brevanto://pair?d="));
  const std::string data = link.substr(18);
  EXPECT_EQ(data.find_first_of("+/="), std::string::npos);
  const std::size_t n = encodeLinkText(code).size();
  // This is 4n/3 rounded up, the length of n bytes in base64 without padding. For n = 4 it gives
  // 18 / 3 = 6 characters, which hold the 32 bits.
  EXPECT_EQ(data.size(), (4 * n + 2) / 3);
  EXPECT_EQ(PairingCode::parse(link), code);
  EXPECT_EQ(PairingCode::parse("brevanto://pair/some/path?d=" + data), code) << "the path is not examined";
  // The second d is no base64 at all, so the parse can succeed only by taking the first. The
  // unknown x before it is passed over.
  EXPECT_EQ(PairingCode::parse("brevanto://pair?x=1&d=" + data + "&d=***"), code) << "the first d counts";
}

// parse reports each failure as no value and lets no decoding error out, whether the scheme, the
// query, the base64 or the JSON is at fault. Scheme and host are compared exactly, so a capital
// letter or the longer pairing does not match.
TEST(LinkPairingCode, AnythingElseGivesNothing) {
  const PairingCode code{Uuid::random(), "Desk", "t", "h", 1, LinkBytes{"p"}};
  const std::string data = code.link().substr(18);
  // Wraps hand-written JSON in proper base64, so that those rows fail for their content: a missing
  // pin, a port above 65535, an array in place of an object.
  const auto encoded = [](std::string_view json) { return Canonical::base64URL(json); };
  const std::string cases[] = {
      "",
      "not a link",
      "Brevanto://pair?d=" + data,
      "brevanto://Pair?d=" + data,
      "brevanto://pairing?d=" + data,
      "other://pair?d=" + data,
      "brevanto://pair",
      "brevanto://pair?e=" + data,
      "brevanto://pair?d",
      "brevanto://pair?d=",
      "brevanto://pair?d=" + data + "A",
      "brevanto://pair?d=" + data.substr(0, data.size() - 1) + "*",
      "brevanto://pair?d=" +
          encoded(
              R"({"host":"h","machineID":"0A1B2C3D-0000-4000-8000-00000000ABCD","machineName":"D","port":1,"token":"t"})"),
      "brevanto://pair?d=" +
          encoded(
              R"({"host":"h","machineID":"0A1B2C3D-0000-4000-8000-00000000ABCD","machineName":"D","pin":"","port":70000,"token":"t"})"),
      "brevanto://pair?d=" + encoded("[1]"),
  };
  // The row with an added A is not bad base64. The JSON has 118 bytes and its data 158 characters;
  // 159 characters decode to 119 bytes, the last a zero after the closing brace, and the code is
  // refused for it.
  for (const auto& text : cases) EXPECT_EQ(PairingCode::parse(text), std::nullopt) << text;
}

TEST(LinkRemoteState, ElapsedTimeReadsAsAClock) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{59.9, "0:59"}, {-5, "0:00"},          {3599.99, "59:59"},     {3600, "1:00:00"},
               {0, "0:00"},    {36000.5, "10:00:00"}, {std::nan(""), "0:00"}, {1e300, "0:00"}};
  // Fractions of a second are cut, not rounded, so 59.9 stays 0:59 and 3599.99 stays 59:59. Hours
  // appear from 3600 on. Negative, NaN and enormous values show 0:00.
  for (const auto& c : cases) EXPECT_EQ(RemoteState::elapsedText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace brevanto
