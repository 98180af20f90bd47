/*
 * Runs this computer's end of the link with paired phones and acts on what they send. Network work
 * stays on the link's own thread; its reports are posted back as queued calls, so the device,
 * camera, take and transfer lists change on the service's side alone. A timer drives pushState,
 * which follows the recorder's phase and tells connected phones what changed. A phone's take is
 * listed in takes_ by takeStarted, stopped by syncCameras, described by takeRecorded and, once its
 * file arrives through routeShare, put into its project by placeWhenSaved. That list is kept on
 * disk, so a file may arrive in a later run.
 */
#include "link/CompanionService.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <type_traits>
#include <variant>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "director/DirectorModel.h"
#include "director/Shoot.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/OutsideJson.h"
#include "link/CameraTakePlacement.h"
#include "link/CompanionShareRoute.h"
#include "link/ComputerName.h"
#include "link/LinkAdvertiser.h"
#include "link/LinkHost.h"
#include "link/LinkStore.h"
#include "link/QuicLink.h"
#include "link/RemoteHost.h"
#include "link/ShareLimits.h"
#include "link/ShareReceiver.h"
#include "log/Log.h"
#include "model/project/Manifest.h"

#include "foundation/Formatting.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// detailLine warns strictly below this, so 14% is reported as low and 15% is not.
constexpr int kLowBatteryPercent = 15;
// Strictly below this many bytes a phone counts as almost full; a count of 0 is skipped there,
// because angleStatus also turns a negative report into 0.
constexpr std::int64_t kLowSpaceBytes = 2'000'000'000;
// Compared with the preview's age while the phone is recording; exactly 3 seconds still passes.
constexpr double kStalePreviewSeconds = 3;
// addTransfer cuts the list to this length from the old end, as the newest row is put first.
constexpr std::size_t kKeptTransfers = 20;
// 1 January 4001: a date that never comes.
constexpr double kDistantFuture = 64'092'211'200;

// Takes its own copy because it sorts. An odd count gives the middle value and an even count the
// mean of the middle two: 1, 3, 10, 20 gives 6.5. An empty list gives none, so a caller can tell
// "no samples" from an offset of 0.
std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

std::optional<double> ClockOffsetEstimator::offset() const {
  if (samples.empty()) return std::nullopt;
  std::vector<Sample> sorted = samples;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Sample& a, const Sample& b) {
    return a.macReceived - a.macSent < b.macReceived - b.macSent;
  });
  // Rounded up so that at least one sample is left: 1 keeps 1, 4 keep 2, 5 keep 3.
  sorted.resize((sorted.size() + 1) / 2);
  std::vector<double> offsets;
  for (const auto& s : sorted) offsets.push_back(s.phoneTime - (s.macSent + (s.macReceived - s.macSent) / 2));
  return median(std::move(offsets));
}

// Takes one ping's answer, or drops it without a word. The conditions are written as negations on
// purpose: a comparison with a value that is not a number is false, so such times are refused here
// too, where the plain opposite test would let them in. This matters because macSent comes back
// inside the phone's message. A NaN among the samples would also break the ordering that offset()
// sorts by.
void ClockOffsetEstimator::add(const Sample& sample) {
  const double trip = sample.macReceived - sample.macSent;
  if (!(sample.macSent <= sample.macReceived) || !(trip < kLongestRoundTrip) || !std::isfinite(sample.phoneTime))
    return;
  samples.push_back(sample);
  // The oldest go first, so the estimate follows clocks that drift apart during a long session.
  if (samples.size() > kKept) samples.erase(samples.begin(), samples.end() - kKept);
}

// The shortest trip among all kept samples, not just the half that offset() uses; none without
// samples.
std::optional<double> ClockOffsetEstimator::bestRoundTrip() const {
  if (samples.empty()) return std::nullopt;
  double best = samples.front().macReceived - samples.front().macSent;
  for (const auto& s : samples) best = std::min(best, s.macReceived - s.macSent);
  return best;
}

// The running link: its thread, and on it the keyring, the host and the listener.
struct CompanionService::Link {
  QObject context;  // what the host's reports are posted to; gone with the link
  std::unique_ptr<LinkAdvertiser> advertiser;
  std::unique_ptr<SecretStore> secrets;
  std::unique_ptr<LinkStore> store;
  std::unique_ptr<LinkThread> thread = std::make_unique<LinkThread>();
  std::unique_ptr<RemoteHost> host;
  std::unique_ptr<ShareReceiver> receiver;  // on the link's thread, as the host
  // Set by the share callback just before the receiver handles a message, and read by onShareEvent
  // to learn which phone an event belongs to. Both use it on the link's thread, so it has no lock.
  Uuid sender;                              // the phone whose share message is being handled
  std::unique_ptr<QuicEndpoint> endpoint;
  std::uint16_t port = 0;
  QTimer tick;  // re-armed after each tick, so a slow one delays the next

  // The order matters. The timer stops first, so no tick reaches a half-closed link, and the
  // advertisement is withdrawn before the port closes. The endpoint goes before the host it was
  // given at listen. Host and receiver are destroyed on the link's thread, where they were made
  // and used, and the thread itself goes last. It also runs for a link whose start failed part
  // way, when some of these are still null.
  ~Link() {
    tick.stop();
    if (advertiser) advertiser->withdraw();
    endpoint.reset();
    thread->call([this] {
      host.reset();
      receiver.reset();
      return 0;
    });
    thread.reset();
  }
};

CompanionService::CompanionService() = default;

// Restores the saved state before anything can arrive: the takes still waiting for files and the
// picked phones are in place when start() opens the link. Picked ids are parsed and stored again
// in Uuid's own text form, since the camera map and the takes are keyed by that text and compared
// as strings. The settings are followed last, after enabled_ has its first value.
CompanionService::CompanionService(Settings& settings, SecretsOpener secrets, std::uint16_t port,
                                   AdvertiserMaker advertiser)
    : settings_(&settings),
      openSecrets_(std::move(secrets)),
      makeAdvertiser_(std::move(advertiser)),
      preferredPort_(port) {
  // Both makers can be handed in by the caller; these defaults are used when they are empty.
  if (!openSecrets_) openSecrets_ = [](Settings& s) { return SecretStore::open(std::string(LinkStore::kService), s); };
  if (!makeAdvertiser_) makeAdvertiser_ = [] { return LinkAdvertiser::avahi(); };
  enabled_ = settings.boolean(kEnabledKey, false);
  inboxFolder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString() + "/Brevanto/Inbox";
  // The phone takes still waiting for their files, as the last run left them.
  takesFile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
              "/Brevanto/Companion/takes.json";
  loadTakes();
  // The phones picked to film with the next take, by their ids; anything else is skipped.
  for (const QString& id : settings.value(kSelectedKey).toStringList())
    if (const auto parsed = Uuid::parse(id.toStdString())) selected_.insert(parsed->text());
  saveSelection = [this](const std::vector<std::string>& ids) {
    QStringList list;
    for (const auto& id : ids) list << QString::fromStdString(id);
    settings_->set(kSelectedKey, list);
  };
  if (enabled_) start();
  // The switch takes effect at once, whoever turns it.
  follower_ = std::make_unique<QObject>();
  settings.followOutsideWrites();
  // Bound to follower_, so destroying that object ends the connection. The comparison with
  // enabled_ stops a loop: setEnabled writes the same key, hears its own change here, and finds
  // nothing left to do because it stored the new value first.
  QObject::connect(&settings, &Settings::changed, follower_.get(), [this](const QString& key) {
    if (key != QLatin1String(kEnabledKey.data(), static_cast<qsizetype>(kEnabledKey.size()))) return;
    const bool wanted = settings_->boolean(kEnabledKey, false);
    if (wanted != enabled_) setEnabled(wanted);
  });
}

// The follower goes first, so that a settings change cannot switch the link on again while it is
// being taken down.
CompanionService::~CompanionService() {
  follower_.reset();
  stop();
}

// Stops the link in both cases and then starts it if wanted, so calling this with true on a
// running link restarts it, for example to try again after an error.
void CompanionService::setEnabled(bool enabled) {
  enabled_ = enabled;  // first: the write below is heard by this service too
  if (settings_) settings_->set(kEnabledKey, enabled);
  stop();
  if (enabled) start();
}

