#pragma once
// Thread: main. The program's side of the phone companion; made at start-up given
// the application model, after the relay client. Pairing comes with the phone link:
// until then the link hands in the phone cameras it knows, and the person picks
// which of them a take records.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

class AppModel;

class CompanionService {
 public:
  static constexpr std::string_view kSelectedKey = "companionCameraIDs";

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

    // "Connecting…", or its state, battery and free space joined by " · ".
    std::string statusLabel() const;
    // A warning worth the person's eye, most pressing first; none when all is well.
    std::optional<std::string> detailLine() const;
  };

  CompanionService() = default;
  explicit CompanionService(AppModel& app);

  const std::map<std::string, CameraAngle>& cameras() const { return cameras_; }
  void setCameras(std::map<std::string, CameraAngle> cameras) { cameras_ = std::move(cameras); }
  const std::set<std::string>& selectedCameras() const { return selected_; }
  void setSelectedCameras(std::set<std::string> ids) { selected_ = std::move(ids); }
  // Picks a phone camera or drops it; keeps the set and tells the phone.
  void setCamera(const std::string& id, bool selected);

  // Keeps the picked set (under kSelectedKey); installed by the shell.
  std::function<void(const std::vector<std::string>&)> saveSelection;
  // Sends a phone its camera command; installed with the link.
  std::function<void(const std::string& id, bool selected)> sendCameraCommand;

 private:
  std::map<std::string, CameraAngle> cameras_;
  std::set<std::string> selected_;
};

}  // namespace brevanto
