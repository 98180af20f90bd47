// Envelopes, their signatures (against python3-cryptography's), frames fed in any
// pieces, the replay guard across a restart on a set clock, and the sequence counter.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include <QSettings>

#include "config/Settings.h"
#include "foundation/Base64.h"
#include "link/Envelope.h"
#include "link/ReplayGuard.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// The quarter second is exact in binary, so the millisecond text made from it is .250 with no
// rounding involved.
constexpr double kNow = 1767000000.25;

// The loop variable is unsigned on purpose: a negative char would be widened to eight hex digits,
// and the buffer holds two and the terminator.
std::string hex(std::string_view bytes) {
  std::string out;
  char two[3];
  for (const unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// ID and text are fixed, so the signing bytes can be written out in full below. The envelope comes
// back unsigned; tests vary the number and the time for the replay guard.
Envelope sample(const Uuid& sender, std::uint64_t sequence = 5, double at = kNow) {
  Envelope e;
  e.id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  e.sequence = sequence;
  e.timestamp = LinkDate{at};
  e.sender = sender;
  e.payload = Payload::chat({ChatMessage::Send{"Cut the intro / keep the end", std::nullopt}});
  return e;
}

const Uuid kPhone = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// The signed view is compact JSON with its keys sorted, the slash not escaped, the absent second
// member of the message left out and the time cut to milliseconds. Both sides must build the same
// bytes, so a change of this text breaks verification between old and new peers.
TEST(LinkEnvelope, SigningBytesAreTheViewInKeyOrder) {
  const Envelope e = sample(kPhone);
  EXPECT_EQ(
      e.signingData(),
      R"({"id":"11111111-2222-4333-8444-555555555555","payload":{"chat":{"_0":{"send":{"text":"Cut the intro / keep the end"}}}},"sender":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","sequence":5,"timestamp":"2025-12-29T09:20:00.250Z"})");
  const SigningKey key = SigningKey::generate();
  const Envelope s = e.signedWith(key);
  EXPECT_TRUE(e.signature.data.empty()) << "the envelope itself is not changed";
  EXPECT_EQ(s.signature.data.size(), 64u);
  EXPECT_EQ(s.signingData(), e.signingData()) << "the signature takes no part";
  // The opening brace, the "id" key and its 36 characters in quotes take 44 bytes and the comma
  // one more, so the payload key starts at 45, right behind the ID.
  EXPECT_EQ(encodeLinkText(s).substr(0, 60).find("\"payload\""), 45u);
}

TEST(LinkEnvelope, SignaturesMatchAnIndependentEd25519) {
  // RFC 8032's first test key.
  const std::string secret = *Canonical::data("nWHpie_2HxA0iMn8kzhmeDTCpLt3RoaEzRlyMlhzx1H");
  const auto key = SigningKey::fromRaw(secret);
  ASSERT_TRUE(key);
  EXPECT_EQ(hex(key->publicKey()), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // The signature of the empty message, compared by its first eight bytes.
  EXPECT_EQ(hex(key->sign("")).substr(0, 16), "e5564300c360ac72");
  const Envelope signedEnvelope = sample(kPhone).signedWith(*key);
  const std::string data = signedEnvelope.signingData();
  // The script takes the secret key as an argument and the message on its standard input; its
  // answer goes to a file, because a pipe opened for writing cannot also be read.
  const std::string command =
      std::string("python3 '") + BV_SOURCE_DIR + "/tests/link/sign-ed25519.py' " + hex(secret) + " > oracle.txt";
  FILE* pipe = ::popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  std::fwrite(data.data(), 1, data.size(), pipe);
  // pclose() waits for the script to end, so the file is complete before it is opened below.
  ASSERT_EQ(::pclose(pipe), 0) << "python3-cryptography signs";
  FILE* answer = std::fopen("oracle.txt", "r");
  ASSERT_NE(answer, nullptr);
  char publicHex[80] = {}, signatureHex[160] = {};
  // The widths leave room for the terminators in the buffers. The expected texts are 64 hex digits
  // for the key and 128 for the signature.
  ASSERT_EQ(std::fscanf(answer, "%79s %159s", publicHex, signatureHex), 2);
  std::fclose(answer);
  std::remove("oracle.txt");
  EXPECT_EQ(hex(key->publicKey()), publicHex);
  // Ed25519 signs without randomness, so two correct implementations give the same bytes for the
  // same key and message.
  EXPECT_EQ(hex(signedEnvelope.signature.data), signatureHex);
}

TEST(LinkEnvelope, AnyChangedFieldFailsVerification) {
  const SigningKey key = SigningKey::generate();
  const Envelope s = sample(kPhone).signedWith(key);
  EXPECT_NO_THROW(s.verify(key.publicKey()));
  // Takes its envelope by value, so each case starts from the signed one. An envelope that passes
  // and one refused for another reason both fail the test.
  const auto refused = [&](Envelope changed, const char* what) {
    try {
      changed.verify(key.publicKey());
      ADD_FAILURE() << what;
    } catch (const ProtocolError& e) {
      EXPECT_EQ(e.kind(), ProtocolError::Kind::badSignature) << what;
    }
  };
  Envelope e = s;
  e.sequence += 1;
  refused(e, "sequence");
  e = s;
  // One millisecond is the smallest step the signing text can show, here from .250 to .251.
  e.timestamp.seconds += 0.001;
  refused(e, "timestamp by a millisecond");
  e = s;
  e.id = Uuid::random();
  refused(e, "id");
  e = s;
  e.sender = Uuid::random();
  refused(e, "sender");
  e = s;
  e.payload = Payload::chat({ChatMessage::Send{"Cut the intro / keep the End", std::nullopt}});
  refused(e, "payload");
  e = s;
  e.signature.data[10] = static_cast<char>(e.signature.data[10] ^ 1);
  refused(e, "signature");
  e = s;
  // A signature of 63 bytes must end as badSignature like a wrong one, not as some other error.
  e.signature.data.pop_back();
  refused(e, "a short signature");
  EXPECT_THROW(s.verify(SigningKey::generate().publicKey()), ProtocolError) << "another key";
}

TEST(LinkEnvelope, SurvivesFramingAndRefusesAMemberTheReceiverDoesNotModel) {
  const SigningKey key = SigningKey::generate();
  // The extra 0.0004 s is lost in the millisecond text. The decoded time differs from the
  // original, yet both give the same signing bytes, so the signature still holds.
  Envelope e = sample(kPhone, 7, kNow + 0.0004);
  e = e.signedWith(key);
  const Envelope back = EnvelopeCodec::decode(EnvelopeCodec::frame(e));
  EXPECT_NO_THROW(back.verify(key.publicKey()));
  EXPECT_EQ(Canonical::dateString(back.timestamp), "2025-12-29T09:20:00.250Z");
  EXPECT_EQ(back.payload, e.payload);
  // A sender that writes (and signs) a member the receiver does not model.
  const std::string plain = R"({"text":"Cut)";
  // The added member sorts before "text", so the sender's bytes keep the key order and the refusal
  // cannot come from a wrong order.
  const std::string more = R"({"mood":"glad","text":"Cut)";
  std::string signedBytes = e.signingData();
  signedBytes.replace(signedBytes.find(plain), plain.size(), more);
  std::string body = encodeLinkText(e);
  body.replace(body.find(plain), plain.size(), more);
  const std::string signature = base64Encode(key.sign(signedBytes));
  const std::string oldSignature = base64Encode(e.signature.data);
  body.replace(body.find(oldSignature), oldSignature.size(), signature);
  const Envelope extra = decodeLinkText<Envelope>(body);
  // The signature is right for the bytes the sender signed. The receiver drops the member on
  // decoding and rebuilds the signing text without it, so the two no longer agree.
  EXPECT_THROW(extra.verify(key.publicKey()), ProtocolError);
}

