#include "link/Envelope.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

#include "foundation/Sha256.h"

namespace brevanto {

namespace {

std::string_view kindText(ProtocolError::Kind kind) {
  using K = ProtocolError::Kind;
  switch (kind) {
    case K::staleSequence:
      return "The message's sequence number was already used.";
    case K::badSignature:
      return "The message's signature does not match.";
    case K::stale:
      return "The message is too old or from too far ahead.";
    case K::notPaired:
      return "The phone is not connected.";
    case K::frameTooLarge:
      return "The message is too large.";
  }
  return "The message is too large.";
}

void putLength(std::string& out, std::size_t n) {
  out += static_cast<char>(n >> 24 & 0xFF);
  out += static_cast<char>(n >> 16 & 0xFF);
  out += static_cast<char>(n >> 8 & 0xFF);
  out += static_cast<char>(n & 0xFF);
}

std::uint32_t lengthAt(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

LinkBytes digestOf(std::string_view data) {
  const Sha256Digest d = sha256(data);
  return LinkBytes{std::string(reinterpret_cast<const char*>(d.data()), d.size())};
}

// Set before the header's JSON so that no envelope's signature can stand for a chunk's.
constexpr std::string_view kChunkSigningTag = "brevanto-chunk/1\n";

}  // namespace

ProtocolError::ProtocolError(Kind kind) : Error(std::string(kindText(kind))), kind_(kind) {}

ProtocolError ProtocolError::staleSequence(std::uint64_t received, std::uint64_t expected) {
  ProtocolError e(Kind::staleSequence);
  e.received_ = received;
  e.expected_ = expected;
  return e;
}

Envelope Envelope::make(Payload payload, const Uuid& sender, std::uint64_t sequence, LinkDate timestamp) {
  Envelope e;
  e.id = Uuid::random();
  e.sequence = sequence;
  e.timestamp = timestamp;
  e.sender = sender;
  e.payload = std::move(payload);
  return e;
}

namespace {

// The envelope less its signature, as a value tree.
Json signedView(const Envelope& e) {
  Json view = Json::object();
  linkPut(view, "id", e.id);
  linkPut(view, "sequence", e.sequence);
  linkPut(view, "timestamp", e.timestamp);
  linkPut(view, "sender", e.sender);
  linkPut(view, "payload", e.payload);
  return view;
}

}  // namespace

std::string Envelope::signingData() const { return linkText(signedView(*this)); }

Envelope Envelope::signedWith(const SigningKey& key) const {
  Envelope copy = *this;
  copy.signature.data = key.sign(signingData());
  return copy;
}

void Envelope::verify(std::string_view publicKey) const {
  // The signed text is written again for each message received; its memory is kept
  // for the next one on the thread.
  thread_local std::string signing;
  signing.clear();
  appendLinkText(signedView(*this), signing);
  if (!verifyEd25519(publicKey, signing, signature.data)) throw ProtocolError(ProtocolError::Kind::badSignature);
}

bool Envelope::isFresh(LinkDate now) const { return std::fabs(timestamp.seconds - now.seconds) < kFreshSeconds; }

Json Envelope::toLink() const {
  Json o = Json::object();
  linkPut(o, "id", id);
  linkPut(o, "sequence", sequence);
  linkPut(o, "timestamp", timestamp);
  linkPut(o, "sender", sender);
  linkPut(o, "payload", payload);
  linkPut(o, "signature", signature);
  return o;
}

Envelope Envelope::fromLink(const Json& j) {
  const LinkObject r(j);
  Envelope e;
  e.id = r.get<Uuid>("id");
  e.sequence = r.get<std::uint64_t>("sequence");
  e.timestamp = r.get<LinkDate>("timestamp");
  e.sender = r.get<Uuid>("sender");
  e.payload = r.get<Payload>("payload");
  e.signature = r.get<LinkBytes>("signature");
  return e;
}

std::string EnvelopeCodec::frame(const Envelope& envelope) {
  const std::string body = encodeLinkText(envelope);
  if (body.size() > maxFrameBytes) throw ProtocolError(ProtocolError::Kind::frameTooLarge);
  std::string out;
  out.reserve(body.size() + 4);
  putLength(out, body.size());
  out += body;
  return out;
}

std::string EnvelopeCodec::signedFrame(const Envelope& envelope, const SigningKey& key) {
  // The frame is written around the signed text: room for its length first, the text
  // after it, signed where it lies.
  std::string out(4, '\0');
  appendLinkText(signedView(envelope), out);
  const std::string_view signing = std::string_view(out).substr(4);
  LinkBytes signature{key.sign(signing)};
  // Members are written in key order, and "signature" falls between "sequence" and
  // "timestamp", the last: the signed envelope is the signed text with the signature
  // set in before the timestamp. Its date holds no quote, so the last such member
  // is the envelope's own.
  static constexpr std::string_view kLast = ",\"timestamp\":";
  const std::size_t at = signing.rfind(kLast);
  if (at == std::string::npos) {
    Envelope copy = envelope;
    copy.signature = std::move(signature);
    return frame(copy);
  }
  const std::string member = ",\"signature\":" + encodeLinkText(signature);
  const std::size_t body = signing.size() + member.size();
  if (body > maxFrameBytes) throw ProtocolError(ProtocolError::Kind::frameTooLarge);
  // Only the timestamp is moved along to make room.
  out.insert(4 + at, member);
  std::string length;
  putLength(length, body);
  out.replace(0, 4, length);
  return out;
}

Envelope EnvelopeCodec::decode(std::string_view frame) {
  if (frame.size() < 4) throw ProtocolError(ProtocolError::Kind::frameTooLarge);
  return decodeLinkText<Envelope>(frame.substr(4));
}

std::string ChunkFrame::signingData() const {
  Json chunk = Json::object();
  linkPut(chunk, "id", item);
  linkPut(chunk, "offset", offset);
  linkPut(chunk, "size", size);
  linkPut(chunk, "sha256", digest);
  Json view = Json::object();
  linkPut(view, "id", id);
  linkPut(view, "sequence", sequence);
  linkPut(view, "timestamp", timestamp);
  linkPut(view, "sender", sender);
  view["chunk"] = std::move(chunk);
  return std::string(kChunkSigningTag) + linkText(view);
}

namespace {

// A chunk's header as the frame holds it: the signed view and its signature.
std::string headerText(const ChunkFrame& c, std::string_view signing) {
  Json header = linkParse(signing.substr(kChunkSigningTag.size()));
  linkPut(header, "signature", c.signature);
  return linkText(header);
}

}  // namespace

std::string ChunkFrame::make(const SigningKey& key, const Uuid& sender, std::uint64_t sequence, LinkDate timestamp,
                             const Uuid& item, std::int64_t offset, std::string_view data) {
  return make(key, sender, sequence, timestamp, item, offset, data.size(), [data](char* to) {
    std::copy(data.begin(), data.end(), to);
    return data.size();
  });
}

std::string ChunkFrame::make(const SigningKey& key, const Uuid& sender, std::uint64_t sequence, LinkDate timestamp,
                             const Uuid& item, std::int64_t offset, std::size_t size,
                             const std::function<std::size_t(char*)>& fill) {
  ChunkFrame c;
  c.id = Uuid::random();
  c.sequence = sequence;
  c.timestamp = timestamp;
  c.sender = sender;
  c.item = item;
  c.offset = offset;
  c.size = static_cast<std::int64_t>(size);
  // The digest and the signature are written in base64 of fixed lengths, so the
  // header's length is known before either is: the bytes go straight to their place
  // behind the room it takes.
  c.digest.data.assign(32, '\0');
  c.signature.data.assign(64, '\0');
  const std::size_t room = headerText(c, c.signingData()).size();
  if (1 + 4 + room + size > EnvelopeCodec::maxFrameBytes) throw ProtocolError(ProtocolError::Kind::frameTooLarge);
  std::string out(9 + room + size, '\0');
  const std::size_t got = std::min(size, fill(out.data() + 9 + room));
  const std::string_view data(out.data() + 9 + room, got);
  c.size = static_cast<std::int64_t>(got);
  c.digest = digestOf(data);
  const std::string signing = c.signingData();
  c.signature.data = key.sign(signing);
  const std::string header = headerText(c, signing);
  // Fewer bytes than asked for may take fewer digits in the header: the frame of
  // what was put is then written afresh.
  if (header.size() != room) return make(key, sender, sequence, timestamp, item, offset, data);
  out.resize(9 + room + got);
  std::string front;
  putLength(front, 1 + 4 + room + got);
  front += kMarker;
  putLength(front, room);
  out.replace(0, 9, front);
  std::copy(header.begin(), header.end(), out.begin() + 9);
  return out;
}

namespace {

// The fields of a chunk frame's header, which takes `headerLength` bytes from its
// ninth; the bytes after it are not looked at.
ChunkFrame headerOf(std::string_view frame, std::size_t headerLength) {
  const Json header = linkParse(frame.substr(9, headerLength));
  const LinkObject r(header);
  const Json& chunkJson = header.at("chunk");
  const LinkObject chunk(chunkJson);
  ChunkFrame c;
  c.id = r.get<Uuid>("id");
  c.sequence = r.get<std::uint64_t>("sequence");
  c.timestamp = r.get<LinkDate>("timestamp");
  c.sender = r.get<Uuid>("sender");
  c.signature = r.get<LinkBytes>("signature");
  c.item = chunk.get<Uuid>("id");
  c.offset = chunk.get<std::int64_t>("offset");
  c.size = chunk.get<std::int64_t>("size");
  c.digest = chunk.get<LinkBytes>("sha256");
  return c;
}

}  // namespace

ChunkFrame ChunkFrame::read(std::string_view frame) {
  if (!holds(frame) || frame.size() < 9) throw ProtocolError(ProtocolError::Kind::frameTooLarge);
  const std::size_t headerLength = lengthAt(frame, 5);
  if (headerLength > frame.size() - 9) throw ProtocolError(ProtocolError::Kind::frameTooLarge);
  ChunkFrame c = headerOf(frame, headerLength);
  c.data = frame.substr(9 + headerLength);
  if (c.size < 0 || static_cast<std::uint64_t>(c.size) != c.data.size())
    throw ProtocolError(ProtocolError::Kind::frameTooLarge);
  return c;
}

void ChunkFrame::verify(std::string_view publicKey, const Checked& ahead) const {
  // The signature first: it is cheap beside the digest of half a megabyte.
  const bool signatureHolds =
      (ahead.signedBy && *ahead.signedBy == publicKey) || verifyEd25519(publicKey, signingData(), signature.data);
  if (!signatureHolds || digest.data.size() != 32 || (ahead.digest ? *ahead.digest : digestOf(data)) != digest)
    throw ProtocolError(ProtocolError::Kind::badSignature);
}

Envelope ChunkFrame::guarded() const {
  Envelope e;
  e.id = id;
  e.sequence = sequence;
  e.timestamp = timestamp;
  e.sender = sender;
  return e;
}

std::vector<std::string> FrameReader::append(std::string_view bytes) {
  std::vector<std::string> frames;
  append(bytes, frames);
  return frames;
}

void FrameReader::append(std::string_view bytes, std::vector<std::string>& frames) {
  while (!bytes.empty()) {
    if (frame_.size() < 4) {
      const std::size_t take = std::min(4 - frame_.size(), bytes.size());
      frame_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (frame_.size() < 4) break;
      const std::uint32_t length = lengthAt(frame_, 0);
      if (length > EnvelopeCodec::maxFrameBytes) {
        frame_.clear();
        throw ProtocolError(ProtocolError::Kind::frameTooLarge);
      }
      if (spare_.capacity() >= std::size_t{length} + 4) {
        spare_.append(frame_);
        frame_.swap(spare_);
        spare_ = std::string();
      } else {
        frame_.reserve(std::size_t{length} + 4);
      }
    }
    const std::size_t whole = std::size_t{lengthAt(frame_, 0)} + 4;
    const std::size_t take = std::min(whole - frame_.size(), bytes.size());
    frame_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (frame_.size() == whole) frames.push_back(std::exchange(frame_, {}));
  }
}

void FrameReader::reuse(std::string&& frame) {
  if (frame.capacity() <= spare_.capacity()) return;
  frame.clear();
  spare_ = std::move(frame);
}

// What the threads and the reader's side share, under `mutex`: the frames followed, in
// arrival order, each with how far it arrived and how far it is hashed. A thread
// claims the first frame no thread has and hashes it through; a frame is dropped once
// its checks are taken, which needs its digest, so the deque (which keeps its
// elements in place as frames are added behind and dropped before) holds a frame
// where its thread found it.
struct ChunkDigestAhead::State {
  struct Followed {
    const char* base;
    std::size_t ready;   // bytes of the frame arrived
    std::size_t hashed;  // bytes of the frame hashed, from the chunk's first
    std::optional<std::string> key;
    bool whole = false;
    bool claimed = false;
    std::optional<LinkBytes> digest = std::nullopt;
    std::optional<std::string> signedBy = std::nullopt;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Followed> frames;
  bool stopping = false;
  std::vector<std::thread> threads;

