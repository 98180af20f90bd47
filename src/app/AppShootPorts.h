#pragma once
// Thread: main. What guided filming drives around a take in the program itself: the
// recorder, the paired phones, the prompter and its pill, the setup coach and the
// record action. The coach's calls go through one queue, each started only once
// the one before has finished, so the coach never holds a camera the recorder needs
// for the take that follows.

#include "director/SerialTasks.h"
#include "director/ShootSession.h"

namespace brevanto {

class AppModel;

class AppShootPorts : public ShootPorts {
 public:
  explicit AppShootPorts(AppModel& app) : app_(app) {}

  bool recorderIdle() const override;
  bool recorderRecording() const override;
  bool recorderSaving() const override;
  std::vector<Device> recorderCameras() const override;
  std::optional<std::string> cameraID() const override;
  std::vector<std::string> extraCameraIDs() const override;
  void setCameras(std::optional<std::string> main, std::vector<std::string> extras) override;
  void slate(std::string note) override;
  void toggleRecording() override;

  std::vector<Device> phones() const override;
  std::set<std::string> selectedPhones() const override;
  void selectPhone(const std::string& id, bool selected) override;

  std::optional<std::filesystem::path> script() const override;
  void loadScript(const std::filesystem::path& file) override;
  void closeScript() override;
  bool prompterShown() const override;
  void showPill() override;

  void holdCoach(const std::string& owner) override;
  void releaseCoach(const std::string& owner) override;
  bool coachRunning() const override;
  std::optional<std::optional<double>> faceHeight(const std::string& cameraID) const override;

  // Whether a coach call is running or waiting.
  bool coachBusy() const { return coachCalls_.busy(); }

 private:
  AppModel& app_;
  SerialTasks coachCalls_;
};

}  // namespace brevanto