// A frame is a length of four bytes, highest first, and then the body: 300 is written as 00 00 01
// 2C. The blanks are no envelope, but the reader looks only at the length.
std::string frameOfBody(std::size_t size) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(size);
  out += static_cast<char>(n >> 24);
  out += static_cast<char>(n >> 16 & 0xFF);
  out += static_cast<char>(n >> 8 & 0xFF);
  out += static_cast<char>(n & 0xFF);
  return out + std::string(size, ' ');
}

TEST(LinkFrames, HoldAtMostOneMebibyte) {
  const SigningKey key = SigningKey::generate();
  Envelope e = sample(kPhone);
  const auto text = [](std::size_t n) { return Payload::chat({ChatMessage::Send{std::string(n, 'x'), std::nullopt}}); };
  e.payload = text(0);
  // What is left for the text once the rest of the signed envelope is counted. Each x takes one
  // byte without an escape and the signature has a fixed length, so the body lands exactly on the
  // limit.
  const std::size_t room = EnvelopeCodec::maxFrameBytes - encodeLinkText(e.signedWith(key)).size();
  e.payload = text(room);
  const std::string frame = EnvelopeCodec::frame(e.signedWith(key));
  // The limit counts the body alone; the four length bytes come on top.
  EXPECT_EQ(frame.size(), EnvelopeCodec::maxFrameBytes + 4);
  FrameReader reader;
  const auto frames = reader.append(frame);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(EnvelopeCodec::decode(frames[0]).payload, e.payload);
  e.payload = text(room + 1);
  EXPECT_THROW((void)EnvelopeCodec::frame(e.signedWith(key)), ProtocolError);

  // One byte more declared on receipt: refused, and the buffer emptied with it.
  FrameReader strict;
  std::string tooLong = frameOfBody(1);
  // The length now reads 00 10 00 01, which is 1048577, one more than allowed.
  tooLong[1] = 0x10;
  tooLong[3] = 0x01;
  // The cut lies inside the second header, so the frame before it comes out and the two bytes
  // wait. The refusal comes once the header is complete, long before a body of that size could
  // arrive.
  EXPECT_EQ(strict.append(frameOfBody(3) + tooLong.substr(0, 2)).size(), 1u);
  try {
    (void)strict.append(tooLong.substr(2));
    FAIL();
  } catch (const ProtocolError& error) {
    EXPECT_EQ(error.kind(), ProtocolError::Kind::frameTooLarge);
  }
  EXPECT_EQ(strict.buffered(), 0u);
}

