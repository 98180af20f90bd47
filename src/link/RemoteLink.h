#pragma once
// Thread: its owner's, which runs an event loop.
//
// Gets a phone's RemoteClient to its computer and keeps it there: before each attempt
// it looks on the network for the computer's current address (when it has a way to),
// dials it over QUIC with the pin, and hands the client what arrives. An attempt that
// has not got to connected within 8 s is ended; between attempts it waits as the
// client's back-off says, retrying without limit until the client is refused, let go
// or stopped. While connected it asks for the computer's state every 20 s, which also
// keeps the connection from going idle.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "link/MacDiscovery.h"
#include "link/QuicLink.h"
#include "link/RemoteClient.h"
#include "link/ShareOutbox.h"
#include "link/ShareReadAhead.h"

namespace brevanto {

class RemoteLink : public QObject {
 public:
  struct Timing {
    std::chrono::milliseconds watchdog{8000};
    std::chrono::milliseconds heartbeat{20000};
    std::chrono::milliseconds look{MacDiscovery::kLookTime};
    double backoffScale = 1.0;  // seconds of pause per second of back-off
  };

  // `discovery` may be empty: the stored address is then always dialled.
  RemoteLink(RemoteClient& client, LinkThread& thread, std::unique_ptr<MacDiscovery> discovery = {});
  RemoteLink(RemoteClient& client, LinkThread& thread, std::unique_ptr<MacDiscovery> discovery, Timing timing);
  ~RemoteLink() override;

  RemoteClient& client() { return client_; }

  // Pairs with a scanned code, or goes back to a computer paired before, and starts
  // trying; an attempt under way is ended first.
  void pair(const PairingCode& code);
  void connect(const PairedMac& mac);
  // Tries again at once unless connected (a refused client too).
  void reconnectIfNeeded();
  // Lets the computer go: no more attempts, the connection ended, idle.
  void forget();

  // Sends a payload to the paired computer, not waiting for it to arrive. Throws
  // ProtocolError notPaired without a connection.
  void send(const Payload& payload);
  // Sends a command while connected; false when it could not go.
  bool send(const RemoteCommand& command);
  // What was sent and is not yet acknowledged by the computer; 0 without a connection.
  std::size_t unacknowledged() const;

  // Runs the owner's event loop until connected (true), refused or out of time (false).
  bool waitUntilConnected(std::chrono::milliseconds timeout);

  // Delivers one item of the outbox while connected, running the owner's event loop:
  // the offer, the file from where the computer says it stopped in 512 KiB chunks
  // (at most 8 sent and not yet acknowledged), the end and the receipt. The
  // item leaves the outbox once the computer has it. `progress` is told the fraction
  // sent. The answer is the computer's receipt, or why it did not come.
  struct ShareOutcome {
    bool ok = false;
    std::string message;
  };
  static constexpr std::chrono::seconds kOfferPatience{20}, kEndPatience{60};
  static constexpr int kShareAttempts = 3;
  static constexpr std::size_t kChunksInFlight = 8;
  ShareOutcome sendFromOutbox(const ShareOutbox::Entry& entry, const ShareOutbox& outbox,
                              const std::function<void(double)>& progress = {});
  ShareOutcome sendShare(const ShareOutbox::Entry& entry, const std::function<void(double)>& progress = {});

  // Every event of the client, as it happens.
  std::function<void(const RemoteClient::Event&)> onEvent;

 private:
  void restartLoop();
  void attempt();
  void dial(const RemoteClient::Target& target);
  void ready(std::uint64_t dial);
  void arrived(std::uint64_t dial, const std::string& bytes);
  void ended(std::uint64_t dial, bool rejected);
  void dropConnection();
  void deliver(std::vector<RemoteClient::Event> events);
  void startHeartbeat();
  // What makes each chunk of an item: its signed binary frame, or its bytes for a
  // chunk message.
  ShareReadAhead::Queue chunkMaker(const Uuid& item, bool binary);
  std::optional<ShareMessage> awaitShareReply(const Uuid& id, std::chrono::milliseconds patience);
  bool running() const;

  RemoteClient& client_;
  LinkThread& thread_;
  std::unique_ptr<MacDiscovery> discovery_;
  Timing timing_;
  RemoteClient::Backoff backoff_;
  std::unique_ptr<QuicEndpoint> connection_;
  std::uint64_t dial_ = 0;  // the current dial's number; a callback of another is stale
  std::uint64_t loop_ = 0;  // the current loop's number; 0 when no loop runs
  bool discovered_ = false;
  std::chrono::steady_clock::time_point dialStarted_;
  QTimer watchdog_, heartbeat_, pause_;
  std::optional<std::pair<Uuid, ShareMessage>> shareReply_;  // the newest resume point or receipt
};

}  // namespace brevanto