// Builds the whole link in a local and moves it into link_ only at the end. An early return or an
// exception therefore destroys the unfinished link, and link_ being set means the start succeeded.
// On failure error_ holds the sentence to show and running_ is false, while enabled_ keeps what
// the person asked for. A second call with a link in place does nothing.
void CompanionService::start() {
  if (link_ || !settings_) return;
  error_.reset();
  auto link = std::make_unique<Link>();
  Link* raw = link.get();
  // Reports are posted to this object instead of being run where they arise. Qt drops queued calls
  // whose receiver has been destroyed, so a report still in the queue when the link goes never
  // runs with this service.
  QPointer<QObject> context(&raw->context);
  RemoteHost::Callbacks callbacks;
  callbacks.devicesChanged = [this, context](const std::vector<TrustedDevice>& devices,
                                             const std::set<Uuid>& connected) {
    if (!context) return;
    QMetaObject::invokeMethod(
        context.data(), [this, devices, connected] { devicesChanged(devices, connected); }, Qt::QueuedConnection);
  };
  callbacks.command = [this, context](const RemoteCommand& command, const Uuid& device) {
    if (!context) return;
    QMetaObject::invokeMethod(
        context.data(), [this, command, device] { handle(command, device); }, Qt::QueuedConnection);
  };
  // Messages get no direct answer: none is returned at once, and any reply goes out later through
  // sendToPhone when the posted call has run. The payload is captured by value because the
  // reference ends with the callback.
  callbacks.message = [this, context](const Payload& payload, const Uuid& device) -> std::optional<Payload> {
    if (context)
      QMetaObject::invokeMethod(
          context.data(), [this, payload, device] { handleMessage(payload, device); }, Qt::QueuedConnection);
    return std::nullopt;
  };
  // What phones share arrives in Incoming; unfinished files wait there to resume.
  const std::filesystem::path incoming =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
      "/Brevanto/Companion/Incoming";
  // Unlike the callbacks above, this one answers at once on the link's thread, as the receiver
  // lives there and its reply has to be returned. Only the receiver's events travel on to the
  // service.
  callbacks.share = [raw](ShareMessage&& message, const Uuid& device) -> std::optional<ShareMessage> {
    if (!raw->receiver) return std::nullopt;
    raw->sender = device;
    return raw->receiver->handle(std::move(message));
  };
  const auto onShareEvent = [this, raw, context](const ShareReceiver::Event& event) {
    if (!context) return;
    // Copied here, on the link's thread. By the time the posted call runs, another phone's message
    // may already have replaced the sender.
    const Uuid device = raw->sender;
    QMetaObject::invokeMethod(
        context.data(), [this, event, device] { shareEvent(event, device); }, Qt::QueuedConnection);
  };
  // Phones are sent to the name the local network's responder publishes, else to one
  // of this computer's addresses: a ".local" name nothing publishes resolves nowhere.
  raw->advertiser = makeAdvertiser_();
  const std::string reach = thisLinkHost(raw->advertiser->publishedHostName());
  try {
    raw->secrets = openSecrets_(*settings_);
    raw->store = std::make_unique<LinkStore>(*raw->secrets, *settings_);
    Settings& settings = *settings_;
    const std::uint16_t preferred = preferredPort_;
    const std::string& name = thisComputerName();
    // The work holds references to locals of this function, so it has to be finished when call
    // returns. Receiver and host are made before the endpoint listens, because a phone may connect
    // as soon as the port is open. The port is read back from the endpoint instead of taking the
    // preferred one as granted, and only then are port, key hash and address given to the host.
    raw->thread->call([raw, &settings, callbacks, preferred, &name, &reach, incoming, onShareEvent] {
      raw->receiver = std::make_unique<ShareReceiver>(incoming, onShareEvent);
      raw->host = std::make_unique<RemoteHost>(name, "", callbacks, *raw->store, settings);
      const TransportIdentity identity =
          TransportIdentity::loadOrCreate(*raw->store, std::string(TransportIdentity::kDefaultTag), "brevanto");
      raw->endpoint = QuicEndpoint::listen(*raw->thread, identity, *raw->host, preferred);
      raw->port = raw->endpoint->port();
      raw->host->setListening(raw->port, identity.spkiHash, reach);
      return 0;
    });
  } catch (const LinkStore::Locked& e) {
    error_ = e.what();
    running_ = false;
    return;
  } catch (const std::exception& e) {
    error_ = "The iPhone link couldn't start (" + std::string(e.what()) + ").";
    running_ = false;
    return;
  }
  // Asked for directly, so the list is filled when start() returns instead of after the first
  // report. No phone counts as connected until one is reported.
  devices_ = raw->thread->call([raw] { return raw->host->devices(); });
  connected_.clear();
  qCInfo(Log::app, "iPhone companion listening on port %hu, reached at %s", raw->port, reach.c_str());
  const Uuid machine = raw->thread->call([raw] { return raw->host->machineID(); });
  raw->advertiser->advertise(LinkAdvertiser::serviceFor(thisComputerName(), machine, reach, raw->port));
  // These four hooks hold a bare pointer to the link, so stop() must clear them before it destroys
  // it. The pairing code is needed at once and waits for the link's thread with call; sends and
  // state only post their work, so the caller does not wait for the network.
  makePairingCode = [raw] { return raw->thread->call([raw] { return raw->host->pairingCode(); }); };
  sendToPhones = [raw](const Payload& payload) {
    raw->thread->post([raw, payload] { raw->host->broadcast(payload); });
  };
  sendToPhone = [raw](const Payload& payload, const Uuid& device) {
    raw->thread->post([raw, payload, device] { raw->host->send(payload, device); });
  };
  publishState = [raw](const RemoteState& state) { raw->thread->post([raw, state] { raw->host->publish(state); }); };
  raw->tick.setSingleShot(true);
  raw->tick.setTimerType(Qt::PreciseTimer);
  // Starting the timer again only after pushState has returned keeps ticks from piling up when one
  // takes longer than the interval.
  QObject::connect(&raw->tick, &QTimer::timeout, &raw->context, [this, raw] {
    pushState();
    raw->tick.start(kTick);
  });
  raw->tick.start(kTick);
  link_ = std::move(link);
  running_ = true;
}

// The hooks are emptied before the link goes, since each holds a pointer to it; the rest of the
// service tests them before use and so falls quiet. Angles are dropped because their clock samples
// belong to this connection. The picked phones, takes and transfers stay, so a link started again
// carries on with them. Calling this without a link is harmless.
void CompanionService::stop() {
  running_ = false;
  pairingCode_.reset();
  connected_.clear();
  cameras_.clear();
  makePairingCode = nullptr;
  sendToPhones = nullptr;
  sendToPhone = nullptr;
  publishState = nullptr;
  link_.reset();
}

std::optional<std::uint16_t> CompanionService::port() const {
  if (!link_) return std::nullopt;
  return link_->port;
}

// The host forgets the phone first and its list is read again afterwards, so devices_ cannot still
// show it. Both steps wait for the link's thread. The selection is written only if the phone was
// picked. Takes it has already filmed are left alone.
void CompanionService::forget(const Uuid& device) {
  if (!link_) return;
  Link* raw = link_.get();
  raw->thread->call([raw, device] {
    raw->host->forget(device);
    return 0;
  });
  devices_ = raw->thread->call([raw] { return raw->host->devices(); });
  connected_.erase(device);
  // It no longer films with the next take.
  cameras_.erase(device.text());
  if (selected_.erase(device.text()) && saveSelection) saveSelection({selected_.begin(), selected_.end()});
}

// The set in connected_ must stay the old one until the loop has run, as the difference between
// old and new shows who has just joined: with A before and A and B now, only B is sent the list.
// The list may be empty, which tells the phone that nothing waits. Phones that left keep their
// place in selected_, so they are active again as soon as they offer a camera.
void CompanionService::devicesChanged(std::vector<TrustedDevice> devices, std::set<Uuid> connected) {
  devices_ = std::move(devices);
  // A phone that just connected learns at once what waits, without waiting for a change.
  if (sendToPhone)
    for (const Uuid& device : connected)
      if (!connected_.contains(device))
        sendToPhone(Payload{Payload::Approval{ApprovalMessage{ApprovalMessage::Pending{lastApprovals_}}}}, device);
  connected_ = std::move(connected);
  // A phone that went away loses its camera angle, clock samples and all.
  std::erase_if(cameras_, [&](const auto& entry) {
    const auto id = Uuid::parse(entry.first);
    return !id || !connected_.contains(*id);
  });
}

// Sets only the values that are shown; no link is started or stopped and no setting is written.
void CompanionService::setLinkState(bool enabled, bool running, std::optional<std::string> error) {
  enabled_ = enabled;
  running_ = running;
  error_ = std::move(error);
}

// Replaces both lists as they are: unlike devicesChanged it sends nothing to phones and leaves the
// camera angles alone.
void CompanionService::setDevices(std::vector<TrustedDevice> devices, std::set<Uuid> connected) {
  devices_ = std::move(devices);
  connected_ = std::move(connected);
}

// Puts the row first and removes an older row with the same id, which is how "receiving" turns
// into its result instead of standing beside it. Rows with an empty id never replace each other.
// With 20 rows and a new id the list grows to 21 and the last one is cut.
void CompanionService::addTransfer(Transfer transfer) {
  if (!transfer.id.empty()) std::erase_if(transfers_, [&](const Transfer& row) { return row.id == transfer.id; });
  transfers_.insert(transfers_.begin(), std::move(transfer));
  if (transfers_.size() > kKeptTransfers) transfers_.resize(kKeptTransfers);
}

// Gives none when the link is not running or the host offers no code. In the second case the code
// on show is cleared as well, so nobody types one that is no longer taken. The expiry is counted
// from now on this computer's clock.
std::optional<PairingCode> CompanionService::newPairingCode() {
  if (!running_ || !makePairingCode) return std::nullopt;
  auto code = makePairingCode();
  if (!code) {
    pairingCode_.reset();  // the one on show is no longer offered
    return std::nullopt;
  }
  pairingCode_ = code;
  pairingExpiry_ = std::chrono::system_clock::now() + kPairingLifetime;
  return code;
}

// The choice is saved before the phone is told, and it holds even if the phone is away: the id
// stays picked and becomes active when its camera is offered.
void CompanionService::setCamera(const std::string& id, bool selected) {
  if (selected)
    selected_.insert(id);
  else
    selected_.erase(id);
  if (saveSelection) saveSelection({selected_.begin(), selected_.end()});
  if (selected)
    attachCamera(id);
  else
    detachCamera(id);
}

// The picture asked of each phone: 60 frames a second, or 30 with the compact preset. Without
// controls the preset is unknown and 60 is used.
CameraSettings CompanionService::attachSettings() const {
  CameraSettings settings;
  settings.lens = "wide";
  settings.height = 1080;
  settings.fps = controls_ && controls_->recorder().compactPreset ? 30 : 60;
  settings.portrait = false;
  settings.hevc = true;
  return settings;
}

namespace {
double secondsSince1970(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}
std::optional<Uuid> deviceUuid(const std::string& id) { return Uuid::parse(id); }
}  // namespace

// Asks the phone to get its camera ready and starts a new burst of clock pings, so that fresh
// samples exist by the time a take starts. The attached mark records what was asked, not an answer
// from the phone. The message is sent even when no angle is known for the id yet.
void CompanionService::attachCamera(const std::string& id) {
  const CameraSettings settings = attachSettings();
  if (auto it = cameras_.find(id); it != cameras_.end()) it->second.attached = true;
  if (const auto device = deviceUuid(id); device && sendToPhone)
    sendToPhone(Payload::camera(CameraMessage{CameraMessage::Attach{settings}}), *device);
  startClockSync(id);
}

void CompanionService::detachCamera(const std::string& id) {
  if (auto it = cameras_.find(id); it != cameras_.end()) it->second.attached = false;
  if (const auto device = deviceUuid(id); device && sendToPhone)
    sendToPhone(Payload::camera(CameraMessage{CameraMessage::Detach{}}), *device);
}

// Notes the time before the first ping, so syncCameras does not start a second burst while this
// one is fresh.
void CompanionService::startClockSync(const std::string& id) {
  if (auto it = cameras_.find(id); it != cameras_.end()) it->second.lastSync = now();
  sendClockPings(deviceUuid(id), kClockPings);
}

// Sends one ping and books the next with one less to go, which spreads a burst over time and gives
// the estimator several round trips to choose from. With left at 3, pings go out at 0, one gap and
// two gaps; the fourth call has 0 left and ends it. Without a device or a link it counts down and
// sends nothing.
void CompanionService::sendClockPings(const std::optional<Uuid>& device, int left) {
  if (left <= 0) return;
  if (device && sendToPhone)
    sendToPhone(Payload::camera(CameraMessage{CameraMessage::ClockPing{Uuid::random(), now()}}), *device);
  // The service may be destroyed during the gap. The weak pointer lets the delayed call see that
  // before it touches this.
  const std::weak_ptr<bool> alive = alive_;
  auto next = [this, alive, device, left] {
    if (!alive.expired()) sendClockPings(device, left - 1);
  };
  if (after)
    after(kClockPingGap, std::move(next));
  else
    QTimer::singleShot(kClockPingGap, Qt::PreciseTimer, std::move(next));
}