// A chunk whose bytes are put straight into its frame is the chunk of the bytes put
// there, however many of those asked for came; one a digest or a key checked before
// vouches for is taken only as far as those go.
TEST(LinkFrames, AChunkFilledInPlaceIsTheChunkOfTheBytesPut) {
  const SigningKey key = SigningKey::generate();
  const Uuid item = Uuid::random();
  std::string bytes(300000, '\0');
  // The second term shifts the pattern every 509 bytes, so a block copied to the wrong place would
  // not look the same by chance.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 509);
  // Fewer bytes than asked for take fewer digits in the header.
  for (const std::size_t put : {std::size_t{300000}, std::size_t{99999}, std::size_t{0}}) {
    SCOPED_TRACE(put);
    // Room for 300000 bytes is asked for each time, and the callback returns how many it put.
    // Size, digest and signature must follow that count: 99999 has one digit less than 300000, so
    // the data cannot stay where a header for the full size would leave it.
    const std::string frame =
        ChunkFrame::make(key, kPhone, 9, LinkDate{kNow}, item, 1048576, bytes.size(), [&](char* to) {
          std::copy_n(bytes.data(), put, to);
          return put;
        });
    const ChunkFrame chunk = ChunkFrame::read(frame);
    EXPECT_EQ(chunk.data, std::string_view(bytes).substr(0, put));
    EXPECT_EQ(chunk.size, std::int64_t(put));
    EXPECT_EQ(chunk.offset, 1048576);
    EXPECT_EQ(chunk.sequence, 9u);
    EXPECT_NO_THROW(chunk.verify(key.publicKey()));
    EXPECT_EQ(frame.size(), ChunkFrame::make(key, kPhone, 9, LinkDate{kNow}, item, 1048576, chunk.data).size())
        << "laid out as the frame of those bytes";
  }
  std::string frame = ChunkFrame::make(key, kPhone, 9, LinkDate{kNow}, item, 0, bytes);
  // Only the last data byte changes. The header still carries the old digest and a valid
  // signature, so it is the digest of the data that fails.
  frame[frame.size() - 1] ^= 0x01;
  const ChunkFrame changed = ChunkFrame::read(frame);
  EXPECT_THROW(changed.verify(key.publicKey()), ProtocolError);
  const LinkBytes digestOfSent =
      ChunkFrame::read(ChunkFrame::make(key, kPhone, 9, LinkDate{kNow}, item, 0, bytes)).digest;
  // The second argument stands for checks already done: a digest taken of the data and the key the
  // signature passed under. It passes here although the data differs, so a caller may hand over
  // only what it has checked itself.
  EXPECT_NO_THROW(changed.verify(key.publicKey(), {digestOfSent, key.publicKey()})) << "the digest taken before stands";
  const SigningKey other = SigningKey::generate();
  EXPECT_THROW(changed.verify(other.publicKey(), {digestOfSent, key.publicKey()}), ProtocolError)
      << "a signature checked under another key is checked again";
}

