/*
 * Runs the phone's end of the link over a scanned code (pending_), a paired computer (mac_) and a
 * status. The owner calls pair or connect, dials what dialTarget returns, sends the frame
 * connectionReady gives and feeds arriving bytes to received. Those bytes pass through the reader
 * and the decoder to handle, which treats replies to a pending code apart from the traffic of the
 * paired computer. Outcomes are queued as events, and received returns the queue. JSON envelopes
 * and chunk frames are signed with one key and numbered by one counter.
 */
#include "link/RemoteClient.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "foundation/OutsideJson.h"

namespace brevanto {

// With a factor of 1, short attempts pause 1, 2, 4, 8, 16, 30 and then 30 s again, as twice 16 is
// capped. After an attempt of over 60 s the pause is 1 s whatever next had reached, and next
// becomes 2.
double RemoteClient::Backoff::pause(double elapsed, double factor) {
  const bool settled = elapsed > kSettled;
  const double pause = (settled ? kFirst : next) * factor;
  next = std::min(kLongest, settled ? 2 * kFirst : next * 2);
  return pause;
}

double RemoteClient::Backoff::randomFactor() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // Both ends included: [0.5, 1] through the next representable value past 1.
  return std::uniform_real_distribution<double>(0.5, std::nextafter(1.0, 2.0))(engine);
}

int RemoteClient::Backoff::retryIn(double pause) { return static_cast<int>(std::ceil(pause)); }

// clock_ is declared before sequence_ and replay_, which are built from it; declared after them,
// it would be read before it exists.
RemoteClient::RemoteClient(std::string deviceName, const std::string& scope, LinkStore& store, Settings& settings,
                           LinkClock clock)
    : deviceName_(std::move(deviceName)),
      clock_(clock ? std::move(clock) : LinkClock(&LinkDate::now)),
      deviceID_(store.storedUUID(scope + "remote.client.deviceID")),
      signingKey_(store.signingKey(scope + "client.signingKey")),
      sequence_(&settings, scope + "remote.client.sequence", clock_),
      replay_(nullptr, std::nullopt, clock_) {}

void RemoteClient::tell(Event event) {
  events_.push_back(std::move(event));
  while (events_.size() > kKeptEvents) events_.pop_front();
}