// The name is taken once, when the camera is first offered; later offers replace only the info.
CompanionService::CameraAngle CompanionService::newAngle(const std::string& id, const CameraInfo& info) const {
  CameraAngle angle;
  angle.id = id;
  const auto device = deviceUuid(id);
  angle.name = device ? senderName(*device) : "iPhone";
  angle.info = info;
  return angle;
}

// Turns a phone's report into values that can be shown as they are. Fractions are limited to 0 to
// 1 and rounded, so 0.456 gives 46 and 1.2 gives 100; one that is not finite is left out, because
// rounding it has no usable result. Attached and the preview's age are those at the moment of the
// report and do not move until the next one.
CompanionService::Status CompanionService::angleStatus(const CameraAngle& angle, const CameraStatus& reported) const {
  Status out;
  using P = CameraStatus::Phase;
  switch (reported.phase) {
    case P::ready:
      out.state = Status::State::ready;
      break;
    case P::recording:
      out.state = Status::State::recording;
      break;
    case P::saving:
      out.state = Status::State::saving;
      break;
    case P::sending:
      out.state = Status::State::sending;
      break;
    case P::notReady:
      out.state = Status::State::notReady;
      break;
  }
  const auto percent = [](double fraction) { return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)); };
  if (reported.sendProgress && std::isfinite(*reported.sendProgress)) out.sentPercent = percent(*reported.sendProgress);
  out.attached = angle.attached;
  if (reported.battery && std::isfinite(*reported.battery)) out.batteryPercent = percent(*reported.battery);
  out.freeBytes = std::max<std::int64_t>(reported.freeBytes, 0);
  if (reported.problem) out.problem = printable(*reported.problem);
  out.thermalSerious = reported.thermal >= 2;
  if (angle.previewAt) out.previewAge = std::chrono::duration<double>(now() - *angle.previewAt);
  return out;
}

// Only an offer creates an angle. Clock answers, previews and statuses for a phone without one are
// dropped, which covers messages still on their way when a camera is withdrawn. A repeated offer
// changes the info and keeps the clock samples, the status and the attached mark.
void CompanionService::handleCamera(const CameraMessage& message, const Uuid& from) {
  const std::string id = from.text();
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, CameraMessage::Available>) {
          if (!m.value) {
            cameras_.erase(id);  // the camera went; the phone stays picked
            return;
          }
          if (auto it = cameras_.find(id); it != cameras_.end()) {
            it->second.info = *m.value;
          } else {
            cameras_.emplace(id, newAngle(id, *m.value));
            startClockSync(id);
          }
          // syncCameras attaches picked cameras only at the moment a countdown begins. A phone
          // that offers its camera after that would be missed, so it is attached here.
          if (selected_.contains(id) && controls_ && controls_->recorder().phase != Controls::Phase::idle)
            attachCamera(id);
        } else if constexpr (std::is_same_v<M, CameraMessage::ClockPong>) {
          if (auto it = cameras_.find(id); it != cameras_.end()) {
            // The receive time is taken when the posted message is handled, so time spent in the
            // queue counts as part of the trip. Such samples look slow and tend to fall in the
            // half that offset() leaves out.
            it->second.clock.add({m.macSent, m.phoneTime, now()});
          }
        } else if constexpr (std::is_same_v<M, CameraMessage::Preview>) {
          // A picture of the limit's size or more is ignored: the last one stays and its time is
          // not renewed, so it grows stale like one that never came.
          if (auto it = cameras_.find(id); it != cameras_.end() && m.value.data.size() < kLargestPreview) {
            it->second.preview = m.value.data;
            it->second.previewAt = now();
          }
        } else if constexpr (std::is_same_v<M, CameraMessage::Status>) {
          if (auto it = cameras_.find(id); it != cameras_.end()) it->second.status = angleStatus(it->second, m.value);
          if (m.value.takeID && m.value.phase == CameraStatus::Phase::sending)
            for (PendingTake& take : takes_)
              if (take.id == m.value.takeID->text()) {
                take.state = PendingTake::State::receiving;
                break;
              }
        } else if constexpr (std::is_same_v<M, CameraMessage::Recorded>) {
          // The phone's details of the finished take; they may come before or after this computer
          // has noticed its own stop.
          takeRecorded(m.value);
        }
        // The rest go from this computer to phones.
      },
      message.value);
}

std::string CompanionService::senderName(const Uuid& device) const {
  for (const auto& d : devices_)
    if (d.id == device) return d.name;
  return "iPhone";
}

// None when there are no controls or no prompter. The current beat may lie outside the list, in
// which case the title is left out instead of being read past the end.
std::optional<RemoteState::Prompter> CompanionService::prompterState() const {
  if (!controls_) return std::nullopt;
  const auto p = controls_->prompter();
  if (!p) return std::nullopt;
  RemoteState::Prompter out;
  out.title = p->title;
  out.isPlaying = p->isPlaying;
  out.beatIndex = p->currentBeat;
  out.beatCount = static_cast<std::int64_t>(p->beatTitles.size());
  if (p->currentBeat >= 0 && p->currentBeat < out.beatCount)
    out.beatTitle = p->beatTitles[static_cast<std::size_t>(p->currentBeat)];
  const std::int64_t c = std::clamp<std::int64_t>(p->cursor, 0, p->wordCount);
  // Rounded to hundredths, so small steps of the cursor often give the same number: word 37 of 120
  // is 0.308 and goes out as 0.31. A script without words counts as 0 and is not divided.
  out.progress = p->wordCount == 0 ? 0 : std::round(double(c) / double(p->wordCount) * 100) / 100;
  std::string upcoming;
  for (const auto& word : controls_->words(c, 12)) {
    if (!upcoming.empty()) upcoming += ' ';
    upcoming += word;
  }
  out.upcoming = std::move(upcoming);
  return out;
}

// Builds the phone's whole view of this computer from scratch on each call and keeps nothing.
// Without controls just the computer's name is filled in.
RemoteState CompanionService::makeState() const {
  RemoteState state;
  state.macName = thisComputerName();
  if (!controls_) return state;
  const Controls::Recorder r = controls_->recorder();
  using P = Controls::Phase;
  switch (r.phase) {
    case P::idle:
      state.phase = RemoteState::Phase::idle;
      break;
    case P::countdown:
      state.phase = RemoteState::Phase::countdown;
      state.countdown = r.secondsLeft;
      break;
    case P::recording:
      state.phase = RemoteState::Phase::recording;
      break;
    case P::paused:
      state.phase = RemoteState::Phase::paused;
      break;
    case P::saving:
      state.phase = RemoteState::Phase::finishing;
      break;
  }
  // Whole seconds, never below 0, so the value changes once a second however often the timer
  // ticks.
  state.elapsed = std::floor(std::max(0.0, r.elapsed));
  state.markers = r.markers;
  // The active phone cameras: picked, and offering their camera.
  std::vector<Uuid> active = activeCameras();
  // Joined in a fixed order with " + ". A target "Display", a camera, two active phones and a
  // microphone give "Display + Camera + 2 iPhones + Mic"; a single phone is written without a
  // number.
  std::vector<std::string> sources;
  if (!r.target.empty()) sources.push_back(r.target);
  if (r.camera) sources.emplace_back("Camera");
  if (active.size() == 1)
    sources.emplace_back("iPhone");
  else if (active.size() > 1)
    sources.push_back(std::to_string(active.size()) + " iPhones");
  if (r.microphone) sources.emplace_back("Mic");
  for (const auto& word : sources) state.sources += (state.sources.empty() ? "" : " + ") + word;
  if (r.lastRecording) {
    state.projectID = *r.lastRecording;
    state.projectName = std::filesystem::path(*r.lastRecording).stem().string();
  }
  state.prompter = prompterState();
  state.pendingApprovals = static_cast<std::int64_t>(pendingApprovals().size());
  state.cameraDeviceIDs = std::move(active);
  // There is room for one warning, so the first that applies wins: an error, then the recorder's
  // own warning, then a stalled camera, and last the first phone angle that has something to
  // report.
  if (r.errorMessage)
    state.warning = r.errorMessage;
  else if (r.warning)
    state.warning = r.warning;
  else if (!r.stalledCameras.empty())
    state.warning = r.stalledCameras.front() + " isn't sending video";
  else
    for (const auto& [id, angle] : cameras_)
      if (auto line = angle.detailLine()) {
        state.warning = std::move(line);
        break;
      }
  return state;
}

// The regular tick. Cameras are followed first and even with no phone connected, because takes
// have to be stopped and settled all the same. State goes out each time, while approvals and chat
// are sent only when they differ from the last ones. With nobody connected nothing is compared, so
// lastApprovals_ may be old; the first tick after a phone joins sends the difference.
void CompanionService::pushState() {
  syncCameras();
  if (!controls_ || !publishState || connected_.empty()) return;
  publishState(makeState());
  // Kept before it is sent: a list that did not arrive goes again only once it changes.
  std::vector<ApprovalRequest> approvals = pendingApprovals();
  if (approvals != lastApprovals_) {
    lastApprovals_ = std::move(approvals);
    if (sendToPhones)
      sendToPhones(Payload{Payload::Approval{ApprovalMessage{ApprovalMessage::Pending{lastApprovals_}}}});
  }
  Transcript transcript = chatTranscript();
  // The busy flag is part of the comparison, so the end of an answer is sent even if its text did
  // not change.
  if (transcript != lastTranscript_) {
    lastTranscript_ = std::move(transcript);
    if (sendToPhones)
      sendToPhones(
          Payload{Payload::Chat{ChatMessage{ChatMessage::Transcript{lastTranscript_.lines, lastTranscript_.busy}}}});
  }
}

namespace {

// The newest confirmation card of the conversation, while the assistant waits on one.
const CompanionService::Controls::ChatItem* newestConfirm(
    const std::vector<CompanionService::Controls::ChatItem>& items) {
  // Searched from the end, as earlier cards may already be answered. The result points into the
  // caller's list, which has to stay alive in a local for as long as it is used; null when there
  // is no card.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->kind == CompanionService::Controls::ChatItem::Kind::confirm) return &*it;
  return nullptr;
}

}  // namespace

