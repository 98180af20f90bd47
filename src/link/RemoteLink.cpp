#include "link/RemoteLink.h"

#include "link/ShareLimits.h"
#include "link/ShareReceiver.h"
#include "log/Log.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace brevanto {

using Kind = RemoteClient::Status::Kind;

RemoteLink::RemoteLink(RemoteClient& client, LinkThread& thread, std::unique_ptr<MacDiscovery> discovery)
    : RemoteLink(client, thread, std::move(discovery), Timing{}) {}

RemoteLink::RemoteLink(RemoteClient& client, LinkThread& thread, std::unique_ptr<MacDiscovery> discovery, Timing timing)
    : client_(client), thread_(thread), discovery_(std::move(discovery)), timing_(timing) {
  for (QTimer* timer : {&watchdog_, &pause_}) timer->setSingleShot(true);
  for (QTimer* timer : {&watchdog_, &heartbeat_, &pause_}) timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(&pause_, &QTimer::timeout, this, [this] { attempt(); });
  QObject::connect(&heartbeat_, &QTimer::timeout, this, [this] {
    if (client_.isConnected() && client_.pairedMac()) send(RemoteCommand{RemoteCommand::RequestState{}});
  });
  QObject::connect(&watchdog_, &QTimer::timeout, this, [this] {
    // Not connected in time (a pairing the computer has not accepted included): end
    // the attempt so that the loop backs off and tries again.
    if (connection_ && !client_.isConnected()) connection_->close();
  });
}

RemoteLink::~RemoteLink() {
  loop_ = 0;
  ++dial_;
  connection_.reset();
}

bool RemoteLink::running() const {
  return loop_ != 0 && client_.status().kind != Kind::refused && client_.target().has_value();
}

void RemoteLink::pair(const PairingCode& code) {
  client_.pair(code);
  deliver(client_.takeEvents());
  restartLoop();
}

void RemoteLink::connect(const PairedMac& mac) {
  client_.connect(mac);
  deliver(client_.takeEvents());
  restartLoop();
}

void RemoteLink::reconnectIfNeeded() {
  if (client_.isConnected() || !client_.target()) return;
  if (client_.status().kind == Kind::refused) client_.setStatus({Kind::connecting});
  deliver(client_.takeEvents());
  restartLoop();
}

void RemoteLink::forget() {
  loop_ = 0;
  pause_.stop();
  dropConnection();
  client_.forget();
  deliver(client_.takeEvents());
}

void RemoteLink::restartLoop() {
  static std::uint64_t loops = 0;
  loop_ = ++loops;
  pause_.stop();
  backoff_ = {};
  dropConnection();
  attempt();
}

void RemoteLink::dropConnection() {
  ++dial_;  // whatever the old connection still reports is stale
  watchdog_.stop();
  heartbeat_.stop();
  connection_.reset();
  client_.connectionEnded();
}

void RemoteLink::attempt() {
  if (!running()) return;
  client_.setStatus({Kind::connecting});
  deliver(client_.takeEvents());
  const auto target = client_.target();
  if (discovery_ && client_.shouldDiscover()) {
    const std::uint64_t loop = loop_;
    discovery_->discover(target->machineID, timing_.look, [this, loop](std::optional<FoundMac> found) {
      if (loop != loop_ || !running()) return;
      if (found) return dial(client_.dialTarget(found->host, found->port));
      dial(client_.dialTarget(std::nullopt, std::nullopt));
    });
    return;
  }
  dial(client_.dialTarget(std::nullopt, std::nullopt));
}

void RemoteLink::dial(const RemoteClient::Target& target) {
  const std::uint64_t dial = ++dial_;
  discovered_ = target.discovered;
  dialStarted_ = std::chrono::steady_clock::now();
  client_.reconnected();
  // The endpoint's callbacks come on the link thread; they are handed to this one,
  // and dropped when this is gone.
  QuicEndpoint::ClientEvents on;
  on.connected = [this, dial] {
    QMetaObject::invokeMethod(
        this, [this, dial] { ready(dial); }, Qt::QueuedConnection);
  };
  on.received = [this, dial](std::string_view bytes) {
    QMetaObject::invokeMethod(
        this, [this, dial, bytes = std::string(bytes)] { arrived(dial, bytes); }, Qt::QueuedConnection);
  };
  on.closed = [this, dial](bool rejected) {
    QMetaObject::invokeMethod(
        this, [this, dial, rejected] { ended(dial, rejected); }, Qt::QueuedConnection);
  };
  try {
    connection_ = QuicEndpoint::dial(thread_, target.host, target.port, target.pin, std::move(on));
  } catch (const std::exception&) {
    // No such address or no socket: the attempt ends as a failed dial does.
    QMetaObject::invokeMethod(
        this, [this, dial] { ended(dial, false); }, Qt::QueuedConnection);
    return;
  }
  watchdog_.start(timing_.watchdog);
}

