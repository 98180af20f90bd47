/*
 * Speaks for this computer to the phones: pairs them, reads their streams and signs what goes
 * back. A stream is entered by opened; its bytes then go through arrived, which splits them into
 * frames and queues them, and handleWaiting, which passes each to handle and on to the callbacks
 * once admit has let it through. reading_ holds the open streams, streams_ those known to belong
 * to a phone, and connectionOwners_ the one phone a connection serves. A callback or a send may
 * change these maps, so loops that call out work from copies or look their entry up again.
 */
#include "link/RemoteHost.h"

#include <algorithm>

#include "foundation/Text.h"

namespace brevanto {

RemoteHost::RemoteHost(std::string machineName, const std::string& scope, Callbacks callbacks, LinkStore& store,
                       Settings& settings, LinkClock clock)
    : machineName_(std::move(machineName)),
      scope_(scope),
      callbacks_(std::move(callbacks)),
      store_(store),
      clock_(clock ? std::move(clock) : LinkClock(&LinkDate::now)),
      machineID_(store.storedUUID(scope + "remote.host.machineID")),
      signingKey_(store.signingKey(scope + "host.signingKey")),
      sequence_(&settings, scope + "remote.host.sequence", clock_),
      replay_(&settings, scope + "remote.host.replayMarks", clock_) {
  for (auto& device : store.trustedDevices(scope + "trustedDevices")) trusted_.insert_or_assign(device.id, device);
}

std::string RemoteHost::cleanName(std::string_view name) {
  // A name cut short ends with "…", which counts among its characters.
  constexpr std::size_t kept = kMaxNameCharacters - 1;
  return singleLine(printable(name, kept), kept);
}

std::string RemoteHost::deviceName(std::string_view name) {
  const std::string shown = cleanName(name);
  return shown.empty() ? "iPhone" : shown;
}

void RemoteHost::setListening(std::optional<std::uint16_t> port, std::optional<LinkBytes> pin,
                              std::string advertisedHost) {
  port_ = port;
  pin_ = std::move(pin);
  advertisedHost_ = std::move(advertisedHost);
  if (port_) {
    announceDevices();
    return;
  }
  // Stopped: every stream goes, without a callback.
  std::vector<LinkStream*> open;
  // Pointers are copied and the maps emptied before the first cancel, so a stream that reports its
  // end in response finds no entry and sets off nothing. Paired phones and unspent tokens are kept
  // for the next start.
  for (const auto& [stream, state] : reading_) open.push_back(stream);
  reading_.clear();
  streams_.clear();
  connectionOwners_.clear();
  for (LinkStream* stream : open) stream->cancel();
}

bool RemoteHost::opened(LinkStream* stream) {
  const std::uint64_t connection = stream->connection();
  // The new stream is not yet in reading_, so it is allowed while fewer than
  // kMaxStreamsPerConnection others are open on its connection.
  const auto onConnection =
      std::ranges::count_if(reading_, [&](const auto& entry) { return entry.first->connection() == connection; });
  if (static_cast<std::size_t>(onConnection) >= kMaxStreamsPerConnection) {
    stream->cancel();
    return false;
  }
  reading_.try_emplace(stream);
  return true;
}

void RemoteHost::received(LinkStream* stream, std::string_view bytes) {
  arrived(stream, bytes);
  handleWaiting(stream);
}

// Queues frames without handling them, so that a caller can read from several streams first and
// then call handleArrived; received does both for one stream.
void RemoteHost::arrived(LinkStream* stream, std::string_view bytes) {
  auto it = reading_.find(stream);
  if (it == reading_.end()) return;
  Reading& reading = it->second;
  std::vector<std::string> frames;
  try {
    reading.reader.append(bytes, frames);
  } catch (const ProtocolError&) {
    // Past an oversized frame the stream has no next frame to find; what came whole
    // before this is handled first, as it came.
    handleWaiting(stream);
    // Handling may have erased this entry, which would leave both it and reading dangling.
    it = reading_.find(stream);
    if (it == reading_.end()) return;
    it->second.ahead.reset();  // done with the frames' bytes before they go
    const auto device = it->second.device;
    reading_.erase(it);
    unregister(stream, device);
    stream->cancel();
    return;
  }
  // A chunk's bytes are hashed while the rest of its frame comes, and on while the
  // frames wait to be handled: each whole frame is told, then the one under way followed.
  for (std::string& frame : frames) {
    if (reading.ahead) reading.ahead->whole(frame);
    reading.waiting.push_back(std::move(frame));
  }
  if (ChunkFrame::holds(reading.reader.underWay())) {
    if (!reading.ahead) reading.ahead = std::make_unique<ChunkDigestAhead>();
    // The header is checked ahead under the key of the device the stream is known as:
    // the one it is checked under once whole, unless the device changed its key.
    std::optional<std::string> key;
    if (reading.device)
      if (const auto device = trusted_.find(*reading.device); device != trusted_.end())
        key = device->second.signingKey.data;
    reading.ahead->follow(reading.reader, key);
  }
}

void RemoteHost::handleArrived() {
  // Listed first because handling a frame can erase entries of reading_, even other streams'; one
  // gone by its turn is simply not found.
  std::vector<LinkStream*> waiting;
  for (const auto& [stream, reading] : reading_)
    if (!reading.waiting.empty()) waiting.push_back(stream);
  for (LinkStream* stream : waiting) handleWaiting(stream);
}

void RemoteHost::handleWaiting(LinkStream* stream) {
  for (;;) {
    const auto it = reading_.find(stream);
    if (it == reading_.end() || it->second.waiting.empty()) return;  // or forgotten while handling
    Reading& reading = it->second;
    std::string frame = std::move(reading.waiting.front());
    reading.waiting.pop_front();
    std::optional<ChunkFrame::Checked> checked = reading.ahead ? reading.ahead->take(frame) : std::nullopt;
    handle(std::move(frame), checked ? std::move(*checked) : ChunkFrame::Checked{}, stream, reading);
  }
}

void RemoteHost::ended(LinkStream* stream) {
  handleWaiting(stream);  // what came before the end
  const auto it = reading_.find(stream);
  if (it == reading_.end()) return;
  const auto device = it->second.device;
  const std::uint64_t connection = stream->connection();
  reading_.erase(it);
  unregister(stream, device);
  // The owner is kept while another stream of the connection is open, so closing one stream does
  // not free the connection for a different phone.
  if (std::ranges::none_of(reading_, [&](const auto& entry) { return entry.first->connection() == connection; }))
    connectionOwners_.erase(connection);
}

void RemoteHost::handle(std::string&& frame, ChunkFrame::Checked checked, LinkStream* stream, Reading& reading) {
  if (ChunkFrame::holds(frame)) return handleChunk(std::move(frame), std::move(checked), stream, reading);
  Envelope envelope;
  try {
    envelope = EnvelopeCodec::decode(frame);
  } catch (const std::exception&) {
    return;
  }
  // The envelope holds nothing of its frame, whose memory then takes the next one.
  reading.reader.reuse(std::move(frame));
  // A hello goes round admit, as its sender may not be in trusted_ yet; handleHello makes its own
  // checks.
  if (const auto* pairing = std::get_if<Payload::Pairing>(&envelope.payload.value))
    if (const auto* hello = std::get_if<PairingMessage::Hello>(&pairing->value.value)) {
      handleHello(envelope, *hello, stream, reading);
      return;
    }
  if (!admit(envelope, stream, reading, [&](std::string_view key) { envelope.verify(key); })) return;
  const Uuid sender = envelope.sender;
  // A reply that cannot be made or sent is dropped, so the frames behind it are still handled.
  const auto replyIgnoringFailure = [&](const Payload& payload) {
    try {
      reply(payload, stream);
    } catch (const std::exception&) {
    }
  };
  std::visit(
      [&](auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Payload::Tool> || std::is_same_v<T, Payload::Approval> ||
                      std::is_same_v<T, Payload::Chat> || std::is_same_v<T, Payload::Camera>) {
          if (!callbacks_.message) return;
          if (const auto answer = callbacks_.message(envelope.payload, sender)) replyIgnoringFailure(*answer);
        } else if constexpr (std::is_same_v<T, Payload::Share>) {
          if (!callbacks_.share) return;
          if (auto answer = callbacks_.share(std::move(value.value), sender)) {
            // The chunks to come may travel in binary frames; a phone that does not
            // know the offer sends JSON ones, which are taken as before.
            if (auto* resume = std::get_if<ShareMessage::ResumeFrom>(&answer->value)) resume->binary = binaryChunks_;
            replyIgnoringFailure(Payload::share(*answer));
          }
        } else if constexpr (std::is_same_v<T, Payload::Command>) {
          if (std::holds_alternative<RemoteCommand::RequestState>(value.value.value) && lastState_)
            replyIgnoringFailure(Payload::state(*lastState_));
          if (callbacks_.command) callbacks_.command(value.value, sender);
        }
      },
      envelope.payload.value);
}