// Joins two sources into one list for the phone: requests waiting in the controls and, last, the
// assistant's open question. The question goes out under its chat item's id, which is how
// answerApproval recognises it when the answer returns.
std::vector<ApprovalRequest> CompanionService::pendingApprovals() const {
  if (!controls_) return {};
  std::vector<ApprovalRequest> out = controls_->approvals();
  if (controls_->chatWaitsForConfirmation()) {
    const auto items = controls_->chatItems(kChatWindow);
    if (const auto* confirm = newestConfirm(items))
      // Never expires: the card waits as long as the person lets it.
      out.push_back({confirm->id, "assistant", printable(confirm->text), printable(confirm->detail.value_or("")),
                     std::string(kAssistantClient), LinkDate{kDistantFuture}});
  }
  return out;
}

// Flattens one chat item into a line a phone can show. Only the newest assistant item can be
// marked as streaming, and only while the chat is busy; earlier ones are complete.
ChatLine CompanionService::chatLine(const Controls::ChatItem& item, const std::optional<Uuid>& lastAssistant,
                                    bool busy) {
  using K = Controls::ChatItem::Kind;
  ChatLine line;
  line.id = item.id;
  switch (item.kind) {
    case K::user:
      line.role = ChatLine::Role::user;
      line.text = item.text;
      break;
    case K::assistant:
      line.role = ChatLine::Role::assistant;
      line.text = item.text;
      line.isStreaming = busy && lastAssistant == item.id;
      break;
    case K::tool: {
      line.role = ChatLine::Role::tool;
      line.text = item.text;
      // Detail and outcome are added only if known: "Trim", "intro" and ok true give "Trim · intro
      // · done", and a tool that is still running has no ending.
      if (item.detail) line.text += " \u00B7 " + *item.detail;
      if (item.ok) line.text += std::string(" \u00B7 ") + (*item.ok ? "done" : "failed");
      break;
    }
    case K::confirm:
      line.role = ChatLine::Role::notice;
      line.text = "Waiting for your OK: " + item.text;
      break;
    case K::choices:
      line.role = ChatLine::Role::assistant;
      // Each choice goes on a line of its own under the question, with a bullet before it; an
      // empty list leaves just the question and a line break.
      line.text = item.text + "\n";
      for (std::size_t i = 0; i < item.list.size(); ++i)
        line.text += (i ? "\n" : "") + std::string("\u2022 ") + item.list[i];
      break;
    case K::nextSteps:
      line.role = ChatLine::Role::notice;
      line.text = "Next: ";
      for (std::size_t i = 0; i < item.list.size(); ++i) line.text += (i ? " \u00B7 " : "") + item.list[i];
      break;
    case K::error:
      line.role = ChatLine::Role::notice;
      line.text = item.text;
      break;
  }
  return line;
}

// Covers the newest items up to kChatWindow. The last assistant item is found first, from the end,
// because chatLine needs its id to decide which line is still being written.
CompanionService::Transcript CompanionService::chatTranscript() const {
  Transcript out;
  if (!controls_) return out;
  const auto items = controls_->chatItems(kChatWindow);
  out.busy = controls_->chatBusy();
  std::optional<Uuid> lastAssistant;
  for (auto it = items.rbegin(); it != items.rend() && !lastAssistant; ++it)
    if (it->kind == Controls::ChatItem::Kind::assistant) lastAssistant = it->id;
  for (const auto& item : items) out.lines.push_back(chatLine(item, lastAssistant, out.busy));
  return out;
}

// The phone sends one kind of answer for both sources in pendingApprovals. If the id is that of
// the card waiting now, the assistant gets the answer; any other id goes to the controls' own
// approvals.
void CompanionService::answerApproval(const Uuid& id, bool allow, const Uuid& from) {
  if (!controls_) return;
  // Only the card that waits now: an older one's id never reaches the assistant.
  if (controls_->chatWaitsForConfirmation()) {
    const auto items = controls_->chatItems(kChatWindow);
    if (const auto* confirm = newestConfirm(items); confirm && confirm->id == id) {
      controls_->resolveConfirmation(allow);
      return;
    }
  }
  controls_->answerApproval(id, allow, from);
}

// Text that is blank after trimming is ignored. Where the message came from is passed as a
// separate note, so the person's words stay as typed. Transcripts only go from here to phones, so
// one that arrives is ignored.
void CompanionService::handleChat(const ChatMessage& message, const Uuid& from) {
  if (!controls_) return;
  if (const auto* send = std::get_if<ChatMessage::Send>(&message.value)) {
    const std::string text(trimWhitespace(send->text));
    if (text.empty()) return;
    const std::string note =
        send->projectID ? "Sent from the person's iPhone, about the project " + printable(*send->projectID) + "."
                        : std::string("Sent from the person's iPhone.");
    controls_->sendChat(text, note);
  } else if (std::holds_alternative<ChatMessage::Stop>(message.value)) {
    controls_->stopChat();
  } else if (std::holds_alternative<ChatMessage::Refresh>(message.value)) {
    // To the asking phone alone; what was last sent to all stays as it was.
    if (!sendToPhone) return;
    Transcript now = chatTranscript();
    sendToPhone(Payload{Payload::Chat{ChatMessage{ChatMessage::Transcript{std::move(now.lines), now.busy}}}}, from);
  }
}

namespace {

// Whether the value can go out as JSON: no number that is not finite.
bool writable(const Json& value) {
  // The JSON library writes a number that is not finite as null without an error. Looking through
  // all nested values first turns that silent loss into a refusal.
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_array() || value.is_object())
    for (const auto& element : value)
      if (!writable(element)) return false;
  return true;
}

std::optional<std::string> encoded(const Json& value) {
  if (!writable(value)) return std::nullopt;
  try {
    return value.dump();
  } catch (const Json::exception&) {  // text that is not UTF-8
    return std::nullopt;
  }
}

// Falls back to an empty string when the error text itself cannot be encoded, so building an error
// never throws.
std::string errorJson(const std::string& text) { return encoded(Json{{"error", text}}).value_or(""); }

}  // namespace

// Gives the flag and the JSON for the phone, and always something that can be sent: a failure, a
// result that cannot be encoded and one that is too large each become an error object with false.
// Structured data is used as the result only if it encodes; otherwise the plain text takes its
// place and the call still succeeds.
std::pair<bool, std::string> CompanionService::encodeToolResult(const Controls::ToolOutcome& outcome) {
  if (!outcome.ok) return {false, errorJson(outcome.text)};
  Json result = outcome.text;
  if (outcome.structured && encoded(Json{{"result", *outcome.structured}})) result = *outcome.structured;
  const auto json = encoded(Json{{"ok", true}, {"text", outcome.text}, {"result", std::move(result)}});
  if (!json) return {false, errorJson("The result couldn't be encoded.")};
  // Measured on the finished JSON, since the text can appear in it twice and escapes add length.
  // The sizes in the message are whole KB rounded down: 300,000 bytes read as 292 KB.
  if (json->size() > kToolResultLimit)
    return {false, errorJson("The result is too big to send to the phone (" + std::to_string(json->size() / 1024) +
                             " KB, the limit is " + std::to_string(kToolResultLimit / 1024) +
                             " KB). Ask for less, e.g. a smaller limit or one project.")};
  return {true, *json};
}

// Runs a tool a phone asked for and sends the result to that phone alone, under the id of its
// call. The reply may come much later, as the tool answers through a callback.
void CompanionService::runPhoneTool(const ToolMessage::Call& call, const Uuid& from) {
  if (!controls_) return;
  // Arguments that are no object give none; ones nested too deep to read are refused
  // before any tool sees them.
  JsonFailure failure;
  std::optional<Json> parsed = tryParseJson(call.arguments.data, &failure);
  if (failure.tooDeep) {
    qCInfo(Log::ai, "iPhone tool %s: failed", printable(call.name).c_str());
    auto [ok, json] = encodeToolResult({false, "The tool's arguments couldn't be read: " + failure.sentence, {}});
    if (sendToPhone)
      sendToPhone(Payload{Payload::Tool{ToolMessage{ToolMessage::Result{call.id, ok, LinkBytes{std::move(json)}}}}},
                  from);
    return;
  }
  Json arguments = parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
  const std::string client = "iPhone (" + printable(senderName(from)) + ")";
  std::weak_ptr<bool> alive = alive_;
  // Id, name and phone are copied into the callback, because the message they came in is gone by
  // the time a slow tool finishes.
  controls_->callTool(
      call.name, std::move(arguments), client,
      [this, alive, id = call.id, name = call.name, from](Controls::ToolOutcome outcome) {
        qCInfo(Log::ai, "iPhone tool %s: %s", printable(name).c_str(), outcome.ok ? "ok" : "failed");
        // The link stopped while the tool ran: the result is dropped.
        if (alive.expired() || !sendToPhone) return;
        auto [ok, json] = encodeToolResult(outcome);
        sendToPhone(Payload{Payload::Tool{ToolMessage{ToolMessage::Result{id, ok, LinkBytes{std::move(json)}}}}}, from);
      });
}

// Sorts incoming payloads by kind. For approvals and tools only the direction phone to computer is
// accepted; a pending list or a tool result sent by a phone matches no branch and is ignored.
void CompanionService::handleMessage(const Payload& payload, const Uuid& from) {
  if (!controls_) return;
  if (const auto* approval = std::get_if<Payload::Approval>(&payload.value)) {
    if (const auto* answer = std::get_if<ApprovalMessage::Answer>(&approval->value.value))
      answerApproval(answer->id, answer->allow, from);
  } else if (const auto* chat = std::get_if<Payload::Chat>(&payload.value)) {
    handleChat(chat->value, from);
  } else if (const auto* tool = std::get_if<Payload::Tool>(&payload.value)) {
    if (const auto* call = std::get_if<ToolMessage::Call>(&tool->value.value)) runPhoneTool(*call, from);
  } else if (const auto* camera = std::get_if<Payload::Camera>(&payload.value)) {
    handleCamera(camera->value, from);
  }
}