  Followed* unclaimed() {
    for (Followed& f : frames)
      if (!f.claimed) return &f;
    return nullptr;
  }
  Followed* find(const char* base) {
    for (Followed& f : frames)
      if (f.base == base) return &f;
    return nullptr;
  }
};

ChunkDigestAhead::ChunkDigestAhead() : state_(std::make_unique<State>()) {
  for (std::size_t i = 0; i < kThreads; ++i) state_->threads.emplace_back([this] { run(); });
}

ChunkDigestAhead::~ChunkDigestAhead() {
  {
    const std::scoped_lock lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  for (auto& thread : state_->threads) thread.join();
}

namespace {

// Whether a chunk frame's header (all there from its start on) is signed under `key`.
bool headerSignedBy(const char* frame, std::size_t start, const std::string& key) {
  try {
    const ChunkFrame c = headerOf({frame, start}, start - 9);
    return verifyEd25519(key, c.signingData(), c.signature.data);
  } catch (const std::exception&) {
    return false;  // read again, and refused, once the frame is whole
  }
}

}  // namespace

void ChunkDigestAhead::run() {
  ::pthread_setname_np(::pthread_self(), "chunk digest");
  State& s = *state_;
  constexpr std::size_t kPiece = 64 * 1024;
  Sha256Hasher hasher;
  std::unique_lock lock(s.mutex);
  for (;;) {
    State::Followed* f = nullptr;
    s.changed.wait(lock, [&] { return s.stopping || (f = s.unclaimed()) != nullptr; });
    if (s.stopping) return;
    f->claimed = true;
    // The header is there from the frame's first following on, and stays.
    if (f->key) {
      const char* base = f->base;
      const std::size_t start = f->hashed;
      const std::string key = *f->key;
      lock.unlock();
      const bool signedBy = headerSignedBy(base, start, key);
      lock.lock();
      if (signedBy) f->signedBy = key;
    }
    for (;;) {
      s.changed.wait(lock, [&] { return s.stopping || f->hashed < f->ready || f->whole; });
      if (s.stopping) return;
      if (f->hashed == f->ready) break;
      // A frame stays where it is until its checks are taken, which needs this piece.
      const char* from = f->base + f->hashed;
      const std::size_t n = std::min(kPiece, f->ready - f->hashed);
      lock.unlock();
      hasher.update({from, n});
      lock.lock();
      f->hashed += n;
    }
    const Sha256Digest d = hasher.finish();
    f->digest = LinkBytes{std::string(reinterpret_cast<const char*>(d.data()), d.size())};
    s.changed.notify_all();
  }
}

void ChunkDigestAhead::whole(std::string_view frame) {
  State& s = *state_;
  {
    const std::scoped_lock lock(s.mutex);
    State::Followed* f = s.find(frame.data());
    if (!f) return;
    f->ready = frame.size();
    f->whole = true;
  }
  s.changed.notify_all();
}

std::optional<ChunkFrame::Checked> ChunkDigestAhead::take(std::string_view frame) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.frames.empty() || s.frames.front().base != frame.data()) return std::nullopt;
  s.changed.wait(lock, [&] { return s.frames.front().digest.has_value(); });
  ChunkFrame::Checked checked{std::move(s.frames.front().digest), std::move(s.frames.front().signedBy)};
  s.frames.pop_front();
  return checked;
}

void ChunkDigestAhead::follow(const FrameReader& reader, const std::optional<std::string>& key) {
  const std::string_view frame = reader.underWay();
  // A chunk's bytes start past its marker and its header, once both are known.
  if (!ChunkFrame::holds(frame) || frame.size() < 9) return;
  const std::size_t start = 9 + std::size_t{lengthAt(frame, 5)};
  if (start > std::size_t{lengthAt(frame, 0)} + 4 || frame.size() < start) return;
  State& s = *state_;
  {
    const std::scoped_lock lock(s.mutex);
    if (s.frames.empty() || s.frames.back().base != frame.data() || s.frames.back().whole)
      s.frames.push_back({frame.data(), frame.size(), start, key});
    else
      s.frames.back().ready = frame.size();
  }
  s.changed.notify_all();
}

}  // namespace brevanto
