#include "link/CompanionService.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <type_traits>
#include <variant>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "link/ComputerName.h"
#include "link/LinkAdvertiser.h"
#include "link/LinkStore.h"
#include "link/QuicLink.h"
#include "link/RemoteHost.h"
#include "log/Log.h"

#include "foundation/Formatting.h"

namespace brevanto {

namespace {

constexpr int kLowBatteryPercent = 15;
constexpr std::int64_t kLowSpaceBytes = 2'000'000'000;
constexpr double kStalePreviewSeconds = 3;
constexpr std::size_t kKeptTransfers = 20;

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
  sorted.resize((sorted.size() + 1) / 2);
  std::vector<double> offsets;
  for (const auto& s : sorted) offsets.push_back(s.phoneTime - (s.macSent + (s.macReceived - s.macSent) / 2));
  return median(std::move(offsets));
}

void ClockOffsetEstimator::add(const Sample& sample) {
  const double trip = sample.macReceived - sample.macSent;
  if (!(sample.macSent <= sample.macReceived) || !(trip < kLongestRoundTrip) || !std::isfinite(sample.phoneTime))
    return;
  samples.push_back(sample);
  if (samples.size() > kKept) samples.erase(samples.begin(), samples.end() - kKept);
}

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
  std::unique_ptr<QuicEndpoint> endpoint;
  std::uint16_t port = 0;
  QTimer tick;  // re-armed after each tick, so a slow one delays the next

  ~Link() {
    tick.stop();
    if (advertiser) advertiser->withdraw();
    endpoint.reset();
    thread->call([this] {
      host.reset();
      return 0;
    });
    thread.reset();
  }
};

CompanionService::CompanionService() = default;

CompanionService::CompanionService(Settings& settings, SecretsOpener secrets, std::uint16_t port,
                                   AdvertiserMaker advertiser)
    : settings_(&settings),
      openSecrets_(std::move(secrets)),
      makeAdvertiser_(std::move(advertiser)),
      preferredPort_(port) {
  if (!openSecrets_) openSecrets_ = [](Settings& s) { return SecretStore::open(std::string(LinkStore::kService), s); };
  if (!makeAdvertiser_) makeAdvertiser_ = [] { return LinkAdvertiser::avahi(); };
  enabled_ = settings.boolean(kEnabledKey, false);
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
  QObject::connect(&settings, &Settings::changed, follower_.get(), [this](const QString& key) {
    if (key != QLatin1String(kEnabledKey.data(), static_cast<qsizetype>(kEnabledKey.size()))) return;
    const bool wanted = settings_->boolean(kEnabledKey, false);
    if (wanted != enabled_) setEnabled(wanted);
  });
}

CompanionService::~CompanionService() {
  follower_.reset();
  stop();
}

void CompanionService::setEnabled(bool enabled) {
  enabled_ = enabled;  // first: the write below is heard by this service too
  if (settings_) settings_->set(kEnabledKey, enabled);
  stop();
  if (enabled) start();
}