// The phase is read once, before the command is looked at, and decides whether the command makes
// sense. One that does not fit is dropped, such as a stop while idle: the phone may have sent it
// before it learned of a change.
void CompanionService::handle(const RemoteCommand& command, const Uuid& from) {
  if (!controls_) return;
  using P = Controls::Phase;
  const P phase = controls_->recorder().phase;
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, RemoteCommand::StartRecording>) {
          // The start button works as a switch: it begins when idle and cancels during the
          // countdown. In the other phases it does nothing, so a late tap cannot end a take.
          if (phase == P::idle)
            controls_->toggleRecording();
          else if (phase == P::countdown)
            controls_->cancelCountdown();
        } else if constexpr (std::is_same_v<C, RemoteCommand::StopRecording>) {
          if (phase == P::countdown || phase == P::recording || phase == P::paused) controls_->stopRecording();
        } else if constexpr (std::is_same_v<C, RemoteCommand::TogglePause>) {
          // The argument is the wanted state: recording gives true and pauses, paused gives false
          // and resumes.
          if (phase == P::recording || phase == P::paused) controls_->setPaused(phase == P::recording);
        } else if constexpr (std::is_same_v<C, RemoteCommand::Marker>) {
          controls_->addMarker("From " + senderName(from));
        } else if constexpr (std::is_same_v<C, RemoteCommand::DiscardTake>) {
          discardTake();
        } else if constexpr (std::is_same_v<C, RemoteCommand::Prompter>) {
          runPrompter(c.value);
        } else if constexpr (std::is_same_v<C, RemoteCommand::AssembleShoot>) {
          assembleShoot(c.value, from);
        }
        // requestState: the host answers it with the state it sent last.
      },
      command.value);
}

void CompanionService::assembleShoot(const std::string& shootID, const Uuid& from) {
  if (!controls_) return;
  const std::string sender = senderName(from);
  const std::weak_ptr<bool> alive = alive_;
  // The tool answers later, so the row is added only then. Its id is random, as no share belongs
  // to it and it must not replace another row. If the shoot can no longer be found its id serves
  // as the title.
  controls_->callOwnTool("assemble_shoot", Json{{"shoot", shootID}, {"agent", "iPhone"}}, "iPhone (" + sender + ")",
                         [this, alive, shootID, sender](Controls::ToolOutcome outcome) {
                           if (alive.expired()) return;
                           std::optional<Shoot> shoot;
                           if (DirectorModel* director = controls_ ? controls_->director() : nullptr)
                             shoot = director->shoot(shootID);
                           Transfer row;
                           row.id = Uuid::random().text();
                           row.title = printable(shoot ? shoot->title : shootID);
                           row.device = printable(sender);
                           row.date = std::chrono::system_clock::now();
                           row.ok = outcome.ok;
                           row.result = outcome.ok ? std::string("Assembled on this computer: review the edit")
                                                   : "Couldn't assemble: " + outcome.text;
                           addTransfer(std::move(row));
                         });
}

// Commands that depend on the prompter's present position or speed are skipped when there is no
// prompter; the others are simply passed on.
void CompanionService::runPrompter(PrompterAction action) {
  if (!controls_) return;
  const auto p = controls_->prompter();
  const double speed = p ? p->speed : 0;
  switch (action) {
    case PrompterAction::toggle:
      // A countdown counts as playing, so a second tap during it stops the prompter instead of
      // starting it again.
      if (p && (p->isPlaying || p->countingDown))
        controls_->stopPrompter();
      else
        controls_->playPrompter();
      break;
    case PrompterAction::play:
      controls_->playPrompter();
      break;
    case PrompterAction::pause:
      controls_->stopPrompter();
      break;
    case PrompterAction::nextBeat:
      if (p) controls_->goToBeat(p->currentBeat + 1);
      break;
    case PrompterAction::previousBeat:
      controls_->previousBeat();
      break;
    case PrompterAction::restart:
      controls_->rewindPrompter();
      break;
    case PrompterAction::faster:
      // Speed moves in steps of 10 and stays within 10 to 400: 395 goes to 400, and in the case
      // below 12 goes to 10.
      if (p) controls_->setPrompterSpeed(std::min(400.0, std::max(10.0, speed + 10)));
      break;
    case PrompterAction::slower:
      if (p) controls_->setPrompterSpeed(std::min(400.0, std::max(10.0, speed - 10)));
      break;
  }
}

// A countdown has recorded nothing and is just stopped. A running take cannot be deleted before it
// is saved, so it is marked, stopped like any other, and thrown away by recordingSaved once its
// folder is known. A take at or over the limit is not touched; the phones get a warning instead.
void CompanionService::discardTake() {
  if (!controls_) return;
  using P = Controls::Phase;
  const Controls::Recorder r = controls_->recorder();
  if (r.phase == P::countdown) {
    controls_->stopRecording();
  } else if (r.phase == P::recording || r.phase == P::paused) {
    if (r.elapsed >= kLongestDiscardedTake) {
      // Told around the remembered state, so the warning stays until the state changes.
      if (!sendToPhones || connected_.empty()) return;
      RemoteState state = makeState();
      state.warning = "Takes over a minute are discarded on this computer.";
      sendToPhones(Payload{Payload::State{std::move(state)}});
    } else {
      // The take is known by its project; a take without one saves nothing to throw away.
      discardNextSave_ = runningTake_.has_value();
      // Set together with the flag before the recorder is told to stop, so both are ready however
      // soon the save is reported.
      discardedTake_ = runningTake_;
      controls_->stopRecording();
    }
  }
}

namespace {

// A project folder's name without ".brevn"; it stays the same when the take moves.
std::string projectNameOf(const std::string& folder) {
  // Normalising keeps a trailing slash, and such a path has no file name, so its parent is used:
  // "/a/Talk v1.2.brevn/" becomes "/a/Talk v1.2.brevn" and gives "Talk v1.2". Only the last
  // extension is removed.
  std::filesystem::path bundle = std::filesystem::path(folder).lexically_normal();
  if (!bundle.has_filename()) bundle = bundle.parent_path();
  return bundle.stem().string();
}

}  // namespace

// Has to be called at the start of each take. It replaces the name of the running take and clears
// any discard left from the one before, so an old request cannot hit the new take. A take without
// a folder has no name and so cannot be discarded later.
void CompanionService::takeStarted(std::optional<std::string> folder, double start) {
  runningTake_ = folder ? std::optional(projectNameOf(*folder)) : std::nullopt;
  discardNextSave_ = false;
  discardedTake_.reset();
  startPhoneTakes(start, folder);
}

// Seconds since 1970 from one source for pings, previews and the age of takes, so they can be
// subtracted from each other; clockNow replaces the system clock when it is set.
double CompanionService::now() const {
  return clockNow ? clockNow() : secondsSince1970(std::chrono::system_clock::now());
}

// A phone must be both picked and offering its camera. The result is sorted by the id's text, so
// the same phones come in the same order in each state sent.
std::vector<Uuid> CompanionService::activeCameras() const {
  std::vector<Uuid> active;
  for (const auto& id : selected_)
    if (cameras_.contains(id))
      if (const auto parsed = Uuid::parse(id)) active.push_back(*parsed);
  std::sort(active.begin(), active.end(), [](const Uuid& a, const Uuid& b) { return a.text() < b.text(); });
  return active;
}

// Gives every active phone a take of its own with a new id. The id goes out with the start message
// and comes back with the phone's report and with its file, and it is the only thing that ties the
// three together. The start time is on this computer's clock. The list is saved once after the
// loop, so a restart can still match the files.
void CompanionService::startPhoneTakes(double start, const std::optional<std::string>& bundle) {
  const std::vector<Uuid> active = activeCameras();
  for (const Uuid& phone : active) {
    PendingTake take;
    const Uuid id = Uuid::random();
    take.id = id.text();
    take.deviceID = phone.text();
    take.deviceName = senderName(phone);
    take.takeStart = start;
    if (bundle) {
      take.bundlePath = *bundle;
      take.projectName = projectNameOf(*bundle);
    }
    takes_.push_back(std::move(take));
    // The attach message must go out before the start message below, or the phone would be told to
    // film with a camera nobody asked it to prepare.
    if (const auto it = cameras_.find(phone.text()); it == cameras_.end() || !it->second.attached)
      attachCamera(phone.text());
    if (sendToPhone) sendToPhone(Payload::camera(CameraMessage{CameraMessage::Start{id, start}}), phone);
  }
  if (!active.empty()) saveTakes();
}

// Compares the recorder's phase with the one seen at the last tick and acts on the change, not on
// the phase, so each step runs once. Idle to countdown attaches the picked cameras, leaving
// recording or pause stops the phones, and reaching idle settles the saved project.
void CompanionService::syncCameras() {
  if (!controls_) return;
  using P = Controls::Phase;
  const P phase = controls_->recorder().phase;
  const P last = lastPhase_;
  lastPhase_ = phase;
  if (last == P::idle && phase == P::countdown) {
    for (const Uuid& phone : activeCameras()) attachCamera(phone.text());
  } else if ((last == P::recording || last == P::paused) && (phase == P::idle || phase == P::saving)) {
    for (PendingTake& take : takes_) {
      // A take that the phone has already reported as finished is past this state and needs no
      // stop message.
      if (take.state != PendingTake::State::recording) continue;
      if (const auto device = Uuid::parse(take.deviceID); device && sendToPhone)
        if (const auto id = Uuid::parse(take.id))
          sendToPhone(Payload::camera(CameraMessage{CameraMessage::Stop{*id}}), *device);
      take.state = PendingTake::State::waitingForFile;
    }
    saveTakes();
    // Saving may begin and end between two ticks, so recording can be followed directly by idle.
    // The project is settled here in that case, since the branch below will not see the change.
    if (phase == P::idle) settleSavedRecording();
  } else if (last == P::saving && phase == P::idle) {
    settleSavedRecording();
  }
  const double t = now();
  // Renews the clock samples of cameras that are attached or picked once the last burst is older
  // than kClockResync; one without any burst gets it now. The time is noted before the pings, so
  // the next tick does not start another.
  for (auto& [id, angle] : cameras_) {
    if (!angle.attached && !selected_.contains(id)) continue;
    if (angle.lastSync && t - *angle.lastSync <= kClockResync) continue;
    angle.lastSync = t;
    sendClockPings(Uuid::parse(id), kClockPings);
  }
}

// A project that was just thrown away gets no summary: recordingSaved returns true for it, and
// writing into its folder afterwards would be pointless.
void CompanionService::settleSavedRecording() {
  if (!controls_) return;
  const auto folder = controls_->recorder().lastRecording;
  if (!folder) return;
  if (!recordingSaved(*folder)) writePendingSummary(*folder);
}

namespace {
// toJson uses the state's number as the index here and fromJson turns the index back, so the order
// must match PendingTake::State. The words are stored in the takes file: renaming one makes saved
// lists that contain it unreadable.
constexpr std::array<std::string_view, 5> kTakeStates{"recording", "waitingForFile", "receiving", "placed", "failed"};
}