void RemoteLink::ready(std::uint64_t dial) {
  if (dial != dial_ || !connection_) return;
  try {
    connection_->send(client_.connectionReady());
  } catch (const std::exception&) {
    // The hello or the first ask could not be signed: the watchdog ends the attempt.
  }
  if (client_.isConnected()) startHeartbeat();
  deliver(client_.takeEvents());
}

void RemoteLink::arrived(std::uint64_t dial, const std::string& bytes) {
  if (dial != dial_) return;
  std::vector<RemoteClient::Event> events;
  try {
    events = client_.received(bytes);
  } catch (const std::exception&) {
    // A frame over the limit: the connection cannot be read on from here.
    if (connection_) connection_->close();
    deliver(client_.takeEvents());
    return;
  }
  for (const auto& event : events)
    if (event.kind == RemoteClient::Event::Kind::paired) startHeartbeat();
  deliver(std::move(events));
  if (!client_.target()) {
    // Told to let go (refused pairing, or no longer paired): the loop ends with it.
    loop_ = 0;
    pause_.stop();
    dropConnection();
  }
}

void RemoteLink::ended(std::uint64_t dial, bool rejected) {
  if (dial != dial_) return;
  watchdog_.stop();
  heartbeat_.stop();
  if (rejected) client_.pinFailed(discovered_);
  ++dial_;
  connection_.reset();
  client_.connectionEnded();
  deliver(client_.takeEvents());
  if (!running()) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - dialStarted_).count();
  const double pause = backoff_.pause(elapsed, RemoteClient::Backoff::randomFactor());
  client_.setStatus(RemoteClient::Status::waiting(RemoteClient::Backoff::retryIn(pause)));
  deliver(client_.takeEvents());
  pause_.start(std::chrono::milliseconds(static_cast<long long>(pause * timing_.backoffScale * 1000)));
}

void RemoteLink::startHeartbeat() { heartbeat_.start(timing_.heartbeat); }

void RemoteLink::send(const Payload& payload) {
  if (!connection_) throw ProtocolError(ProtocolError::Kind::notPaired);
  connection_->send(client_.frame(payload));
}

std::size_t RemoteLink::unacknowledged() const { return connection_ ? connection_->unacknowledged() : 0; }

bool RemoteLink::send(const RemoteCommand& command) {
  if (!connection_) return false;
  auto frame = client_.commandFrame(command);
  if (!frame) return false;
  connection_->send(std::move(*frame));
  return true;
}

bool RemoteLink::waitUntilConnected(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (client_.isConnected()) return true;
    if (client_.status().kind == Kind::refused) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    QEventLoop wait;
    QTimer::singleShot(100, &wait, &QEventLoop::quit);
    wait.exec();
  }
}

void RemoteLink::deliver(std::vector<RemoteClient::Event> events) {
  for (const auto& event : events) {
    if (event.kind == RemoteClient::Event::Kind::message && event.payload)
      if (const auto* share = std::get_if<Payload::Share>(&event.payload->value)) {
        if (const auto* r = std::get_if<ShareMessage::ResumeFrom>(&share->value.value))
          shareReply_ = std::pair(r->id, share->value);
        else if (const auto* done = std::get_if<ShareMessage::Received>(&share->value.value))
          shareReply_ = std::pair(done->id, share->value);
      }
    if (onEvent) onEvent(event);
  }
}

std::optional<ShareMessage> RemoteLink::awaitShareReply(const Uuid& id, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!(shareReply_ && shareReply_->first == id)) {
    if (std::chrono::steady_clock::now() > deadline || !connection_) return std::nullopt;
    QEventLoop wait;
    QTimer::singleShot(20, &wait, &QEventLoop::quit);
    wait.exec();
  }
  auto reply = std::move(shareReply_->second);
  shareReply_.reset();
  return reply;
}

RemoteLink::ShareOutcome RemoteLink::sendFromOutbox(const ShareOutbox::Entry& entry, const ShareOutbox& outbox,
                                                    const std::function<void(double)>& progress) {
  if (!outbox.beginSending(entry.item.id)) return {false, "Already sending."};
  const ShareOutcome outcome = sendShare(entry, [&](double fraction) {
    outbox.touchSending(entry.item.id);  // the claim stays fresh
    if (progress) progress(fraction);
  });
  // Only a receipt that says it is there lets it go; anything else leaves it queued.
  if (outcome.ok) outbox.remove(entry.item.id);
  outbox.endSending(entry.item.id);
  return outcome;
}

ShareReadAhead::Queue RemoteLink::chunkMaker(const Uuid& item, bool binary) {
  // A frame's sequence number and time are taken as it is queued, in the file's order.
  return [this, item, binary](std::int64_t offset, std::size_t) -> ShareReadAhead::Make {
    if (!binary)
      return [](std::size_t size, const ShareReadAhead::Fill& fill) {
        std::string bytes(size, '\0');
        bytes.resize(fill(bytes.data()));
        return bytes;
      };
    const RemoteClient::ChunkSigning signing = client_.nextChunk();
    return [signing, item, offset](std::size_t size, const ShareReadAhead::Fill& fill) {
      return ChunkFrame::make(*signing.key, signing.sender, signing.sequence, signing.timestamp, item, offset, size,
                              fill);
    };
  };
}