TEST(LinkFrames, ASignedFrameIsTheFrameOfTheSignedEnvelope) {
  // Written once with the signature set in: byte for byte what framing the signed
  // envelope writes, whatever the payload holds (text that reads like the envelope's
  // last member, text that needs escapes, letters beyond ASCII).
  const SigningKey key = SigningKey::generate();
  const auto text = [](const std::string& t) { return Payload::chat({ChatMessage::Send{t, std::nullopt}}); };
  for (const std::string& words :
       {std::string("Cut the intro / keep the end"), std::string(R"(,"timestamp":"2026-01-01T00:00:00.000Z"})"),
        "caf\u00e9 \"quoted\"\n" + std::string(70000, 'x')}) {
    Envelope e = sample(kPhone);
    e.payload = text(words);
    // Takes the unsigned envelope and signs while writing. The second text above looks like the
    // end of an envelope, so searching the output for the place of the signature would go wrong
    // there.
    const std::string frame = EnvelopeCodec::signedFrame(e, key);
    EXPECT_EQ(frame, EnvelopeCodec::frame(e.signedWith(key))) << words.substr(0, 40);
    const Envelope back = EnvelopeCodec::decode(frame);
    EXPECT_NO_THROW(back.verify(key.publicKey()));
    // The two can be equal because signing the same envelope twice gives the same signature.
    EXPECT_EQ(back, e.signedWith(key));
  }
  Envelope e = sample(kPhone);
  // The text alone fills the limit, so the envelope around it must exceed it: this path has to
  // keep the same bound as frame().
  e.payload = text(std::string(EnvelopeCodec::maxFrameBytes, 'x'));
  EXPECT_THROW((void)EnvelopeCodec::signedFrame(e, key), ProtocolError);
}