Json CompanionService::PendingTake::toJson() const {
  Json o = Json::object();
  put(o, "id", id);
  put(o, "deviceID", deviceID);
  put(o, "deviceName", deviceName);
  put(o, "takeStart", takeStart);
  putOptional(o, "bundlePath", bundlePath);
  putOptional(o, "projectName", projectName);
  put(o, "state", std::string(kTakeStates[static_cast<std::size_t>(state)]));
  if (take) o["take"] = take->toLink();
  putOptional(o, "file", file);
  putOptional(o, "message", message);
  return o;
}

// Strict on purpose: a missing field, a malformed id or an unknown state throws, and loadTakes
// then refuses the list as a whole. Ids are returned in Uuid's own text form, because takes are
// found by comparing strings.
CompanionService::PendingTake CompanionService::PendingTake::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("object");
  PendingTake t;
  const auto uuidText = [&](std::string_view key) {
    const auto parsed = Uuid::parse(readRequired<std::string>(j, key));
    if (!parsed) throw DecodingError::typeMismatch("UUID");
    return parsed->text();
  };
  t.id = uuidText("id");
  t.deviceID = uuidText("deviceID");
  t.deviceName = readRequired<std::string>(j, "deviceName");
  t.takeStart = readRequired<double>(j, "takeStart");
  t.bundlePath = readOptional<std::string>(j, "bundlePath");
  t.projectName = readOptional<std::string>(j, "projectName");
  const auto state = readRequired<std::string>(j, "state");
  const auto found = std::find(kTakeStates.begin(), kTakeStates.end(), state);
  if (found == kTakeStates.end()) throw DecodingError::typeMismatch("a take's state");
  t.state = static_cast<State>(found - kTakeStates.begin());
  if (j.contains("take") && !j["take"].is_null()) t.take = CameraTake::fromLink(j["take"]);
  t.file = readOptional<std::string>(j, "file");
  t.message = readOptional<std::string>(j, "message");
  return t;
}

// Also the place where the list is trimmed: a placed take goes once its start is longer ago than
// kKeptPlacedTake, while waiting and failed ones stay. As this may remove entries, iterators into
// takes_ must not be used after the call. A failure to write is logged and the list goes on in
// memory.
void CompanionService::saveTakes() {
  const double t = now();
  std::erase_if(takes_, [&](const PendingTake& take) {
    return take.state == PendingTake::State::placed && t - take.takeStart > kKeptPlacedTake;
  });
  if (!takesFile) return;
  try {
    // A list that did not read is set aside before it is written over.
    if (takesUnread_) {
      // The rename's error is ignored, so a file that cannot be set aside does not keep the new
      // list from being written.
      std::error_code ec;
      std::filesystem::rename(*takesFile, takesFile->string() + ".unreadable", ec);
      takesUnread_ = false;
    }
    std::filesystem::create_directories(takesFile->parent_path());
    Json list = Json::array();
    for (const auto& take : takes_) list.push_back(take.toJson());
    writeFileAtomically(*takesFile, dumpCompact(list));
  } catch (const std::exception& e) {
    qCWarning(Log::app, "The phone takes weren't kept: %s", e.what());
  }
}

// All or nothing: entries are read into a separate list and taken over only if every one reads. No
// file simply means no takes. A file that does not read leaves the list empty and sets
// takesUnread_, which makes the next save move it aside.
void CompanionService::loadTakes() {
  takes_.clear();
  takesUnread_ = false;
  if (!takesFile) return;
  std::error_code ec;
  if (!std::filesystem::exists(*takesFile, ec)) return;
  try {
    const Json list = parseJsonFile(*takesFile);
    if (!list.is_array()) throw DecodingError::typeMismatch("array");
    std::vector<PendingTake> read;
    for (const auto& item : list) read.push_back(PendingTake::fromJson(item));
    takes_ = std::move(read);
  } catch (const std::exception& e) {
    qCWarning(Log::app, "The phone takes in %s don't read: %s", takesFile->string().c_str(), e.what());
    takesUnread_ = true;
  }
}

// Stores the phone's own details, which later give the start offset. The state only moves forward:
// a take still marked as recording now waits for its file, while one already receiving or placed
// keeps its state. A report for an unknown id is logged and dropped.
void CompanionService::takeRecorded(const CameraTake& reported) {
  for (PendingTake& take : takes_) {
    if (take.id != reported.takeID.text()) continue;
    take.take = reported;
    if (take.state == PendingTake::State::recording) take.state = PendingTake::State::waitingForFile;
    saveTakes();
    return;
  }
  qCCritical(Log::app, "iPhone sent a take the Mac didn't start: %s", reported.takeID.text().c_str());
}

// Writes into the project which phone files are still to come, built anew from takes_ each time.
// Placed and failed takes are left out, and when none remain the file is removed, so its presence
// means that something is missing. It has to be called again after a take of the project changes
// state.
void CompanionService::writePendingSummary(const std::string& bundle) {
  const std::string project = projectNameOf(bundle);
  const std::filesystem::path file = std::filesystem::path(bundle) / kPendingSummary;
  Json list = Json::array();
  for (const PendingTake& take : takes_) {
    using S = PendingTake::State;
    if (take.projectName != project ||
        !(take.state == S::recording || take.state == S::waitingForFile || take.state == S::receiving))
      continue;
    Json entry = Json::object();
    entry["takeID"] = take.id;
    entry["device"] = take.deviceName;
    entry["state"] = "waiting for iPhone file";
    list.push_back(std::move(entry));
  }
  std::error_code ec;
  if (list.empty()) {
    std::filesystem::remove(file, ec);
    return;
  }
  try {
    writeFileAtomically(file, dumpPretty(list));
  } catch (const std::exception& e) {
    qCWarning(Log::app, "%s wasn't written: %s", file.string().c_str(), e.what());
  }
}

// Looks at the name itself without following links, so a link that points nowhere also counts as
// taken. With "clip.mov" and "clip 2.mov" present it gives "clip 3.mov"; a free name is returned
// unchanged.
std::filesystem::path CompanionService::availableURL(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
  const std::string stem = path.stem().string();
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (int n = 2;; ++n) {
    const auto candidate = path.parent_path() / (stem + " " + std::to_string(n) + "." + ext);
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
  }
}

// A rename cannot cross file systems, so in that one case the file is copied and then removed. If
// the copy throws, the received file is still in place. Failing to remove it afterwards is
// ignored, since the Inbox already has its copy. Other errors are thrown for the caller to show.
std::filesystem::path CompanionService::saveToInbox(const std::filesystem::path& file) const {
  std::filesystem::create_directories(inboxFolder);
  const auto target = availableURL(inboxFolder / ShareLimits::safeFileName(file.filename().string()));
  std::error_code ec;
  std::filesystem::rename(file, target, ec);
  if (ec == std::errc::cross_device_link) {
    std::filesystem::copy_file(file, target);
    std::filesystem::remove(file, ec);
  } else if (ec) {
    throw std::filesystem::filesystem_error("Couldn't move " + file.string(), ec);
  }
  return target;
}

// Builds a small Markdown file: a heading, an empty line, then link, note and text, each only if
// present. The file is named after the first 60 characters of the title, or "Note" without one,
// and a name already in use gets a number.
std::filesystem::path CompanionService::saveNote(const SharedItem& item) const {
  std::filesystem::create_directories(inboxFolder);
  std::vector<std::string> lines{"# " + (item.title.empty() ? std::string("From iPhone") : item.title), ""};
  if (item.url) lines.push_back("<" + *item.url + ">");
  if (!item.note.empty()) lines.push_back("Note: " + item.note);
  if (item.text) lines.push_back(*item.text);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  const std::string name = item.title.empty() ? "Note" : std::string(firstCharacters(item.title, 60));
  const auto target = availableURL(inboxFolder / ShareLimits::safeFileName(name + ".md"));
  writeFileAtomically(target, text);
  return target;
}

// Each hint starts with a line break, so the result can be put straight after a prompt; with no
// hints it is empty and the prompt stays as it is. A format without a label is left out.
std::string CompanionService::scriptHints(const SharedItem& item) {
  std::vector<std::string> lines;
  if (!item.note.empty()) lines.push_back("What it should be about: " + item.note);
  if (item.format)
    if (const auto label = ShareOptions::formatLabel(*item.format)) lines.push_back("Format: " + std::string(*label));
  std::string out;
  for (const auto& line : lines) out += "\n" + line;
  return out;
}

// One share reports several times under the same item id: started makes the row, progress updates
// it in place, and the final row replaces it through addTransfer. A finished file is not handled
// here but handed to routeShare.
void CompanionService::shareEvent(const ShareReceiver::Event& event, const Uuid& device) {
  using K = ShareReceiver::Event::Kind;
  if (event.kind == K::progress) {
    // The row keeps its place while the file comes in.
    const std::string id = event.id.text();
    for (Transfer& row : transfers_)
      if (row.id == id) {
        row.progress = event.fraction;
        break;
      }
    return;
  }
  Transfer row;
  row.id = event.item.id.text();
  row.title = printable(!event.item.title.empty() ? event.item.title
                                                  : event.item.fileName.value_or(event.item.url.value_or("Text")));
  row.device = printable(senderName(device));
  row.date = std::chrono::system_clock::now();
  if (event.kind == K::started) {
    row.result = std::string(kReceiving);
    row.ok = true;
    row.progress = 0;
    addTransfer(std::move(row));
    return;
  }
  if (event.kind == K::completed) {
    // Routing may wait (an import, a placement): it runs as a task of its own.
    const std::weak_ptr<bool> alive = alive_;
    // The item, the path and the name are copied, as the event is gone when the task runs. It is
    // booked on the application object and not on the link, so a file that has fully arrived is
    // still handled if the link stops in between.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [this, alive, item = event.item, file = event.file, device = row.device] {
                         if (!alive.expired()) routeShare(item, file, device);
                       });
    return;
  }
  // What remains is a share that failed. For a camera take only the message is changed further
  // down and not the state, so the file can still be placed if the phone sends it again.
  row.result = event.message;
  row.ok = false;
  addTransfer(std::move(row));
  // A camera take's file that never came: its take says why.
  if (event.item.takeID)
    for (PendingTake& take : takes_)
      if (take.id == event.item.takeID->text()) {
        take.message = event.message;
        break;
      }
}

