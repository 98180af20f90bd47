#pragma once
// Thread: one, the link's; the transport calls in and the callbacks are called on it.
//
// This computer's side of the phone link, above the transport: it reads frames from
// every stream the transport accepts, checks each envelope (the sender's trusted key,
// then the replay guard), answers pairing hellos, hands everything else to the
// program through its callbacks, and signs what it sends back. A connection belongs
// to the first device verified on it: envelopes of another sender on it are dropped,
// and a hello must come from the device it names. A frame announcing more than
// 1 MiB ends its stream.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/Envelope.h"
#include "link/LinkStore.h"
#include "link/Pairing.h"
#include "link/ReplayGuard.h"

namespace brevanto {

// One stream of a phone's connection, as the transport hands it over.
class LinkStream {
 public:
  virtual ~LinkStream() = default;
  // The connection the stream belongs to.
  virtual std::uint64_t connection() const = 0;
  // Sends a frame without ending the stream; the outcome is not reported.
  virtual void send(std::string frame) = 0;
  // Ends the stream; the transport then reports it ended.
  virtual void cancel() = 0;
};

class RemoteHost {
 public:
  static constexpr std::size_t kMaxStreamsPerConnection = 8;
  static constexpr double kTokenSeconds = 120;
  static constexpr std::size_t kMaxNameCharacters = 64;

  struct Callbacks {
    std::function<void(const RemoteCommand&, const Uuid& device)> command;
    std::function<void(const std::vector<TrustedDevice>&, const std::set<Uuid>& connected)> devicesChanged;
    // A chunk's bytes are the callee's to keep.
    std::function<std::optional<ShareMessage>(ShareMessage&&, const Uuid& device)> share;
    std::function<std::optional<Payload>(const Payload&, const Uuid& device)> message;
  };

  // Reads (and on first use makes) this computer's id, key and trusted list, each
  // name behind `scope`. Throws LinkStore::Locked when the keyring cannot be read.
  RemoteHost(std::string machineName, const std::string& scope, Callbacks callbacks, LinkStore& store,
             Settings& settings, LinkClock clock = {});

  const Uuid& machineID() const { return machineID_; }
  const std::string& machineName() const { return machineName_; }
  const std::string& publicKey() const { return signingKey_.publicKey(); }

  // The transport's listener: its port, the pin of its certificate and the host that
  // codes send phones to (thisLinkHost's) while it listens; nothing once it stopped
  // (every stream is then dropped).
  void setListening(std::optional<std::uint16_t> port, std::optional<LinkBytes> pin, std::string advertisedHost = {});
  std::optional<std::uint16_t> port() const { return port_; }

  // A stream accepted by the transport; false (and cancelled) beyond 8 on one
  // connection.
  bool opened(LinkStream* stream);
  // Bytes read from a stream, the frames they complete handled at once.
  void received(LinkStream* stream, std::string_view bytes);
  // The same for a transport that reads much at once: the frames are kept, in order,
  // until handleArrived(), which it calls once it has acknowledged what it read, so
  // that the phone sends on while the chunks are checked.
  void arrived(LinkStream* stream, std::string_view bytes);
  void handleArrived();
  // The stream ended or failed; it is not used again.
  void ended(LinkStream* stream);

  // A fresh one-time code, good for two minutes; nothing while not listening.
  std::optional<PairingCode> pairingCode();
  // The trusted phones, oldest pairing first.
  std::vector<TrustedDevice> devices() const;
  std::set<Uuid> connected() const;
  // Drops a phone's trust and closes its streams.
  void forget(const Uuid& device);

  // Pushes the state to every connected phone unless it is the one sent last.
  void publish(const RemoteState& state);
  void broadcast(const Payload& payload);
  // False when the phone has no open stream or the payload cannot be sent.
  bool send(const Payload& payload, const Uuid& device);
  // Throws ProtocolError notPaired without an open stream, and encoding errors.
  void deliver(const Payload& payload, const Uuid& device);

  // A name as shown to the person and to phones: printable, on one line, at most 64
  // characters (a longer one cut and ending with "…"); empty when nothing is left.
  static std::string cleanName(std::string_view name);
  // A name from a peer as shown: cleanName, "iPhone" when empty.
  static std::string deviceName(std::string_view name);

  // Whether resume points offer the phone binary chunk frames (on unless a test plays
  // a computer from before them).
  void setBinaryChunks(bool offered) { binaryChunks_ = offered; }

 private:
  struct Reading {
    FrameReader reader;
    std::optional<Uuid> device;       // recognised on this stream
    std::deque<std::string> waiting;  // whole frames not yet handled, in order
    // Made for the first chunk frame; ends before the frames and the reader let go of
    // their bytes.
    std::unique_ptr<ChunkDigestAhead> ahead;
  };
  void handleWaiting(LinkStream* stream);
  void handle(std::string&& frame, ChunkFrame::Checked checked, LinkStream* stream, Reading& reading);
  void handleChunk(std::string&& frame, ChunkFrame::Checked checked, LinkStream* stream, Reading& reading);
  // The checks every message passes before it is acted on: a trusted sender (else
  // the unpaired answer), the one device of its connection and stream, its signature
  // by that device's key and the replay guard. Registers the stream on the first.
  bool admit(const Envelope& envelope, LinkStream* stream, Reading& reading,
             const std::function<void(std::string_view)>& verify);
  void handleHello(const Envelope& envelope, const PairingMessage::Hello& hello, LinkStream* stream, Reading& reading);
  void reply(const Payload& payload, LinkStream* stream);
  std::string frameFor(const Payload& payload);
  void registerStream(LinkStream* stream, const Uuid& device);
  void unregister(LinkStream* stream, const std::optional<Uuid>& device);
  void announceDevices();
  void saveTrusted();
  LinkDate now() const { return clock_(); }

  std::string machineName_;
  std::string scope_;
  Callbacks callbacks_;
  LinkStore& store_;
  LinkClock clock_;
  Uuid machineID_;
  SigningKey signingKey_;
  SequenceCounter sequence_;
  ReplayGuard replay_;
  std::map<Uuid, TrustedDevice> trusted_;
  std::map<std::string, double> tokens_;  // token to expiry, seconds since 1970
  std::optional<RemoteState> lastState_;
  std::optional<std::uint16_t> port_;
  std::optional<LinkBytes> pin_;
  std::string advertisedHost_;
  std::map<LinkStream*, Reading> reading_;
  std::map<Uuid, std::set<LinkStream*>> streams_;
  std::map<std::uint64_t, Uuid> connectionOwners_;
  bool binaryChunks_ = true;
};

}  // namespace brevanto
