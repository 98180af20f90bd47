#include "link/CompanionService.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>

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

  ~Link() {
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
  link_ = std::move(link);
  running_ = true;
}

void CompanionService::stop() {
  running_ = false;
  pairingCode_.reset();
  connected_.clear();
  cameras_.clear();
  makePairingCode = nullptr;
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