// Returns the sentence to show, or throws one. The size is checked before the file is read into
// memory, and the id before it is used in a file name. The received file is removed only when the
// plan has been read and accepted; until then a failure leaves it in place.
std::string CompanionService::importShootPlan(const std::filesystem::path& file) {
  const std::string unreadable = "The shoot from the iPhone couldn't be read: ";
  DirectorModel* director = controls_ ? controls_->director() : nullptr;
  if (!director) throw Error(unreadable + "this computer keeps no shoots yet.");
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) throw Error(unreadable + ec.message() + ".");
  if (size > kLargestShootPlan) throw Error(unreadable + "it is larger than 16 MB.");
  Shoot plan;
  try {
    plan = Shoot::fromJson(parseJson(readFile(file)));
  } catch (const std::exception& e) {
    throw Error(unreadable + e.what());
  }
  // The id names the shoot's file: only a plain name is taken.
  if (!Shoot::isValidID(plan.id)) throw Error(unreadable + "its id \"" + printable(plan.id) + "\" isn't a plain name.");
  std::filesystem::remove(file, ec);
  // What the phone filmed of it comes as takes of their own; its copy starts afresh.
  for (ShootShot& shot : plan.shots) {
    shot.takes.clear();
    shot.picked.reset();
    shot.recording.reset();
    if (shot.status != ShootShot::Status::skipped) shot.status = ShootShot::Status::pending;
  }
  // The stored shoot is looked up before saving. It supplies the progress to merge and also tells
  // an update from a new shoot.
  const std::optional<Shoot> stored = director->shoot(plan.id);
  const Shoot saved = plan.mergedProgress(stored).save(director->folder());
  director->reload();
  return (stored ? "Updated “" : "New shoot “") + saved.title + "” from your iPhone";
}

// Adds a phone's recording to one shot of a shoot. Everything that can be refused is checked
// before the import, which is the slow part. The result is reported through done, possibly much
// later, and not at all if the service is gone by then. The shoots are read from disk first, so
// recent changes count.
void CompanionService::attachShootTake(const ShootShare& share, const std::filesystem::path& file,
                                       const SharedItem& item, std::function<void(std::string, bool)> done) {
  if (!share.shot) return done("The take doesn't say which shot it is.", false);
  const std::string shotID = *share.shot;
  DirectorModel* director = controls_ ? controls_->director() : nullptr;
  if (director) director->reload();
  const std::string missing = "No shoot " + printable(share.shoot) + " on this computer for the take of " +
                              printable(shotID) + ". Open the shoot on your iPhone while connected and send again.";
  const std::optional<Shoot> shoot =
      director && Shoot::isValidID(share.shoot) ? director->shoot(share.shoot) : std::nullopt;
  if (!shoot) return done(missing, false);
  const auto shot =
      std::find_if(shoot->shots.begin(), shoot->shots.end(), [&](const ShootShot& s) { return s.id == shotID; });
  if (shot == shoot->shots.end()) return done(shoot->title + " has no shot " + printable(shotID) + " any more.", false);
  const std::string itemText = item.id.text();
  std::error_code ec;
  // The share's item id is stored with each take, so a file sent twice is recognised and not added
  // again. It is reported as a success because the take is there.
  for (const auto& take : shot->takes)
    if (take.phoneItem == itemText) {
      // The same share again: the copy goes, nothing else changes.
      std::filesystem::remove(file, ec);
      return done(
          printable(shotID) + " take " + std::to_string(take.number.value_or(0)) + " was already on " + shoot->title,
          true);
    }
  const std::weak_ptr<bool> alive = alive_;
  controls_->importVideo(
      file, [this, alive, share, shotID, itemText, first = *shoot, received = file, done = std::move(done)](
                std::optional<std::filesystem::path> project, std::string failure) {
        if (alive.expired()) return;
        if (!project) return done(failure, false);
        std::error_code ignored;
        // Removed only once the import has given a project; after a failed import the received
        // file stays.
        std::filesystem::remove(received, ignored);
        if (controls_) controls_->refreshLibrary();
        ShootShot::Take take;
        take.project = project->string();
        // The angle marked as main names the camera. A project whose manifest does not read still
        // gives a take, just without a camera.
        if (const auto manifest = Manifest::loadIfReadable(*project); manifest && manifest->cameras)
          for (const auto& camera : *manifest->cameras)
            if (camera.isMain) {
              take.camera = camera.deviceID;
              break;
            }
        take.good = share.good;
        take.number = share.take;
        if (share.camera) take.roles = std::map<std::string, std::string>{{"A", *share.camera}};
        take.slateMs = share.slateMs;
        take.recorded =
            share.recorded
                ? std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::duration<double>(share.recorded->seconds)))
                : std::chrono::system_clock::now();
        take.framing = share.framing;
        take.phoneItem = itemText;
        // Other shares may have changed the shoot while the video was imported.
        DirectorModel* shoots = controls_ ? controls_->director() : nullptr;
        // Read again instead of using the copy from before the import, which would undo takes
        // added in the meantime; that copy is used only if the shoot is no longer found.
        Shoot current = (shoots ? shoots->shoot(first.id) : std::nullopt).value_or(first);
        std::int64_t number = 0;
        try {
          number = current.addPhoneTake(take, shotID).number;
          if (!shoots) throw Error("This computer keeps no shoots yet.");
          current.save(shoots->folder());
        } catch (const std::exception& e) {
          return done(e.what(), false);
        }
        shoots->reload();
        qCInfo(Log::app, "iPhone take %s #%lld attached to shoot %s", printable(shotID).c_str(),
               static_cast<long long>(number), current.id.c_str());
        // A take that was not judged gets no mark, true gives ", kept" and false gives ", a
        // retake".
        const std::string mark = !share.good ? "" : *share.good ? ", kept" : ", a retake";
        done(printable(shotID) + " take " + std::to_string(number) + mark + " in " + current.title, true);
      });
}

// The share item that brought a take's file. Its id goes into the result row, so that row replaces
// the "receiving" one. An unknown take gives an empty id, which addTransfer never matches with
// another row.
std::string CompanionService::takeItem(const std::string& take) const {
  const auto found = takeItems_.find(take);
  return found == takeItems_.end() ? std::string() : found->second;
}

// Decides what becomes of a share that has arrived and sees that its row gets a result. Steps that
// finish at once call done; those that wait for an import or a placement add the row later.
void CompanionService::routeShare(const SharedItem& item, const std::optional<std::filesystem::path>& file,
                                  const std::string& device) {
  const CompanionShareRoute route(item, file.has_value());
  Transfer row;
  row.id = item.id.text();
  row.title = printable(item.title);
  row.device = device;
  row.date = std::chrono::system_clock::now();
  // Moves the row away, so it can be called once at most. Branches that finish later capture a
  // copy of the row instead, since this function and its locals are gone by then.
  const auto done = [&](std::string result, bool ok) {
    row.result = std::move(result);
    row.ok = ok;
    addTransfer(std::move(row));
  };
  const auto ask = [&](const std::string& prompt) {
    if (controls_) controls_->sendChat(prompt, "");
  };
  using R = CompanionShareRoute;
  std::visit(
      [&](const auto& r) {
        using C = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<C, R::CameraAngle>) {
          if (file) {
            // Must be noted before the placement starts: both its success and its failure look the
            // item up to find the row they replace.
            takeItems_[r.takeID.text()] = item.id.text();
            placeCameraTake(r.takeID.text(), *file, item.title);
          } else
            done("The camera take arrived without its file.", false);
        } else if constexpr (std::is_same_v<C, R::ShootTake>) {
          if (!file) {
            done("The take arrived without its file.", false);
          } else {
            const std::weak_ptr<bool> alive = alive_;
            attachShootTake(r.shoot, *file, item, [this, alive, row](std::string result, bool ok) mutable {
              if (alive.expired()) return;
              row.date = std::chrono::system_clock::now();
              row.result = std::move(result);
              row.ok = ok;
              addTransfer(std::move(row));
            });
          }
        } else if constexpr (std::is_same_v<C, R::ShootPlan>) {
          if (!file) {
            done("The shoot arrived without its plan.", false);
          } else {
            try {
              done(importShootPlan(*file), true);
            } catch (const std::exception& e) {
              done(e.what(), false);
            }
          }
        } else if constexpr (std::is_same_v<C, R::ScriptFromLink>) {
          // The row reports that the request was handed to the assistant, not that the script is
          // finished; that shows in the chat.
          ask("Write a script for a video from this link: " + r.url + scriptHints(item));
          done("Writing a script from the link on this computer", true);
        } else if constexpr (std::is_same_v<C, R::ScriptFromText>) {
          ask("Turn my notes into a script. If they're already the words I'll read, keep them verbatim." +
              scriptHints(item) + "\n\n" + item.text.value_or(""));
          done("Writing a script from the text on this computer", true);
        } else if constexpr (std::is_same_v<C, R::Note>) {
          try {
            const auto note = saveNote(item);
            done("Saved as a note in the Inbox (" + note.filename().string() + "); research isn't automatic yet", true);
          } catch (const std::exception& e) {
            done(std::string("Couldn't save the note: ") + e.what(), false);
          }
        } else if constexpr (std::is_same_v<C, R::ImportVideo>) {
          if (!file) {
            done("The video arrived without its file.", false);
          } else if (!controls_) {
            done("Couldn't import the video: Brevanto isn't ready for it yet.", false);
          } else {
            // The received file's path is captured by value and the file is removed only after a
            // project exists, so a failed import leaves it where it was.
            const std::weak_ptr<bool> alive = alive_;
            controls_->importVideo(*file,
                                   [this, alive, row, received = *file](std::optional<std::filesystem::path> project,
                                                                        std::string failure) mutable {
                                     if (alive.expired()) return;
                                     row.date = std::chrono::system_clock::now();
                                     if (project) {
                                       // The project has its own copy; the received one goes.
                                       std::error_code ec;
                                       std::filesystem::remove(received, ec);
                                       if (controls_) controls_->refreshLibrary();
                                       row.result = "New project “" + project->stem().string() + "”";
                                       row.ok = true;
                                     } else {
                                       row.result = "Couldn't import the video: " + failure;
                                       row.ok = false;
                                     }
                                     addTransfer(std::move(row));
                                   });
          }
        } else if constexpr (std::is_same_v<C, R::ScriptFromFile>) {
          if (!file) {
            done("The document arrived without its file.", false);
          } else if (const auto problem = controls_ ? controls_->openDocument(*file)
                                                    : std::optional<std::string>("Brevanto isn't ready for it yet.")) {
            done("Couldn't read it: " + *problem, false);
          } else {
            done("Turning “" + row.title + "” into a script on this computer", true);
          }
        } else {
          if (!file) {
            done("The file arrived without its bytes.", false);
            // Leaves only this branch of the visit; the row already has its result.
            return;
          }
          try {
            const auto kept = saveToInbox(*file);
            done("In the Inbox: " + kept.filename().string(), true);
          } catch (const std::exception& e) {
            done(std::string("Couldn't save it: ") + e.what(), false);
          }
        }
      },
      route.value);
}

