// The rules of a share both ends keep (limits, name cleaning, the file's digest) and
// this computer's receiver: its refusals, its resume points across a dropped
// connection and the idle time, its progress steps and what a damaged file does.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <QTemporaryDir>

#include "foundation/Sha256.h"
#include "link/ShareLimits.h"
#include "link/ShareReceiver.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Kind = ShareReceiver::Event::Kind;

// The loop variable is an unsigned char because a plain char may be signed: the byte 0xe3 would
// then be negative, and c >> 4 would index before the table. As written it gives 14 and 3, so
// "e3".
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Each pair is the name as it was sent and the file name expected from it. Folders go, so "a/b/"
// gives "b" and not an empty name, and a name with nothing usable left becomes "document". A line
// break turns into one dash, even when it is the two characters \r\n.
TEST(ShareNames, ANameFromThePhoneBecomesOneHarmlessFileName) {
  // With ".mov" added this is 204 characters, and the expected name is the first 120 of them, so
  // the cut takes the extension too. The last case in the table counts the e and its combining
  // accent as one character: 119 and that one make 120, and just the x is dropped.
  const std::string two_hundred(200, 'n');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../passwd", "passwd"},
      {"a:b\\c", "a-b-c"},
      {"  report.pdf  ", "report.pdf"},
      {"", "document"},
      {"/", "document"},
      {"...", "document"},
      {"-.-", "document"},
      {"    ", "document"},
      {"a/b/", "b"},
      {"two\nlines.txt", "two-lines.txt"},
      {"two\r\nlines.txt", "two-lines.txt"},
      {"two\u2028lines", "two-lines"},
      {"tab\tinside", "tab\tinside"},
      {two_hundred + ".mov", std::string(120, 'n')},
      {std::string(119, 'e') + "e\u0301x", std::string(119, 'e') + "e\u0301"},  // a character is not cut
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(ShareLimits::safeFileName(given), expected) << given;
}

// A take ID alone gives an item the larger limit, and so does a shoot that names its shot; a shoot
// without a shot stays at the smaller one. The sizes are written out as numbers, so a changed
// constant fails here.
TEST(ShareLimitsTest, TakesMayBeSixtyFourGigabytesEverythingElseFour) {
  SharedItem plain;
  SharedItem take;
  take.takeID = Uuid::random();
  SharedItem shot;
  shot.shoot = ShootShare{};
  shot.shoot->shoot = "launch";
  shot.shoot->shot = "intro";
  SharedItem shootWithoutShot;
  shootWithoutShot.shoot = ShootShare{};
  shootWithoutShot.shoot->shoot = "launch";
  EXPECT_EQ(ShareLimits::maxBytes(plain), 4294967296);
  EXPECT_EQ(ShareLimits::maxBytes(take), 68719476736);
  EXPECT_EQ(ShareLimits::maxBytes(shot), 68719476736);
  EXPECT_EQ(ShareLimits::maxBytes(shootWithoutShot), 4294967296);
  // The text is the limit in units of 1024 * 1024 bytes: 4294967296 / 1048576 = 4096. It is the
  // number the refusal of a file that is too large shows.
  EXPECT_EQ(ShareLimits::limitText(ShareLimits::maxFileBytes), "4096");
  EXPECT_EQ(ShareLimits::limitText(ShareLimits::maxTakeBytes), "65536");
  EXPECT_EQ(ShareOptions::formatLabel("talk"), "Talk or presentation");
  // An unknown format has no label, so a caller has to handle the empty result.
  EXPECT_EQ(ShareOptions::formatLabel("podcast"), std::nullopt);
}