// A chunk's memory goes to the share callback and not back to the reader, so a large piece is not
// copied.
void RemoteHost::handleChunk(std::string&& frame, ChunkFrame::Checked checked, LinkStream* stream, Reading& reading) {
  ChunkFrame chunk;
  try {
    chunk = ChunkFrame::read(frame);
  } catch (const std::exception&) {
    return;
  }
  if (!admit(chunk.guarded(), stream, reading, [&](std::string_view key) { chunk.verify(key, checked); })) return;
  if (!callbacks_.share) return;
  // The bytes stay in the frame's memory, its header taken off the front.
  const auto header = static_cast<std::size_t>(chunk.data.data() - frame.data());
  ShareMessage::Chunk piece{chunk.item, chunk.offset, LinkBytes{std::move(frame)}};
  piece.data.data.erase(0, header);
  const auto answer = callbacks_.share(ShareMessage{std::move(piece)}, chunk.sender);
  if (!answer) return;
  try {
    reply(Payload::share(*answer), stream);
  } catch (const std::exception&) {
  }
}

// Decides whether a frame is acted on, and ties its stream and connection to the sender at the
// first one that passes. The caller supplies the signature check, since envelopes and chunks are
// verified differently.
bool RemoteHost::admit(const Envelope& envelope, LinkStream* stream, Reading& reading,
                       const std::function<void(std::string_view)>& verify) {
  const auto device = trusted_.find(envelope.sender);
  if (device == trusted_.end()) {
    try {
      // Without a key on file nothing can be verified; the answer tells a phone forgotten here
      // while it was away to let go of this computer.
      reply(Payload::unpaired(), stream);
    } catch (const std::exception&) {
    }
    return false;
  }
  const auto owner = connectionOwners_.find(stream->connection());
  // A connection serves one phone: once a first phone was admitted on it, a frame naming another
  // sender is refused on each of its streams, before any verifying.
  if (owner != connectionOwners_.end() && owner->second != envelope.sender) return false;
  if (reading.device && *reading.device != envelope.sender) return false;
  try {
    // Signature first, so an envelope that fails it cannot touch the sender's replay marks; the
    // stream and connection are claimed below, after both checks pass.
    verify(device->second.signingKey.data);
    replay_.check(envelope);
  } catch (const std::exception&) {
    return false;
  }
  const Uuid sender = envelope.sender;
  connectionOwners_.try_emplace(stream->connection(), sender);
  if (!reading.device) {
    reading.device = sender;
    registerStream(stream, sender);
    announceDevices();
  }
  return true;
}

