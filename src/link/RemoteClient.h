#pragma once
// Thread: one, its owner's.
//
// A phone's side of the link, above the transport: its id and key, its status, pairing
// with a scanned code, and the envelopes to and from the computer it is paired with.
// The transport dials the code's host and port, checks the certificate against its
// pin, sends what this hands it and feeds back what arrives; it tells this when the
// connection is ready and when it ended.
//
// What happens reaches the owner as events, kept for it until taken: the newest 32,
// so an owner that falls behind loses the oldest.

#include <cstddef>
#include <deque>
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
  static constexpr std::size_t kKeptEvents = 32;

  struct Status {
    enum class Kind { waiting, idle, connecting, connected, refused };
    Kind kind = Kind::idle;
    int retryIn = 0;  // waiting: whole seconds, rounded up
    bool operator==(const Status&) const = default;
    static Status waiting(int seconds) { return {Kind::waiting, seconds}; }
  };

  // The pause between two attempts at a connection: 1, 2, 4 … 30 s, each scaled by a
  // random factor from one half to one; an attempt whose connection stayed up for more
  // than a minute starts the sequence again.
  struct Backoff {
    static constexpr double kFirst = 1.0, kLongest = 30.0, kSettled = 60.0;  // seconds
    double next = kFirst;
    // The pause after an attempt that lasted `elapsed` seconds, scaled by `factor`;
    // the one after it grows.
    double pause(double elapsed, double factor);
    // A factor drawn evenly from [0.5, 1].
    static double randomFactor();
    // What the waiting status says of a pause: whole seconds, rounded up.
    static int retryIn(double pause);
  };

  struct Event {
    enum class Kind { status, state, paired, pairingFailed, message, unpaired };
    explicit Event(Kind k) : kind(k) {}
    Kind kind;
    std::optional<PairedMac> mac;      // paired
    std::string reason;                // pairingFailed: the computer's words
    std::optional<Payload> payload;    // message: an approval, chat or camera payload
    Status status = {};                // status
    std::optional<RemoteState> state;  // state
  };

  // Reads (and on first use makes) the phone's id and key, each name behind
  // `scope`. Throws LinkStore::Locked. Idle, with no computer and no connection.
  RemoteClient(std::string deviceName, const std::string& scope, LinkStore& store, Settings& settings,
               LinkClock clock = {});

  const Uuid& deviceID() const { return deviceID_; }
  const std::string& deviceName() const { return deviceName_; }
  const std::optional<PairedMac>& pairedMac() const { return mac_; }
  const std::optional<PairingCode>& pendingCode() const { return pending_; }
  const Status& status() const { return status_; }
  bool isConnected() const { return status_.kind == Status::Kind::connected; }

  // Pairs anew with a scanned code (the paired computer, if any, is let go), or goes
  // back to one paired before: either way the next connection is tried.
  void pair(const PairingCode& code);
  void connect(const PairedMac& mac);
  // Lets the computer and any pairing go: idle, connection and reader dropped.
  void forget();
  // Sets the status; a change is told as an event, the same status again is not.
  void setStatus(const Status& status);

  // Where the next attempt goes: the pending code's computer, else the paired one.
  struct Target {
    Uuid machineID;
    std::string host;
    std::uint16_t port = 0;
    LinkBytes pin;
    bool discovered = false;  // the address came from the network, not from the pairing
    bool operator==(const Target&) const = default;
  };
  // None with neither a code nor a computer. Whether to look on the network first:
  // not right after an address found there failed the pin.
  std::optional<Target> target() const;
  bool shouldDiscover() const { return !skipDiscovery_; }
  // The target at the address a look found (or the stored one when none): it counts
  // as discovered when it differs from the stored one. Ends the one-shot skip.
  Target dialTarget(const std::optional<std::string>& foundHost, std::optional<std::uint16_t> foundPort);
  // The computer at the address dialled failed the pin: an address found on the
  // network is let go for the stored one at the next attempt; the stored address
  // itself failing stops the client (refused) until it pairs or connects anew.
  void pinFailed(bool discovered);

  // The connection is ready. Paired: connected, and the frame asking for the
  // computer's state. Pairing: the hello to send; the status stays connecting.
  std::string connectionReady();
  // The connection ended: a reader for the next one, and connected becomes connecting.
  void connectionEnded();
  // Starts pairing with a scanned code: the frame of the hello to send first.
  std::string beginPairing(const PairingCode& code);
  // Handles the bytes from the computer and hands back every event not yet taken.
  // Throws ProtocolError frameTooLarge: the connection is then to be closed.
  std::vector<Event> received(std::string_view bytes);
  // The events not yet taken, oldest first; taking them empties the list.
  std::vector<Event> takeEvents();
  // The frame of a payload for the paired computer; throws ProtocolError notPaired
  // without one.
  std::string frame(const Payload& payload);
  // The binary frame of a share chunk for the paired computer, for one whose resume
  // point offered it; throws ProtocolError notPaired without one.
  std::string chunkFrame(const Uuid& item, std::int64_t offset, std::string_view data);
  // What the next share chunk's frame is signed with, for a frame made on another
  // thread: its sequence number and time are taken now, so frames sent in the order
  // these were taken keep their numbers rising. The key stays the client's. Throws
  // ProtocolError notPaired without a paired computer.
  struct ChunkSigning {
    const SigningKey* key = nullptr;
    Uuid sender;
    std::uint64_t sequence = 0;
    LinkDate timestamp;
  };
  ChunkSigning nextChunk();
  // The frame of a command while connected to the paired computer; none otherwise.
  std::optional<std::string> commandFrame(const RemoteCommand& command);
  // A fresh reader for a new connection.
  void reconnected() { reader_ = FrameReader(); }

  // What the computer's answer to a tool call gives its caller: the result's JSON
  // bytes, or the failure's words.
  struct ToolAnswer {
    bool ok = false;
    std::string json;   // with ok
    std::string error;  // without
  };
  static ToolAnswer toolAnswer(const ToolMessage::Result& result);
  static constexpr std::string_view kToolTimedOut = "Your computer didn't answer in time.";
  // What a request or tool call still waiting is told when its connection ends.
  static constexpr std::string_view kConnectionLost = "Lost the connection to your computer.";

 private:
  std::string signedFrame(const Payload& payload);
  void tell(Event event);
  void handle(const Envelope& envelope);
  void handlePairingReply(const Envelope& envelope);

  std::string deviceName_;
  LinkClock clock_;
  Uuid deviceID_;
  SigningKey signingKey_;
  SequenceCounter sequence_;
  ReplayGuard replay_;  // without a key: marks live as long as the process
  FrameReader reader_;
  std::optional<PairingCode> pending_;
  std::optional<PairedMac> mac_;
  Status status_;
  bool skipDiscovery_ = false;
  std::deque<Event> events_;
};

}  // namespace brevanto
