/*
 * Answers a shoot's questions and carries out its orders by passing them to the recorder,
 * companion, prompter and coach that the AppModel reference leads to. Answers are read from those
 * models at the moment of the call, and no copy of their state is held here. Orders act at once,
 * except the coach's: those wait in a shared queue, so the coach's state may lag behind the last
 * hold or release.
 */
#include "app/AppShootPorts.h"

#include "app/AppModel.h"
#include "capture/recorder/CoachModel.h"
#include "capture/recorder/RecorderModel.h"
#include "link/CompanionService.h"
#include "prompter/PrompterModel.h"

namespace brevanto {

using Kind = RecorderModel::Phase::Kind;

// Each of these three tests one phase kind, so "not idle" does not mean recording: the recorder
// may still be saving.
bool AppShootPorts::recorderIdle() const { return app_.recorder().phase().kind == Kind::idle; }
bool AppShootPorts::recorderRecording() const { return app_.recorder().phase().kind == Kind::recording; }
bool AppShootPorts::recorderSaving() const { return app_.recorder().phase().kind == Kind::saving; }

std::vector<ShootPorts::Device> AppShootPorts::recorderCameras() const {
  std::vector<Device> out;
  for (const auto& camera : app_.recorder().cameras()) out.push_back({camera.id, camera.name});
  return out;
}

std::optional<std::string> AppShootPorts::cameraID() const { return app_.recorder().cameraID(); }
std::vector<std::string> AppShootPorts::extraCameraIDs() const { return app_.recorder().extraCameraIDs(); }

void AppShootPorts::setCameras(std::optional<std::string> main, std::vector<std::string> extras) {
  app_.recorder().setCameraID(std::move(main));
  app_.recorder().setExtraCameraIDs(std::move(extras));
}

void AppShootPorts::slate(std::string note) { app_.recorder().logSlate(std::move(note)); }

void AppShootPorts::toggleRecording() { app_.toggleRecording(); }

std::vector<ShootPorts::Device> AppShootPorts::phones() const {
  std::vector<Device> out;
  for (const auto& [id, angle] : app_.companion().cameras()) out.push_back({id, angle.name});
  return out;
}

std::set<std::string> AppShootPorts::selectedPhones() const { return app_.companion().selectedCameras(); }
void AppShootPorts::selectPhone(const std::string& id, bool selected) { app_.companion().setCamera(id, selected); }

std::optional<std::filesystem::path> AppShootPorts::script() const { return app_.prompter().script(); }
void AppShootPorts::loadScript(const std::filesystem::path& file) { app_.prompter().load(file); }
void AppShootPorts::closeScript() { app_.prompter().closeScript(); }
bool AppShootPorts::prompterShown() const { return app_.prompter().isShown(); }
// Where no window can be made (the command line's processes) the shoot goes on without it.
void AppShootPorts::showPill() {
  if (PrompterModel::makesWindows()) app_.prompter().showPill();
}

void AppShootPorts::holdCoach(const std::string& owner) {
  // Two separate entries, so the start waits until the restart has finished.
  coachCalls_.add([this] { return app_.coach().restart(app_.recorder()); });
  coachCalls_.add([this, owner] { return app_.coach().start(app_.recorder(), owner); });
}

void AppShootPorts::releaseCoach(const std::string& owner) {
  // Queued behind a hold that is still pending, so a release right after a hold stops the coach
  // after its start, not before it.
  coachCalls_.add([this, owner] { return app_.coach().stop(owner, false); });
}

bool AppShootPorts::coachRunning() const { return app_.coach().isRunning(); }

// The outer optional is empty when there is no reading for the camera, the inner one when a
// reading has no face. A face 0.4 high fills both.
std::optional<std::optional<double>> AppShootPorts::faceHeight(const std::string& cameraID) const {
  const auto& readings = app_.coach().readings();
  const auto it = readings.find(cameraID);
  if (it == readings.end()) return std::nullopt;
  // A plain nullopt here would empty the outer layer and claim there is no reading.
  if (!it->second.face) return std::optional<double>();
  return std::optional<double>(it->second.face->rect.height());
}

}  // namespace brevanto
