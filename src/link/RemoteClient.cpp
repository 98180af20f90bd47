#include "link/RemoteClient.h"

namespace brevanto {

RemoteClient::RemoteClient(std::string deviceName, const std::string& scope, LinkStore& store, Settings& settings,
                           LinkClock clock)
    : deviceName_(std::move(deviceName)),
      clock_(clock ? std::move(clock) : LinkClock(&LinkDate::now)),
      deviceID_(store.storedUUID(scope + "remote.client.deviceID")),
      signingKey_(store.signingKey(scope + "client.signingKey")),
      sequence_(&settings, scope + "remote.client.sequence", clock_),
      replay_(nullptr, std::nullopt, clock_) {}

std::string RemoteClient::signedFrame(const Payload& payload) {
  return EnvelopeCodec::frame(Envelope::make(payload, deviceID_, sequence_.next(), clock_()).signedWith(signingKey_));
}

std::string RemoteClient::beginPairing(const PairingCode& code) {
  pending_ = code;
  return signedFrame(Payload::pairing(
      {PairingMessage::Hello{deviceID_, deviceName_, code.token, LinkBytes{signingKey_.publicKey()}}}));
}

std::string RemoteClient::frame(const Payload& payload) {
  if (!mac_) throw ProtocolError(ProtocolError::Kind::notPaired);
  return signedFrame(payload);
}

std::vector<RemoteClient::Event> RemoteClient::received(std::string_view bytes) {
  std::vector<Event> events;
  for (const auto& frame : reader_.append(bytes)) {
    Envelope envelope;
    try {
      envelope = EnvelopeCodec::decode(frame);
    } catch (const std::exception&) {
      continue;
    }
    const auto* pairing = std::get_if<Payload::Pairing>(&envelope.payload.value);
    if (pending_ && pairing) {
      if (const auto* accept = std::get_if<PairingMessage::Accept>(&pairing->value.value)) {
        if (accept->machineID != pending_->machineID || envelope.sender != pending_->machineID) continue;
        try {
          envelope.verify(accept->macSigningKey.data);
          replay_.check(envelope);
        } catch (const std::exception&) {
          continue;
        }
        mac_ = PairedMac{accept->machineID, accept->machineName, pending_->host,
                         pending_->port,    pending_->pin,       accept->macSigningKey};
        pending_.reset();
        events.push_back({Event::Kind::paired, mac_, {}, {}});
        continue;
      }
      if (const auto* reject = std::get_if<PairingMessage::Reject>(&pairing->value.value)) {
        pending_.reset();
        events.push_back({Event::Kind::pairingFailed, {}, reject->reason, {}});
        continue;
      }
    }
    if (!mac_ || envelope.sender != mac_->machineID) continue;
    if (std::holds_alternative<Payload::Unpaired>(envelope.payload.value)) {
      // Unsigned checks would let anyone unpair the phone: it must verify too.
      try {
        envelope.verify(mac_->signingKey.data);
      } catch (const std::exception&) {
        continue;
      }
      events.push_back({Event::Kind::unpaired, {}, {}, {}});
      continue;
    }
    try {
      envelope.verify(mac_->signingKey.data);
      replay_.check(envelope);
    } catch (const std::exception&) {
      continue;
    }
    events.push_back({Event::Kind::message, {}, {}, envelope.payload});
  }
  return events;
}

}  // namespace brevanto