TEST(ShareDigest, IsTheSha256OfTheFilesBytes) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the path is handed to the digest.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(root / name, std::ios::binary) << bytes;
    return root / name;
  };
  EXPECT_EQ(hex(ShareLimits::sha256(write("empty", ""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(ShareLimits::sha256(write("abc", "abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // One whole piece, then the read that ends it: the same digest as sha256sum's.
  const std::string piece(ShareLimits::digestPiece, 'a');
  EXPECT_EQ(hex(ShareLimits::sha256(write("piece", piece))),
            "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360");
  // A file that can't be opened throws, so it can't pass for an empty file, which has a digest of
  // its own.
  EXPECT_THROW(ShareLimits::sha256(root / "missing"), std::system_error);
  // Taken piece by piece, as a share's chunks come, it is the digest of the whole; and
  // the hasher starts again once it gave one.
  Sha256Hasher pieces;
  pieces.update("a");
  // An empty piece must leave the running digest as it was; the result below is still that of
  // "abc".
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(sha256Hex(pieces.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  pieces.update(piece.substr(0, 5));
  pieces.update(piece.substr(5));
  EXPECT_EQ(sha256Hex(pieces.finish()), "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360");
}

// The order of the members matters. They are initialised from top to bottom, and make() needs
// root; they are destroyed from bottom to top, so the receiver goes before the events and the
// clock its callbacks use. Those callbacks hold this, so a Receiving has to stay where it was
// built.
struct Receiving {
  QTemporaryDir dir;
  fs::path root = fs::path(dir.path().toStdString()) / "Incoming";
  std::vector<ShareReceiver::Event> events;
  // Time stands still for the receiver until a test moves this on, so idle time is tested without
  // waiting.
  ShareReceiver::Clock::time_point clock = ShareReceiver::Clock::now();
  std::unique_ptr<ShareReceiver> receiver = make();

  // Calling this again stands for a restart of the program: the new receiver knows nothing but
  // what is on disk under the same root. The events go on in the same list, so they add up over
  // restarts.
  std::unique_ptr<ShareReceiver> make() {
    auto r = std::make_unique<ShareReceiver>(root, [this](const ShareReceiver::Event& e) { events.push_back(e); });
    r->now = [this] { return clock; };
    return r;
  }
  // Builds an offer that would be accepted, with the true size and digest of the bytes. Each call
  // draws a new ID, so two offers of the same bytes are two different files.
  static SharedItem file(const std::string& bytes, std::string name = "clip.mov") {
    SharedItem item;
    item.id = Uuid::random();
    item.kind = SharedItem::Kind::file;
    item.fileName = std::move(name);
    item.fileSize = static_cast<std::int64_t>(bytes.size());
    item.sha256 = LinkBytes{digest(bytes)};
    return item;
  }
  // The scratch folder is removed on return, after the digest has been taken from the file in it.
  static std::string digest(const std::string& bytes) {
    QTemporaryDir scratch;
    const fs::path p = fs::path(scratch.path().toStdString()) / "b";
    std::ofstream(p, std::ios::binary) << bytes;
    return ShareLimits::sha256(p);
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
  }
};

// Empty both when there was no message and when it was of another kind, such as a resume point. A
// test that asserts a value here therefore also checks that the offer was not accepted for
// sending.
std::optional<ShareMessage::Received> answered(const std::optional<ShareMessage>& m) {
  if (!m) return std::nullopt;
  if (const auto* r = std::get_if<ShareMessage::Received>(&m->value)) return *r;
  return std::nullopt;
}

// A refusal gives an empty value, which never equals 0, so comparing with 0 also checks that the
// offer was accepted.
std::optional<std::int64_t> resumesAt(const ShareMessage& m) {
  if (const auto* r = std::get_if<ShareMessage::ResumeFrom>(&m.value)) return r->offset;
  return std::nullopt;
}

TEST(ShareReceiverTest, RefusesOffersThatCannotBeTakenWithTheirReasons) {
  struct Case {
    std::string name;
    std::function<void(SharedItem&)> change;
    std::string message;
  };
  // Each change spoils one thing in an offer that is otherwise good, so the refusal can be put
  // down to that change. The short digest has 31 bytes where a SHA-256 has 32.
  const std::vector<Case> cases = {
      {"blank text",
       [](SharedItem& i) {
         i.kind = SharedItem::Kind::text;
         i.text = "  \n";
       },
       "There's no text to send."},
      {"no text", [](SharedItem& i) { i.kind = SharedItem::Kind::text; }, "There's no text to send."},
      {"ftp link",
       [](SharedItem& i) {
         i.kind = SharedItem::Kind::link;
         i.url = "ftp://example.com/a";
       },
       "That link isn't a web address."},
      {"link without scheme",
       [](SharedItem& i) {
         i.kind = SharedItem::Kind::link;
         i.url = "example.com/a";
       },
       "That link isn't a web address."},
      {"no url", [](SharedItem& i) { i.kind = SharedItem::Kind::link; }, "That link isn't a web address."},
      {"size 0", [](SharedItem& i) { i.fileSize = 0; }, "The file's details are missing."},
      {"no name", [](SharedItem& i) { i.fileName.reset(); }, "The file's details are missing."},
      {"short digest", [](SharedItem& i) { i.sha256 = LinkBytes{std::string(31, 'x')}; },
       "The file's details are missing."},
      {"over 4 GiB", [](SharedItem& i) { i.fileSize = ShareLimits::maxFileBytes + 1; }, "That file is over 4096 MB."},
  };
  for (const auto& c : cases) {
    // A new receiver for each case, so the empty event list below speaks for this refusal alone.
    Receiving r;
    SharedItem item = Receiving::file("hello");
    c.change(item);
    const auto answer = answered(r.receiver->offer(item));
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(answer->ok) << c.name;
    EXPECT_EQ(answer->message, c.message) << c.name;
    EXPECT_TRUE(r.events.empty()) << c.name;
  }
  // The same size for a camera take is taken; so is an HTTPS link in capitals.
  Receiving r;
  // Free space that can't be told does not stop an offer. Without this the result would depend on
  // whether the disk running the test has over 4 GiB free.
  r.receiver->freeSpace = [](const fs::path&) { return std::optional<std::uint64_t>(); };
  SharedItem take = Receiving::file("x");
  take.fileSize = ShareLimits::maxFileBytes + 1;
  take.takeID = Uuid::random();
  EXPECT_EQ(resumesAt(r.receiver->offer(take)), 0);
  SharedItem link;
  link.id = Uuid::random();
  link.url = "HTTPS://example.com/talk";
  // A link has no bytes to follow, so the offer itself is answered as stored, with no chunks and
  // no end.
  const auto stored = answered(r.receiver->offer(link));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->ok);
  EXPECT_EQ(stored->message, "On your computer.");
  EXPECT_TRUE(fs::exists(r.receiver->folder(link.id) / "item.json"));
  // Stored is final: any later offer or end of it is already here.
  for (const auto& again : {r.receiver->offer(link), r.receiver->end(link.id)}) {
    // The wording differs from the first answer but ok stays true, so a sender that asks twice
    // does not see a failure.
    EXPECT_EQ(answered(again)->message, "Already on your computer.");
    EXPECT_TRUE(answered(again)->ok);
  }
}

TEST(ShareReceiverTest, KeepsToTheFreeSpaceAndToEightFilesAtOnce) {
  Receiving r;
  r.receiver->freeSpace = [](const fs::path&) { return std::optional<std::uint64_t>(1000); };
  const auto big = answered(r.receiver->offer(Receiving::file(std::string(1001, 'a'))));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->message, ShareReceiver::kCouldNotSaveFile);
  // The limit is inclusive: 1000 bytes fit into 1000 free, while the 1001 above did not.
  EXPECT_EQ(resumesAt(r.receiver->offer(Receiving::file(std::string(1000, 'a')))), 0) << "exactly what is free";

  // Counts from 1 because the 1000-byte file already holds the first of the eight places. The free
  // space still reads 1000, and what was promised to that file is not taken off it, or these would
  // be refused.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(resumesAt(r.receiver->offer(Receiving::file("abc"))), 0);
  EXPECT_EQ(r.receiver->activeCount(), 8u);
  const auto ninth = answered(r.receiver->offer(Receiving::file("abc")));
  ASSERT_TRUE(ninth);
  EXPECT_EQ(ninth->message, ShareReceiver::kCouldNotSaveFile);
  // Idle ones make room; their bytes stay for a resume.
  r.clock += ShareReceiver::kIdle + std::chrono::seconds(1);
  // The offer itself clears out the idle entries: all eight go, and the new file is the one left
  // in the count.
  EXPECT_EQ(resumesAt(r.receiver->offer(Receiving::file("abc"))), 0);
  EXPECT_EQ(r.receiver->activeCount(), 1u);
}

TEST(ShareReceiverTest, AFileResumesWhereItStoppedAndArrivesWhole) {
  Receiving r;
  std::string bytes(1000, '\0');
  // The values repeat every 256 bytes, and no two of the ten chunk offsets are a multiple of 256
  // apart, so all ten chunks differ. A chunk written in the wrong place would change the digest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  const SharedItem item = Receiving::file(bytes, "a/b:c.mov");
  EXPECT_EQ(resumesAt(r.receiver->offer(item)), 0);
  for (int at = 0; at < 300; at += 100)
    EXPECT_FALSE(r.receiver->chunk(item.id, at, std::string_view(bytes).substr(at, 100)));
  // The connection drops; offered again while still active, and after the idle time.
  EXPECT_EQ(resumesAt(r.receiver->offer(item)), 300);
  r.clock += ShareReceiver::kIdle + std::chrono::seconds(1);
  EXPECT_EQ(resumesAt(r.receiver->offer(item)), 300);
  // And after a restart of the program.
  r.receiver = r.make();
  // The new receiver has no memory of the chunks, so 300 can only come from the unfinished file on
  // disk.
  EXPECT_EQ(resumesAt(r.receiver->offer(item)), 300);
  // A chunk already here changes nothing; the rest arrives.
  EXPECT_FALSE(r.receiver->chunk(item.id, 200, std::string_view(bytes).substr(200, 100)));
  for (int at = 300; at < 1000; at += 100)
    EXPECT_FALSE(r.receiver->chunk(item.id, at, std::string_view(bytes).substr(at, 100)));
  const auto done = answered(r.receiver->end(item.id));
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->ok) << done->message;
  EXPECT_EQ(done->message, "On your computer.");
  const fs::path stored = r.receiver->folder(item.id) / "b-c.mov";
  ASSERT_TRUE(fs::exists(stored));
  EXPECT_EQ(ShareLimits::sha256(stored), item.sha256->data);
  EXPECT_TRUE(fs::exists(r.receiver->folder(item.id) / "item.json"));
  EXPECT_FALSE(fs::exists(r.root / ".partial" / item.id.text()));
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back().kind, Kind::completed);
  EXPECT_EQ(r.events.back().file, stored);
  // Four offers but three starts: the first, the one after the idle time and the one after the
  // restart. The offer made while the file was still active went on with its entry.
  EXPECT_EQ(std::ranges::count(r.kinds(), Kind::started), 3) << "each new entry starts";
}

TEST(ShareReceiverTest, TheKeptPartOfAResumedFileIsCheckedWithTheRest) {
  // The digest is taken as the chunks are written; after a restart the bytes kept on
  // disk go into it too, so kept bytes that changed are found at the end.
  const std::string bytes(600, 'k');
  for (const bool damaged : {false, true}) {
    Receiving r;
    const SharedItem item = Receiving::file(bytes);
    ASSERT_EQ(resumesAt(r.receiver->offer(item)), 0);
    EXPECT_FALSE(r.receiver->chunk(item.id, 0, std::string_view(bytes).substr(0, 250)));
    r.receiver = r.make();
    if (damaged) {
      // Opened for reading and writing, because writing alone would empty the file and the offer
      // would then resume at 0. Byte 17 lies in the kept 250 and the length stays the same, so the
      // resume point can't show the damage; the digest at the end does.
      std::fstream kept(r.root / ".partial" / item.id.text(), std::ios::in | std::ios::out | std::ios::binary);
      kept.seekp(17);
      kept.put('!');
    }
    ASSERT_EQ(resumesAt(r.receiver->offer(item)), 250);
    EXPECT_FALSE(r.receiver->chunk(item.id, 250, std::string_view(bytes).substr(250)));
    const auto done = answered(r.receiver->end(item.id));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->ok, !damaged) << done->message;
    EXPECT_EQ(done->message, damaged ? "The file arrived damaged. Send it again." : "On your computer.");
  }
}

TEST(ShareReceiverTest, GapsOverrunsAndDamageMakeThePhoneSendItAllAgain) {
  struct Case {
    std::string name;
    std::function<std::optional<ShareMessage>(ShareReceiver&, const SharedItem&, const std::string&)> act;
    // The message is the answer to the phone, the event is what this computer is told. For a
    // damaged file the event leaves out the request to send it again.
    std::string message, event;
  };
  const std::string bytes(100, 'z');
  const std::vector<Case> cases = {
      {"a gap",
       [](ShareReceiver& r, const SharedItem& i, const std::string& b) { return r.chunk(i.id, 10, b.substr(0, 10)); },
       "Part of the file went missing. Send it again.", "Part of the file went missing. Send it again."},
      {"one byte more",
       [](ShareReceiver& r, const SharedItem& i, const std::string& b) { return r.chunk(i.id, 0, b + "!"); },
       "The file is bigger than it said it was.", "The file is bigger than it said it was."},
      {"fewer bytes",
       [](ShareReceiver& r, const SharedItem& i, const std::string& b) {
         // 99 of the 100 bytes are in order as far as they go, so the chunk raises nothing and the
         // end has to find the shortfall.
         r.chunk(i.id, 0, b.substr(0, 99));
         return r.end(i.id);
       },
       "The file arrived damaged. Send it again.", "The file arrived damaged."},
      {"other bytes",
       [](ShareReceiver& r, const SharedItem& i, const std::string&) {
         // The size is right here, so nothing but the digest can tell that the bytes are wrong.
         r.chunk(i.id, 0, std::string(100, 'y'));
         return r.end(i.id);
       },
       "The file arrived damaged. Send it again.", "The file arrived damaged."},
  };
  for (const auto& c : cases) {
    Receiving r;
    const SharedItem item = Receiving::file(bytes);
    ASSERT_EQ(resumesAt(r.receiver->offer(item)), 0);
    const auto answer = answered(c.act(*r.receiver, item, bytes));
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->message, c.message) << c.name;
    ASSERT_EQ(r.events.back().kind, Kind::failed) << c.name;
    EXPECT_EQ(r.events.back().message, c.event) << c.name;
    // The unfinished file has to go with the failure. If it stayed, the next offer would resume
    // after the same bad bytes and fail again.
    EXPECT_FALSE(fs::exists(r.root / ".partial" / item.id.text())) << c.name;
    EXPECT_EQ(resumesAt(r.receiver->offer(item)), 0) << c.name << ": from the start";
  }
  // Exactly the announced size is taken; chunks of an item not offered, and an end of
  // one never offered, find nothing.
  Receiving r;
  const SharedItem item = Receiving::file(bytes);
  r.receiver->offer(item);
  EXPECT_FALSE(r.receiver->chunk(item.id, 0, bytes));
  // A chunk for an unknown item gets no answer, while the end of one does, so the sender learns of
  // it there.
  EXPECT_FALSE(r.receiver->chunk(Uuid::random(), 0, bytes));
  EXPECT_EQ(answered(r.receiver->end(Uuid::random()))->message,
            "Your computer lost track of this file. Send it again.");
  // A partial file longer than announced is emptied.
  Receiving longer;
  const SharedItem shortItem = Receiving::file("abc");
  fs::create_directories(longer.root / ".partial");
  std::ofstream(longer.root / ".partial" / shortItem.id.text()) << "abcdef";
  EXPECT_EQ(resumesAt(longer.receiver->offer(shortItem)), 0);
  // Six bytes were there for a file of three. They are gone from the disk by the time the offer
  // returns, not just left out of the resume point.
  EXPECT_EQ(fs::file_size(longer.root / ".partial" / shortItem.id.text()), 0u);
}

// Chunks are written on the receiver's own thread: a write that fails there is told
// with the next chunk, or with the end when none follows, and the file starts again.
TEST(ShareReceiverTest, AWriteThatFailsIsToldAndTheFileStartsAgain) {
  const std::string bytes(3000, 'w');
  for (const bool another : {true, false}) {
    SCOPED_TRACE(another ? "told with the next chunk" : "told with the end");
    // Building the receiver also creates the .partial folder; the link below is put into it and
    // would throw without it.
    Receiving r;
    const SharedItem item = Receiving::file(bytes);
    // The unfinished file is a device that takes no bytes.
    fs::create_symlink("/dev/full", r.root / ".partial" / item.id.text());
    ASSERT_EQ(resumesAt(r.receiver->offer(item)), 0);
    EXPECT_FALSE(r.receiver->chunk(item.id, 0, std::string_view(bytes).substr(0, 1000)));
    std::optional<ShareMessage::Received> told;
    if (another) {
      // Until the writer got to it, a chunk is taken; the one already here is sent
      // again until the failure is told.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!told && std::chrono::steady_clock::now() < deadline) {
        // Offset 0 was taken already, so sending it again is neither a gap nor an overrun, and the
        // one answer it can bring is the failed write. The deadline ends the loop if that never
        // comes, and the assertion below then fails.
        told = answered(r.receiver->chunk(item.id, 0, std::string_view(bytes).substr(0, 1000)));
        if (!told) std::this_thread::yield();
      }
    } else {
      // No loop is needed here: the end can't answer before the writer is through with the queued
      // chunk, so it knows of the failure.
      told = answered(r.receiver->end(item.id));
    }
    ASSERT_TRUE(told);
    EXPECT_FALSE(told->ok);
    EXPECT_EQ(told->message, ShareReceiver::kCouldNotSaveFile);
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.back().kind, Kind::failed);
    // symlink_status looks at the link itself, not at the device it points to. The link must be
    // gone, or the next attempt would write to the same device.
    EXPECT_FALSE(fs::exists(fs::symlink_status(r.root / ".partial" / item.id.text())));
    EXPECT_EQ(resumesAt(r.receiver->offer(item)), 0) << "from the start";
  }
}

