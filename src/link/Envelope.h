#pragma once
// Thread: any (values). Every message between this computer and a paired phone is one
// signed envelope: a random id, the sender's rising sequence number, a timestamp, the
// sender's device id, the payload and an Ed25519 signature over the other five,
// written canonically (link/LinkJson.h). On the wire an envelope is one frame: a
// 4-byte big-endian length and the envelope's compact JSON, at most 1 MiB.
//
// Receiving: FrameReader::append for each chunk, then for each frame
// EnvelopeCodec::decode (the frame then given back to the reader), Envelope::verify
// with the sender's key, and the replay guard (link/ReplayGuard.h) before the payload
// is acted on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "link/Ed25519.h"
#include "link/LinkMessages.h"

namespace brevanto {

// The link's own failures; whoever shows one to the person picks the words.
class ProtocolError : public Error {
 public:
  enum class Kind { staleSequence, badSignature, stale, notPaired, frameTooLarge };
  explicit ProtocolError(Kind kind);
  static ProtocolError staleSequence(std::uint64_t received, std::uint64_t expected);

  Kind kind() const { return kind_; }
  std::uint64_t received() const { return received_; }
  std::uint64_t expected() const { return expected_; }
  bool operator==(const ProtocolError& other) const {
    return kind_ == other.kind_ &&
           (kind_ != Kind::staleSequence || (received_ == other.received_ && expected_ == other.expected_));
  }

 private:
  Kind kind_;
  std::uint64_t received_ = 0;
  std::uint64_t expected_ = 0;
};

struct Envelope {
  // How far a timestamp may lie from the receiver's clock, either way.
  static constexpr double kFreshSeconds = 120;

  Uuid id;
  std::uint64_t sequence = 0;
  LinkDate timestamp;
  Uuid sender;
  Payload payload;
  LinkBytes signature;  // empty until signed

  // A new envelope of the sender's, with a fresh random id, not yet signed.
  static Envelope make(Payload payload, const Uuid& sender, std::uint64_t sequence, LinkDate timestamp);

  // The bytes that are signed: the envelope less its signature, canonically.
  std::string signingData() const;
  // A copy signed with the sender's key.
  Envelope signedWith(const SigningKey& key) const;
  // Throws badSignature unless the signature matches under the raw public key.
  void verify(std::string_view publicKey) const;
  // Whether the timestamp lies less than 120 s from `now`.
  bool isFresh(LinkDate now = LinkDate::now()) const;

  Json toLink() const;
  static Envelope fromLink(const Json& j);
  bool operator==(const Envelope&) const = default;
};

namespace EnvelopeCodec {
inline constexpr std::size_t maxFrameBytes = 1048576;
// The frame of an envelope; throws frameTooLarge for a body over 1 MiB.
std::string frame(const Envelope& envelope);
// The frame of the envelope signed with the key: the same bytes as
// frame(envelope.signedWith(key)), with the envelope written out once.
std::string signedFrame(const Envelope& envelope, const SigningKey& key);
// The envelope of one whole frame (its length prefix included); throws
// frameTooLarge for fewer than 4 bytes, or the decoder's error.
Envelope decode(std::string_view frame);
}  // namespace EnvelopeCodec

// A share chunk whose bytes travel outside JSON, once the computer has offered it
// (a resume point with "binary"). The frame's body: the byte 0x01 (no JSON envelope
// starts with it), the header's length (4 bytes, big-endian), the header in the link's
// JSON (the envelope's id, sequence, timestamp and sender, the chunk's item, offset,
// size and the SHA-256 of its bytes, and the signature), then the bytes. The signature
// covers a tag of its own and the header without it, so the bytes through their
// digest; the sequence goes through the replay guard as an envelope's does.
struct ChunkFrame {
  static constexpr char kMarker = '\x01';

  Uuid id;
  std::uint64_t sequence = 0;
  LinkDate timestamp;
  Uuid sender;
  Uuid item;
  std::int64_t offset = 0;
  std::int64_t size = 0;
  LinkBytes digest;  // SHA-256 of the bytes
  LinkBytes signature;
  std::string_view data;  // the bytes, inside the frame read