TEST(LinkFrames, ComeWholeHoweverTheBytesArrive) {
  const SigningKey key = SigningKey::generate();
  const std::string a = EnvelopeCodec::frame(sample(kPhone, 1).signedWith(key));
  const std::string b = EnvelopeCodec::frame(sample(kPhone, 2).signedWith(key));
  FrameReader reader;
  // Stops one byte short of the end, so each part of the header and the body is split once and no
  // frame may come out early.
  for (std::size_t i = 0; i + 1 < a.size(); ++i) ASSERT_TRUE(reader.append(a.substr(i, 1)).empty()) << i;
  const auto last = reader.append(a.substr(a.size() - 1));
  ASSERT_EQ(last.size(), 1u) << "exactly when its last byte arrives";
  EXPECT_EQ(last[0], a);
  // The nine bytes are the header and five bytes of the body, so the reader has to keep a frame
  // whose length it already knows.
  const auto two = reader.append(a + b + b.substr(0, 9));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], b);
  EXPECT_EQ(reader.buffered(), 9u) << "the half stays";
  EXPECT_EQ(reader.append(b.substr(9)), std::vector<std::string>{b});
  // Whole frames with nothing held back, then a part, then one declared too long
  // behind a whole one: the whole ones come, the part waits, the long one is refused.
  EXPECT_EQ(reader.append(a + b + a.substr(0, 3)), (std::vector<std::string>{a, b}));
  EXPECT_EQ(reader.buffered(), 3u);
  EXPECT_EQ(reader.append(a.substr(3)), std::vector<std::string>{a});
  FrameReader refusing;
  // The whole frame in front is lost too: the exception replaces the result, and the buffer is
  // emptied.
  EXPECT_THROW((void)refusing.append(a + frameOfBody(EnvelopeCodec::maxFrameBytes + 1)), ProtocolError);
  EXPECT_EQ(refusing.buffered(), 0u);

  // An empty body is a frame, whose envelope then fails as JSON, not as framing.
  FrameReader empty;
  // Four zero bytes are a length of 0, so the frame is complete with its header.
  const auto frames = empty.append(std::string(4, '\0'));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_THROW((void)EnvelopeCodec::decode(frames[0]), LinkCodingError);
  // Fewer than four bytes hold no complete length. decode() reports them with the same kind as a
  // body that is too large.
  for (std::size_t n = 0; n < 4; ++n) {
    try {
      (void)EnvelopeCodec::decode(std::string(n, '\0'));
      ADD_FAILURE() << n;
    } catch (const ProtocolError& e) {
      EXPECT_EQ(e.kind(), ProtocolError::Kind::frameTooLarge);
    }
  }
}

TEST(LinkFrames, AFrameGivenBackHoldsTheNextThatFits) {
  const std::string large = frameOfBody(20000);
  std::string small = frameOfBody(300);
  // Both bodies are otherwise all blanks, so without this byte leftovers of the larger frame in
  // the reused memory would go unnoticed.
  small.back() = '}';
  const std::string larger = frameOfBody(30000);
  FrameReader reader;
  std::vector<std::string> first = reader.append(large);
  ASSERT_EQ(first.size(), 1u);
  // The strings are long enough to live on the heap, so moving one keeps its address, and equal
  // addresses mean the memory was used again.
  const char* memory = first[0].data();
  // Given back while the next frame is under way: that one keeps its own bytes.
  EXPECT_TRUE(reader.append(small.substr(0, 10)).empty());
  // The reader already holds ten bytes of the next frame. Putting the returned memory in their
  // place now would lose them.
  reader.reuse(std::move(first[0]));
  EXPECT_EQ(reader.append(small.substr(10)), std::vector<std::string>{small});
  // The next frame that fits takes the memory given back, however its bytes arrive;
  // a smaller frame given back meanwhile leaves the larger memory kept.
  reader.reuse(std::string(small));
  std::vector<std::string> second = reader.append(small.substr(0, 3));
  EXPECT_TRUE(second.empty());
  second = reader.append(small.substr(3));
  ASSERT_EQ(second, std::vector<std::string>{small});
  EXPECT_EQ(second[0].data(), memory);
  reader.reuse(std::move(second[0]));
  // One that does not fit is gathered afresh, the memory kept for a later one.
  std::vector<std::string> third = reader.append(larger + small);
  // The larger frame needs 30004 bytes, more than the first one's 20004, so it gets memory of its
  // own, and the small frame behind it takes the kept one.
  ASSERT_EQ(third, (std::vector<std::string>{larger, small}));
  EXPECT_NE(third[0].data(), memory);
  EXPECT_EQ(third[1].data(), memory);
}

