#pragma once
// Thread: main. The program's side of the phone companion; made at start-up, after
// the relay client. When the person turned the link on ("companionEnabled") it runs
// the link's host on its own thread: a QUIC listener on port 7879 (another when that
// one is taken), the pairing codes and the trusted phones, which it mirrors here as
// the host reports them. The person picks which phone cameras a take records.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkMessages.h"
#include "link/Pairing.h"

class QObject;

namespace brevanto {

class LinkAdvertiser;
class SecretStore;
class Settings;

// The offset between this computer's clock and a phone's, from timed pings.
struct ClockOffsetEstimator {
  struct Sample {
    double macSent = 0, phoneTime = 0, macReceived = 0;  // seconds
  };
  static constexpr std::size_t kKept = 40;
  static constexpr double kLongestRoundTrip = 5;  // seconds
  std::vector<Sample> samples;
  // Keeps a sample whose answer came after it was asked, within 5 s; the 40 newest.
  void add(const Sample& sample);
  // The median offset over the half (rounded up) of the samples with the shortest
  // round trips.
  std::optional<double> offset() const;
  std::optional<double> bestRoundTrip() const;
};

class CompanionService {
 public:
  static constexpr std::string_view kSelectedKey = "companionCameraIDs";
  static constexpr std::string_view kEnabledKey = "companionEnabled";
  // How long a new pairing code is good for.
  static constexpr std::chrono::seconds kPairingLifetime{120};

  // A phone take waiting for its file, or placed in its project.
  struct PendingTake {
    enum class State { recording, waitingForFile, receiving, placed, failed };
    std::string id;  // a UUID
    std::string deviceName;
    std::optional<std::string> projectName;
    State state = State::recording;
    std::optional<std::string> file;
    std::optional<std::string> message;
  };
  // Something a phone sent.
  struct Transfer {
    std::string title;
    std::string device;
    std::chrono::system_clock::time_point date;
    std::string result;
    bool ok = false;
    std::optional<double> progress;
  };

  // What a phone last reported.
  struct Status {
    enum class State { notReady, ready, recording, saving, sending };
    State state = State::notReady;
    int sentPercent = 0;  // with sending
    bool attached = false;
    std::optional<int> batteryPercent;
    std::int64_t freeBytes = 0;
    std::optional<std::string> problem;
    bool thermalSerious = false;  // serious or critical
    // How old the last preview frame is.
    std::optional<std::chrono::duration<double>> previewAge;
  };

  struct CameraAngle {
    std::string id;  // a UUID
    std::string name;
    std::optional<Status> status;
    std::optional<std::string> preview = std::nullopt;  // the phone's latest small picture, encoded
    CameraInfo info = {};
    bool attached = false;
    ClockOffsetEstimator clock = {};

    // "Connecting…", or its state, battery and free space joined by " · ".
    std::string statusLabel() const;
    // A warning worth the person's eye, most pressing first; none when all is well.
    std::optional<std::string> detailLine() const;
  };

  // Where the link's keys and trusted phones are kept: the keyring of the link's
  // service, by default.
  using SecretsOpener = std::function<std::unique_ptr<SecretStore>(Settings&)>;
  // What announces the listener on the local network: Avahi's, by default.
  using AdvertiserMaker = std::function<std::unique_ptr<LinkAdvertiser>()>;

  CompanionService();
  // Reads "companionEnabled" and starts the link when it is on; from then on follows
  // the setting, also as another program (brevanto companion on|off) writes it.
  explicit CompanionService(Settings& settings, SecretsOpener secrets = {}, std::uint16_t port = 7879,
                            AdvertiserMaker advertiser = {});
  ~CompanionService();
  CompanionService(const CompanionService&) = delete;
  CompanionService& operator=(const CompanionService&) = delete;

  const std::map<std::string, CameraAngle>& cameras() const { return cameras_; }
  void setCameras(std::map<std::string, CameraAngle> cameras) { cameras_ = std::move(cameras); }
  const std::set<std::string>& selectedCameras() const { return selected_; }
  void setSelectedCameras(std::set<std::string> ids) { selected_ = std::move(ids); }
  // Picks a phone camera or drops it; keeps the set and tells the phone.
  void setCamera(const std::string& id, bool selected);

  // The link's state. Until the phone link is set up it is off: no phones, no
  // host to ask for a code.
  bool isEnabled() const { return enabled_; }
  bool isRunning() const { return running_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::vector<TrustedDevice>& devices() const { return devices_; }
  const std::set<Uuid>& connected() const { return connected_; }
  const std::vector<PendingTake>& takes() const { return takes_; }
  const std::vector<Transfer>& transfers() const { return transfers_; }  // newest first, at most 20
  void setLinkState(bool enabled, bool running, std::optional<std::string> error);
  // Keeps the setting and starts or stops the link (switching it on again restarts it).
  void setEnabled(bool enabled);
  void start();
  void stop();
  // The port the link listens on while it runs.
  std::optional<std::uint16_t> port() const;
  // Forgets a paired phone: it is told, its connections end and it pairs anew.
  void forget(const Uuid& device);
  // The host's report, on the main thread.
  void devicesChanged(std::vector<TrustedDevice> devices, std::set<Uuid> connected);
  void setDevices(std::vector<TrustedDevice> devices, std::set<Uuid> connected);
  void setTakes(std::vector<PendingTake> takes) { takes_ = std::move(takes); }
  void addTransfer(Transfer transfer);

  // Asks the link's host for a fresh code and keeps it as the current one for two
  // minutes; none when the host is not running.
  std::optional<PairingCode> newPairingCode();
  const std::optional<PairingCode>& pairingCode() const { return pairingCode_; }
  std::chrono::system_clock::time_point pairingExpiry() const { return pairingExpiry_; }
  // The link's host: makes a code; installed with the link.
  std::function<std::optional<PairingCode>()> makePairingCode;

  // Keeps the picked set: under kSelectedKey of the settings it was made with.
  std::function<void(const std::vector<std::string>&)> saveSelection;
  // Sends a phone its camera command; installed with the link.
  std::function<void(const std::string& id, bool selected)> sendCameraCommand;

 private:
  std::map<std::string, CameraAngle> cameras_;
  std::set<std::string> selected_;
  bool enabled_ = false;
  bool running_ = false;
  std::optional<std::string> error_;
  std::vector<TrustedDevice> devices_;
  std::set<Uuid> connected_;
  std::vector<PendingTake> takes_;
  std::vector<Transfer> transfers_;
  std::optional<PairingCode> pairingCode_;
  std::chrono::system_clock::time_point pairingExpiry_{};

  struct Link;
  Settings* settings_ = nullptr;
  SecretsOpener openSecrets_;
  AdvertiserMaker makeAdvertiser_;
  std::uint16_t preferredPort_ = 7879;
  std::unique_ptr<Link> link_;
  std::unique_ptr<QObject> follower_;  // what the setting's changes are delivered to
};

}  // namespace brevanto