TEST(ShareReceiverTest, ProgressComesInStepsOfTwoHundredthsAndAlwaysAtTheEnd) {
  struct Case {
    std::size_t size, piece;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {1000, 100, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}},
      {1, 1, {1.0}},
  };
  for (const auto& c : cases) {
    Receiving r;
    const std::string bytes(c.size, 'p');
    const SharedItem item = Receiving::file(bytes);
    r.receiver->offer(item);
    for (std::size_t at = 0; at < c.size; at += c.piece)
      r.receiver->chunk(item.id, std::int64_t(at), bytes.substr(at, c.piece));
    std::vector<double> got;
    for (const auto& e : r.events)
      if (e.kind == Kind::progress) got.push_back(e.fraction);
    ASSERT_EQ(got.size(), c.expected.size()) << c.size;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9);
  }
  // Byte by byte: a report each time it moved by 0.02, and the end.
  Receiving r;
  const std::string bytes(1000, 'p');
  const SharedItem item = Receiving::file(bytes);
  r.receiver->offer(item);
  for (std::size_t at = 0; at < 1000; ++at) r.receiver->chunk(item.id, std::int64_t(at), bytes.substr(at, 1));
  std::vector<double> got;
  for (const auto& e : r.events)
    if (e.kind == Kind::progress) got.push_back(e.fraction);
  // Steps of 0.02 allow at most 50 reports. Rounding can leave a step just short of 0.02, so that
  // it is reported a byte later, at 0.021; that gives about 47, and 40 leaves room.
  ASSERT_GE(got.size(), 40u);
  EXPECT_LE(got.size(), 50u);
  EXPECT_NEAR(got.front(), 0.02, 1e-9);
  EXPECT_EQ(got.back(), 1.0) << "the last chunk always reports";
  // Stops before the last report, which comes at the end of the file however little it moved since
  // the one before.
  for (std::size_t i = 1; i + 1 < got.size(); ++i) EXPECT_GE(got[i] - got[i - 1], 0.02 - 1e-9);
}

}  // namespace
}  // namespace brevanto