class LinkReplay : public ::testing::Test {
 protected:
  LinkReplay() { relaunch(); }
  // Builds new settings and a new guard on the same file, so only what was stored survives, as
  // after a restart. The clock is left as the test set it.
  void relaunch() {
    settings = std::make_unique<Settings>(std::make_unique<QSettings>(
        QString::fromStdString((scratch / "settings.conf").string()), QSettings::IniFormat));
    guard = std::make_unique<ReplayGuard>(settings.get(), "remote.host.replayMarks", [this] { return now; });
  }
  void accepted(const Envelope& e) { EXPECT_NO_THROW(guard->check(e)) << e.sequence; }
  // Returns the error so that tests can compare its kind and its numbers. The last return is
  // reached only after a failure is recorded; its kind is one no test here expects.
  ProtocolError refused(const Envelope& e) {
    try {
      guard->check(e);
    } catch (const ProtocolError& error) {
      return error;
    }
    ADD_FAILURE() << "accepted " << e.sequence;
    return ProtocolError(ProtocolError::Kind::notPaired);
  }
  testing::ScratchFolder scratch;
  std::unique_ptr<Settings> settings;
  // The guard reads this through its callback, so time moves only when a test moves it.
  LinkDate now{kNow};
  std::unique_ptr<ReplayGuard> guard;
};

TEST_F(LinkReplay, TimestampsMustLieWithinTwoMinutes) {
  accepted(sample(kPhone, 1, kNow - 119.9));
  accepted(sample(kPhone, 2, kNow + 119.9));
  // The bound itself is refused: 119.9 s passes and 120 s does not, in either direction. Each
  // envelope has a number not used before, so only the time can be the reason.
  EXPECT_EQ(refused(sample(kPhone, 3, kNow - 120)), ProtocolError(ProtocolError::Kind::stale));
  EXPECT_EQ(refused(sample(kPhone, 4, kNow + 120)), ProtocolError(ProtocolError::Kind::stale));
  EXPECT_EQ(refused(sample(kPhone, 5, std::nan(""))), ProtocolError(ProtocolError::Kind::stale));
}

TEST_F(LinkReplay, EachNumberIsAcceptedOnceAboveTheFloor) {
  // The second number in the error is the lowest one sure to be accepted, which is 1 for a sender
  // not seen before.
  EXPECT_EQ(refused(sample(kPhone, 0)), ProtocolError::staleSequence(0, 1));
  accepted(sample(kPhone, 10));
  EXPECT_EQ(refused(sample(kPhone, 10)), ProtocolError::staleSequence(10, 11));
  // A lower number not seen yet is still accepted, so envelopes may arrive out of order while the
  // guard runs.
  accepted(sample(kPhone, 7));
  EXPECT_EQ(guard->mark(kPhone), 10u) << "the mark stays at the highest";
  EXPECT_EQ(refused(sample(kPhone, 7)), ProtocolError::staleSequence(7, 11));

  relaunch();
  EXPECT_EQ(refused(sample(kPhone, 10)), ProtocolError::staleSequence(10, 11)) << "across a restart";
  // 8 was never received, but after a restart only the mark of 10 is known, not which numbers
  // below it were used. Everything up to the mark has to be refused.
  EXPECT_EQ(refused(sample(kPhone, 8)), ProtocolError::staleSequence(8, 11));
  accepted(sample(kPhone, 11));

  guard->forget(kPhone);
  accepted(sample(kPhone, 1));
  relaunch();
  // Had the mark of 11 stayed in the settings, this number would be refused after the restart.
  accepted(sample(kPhone, 2));  // forgotten in the settings too

  const Uuid largest = Uuid::random();
  accepted(sample(largest, std::numeric_limits<std::uint64_t>::max()));
  relaunch();
  // The next number is held at the maximum. Adding one would wrap to 0 and open the whole range to
  // replays.
  EXPECT_EQ(refused(sample(largest, 3)).expected(), std::numeric_limits<std::uint64_t>::max())
      << "no wrap past the largest number";
}

