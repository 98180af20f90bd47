#pragma once
// Thread: one, its owner's.
//
// A phone's side of the link, above the transport: its id and key, pairing with a
// scanned code, and the envelopes to and from the computer it is paired with. The
// transport dials the code's host and port, checks the certificate against its pin,
// sends what this hands it and feeds back what arrives.

#include <optional>
#include <string>
#include <vector>

#include "link/Envelope.h"
#include "link/LinkStore.h"
#include "link/Pairing.h"
#include "link/ReplayGuard.h"

namespace brevanto {

class RemoteClient {
 public:
  struct Event {
    enum class Kind { paired, pairingFailed, unpaired, message };
    Kind kind = Kind::message;
    std::optional<PairedMac> mac;    // paired
    std::string reason;              // pairingFailed
    std::optional<Payload> payload;  // message
  };

  // Reads (and on first use makes) the phone's id and key, each name behind
  // `scope`. Throws LinkStore::Locked.
  RemoteClient(std::string deviceName, const std::string& scope, LinkStore& store, Settings& settings,
               LinkClock clock = {});

  const Uuid& deviceID() const { return deviceID_; }
  const std::optional<PairedMac>& pairedMac() const { return mac_; }
  void setPairedMac(std::optional<PairedMac> mac) { mac_ = std::move(mac); }

  // Starts pairing with a scanned code: the frame of the hello to send first.
  std::string beginPairing(const PairingCode& code);
  // What the bytes from the computer amount to. Throws ProtocolError frameTooLarge:
  // the connection is then to be closed.
  std::vector<Event> received(std::string_view bytes);
  // The frame of a payload for the paired computer; throws ProtocolError notPaired
  // without one.
  std::string frame(const Payload& payload);
  // A fresh reader for a new connection.
  void reconnected() { reader_ = FrameReader(); }

 private:
  std::string signedFrame(const Payload& payload);

  std::string deviceName_;
  LinkClock clock_;
  Uuid deviceID_;
  SigningKey signingKey_;
  SequenceCounter sequence_;
  ReplayGuard replay_;  // without a key: marks live as long as the process
  FrameReader reader_;
  std::optional<PairingCode> pending_;
  std::optional<PairedMac> mac_;
};

}  // namespace brevanto