RemoteLink::ShareOutcome RemoteLink::sendShare(const ShareOutbox::Entry& entry,
                                               const std::function<void(double)>& progress) {
  const SharedItem& item = entry.item;
  const auto unanswered =
      ShareOutcome{false, "Your computer didn't answer. Check that Brevanto is open with the iPhone link on."};
  // A wait that ended with its connection is told as such, not as a silent computer.
  const auto lost = [&](std::uint64_t dial) {
    return connection_ && dial_ == dial ? unanswered : ShareOutcome{false, std::string(RemoteClient::kConnectionLost)};
  };
  const auto sendMessage = [&](ShareMessage message) {
    try {
      send(Payload{Payload::Share{std::move(message)}});
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  const auto sendChunk = [&](std::string frame) {
    if (!connection_) return false;
    connection_->send(std::move(frame));
    return true;
  };
  if (!connection_) return {false, "Not connected to your computer."};
  const double total = item.fileSize && *item.fileSize >= 2 ? double(*item.fileSize) : 1.0;
  // A connection that drops part-way, or a computer that lost some of it, is offered
  // the item again: the answer says where to go on from.
  for (int attempt = 1;; ++attempt) {
    shareReply_.reset();
    if (!sendMessage(ShareMessage{ShareMessage::Offer{item}})) return {false, "Not connected to your computer."};
    const std::uint64_t dial = dial_;
    auto reply = awaitShareReply(item.id, kOfferPatience);
    if (!reply) return lost(dial);
    if (const auto* done = std::get_if<ShareMessage::Received>(&reply->value)) return {done->ok, done->message};
    const auto* resume = std::get_if<ShareMessage::ResumeFrom>(&reply->value);
    if (!resume) return {false, "Your computer sent an unexpected reply."};
    if (!entry.file) return {false, "The file to send is missing."};
    // A point before the start is the start, for the reading and the chunks alike.
    std::int64_t position = std::max<std::int64_t>(0, resume->offset);
    std::optional<ShareReadAhead> chunks;
    try {
      chunks.emplace(*entry.file, position, static_cast<std::size_t>(ShareLimits::chunkBytes),
                     chunkMaker(item.id, resume->binary));
    } catch (const std::exception&) {
      return {false, "The file to send is missing."};
    }
    std::optional<ShareOutcome> refused;
    bool again = false;
    for (;;) {
      std::optional<ShareReadAhead::Chunk> chunk;
      try {
        chunk = chunks->next();
      } catch (const std::exception&) {
        return lost(dial);  // not paired any more, or a frame that could not be made
      }
      if (!chunk) break;
      // A few chunks in flight: one at a time waits out an acknowledgement's delay
      // after every chunk; more than the computer's stream window only queues here.
      // The acknowledgement that makes room wakes the wait; in between, what the
      // connection tells (an answer, its end) is taken in every few milliseconds.
      while (
          connection_ && dial_ == dial &&
          !connection_->waitUntilUnacknowledgedAtMost(
              static_cast<std::size_t>(ShareLimits::chunkBytes) * (kChunksInFlight - 1), std::chrono::milliseconds(5)))
        QCoreApplication::processEvents();
      if (shareReply_ && shareReply_->first == item.id)  // refused part-way
        if (const auto* done = std::get_if<ShareMessage::Received>(&shareReply_->second.value)) {
          refused = ShareOutcome{done->ok, done->message};
          again = !done->ok && done->message == ShareReceiver::kGap;
          break;
        }
      // What went on a connection that has since ended may not have arrived.
      if (dial_ != dial || !connection_) {
        again = true;
        break;
      }
      if (!(resume->binary ? sendChunk(std::move(chunk->sent))
                           : sendMessage(ShareMessage{
                                 ShareMessage::Chunk{item.id, chunk->offset, LinkBytes{std::move(chunk->sent)}}})))
        return lost(dial);
      position = chunk->offset + static_cast<std::int64_t>(chunk->size);
      if (progress) progress(std::min(1.0, double(position) / total));
    }
    if (again && attempt < kShareAttempts) {
      qCInfo(Log::app, "The share of %s is offered again (%s)", item.id.text().c_str(),
             refused ? "part of it went missing" : "the connection changed");
      if (!waitUntilConnected(timing_.watchdog)) return lost(dial);
      continue;
    }
    if (refused) return *refused;
    if (again) return lost(dial);
    break;
  }
  const std::uint64_t dial = dial_;
  if (!sendMessage(ShareMessage{ShareMessage::End{item.id}})) return lost(dial);
  const auto reply = awaitShareReply(item.id, kEndPatience);
  if (!reply) return lost(dial);
  if (const auto* done = std::get_if<ShareMessage::Received>(&reply->value)) return {done->ok, done->message};
  return {false, "Your computer didn't confirm the file."};
}

}  // namespace brevanto