std::vector<RemoteClient::Event> RemoteClient::takeEvents() {
  std::vector<Event> out(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
  events_.clear();
  return out;
}

void RemoteClient::setStatus(const Status& status) {
  // The seconds count in the comparison too: waiting 3 followed by waiting 2 is a change and is
  // told.
  if (status == status_) return;
  status_ = status;
  Event told{Event::Kind::status};
  told.status = status;
  tell(std::move(told));
}

void RemoteClient::pair(const PairingCode& code) {
  skipDiscovery_ = false;
  mac_.reset();
  pending_ = code;
  // Half a frame from the old connection would otherwise be joined to the first bytes of the next.
  reader_ = FrameReader();
  setStatus({Status::Kind::connecting});
}

void RemoteClient::connect(const PairedMac& mac) {
  mac_ = mac;
  pending_.reset();
  reader_ = FrameReader();
  setStatus({Status::Kind::connecting});
}

void RemoteClient::forget() {
  mac_.reset();
  pending_.reset();
  reader_ = FrameReader();
  setStatus({Status::Kind::idle});
}

std::optional<RemoteClient::Target> RemoteClient::target() const {
  // beginPairing can set a code while a computer is still paired, so both may be present; the code
  // wins.
  if (pending_) return Target{pending_->machineID, pending_->host, pending_->port, pending_->pin};
  if (mac_) return Target{mac_->machineID, mac_->host, mac_->port, mac_->pin};
  return std::nullopt;
}

RemoteClient::Target RemoteClient::dialTarget(const std::optional<std::string>& foundHost,
                                              std::optional<std::uint16_t> foundPort) {
  // Read and cleared at once, so the skip holds for one attempt even when the look found nothing.
  const bool skipped = skipDiscovery_;
  skipDiscovery_ = false;
  Target to = target().value_or(Target{});
  if (skipped || !foundHost || !foundPort) return to;
  // Compared before the stored address is overwritten: the stored host found at port 7900 instead
  // of 7879 counts as discovered, the same host and port does not.
  to.discovered = *foundHost != to.host || *foundPort != to.port;
  to.host = *foundHost;
  to.port = *foundPort;
  return to;
}

void RemoteClient::pinFailed(bool discovered) {
  if (discovered) {
    skipDiscovery_ = true;
    return;
  }
  setStatus({Status::Kind::refused});
}

std::string RemoteClient::connectionReady() {
  if (pending_) return beginPairing(*pending_);
  if (!mac_) throw ProtocolError(ProtocolError::Kind::notPaired);
  setStatus({Status::Kind::connected});
  // So that the computer answers with its state at once.
  return signedFrame(Payload::command({RemoteCommand::RequestState{}}));
}

void RemoteClient::connectionEnded() {
  reader_ = FrameReader();
  // Idle, waiting and refused stay as they are, so a refused client is not set trying again by its
  // connection closing.
  if (isConnected()) setStatus({Status::Kind::connecting});
}

std::string RemoteClient::signedFrame(const Payload& payload) {
  return EnvelopeCodec::signedFrame(Envelope::make(payload, deviceID_, sequence_.next(), clock_()), signingKey_);
}

std::string RemoteClient::beginPairing(const PairingCode& code) {
  pending_ = code;
  // The hello carries the public half of the key that signs it, which lets the computer check a
  // phone it does not know yet.
  return signedFrame(Payload::pairing(
      {PairingMessage::Hello{deviceID_, deviceName_, code.token, LinkBytes{signingKey_.publicKey()}}}));
}

std::string RemoteClient::frame(const Payload& payload) {
  if (!mac_) throw ProtocolError(ProtocolError::Kind::notPaired);
  return signedFrame(payload);
}

std::string RemoteClient::chunkFrame(const Uuid& item, std::int64_t offset, std::string_view data) {
  const ChunkSigning s = nextChunk();
  return ChunkFrame::make(*s.key, s.sender, s.sequence, s.timestamp, item, offset, data);
}

RemoteClient::ChunkSigning RemoteClient::nextChunk() {
  if (!mac_) throw ProtocolError(ProtocolError::Kind::notPaired);
  // Chunks draw from the same counter as envelopes, because the computer checks both against one
  // set of marks for this phone. A number taken here is spent even if the frame is never sent.
  const std::uint64_t sequence = sequence_.next();
  return {&signingKey_, deviceID_, sequence, clock_()};
}

std::optional<std::string> RemoteClient::commandFrame(const RemoteCommand& command) {
  if (!isConnected() || !mac_) return std::nullopt;
  try {
    return signedFrame(Payload::command(command));
  } catch (const std::exception&) {
    return std::nullopt;  // a command nobody waits for: its failure is dropped
  }
}

std::vector<RemoteClient::Event> RemoteClient::received(std::string_view bytes) {
  for (auto& frame : reader_.append(bytes)) {
    Envelope envelope;
    try {
      envelope = EnvelopeCodec::decode(frame);
    } catch (const std::exception&) {
      continue;
    }
    // The envelope holds nothing of its frame, whose memory then takes the next one.
    reader_.reuse(std::move(frame));
    // This may forget the computer partway through the batch: a state frame after an unpaired one
    // finds no mac_ and is dropped.
    handle(envelope);
  }
  return takeEvents();
}

void RemoteClient::handlePairingReply(const Envelope& envelope) {
  const auto* pairing = std::get_if<Payload::Pairing>(&envelope.payload.value);
  if (!pairing) return;
  if (const auto* accept = std::get_if<PairingMessage::Accept>(&pairing->value.value)) {
    if (accept->machineID != pending_->machineID) return;
    try {
      // Checked under the key the accept itself brings, so this shows that its sender holds that
      // key; the link to the scanned code is the pin, which the transport checks.
      envelope.verify(accept->macSigningKey.data);
      replay_.check(envelope);
    } catch (const std::exception&) {
      return;
    }
    // Built from the code before it is cleared, with the code's address and not one found on the
    // network.
    mac_ = PairedMac{accept->machineID, accept->machineName, pending_->host,
                     pending_->port,    pending_->pin,       accept->macSigningKey};
    pending_.reset();
    setStatus({Status::Kind::connected});
    Event told{Event::Kind::paired};
    told.mac = mac_;
    tell(std::move(told));
    return;
  }
  if (const auto* reject = std::get_if<PairingMessage::Reject>(&pairing->value.value)) {
    // Acted on as it came over the pinned connection: a refusal carries no key.
    pending_.reset();
    Event told{Event::Kind::pairingFailed};
    told.reason = reject->reason;
    tell(std::move(told));
    forget();
  }
}

void RemoteClient::handle(const Envelope& envelope) {
  // Once an accept has cleared pending_, the state that follows it, even in the same bytes, takes
  // the ordinary path below.
  if (pending_ && envelope.sender == pending_->machineID) return handlePairingReply(envelope);
  // Anything else, or anything that fails its checks, is dropped without a trace.
  if (!mac_ || envelope.sender != mac_->machineID) return;
  try {
    envelope.verify(mac_->signingKey.data);
    replay_.check(envelope);
  } catch (const std::exception&) {
    return;
  }
  std::visit(
      [&](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, Payload::State>) {
          Event told{Event::Kind::state};
          told.state = value.value;
          tell(std::move(told));
        } else if constexpr (std::is_same_v<Case, Payload::Approval> || std::is_same_v<Case, Payload::Chat> ||
                             std::is_same_v<Case, Payload::Camera>) {
          Event told{Event::Kind::message};
          told.payload = envelope.payload;
          tell(std::move(told));
        } else if constexpr (std::is_same_v<Case, Payload::Share>) {
          // The computer's resume point or receipt, for the share that waits on its id.
          if (std::holds_alternative<ShareMessage::ResumeFrom>(value.value.value) ||
              std::holds_alternative<ShareMessage::Received>(value.value.value)) {
            Event told{Event::Kind::message};
            told.payload = envelope.payload;
            tell(std::move(told));
          }
        } else if constexpr (std::is_same_v<Case, Payload::Tool>) {
          // A tool call's result, for the caller that waits on its id; a call means nothing here.
          if (std::holds_alternative<ToolMessage::Result>(value.value.value)) {
            Event told{Event::Kind::message};
            told.payload = envelope.payload;
            tell(std::move(told));
          }
        } else if constexpr (std::is_same_v<Case, Payload::Unpaired>) {
          tell(Event{Event::Kind::unpaired});
          forget();
        }
        // A pairing or a command from the computer means nothing here.
      },
      envelope.payload.value);
}

RemoteClient::ToolAnswer RemoteClient::toolAnswer(const ToolMessage::Result& result) {
  if (result.ok) return {true, result.json.data, {}};
  // Bytes that do not parse become a null value and end in the fixed sentence, as do an array or
  // an error that is not a string; {"error":"No such file"} gives No such file.
  const Json parsed = tryParseJson(result.json.data).value_or(Json());
  if (parsed.is_object())
    if (const auto it = parsed.find("error"); it != parsed.end() && it->is_string())
      return {false, {}, it->get<std::string>()};
  return {false, {}, "The tool failed."};
}

}  // namespace brevanto