TEST_F(LinkReplay, OldReplaysAreStaleEvenWhenTheirNumbersWereThinnedAway) {
  for (std::uint64_t q = 1; q <= 300; ++q) {
    // The clock advances with each number, so all 300 envelopes are fresh when they arrive and the
    // early ones age past the two minutes.
    now.seconds = kNow + static_cast<double>(q);
    accepted(sample(kPhone, q, now.seconds));
  }
  // The first envelope replayed 299 s later: its number may be gone, its time is not.
  EXPECT_EQ(refused(sample(kPhone, 1, kNow + 1)), ProtocolError(ProtocolError::Kind::stale));
  // The time given is the current one, so only the record of numbers can refuse this envelope; the
  // mark is 300, hence 301.
  EXPECT_EQ(refused(sample(kPhone, 299, now.seconds)), ProtocolError::staleSequence(299, 301));
}

TEST_F(LinkReplay, StoredMarksAreReadWithCare) {
  const QString good = QString::fromStdString(kPhone.text());
  settings->set("remote.host.replayMarks", QVariantMap{{good, QVariant::fromValue<qulonglong>(40)}, {"x", 5}});
  relaunch();
  EXPECT_EQ(guard->mark(kPhone), 40u) << "a key that is no UUID is skipped";
  settings->set("remote.host.replayMarks",
                QVariantMap{{good, 40}, {QString::fromStdString(Uuid::random().text()), "a"}});
  relaunch();
  EXPECT_EQ(guard->mark(kPhone), std::nullopt) << "one value that is no number drops them all";
  // A negative number is no mark. Converted to unsigned it would become a huge one and lock the
  // phone out.
  settings->set("remote.host.replayMarks", QVariantMap{{good.toLower(), -1}});
  relaunch();
  EXPECT_EQ(guard->mark(kPhone), std::nullopt);

  // With neither settings nor a key the marks live in memory only, so a second guard accepts the
  // same number again.
  ReplayGuard memoryOnly(nullptr, std::nullopt, [this] { return now; });
  memoryOnly.check(sample(kPhone, 20));
  ReplayGuard afterRestart(nullptr, std::nullopt, [this] { return now; });
  EXPECT_NO_THROW(afterRestart.check(sample(kPhone, 20))) << "a guard without a key keeps nothing";
}

TEST_F(LinkReplay, TheCounterRisesAcrossRestartsAndClockJumps) {
  LinkDate clock{kNow};
  // Each call makes a new counter on the same setting, which stands for a restart. The clock is
  // captured by reference, so later changes reach it.
  const auto counter = [&] { return SequenceCounter(settings.get(), "remote.host.sequence", [&] { return clock; }); };
  settings->set("remote.host.sequence", "12ab");
  std::uint64_t first = counter().next();
  // The start is the clock in microseconds: 1767000000.25 s times a million.
  EXPECT_EQ(first, 1767000000250000u) << "unparsable text starts over from the clock";
  EXPECT_EQ(settings->value("remote.host.sequence").toString(), "1767000000250000");
  clock.seconds -= 3600;
  {
    SequenceCounter again = counter();
    // The next number is the stored one plus one whenever the clock lies behind it, so setting the
    // clock back never repeats a number.
    EXPECT_EQ(again.next(), first + 1) << "a clock set back an hour";
    EXPECT_EQ(again.next(), first + 2);
  }
  clock.seconds = -5;
  EXPECT_EQ(counter().next(), first + 3) << "a clock before 1970 counts as 0";
  EXPECT_EQ(microsecondsSince1970({-5}), 0u);
  EXPECT_EQ(microsecondsSince1970({std::nan("")}), 0u);
  // The text is two below 2 to the 64th, with a leading plus that is accepted. One number is left,
  // the maximum, and after it the counter throws instead of wrapping to 0.
  settings->set("remote.host.sequence", "+18446744073709551614");
  SequenceCounter nearTheEnd = counter();
  EXPECT_EQ(nearTheEnd.next(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_THROW((void)nearTheEnd.next(), Error) << "used up: nothing more is sent";
  // The maximum was stored when it was handed out, so a new counter finds nothing left either.
  EXPECT_THROW((void)counter().next(), Error) << "also after a restart";
}

}  // namespace
}  // namespace brevanto