// The project may have been moved since the take began. The remembered path counts only while a
// manifest is there. Otherwise the project is looked for by name, first as the latest recording
// and then through the controls. A take recorded without a project has no name either and gives
// none.
std::optional<std::string> CompanionService::bundleFor(const PendingTake& take) const {
  std::error_code ec;
  if (take.bundlePath && std::filesystem::exists(std::filesystem::path(*take.bundlePath) / "manifest.json", ec))
    return take.bundlePath;
  if (!take.projectName) return std::nullopt;
  if (controls_) {
    if (const auto last = controls_->recorder().lastRecording; last && projectNameOf(*last) == *take.projectName)
      return last;
    return controls_->projectFolder(*take.projectName);
  }
  return std::nullopt;
}

// A take missing from takes_ was not started here or has been dropped since. Its file is left
// where it is and the row says where, as there is no project to put it into. In both cases placed,
// if given, is called when the work is over.
void CompanionService::placeCameraTake(const std::string& id, const std::filesystem::path& file,
                                       const std::string& title, std::function<void()> placed) {
  const bool known = std::any_of(takes_.begin(), takes_.end(), [&](const PendingTake& t) { return t.id == id; });
  if (!known) {
    Transfer row;
    row.id = takeItem(id);
    row.title = title;
    row.device = "iPhone";
    row.date = std::chrono::system_clock::now();
    row.result = "A camera take this computer didn't start; kept in " + file.string();
    addTransfer(std::move(row));
    if (placed) placed();
    return;
  }
  placeWhenSaved(id, file, title, kPlacementWaits, std::move(placed));
}

// Waits for the recorder by calling itself again after a pause, with one check less each time.
// With checks at 2 and the recorder busy it waits twice, and the third call goes ahead regardless,
// so a file is not held back for ever. The arguments are taken by value because they have to
// outlive the pauses.
void CompanionService::placeWhenSaved(std::string id, std::filesystem::path file, std::string title, int checks,
                                      std::function<void()> placed) {
  // The recorder first finishes writing its own take, and moving it where it goes.
  const auto busy = [this] {
    const Controls::Recorder r = controls_->recorder();
    return r.phase == Controls::Phase::saving || r.moving;
  };
  if (checks > 0 && controls_ && busy()) {
    const std::weak_ptr<bool> alive = alive_;
    auto next = [this, alive, id, file, title, checks, placed] {
      if (!alive.expired()) placeWhenSaved(id, file, title, checks - 1, placed);
    };
    if (after)
      after(kPlacementPause, std::move(next));
    else
      QTimer::singleShot(kPlacementPause, Qt::PreciseTimer, std::move(next));
    return;
  }
  const auto found = std::find_if(takes_.begin(), takes_.end(), [&](const PendingTake& t) { return t.id == id; });
  if (found == takes_.end()) {  // pruned while it waited
    if (placed) placed();
    return;
  }
  // Copied, as the list may change while the file is being moved. The take was looked up by id
  // only after the wait for the same reason.
  const PendingTake take = *found;
  const auto bundle = bundleFor(take);
  if (!bundle) {
    failTake(id, "Couldn't find the project " + take.projectName.value_or("") +
                     " for this iPhone take. The file is in " + file.string() + ".");
    if (placed) placed();
    return;
  }
  std::optional<double> clock;
  // The angle exists only while the phone is connected and offers its camera. Without it there is
  // no clock offset, and the two clocks are taken to agree.
  if (const auto angle = cameras_.find(take.deviceID); angle != cameras_.end()) clock = angle->second.clock.offset();
  // A first frame at phone time 1005.25, an offset of 5 and a take start of 1000 give 0.25: the
  // angle starts a quarter of a second into the take. An implausible result becomes 0, and the
  // plausible flag changes the message shown later.
  const auto offset = CameraTakePlacement::startOffset(take.take, clock, take.takeStart);
  if (!offset.plausible)
    qCCritical(Log::app, "iPhone take start offset implausible (%f s); placed at 0", offset.measured);
  const CameraTakePlacement::Angle angle{take.deviceID, take.deviceName, take.take, offset.seconds};
  // The move may be a copy of many gigabytes: it runs on the pool, the outcome comes
  // back to this thread.
  QObject* home = QCoreApplication::instance();
  const std::weak_ptr<bool> alive = alive_;
  const std::string folder = *bundle;
  // Everything the pool thread needs is captured by value, and this is used only after the return
  // to the service's thread and the check of alive. An exception must not leave the task, so its
  // text is carried over as error; an empty chosen is what marks the failure.
  QThreadPool::globalInstance()->start([this, alive, home, id, file, title, folder, angle, offset, placed] {
    std::optional<std::string> chosen;
    std::string error;
    try {
      chosen = CameraTakePlacement::place(file, folder, angle);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Sent to the application object and not to the link's context, so the outcome is still
    // recorded if the link was stopped during the copy.
    QMetaObject::invokeMethod(
        home,
        [this, alive, id, folder, title, chosen, error, offset, placed] {
          if (alive.expired()) return;
          finishPlacement(id, folder, title, chosen, error, offset.seconds, offset.plausible);
          if (placed) placed();
        },
        Qt::QueuedConnection);
  });
}

// Ends a placement on the service's thread. Without a name chosen the take fails with the error's
// text. A take dropped from the list in the meantime is left without a row, though the angle is
// already in its project.
void CompanionService::finishPlacement(const std::string& id, const std::string& bundle, const std::string& title,
                                       std::optional<std::string> chosen, const std::string& error, double offset,
                                       bool plausible) {
  const std::string project = projectNameOf(bundle);
  if (!chosen) {
    failTake(id, "Couldn't add the iPhone take to " + project + ": " + error);
    return;
  }
  const auto found = std::find_if(takes_.begin(), takes_.end(), [&](const PendingTake& t) { return t.id == id; });
  if (found == takes_.end()) return;
  found->state = PendingTake::State::placed;
  found->file = chosen;
  if (plausible) {
    char number[32];
    // The sign is always written, so early and late starts differ at a glance: 0.25 gives "+0.250"
    // and -1.5 gives "-1.500".
    std::snprintf(number, sizeof number, "%+.3f", offset);
    found->message = std::string("Starts ") + number + " s from the take";
  } else {
    found->message = "Placed at the take's start (clock didn't line up; nudge it in Sync)";
  }
  // Copied out before saveTakes, which may trim the list and so leave found pointing at another
  // entry or none.
  const std::string device = found->deviceName;
  saveTakes();
  // Comes after the state was set to placed, so this take no longer counts as waiting; if it was
  // the last one, the summary file is removed.
  writePendingSummary(bundle);
  if (controls_) controls_->refreshLibrary();
  Transfer row;
  row.id = takeItem(id);
  row.title = title;
  row.device = device;
  row.date = std::chrono::system_clock::now();
  row.result = "Camera angle " + *chosen + " in " + project;
  row.ok = true;
  addTransfer(std::move(row));
  qCInfo(Log::app, "iPhone angle placed: %s", (std::filesystem::path(bundle) / *chosen).string().c_str());
}

// Marks the take and adds a row that says why. Failed takes are not trimmed by saveTakes, so the
// reason is still known in later runs. An unknown id does nothing.
void CompanionService::failTake(const std::string& id, const std::string& message) {
  for (PendingTake& take : takes_) {
    if (take.id != id) continue;
    take.state = PendingTake::State::failed;
    take.message = message;
    saveTakes();
    Transfer row;
    row.id = takeItem(id);
    row.title = take.projectName.value_or("Camera take");
    row.device = take.deviceName;
    row.date = std::chrono::system_clock::now();
    row.result = message;
    row.ok = false;
    addTransfer(std::move(row));
    return;
  }
}

// Tells whether a saved project was one to throw away, and does so. The request is used up by the
// first save even if the name differs: with "Talk 4" discarded and "Talk 5" saved, nothing is
// removed and the request is over. Phone takes of the discarded project are marked as failed,
// except those already placed in it.
bool CompanionService::recordingSaved(const std::string& folder) {
  if (!discardNextSave_) return false;
  discardNextSave_ = false;
  const std::string project = projectNameOf(folder);
  // Only the take that was thrown away: never an earlier or a later one.
  const bool discarded = discardedTake_ == project;
  discardedTake_.reset();
  if (!discarded) return false;
  for (PendingTake& take : takes_)
    if (take.projectName == project && take.state != PendingTake::State::placed) {
      take.state = PendingTake::State::failed;
      take.message = std::string(kDiscardedText);
    }
  saveTakes();
  if (controls_) controls_->trashRecording(folder);
  return true;
}

// One line for the list of cameras, such as "Sending 42% · 80%", where the first number is the
// transfer and the second the battery. Battery and space are left out when unknown; 0 free bytes
// counts as unknown.
std::string CompanionService::CameraAngle::statusLabel() const {
  if (!status) return "Connecting\u2026";
  using enum Status::State;
  std::string out;
  switch (status->state) {
    case recording:
      out = "Recording";
      break;
    case saving:
      out = "Saving";
      break;
    case sending:
      out = "Sending " + std::to_string(status->sentPercent) + "%";
      break;
    case notReady:
      out = "Not ready";
      break;
    case ready:
      out = status->attached ? "Ready, attached" : "Ready";
      break;
  }
  if (status->batteryPercent) out += " \u00B7 " + std::to_string(*status->batteryPercent) + "%";
  if (status->freeBytes > 0) out += " \u00B7 " + formatByteCount(status->freeBytes) + " free";
  return out;
}

// At most one problem, in order of urgency: what the phone itself reports, then heat, battery,
// space and a picture that stopped. The last is checked only while recording, as an old preview
// does not matter before a take. None means there is nothing to say, and makeState then goes on to
// the next camera.
std::optional<std::string> CompanionService::CameraAngle::detailLine() const {
  if (!status) return std::nullopt;
  if (status->problem) return status->problem;
  if (status->thermalSerious) return name + " is getting hot";
  if (status->batteryPercent && *status->batteryPercent < kLowBatteryPercent)
    return name + " battery at " + std::to_string(*status->batteryPercent) + "%";
  if (status->freeBytes > 0 && status->freeBytes < kLowSpaceBytes) return name + " is almost out of space";
  if (status->state == Status::State::recording && status->previewAge &&
      status->previewAge->count() > kStalePreviewSeconds)
    return name + " stopped sending its picture";
  return std::nullopt;
}

}  // namespace brevanto