void CompanionService::start() {
  if (link_ || !settings_) return;
  error_.reset();
  auto link = std::make_unique<Link>();
  Link* raw = link.get();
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
  callbacks.message = [this, context](const Payload& payload, const Uuid& device) -> std::optional<Payload> {
    if (context)
      QMetaObject::invokeMethod(
          context.data(), [this, payload, device] { handleMessage(payload, device); }, Qt::QueuedConnection);
    return std::nullopt;
  };
  try {
    raw->secrets = openSecrets_(*settings_);
    raw->store = std::make_unique<LinkStore>(*raw->secrets, *settings_);
    Settings& settings = *settings_;
    const std::uint16_t preferred = preferredPort_;
    const std::string& name = thisComputerName();
    raw->thread->call([raw, &settings, callbacks, preferred, &name] {
      raw->host = std::make_unique<RemoteHost>(name, "", callbacks, *raw->store, settings);
      const TransportIdentity identity =
          TransportIdentity::loadOrCreate(*raw->store, std::string(TransportIdentity::kDefaultTag), "brevanto");
      raw->endpoint = QuicEndpoint::listen(*raw->thread, identity, *raw->host, preferred);
      raw->port = raw->endpoint->port();
      raw->host->setListening(raw->port, identity.spkiHash);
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
  devices_ = raw->thread->call([raw] { return raw->host->devices(); });
  connected_.clear();
  qCInfo(Log::app, "iPhone companion listening on port %hu", raw->port);
  raw->advertiser = makeAdvertiser_();
  const Uuid machine = raw->thread->call([raw] { return raw->host->machineID(); });
  raw->advertiser->advertise(
      LinkAdvertiser::serviceFor(thisComputerName(), machine, RemoteHost::localHostName(), raw->port));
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
  QObject::connect(&raw->tick, &QTimer::timeout, &raw->context, [this, raw] {
    pushState();
    raw->tick.start(kTick);
  });
  raw->tick.start(kTick);
  link_ = std::move(link);
  running_ = true;
}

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

void CompanionService::setLinkState(bool enabled, bool running, std::optional<std::string> error) {
  enabled_ = enabled;
  running_ = running;
  error_ = std::move(error);
}

void CompanionService::setDevices(std::vector<TrustedDevice> devices, std::set<Uuid> connected) {
  devices_ = std::move(devices);
  connected_ = std::move(connected);
}

void CompanionService::addTransfer(Transfer transfer) {
  transfers_.insert(transfers_.begin(), std::move(transfer));
  if (transfers_.size() > kKeptTransfers) transfers_.resize(kKeptTransfers);
}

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

void CompanionService::setCamera(const std::string& id, bool selected) {
  if (selected)
    selected_.insert(id);
  else
    selected_.erase(id);
  if (saveSelection) saveSelection({selected_.begin(), selected_.end()});
  if (sendCameraCommand) sendCameraCommand(id, selected);
}

std::string CompanionService::senderName(const Uuid& device) const {
  for (const auto& d : devices_)
    if (d.id == device) return d.name;
  return "iPhone";
}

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
  out.progress = p->wordCount == 0 ? 0 : std::round(double(c) / double(p->wordCount) * 100) / 100;
  std::string upcoming;
  for (const auto& word : controls_->words(c, 12)) {
    if (!upcoming.empty()) upcoming += ' ';
    upcoming += word;
  }
  out.upcoming = std::move(upcoming);
  return out;
}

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
  state.elapsed = std::floor(std::max(0.0, r.elapsed));
  state.markers = r.markers;
  // The active phone cameras: picked, and offering their camera.
  std::vector<Uuid> active;
  for (const auto& id : selected_)
    if (cameras_.contains(id))
      if (const auto parsed = Uuid::parse(id)) active.push_back(*parsed);
  std::sort(active.begin(), active.end(), [](const Uuid& a, const Uuid& b) { return a.text() < b.text(); });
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
  state.pendingApprovals = static_cast<std::int64_t>(controls_->approvals().size());
  state.cameraDeviceIDs = std::move(active);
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

void CompanionService::pushState() {
  if (!controls_ || !publishState || connected_.empty()) return;
  publishState(makeState());
  // Kept before it is sent: a list that did not arrive goes again only once it changes.
  std::vector<ApprovalRequest> approvals = controls_->approvals();
  if (approvals != lastApprovals_) {
    lastApprovals_ = std::move(approvals);
    if (sendToPhones)
      sendToPhones(Payload{Payload::Approval{ApprovalMessage{ApprovalMessage::Pending{lastApprovals_}}}});
  }
}

void CompanionService::handleMessage(const Payload& payload, const Uuid& from) {
  if (!controls_) return;
  if (const auto* approval = std::get_if<Payload::Approval>(&payload.value))
    if (const auto* answer = std::get_if<ApprovalMessage::Answer>(&approval->value.value))
      controls_->answerApproval(answer->id, answer->allow, from);
}

void CompanionService::handle(const RemoteCommand& command, const Uuid& from) {
  if (!controls_) return;
  using P = Controls::Phase;
  const P phase = controls_->recorder().phase;
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, RemoteCommand::StartRecording>) {
          if (phase == P::idle)
            controls_->toggleRecording();
          else if (phase == P::countdown)
            controls_->cancelCountdown();
        } else if constexpr (std::is_same_v<C, RemoteCommand::StopRecording>) {
          if (phase == P::countdown || phase == P::recording || phase == P::paused) controls_->stopRecording();
        } else if constexpr (std::is_same_v<C, RemoteCommand::TogglePause>) {
          if (phase == P::recording || phase == P::paused) controls_->setPaused(phase == P::recording);
        } else if constexpr (std::is_same_v<C, RemoteCommand::Marker>) {
          controls_->addMarker("From " + senderName(from));
        } else if constexpr (std::is_same_v<C, RemoteCommand::DiscardTake>) {
          discardTake();
        } else if constexpr (std::is_same_v<C, RemoteCommand::Prompter>) {
          runPrompter(c.value);
        }
        // requestState: the host answers it with the state it sent last.
      },
      command.value);
}

void CompanionService::runPrompter(PrompterAction action) {
  if (!controls_) return;
  const auto p = controls_->prompter();
  const double speed = p ? p->speed : 0;
  switch (action) {
    case PrompterAction::toggle:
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
      if (p) controls_->setPrompterSpeed(std::min(400.0, std::max(10.0, speed + 10)));
      break;
    case PrompterAction::slower:
      if (p) controls_->setPrompterSpeed(std::min(400.0, std::max(10.0, speed - 10)));
      break;
  }
}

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
      discardNextSave_ = true;
      controls_->stopRecording();
    }
  }
}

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