void RemoteHost::handleHello(const Envelope& envelope, const PairingMessage::Hello& hello, LinkStream* stream,
                             Reading& reading) {
  const auto token = tokens_.find(hello.token);
  const std::optional<double> expiry = token == tokens_.end() ? std::nullopt : std::optional(token->second);
  if (token != tokens_.end()) tokens_.erase(token);  // spent, whatever follows
  // The length is checked here so that a key of another size never reaches verify. The hello gets
  // no replay check: sent again, it finds its token gone.
  bool ok =
      expiry && *expiry > now().seconds && hello.signingKey.data.size() == 32 && hello.deviceID == envelope.sender;
  // A connection that already belongs to another phone pairs no one else.
  const auto owner = connectionOwners_.find(stream->connection());
  if (owner != connectionOwners_.end() && owner->second != hello.deviceID) ok = false;
  if (ok) {
    try {
      envelope.verify(hello.signingKey.data);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  // All these failures get the same reason, and the token is gone, so another try needs a new
  // code.
  if (!ok) {
    try {
      reply(Payload::pairing({PairingMessage::Reject{std::string(PairingMessage::kExpired)}}), stream);
    } catch (const std::exception&) {
    }
    return;
  }
  trusted_.insert_or_assign(hello.deviceID,
                            TrustedDevice{hello.deviceID, deviceName(hello.deviceName), hello.signingKey, now()});
  saveTrusted();
  // Marks from an earlier pairing of this phone must not count against the numbering of its new
  // one.
  replay_.forget(hello.deviceID);
  connectionOwners_.try_emplace(stream->connection(), hello.deviceID);
  if (reading.device && *reading.device != hello.deviceID) unregister(stream, reading.device);
  registerStream(stream, hello.deviceID);
  reading.device = hello.deviceID;
  try {
    reply(Payload::pairing({PairingMessage::Accept{LinkBytes{signingKey_.publicKey()}, machineID_, machineName_}}),
          stream);
    // Sent after the accept, since the phone drops a state until it has stored this computer.
    if (lastState_) reply(Payload::state(*lastState_), stream);
  } catch (const std::exception&) {
  }
  announceDevices();
}

std::string RemoteHost::frameFor(const Payload& payload) {
  return EnvelopeCodec::signedFrame(Envelope::make(payload, machineID_, sequence_.next(), now()), signingKey_);
}

void RemoteHost::reply(const Payload& payload, LinkStream* stream) { stream->send(frameFor(payload)); }

void RemoteHost::deliver(const Payload& payload, const Uuid& device) {
  const auto it = streams_.find(device);
  if (it == streams_.end() || it->second.empty()) throw ProtocolError(ProtocolError::Kind::notPaired);
  const std::vector<LinkStream*> open(it->second.begin(), it->second.end());
  // Each stream gets a frame of its own with a fresh sequence number; the same frame twice would
  // fail the phone's replay check.
  for (LinkStream* stream : open) stream->send(frameFor(payload));
}

// True says that no send threw, not that the phone has the payload.
bool RemoteHost::send(const Payload& payload, const Uuid& device) {
  try {
    deliver(payload, device);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void RemoteHost::broadcast(const Payload& payload) {
  // connected() returns a copy, and a failure for one phone does not keep the payload from the
  // others.
  for (const Uuid& device : connected()) send(payload, device);
}

void RemoteHost::publish(const RemoteState& state) {
  if (lastState_ == state) return;
  // Kept even with no phone connected, for those that pair or ask later.
  lastState_ = state;
  broadcast(Payload::state(state));
}

void RemoteHost::registerStream(LinkStream* stream, const Uuid& device) { streams_[device].insert(stream); }

void RemoteHost::unregister(LinkStream* stream, const std::optional<Uuid>& device) {
  if (!device) return;
  const auto it = streams_.find(*device);
  if (it == streams_.end() || !it->second.erase(stream)) return;
  // connected() counts each key of streams_ as a connected phone, so an empty set must not stay
  // behind.
  if (it->second.empty()) streams_.erase(it);
  announceDevices();
}

std::optional<PairingCode> RemoteHost::pairingCode() {
  if (!port_ || !pin_) return std::nullopt;
  const double t = now().seconds;
  // Earlier codes still in time stay valid beside the new one. A token is over at its exact expiry
  // time, both here and in handleHello.
  std::erase_if(tokens_, [&](const auto& entry) { return entry.second <= t; });
  std::string token = SecureRandom::token(32);
  tokens_[token] = t + kTokenSeconds;
  return PairingCode{machineID_, machineName_, std::move(token), advertisedHost_, *port_, *pin_};
}

std::vector<TrustedDevice> RemoteHost::devices() const {
  std::vector<TrustedDevice> out;
  for (const auto& [id, device] : trusted_) out.push_back(device);
  std::ranges::stable_sort(out, {}, [](const TrustedDevice& d) { return d.pairedAt.seconds; });
  return out;
}

std::set<Uuid> RemoteHost::connected() const {
  std::set<Uuid> out;
  for (const auto& [device, open] : streams_) out.insert(device);
  return out;
}

void RemoteHost::forget(const Uuid& device) {
  // The notice has to go out before the streams are taken down below.
  if (streams_.contains(device)) send(Payload::unpaired(), device);
  if (const auto it = streams_.find(device); it != streams_.end()) {
    const std::vector<LinkStream*> open(it->second.begin(), it->second.end());
    // Entries go before the cancels, so a stream that reports its end in response finds nothing
    // left to remove or announce.
    streams_.erase(it);
    for (LinkStream* stream : open) {
      reading_.erase(stream);
      stream->cancel();
    }
  }
  std::erase_if(connectionOwners_, [&](const auto& entry) { return entry.second == device; });
  // From here on a frame from this phone gets the unpaired reply in admit.
  trusted_.erase(device);
  replay_.forget(device);
  saveTrusted();
  announceDevices();
}

void RemoteHost::saveTrusted() {
  std::vector<TrustedDevice> list;
  for (const auto& [id, device] : trusted_) list.push_back(device);
  // The whole list is rewritten, under the name the constructor reads.
  store_.saveTrustedDevices(scope_ + "trustedDevices", list);
}

void RemoteHost::announceDevices() {
  if (callbacks_.devicesChanged) callbacks_.devicesChanged(devices(), connected());
}

}  // namespace brevanto