  // The whole frame (its length prefix included) of a chunk, signed with the sender's
  // key. Throws frameTooLarge for a body over 1 MiB.
  static std::string make(const SigningKey& key, const Uuid& sender, std::uint64_t sequence, LinkDate timestamp,
                          const Uuid& item, std::int64_t offset, std::string_view data);
  // The same for a chunk of `size` bytes that `fill` puts straight into the frame: it
  // is given where they go and answers how many it put there. A fill that puts fewer
  // gives the frame of those; what it throws goes through.
  static std::string make(const SigningKey& key, const Uuid& sender, std::uint64_t sequence, LinkDate timestamp,
                          const Uuid& item, std::int64_t offset, std::size_t size,
                          const std::function<std::size_t(char*)>& fill);
  // Whether a whole frame (length prefix included) holds a chunk of this form.
  static bool holds(std::string_view frame) { return frame.size() > 4 && frame[4] == kMarker; }
  // The chunk of a whole frame; its bytes stay in the frame. Throws the decoder's
  // error, or frameTooLarge when the header does not fit or the sizes disagree.
  static ChunkFrame read(std::string_view frame);

  std::string signingData() const;
  // What was checked of a frame before it was read: the digest of its bytes, and the
  // key its header's signature was found to match under.
  struct Checked {
    std::optional<LinkBytes> digest;
    std::optional<std::string> signedBy;
  };
  // Throws badSignature unless the signature matches under the raw public key and the
  // bytes have the digest it signs; what `ahead` holds is not checked again (a
  // signature found to match under another key is).
  void verify(std::string_view publicKey, const Checked& ahead = {}) const;
  // The envelope the replay guard judges it by: id, sequence, timestamp and sender.
  Envelope guarded() const;
};

// Cuts frames out of one connection's bytes. Each frame is gathered in memory of its
// own, its whole size taken once its length is known, and handed over as it is: a
// byte is copied once, from what arrived into its frame. A frame given back once done
// with lends its memory to the next one, so that a connection's large messages do not
// each take memory afresh.
class FrameReader {
 public:
  // The whole frames the buffer now holds, in arrival order. A declared length over
  // 1 MiB empties the buffer and throws frameTooLarge: the connection cannot find
  // the next frame after that and is to be closed.
  std::vector<std::string> append(std::string_view bytes);
  // The same, each whole frame added to `frames` as it is cut out: those stay there
  // when a later one throws.
  void append(std::string_view bytes, std::vector<std::string>& frames);
  // A frame handed over before, done with: its memory is kept for the next frame that
  // fits in it (one at a time, the largest).
  void reuse(std::string&& frame);
  std::size_t buffered() const { return frame_.size(); }
  // The frame under way: its bytes stay where they are until it is whole and handed
  // over (or the reader is gone).
  std::string_view underWay() const { return frame_; }

 private:
  std::string frame_;  // the frame under way, its length prefix first
  std::string spare_;  // memory given back, empty
};

// The checks of binary chunks taken on threads of their own while the rest of each
// frame still arrives, so that a chunk's check finds them all but done once the frame
// is whole: the SHA-256 of its bytes, and its header's signature under the key it is
// expected to be signed with. It follows one FrameReader: after every append, each
// frame it made whole is told (the frame's bytes must then stay where they are until
// its checks are taken), then the frame under way followed. The threads take the
// frames in turn, each hashing one frame through as its bytes come; the checks are
// taken in the frames' order, so several whole frames may wait for theirs.
class ChunkDigestAhead {
 public:
  static constexpr std::size_t kThreads = 2;
  ChunkDigestAhead();
  ~ChunkDigestAhead();
  ChunkDigestAhead(const ChunkDigestAhead&) = delete;
  ChunkDigestAhead& operator=(const ChunkDigestAhead&) = delete;

  // A frame followed is now whole (it left the reader, its bytes where they were).
  void whole(std::string_view frame);
  // The checks of a whole frame when it is the first frame followed whose checks are
  // not yet taken, waiting until every byte of it is hashed; none for any other frame.
  std::optional<ChunkFrame::Checked> take(std::string_view frame);
  // Takes in what of the reader's frame under way is chunk bytes; a new frame's header
  // is checked under `key` when one is given (a raw public key).
  void follow(const FrameReader& reader, const std::optional<std::string>& key = std::nullopt);

 private:
  void run();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brevanto
