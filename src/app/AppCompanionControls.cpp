#include "app/AppCompanionControls.h"

#include <algorithm>
#include <cmath>

#include "app/AppModel.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "capture/recorder/RecorderModel.h"
#include "prompter/PrompterModel.h"

namespace brevanto {

CompanionService::Controls::Recorder AppCompanionControls::recorder() const {
  const RecorderModel& r = app_.recorder();
  Recorder out;
  using K = RecorderModel::Phase::Kind;
  switch (r.phase().kind) {
    case K::countdown:
      out.phase = Phase::countdown;
      break;
    case K::idle:
      out.phase = Phase::idle;
      break;
    case K::recording:
      out.phase = Phase::recording;
      break;
    case K::paused:
      out.phase = Phase::paused;
      break;
    case K::saving:
      out.phase = Phase::saving;
      break;
  }
  out.secondsLeft = r.phase().secondsLeft;
  out.elapsed = r.stats().elapsed.count();
  out.markers = r.markerCount();
  out.target = r.targetDescription();
  out.camera = r.cameraID().has_value();
  out.microphone = r.captureMicrophone();
  if (r.lastRecording()) out.lastRecording = r.lastRecording()->url.string();
  out.errorMessage = r.errorMessage();
  out.warning = r.warning();
  out.stalledCameras = r.stats().stalledCameras;
  return out;
}

std::optional<CompanionService::Controls::Prompter> AppCompanionControls::prompter() const {
  const PrompterModel& p = app_.prompter();
  if (!p.script() || !p.parsed()) return std::nullopt;
  const Script& script = *p.parsed();
  Prompter out;
  out.title = script.title;
  out.isPlaying = p.isPlaying();
  out.countingDown = p.countdown().has_value();
  out.cursor = p.cursor();
  out.currentBeat = p.currentBeat();
  out.speed = p.speed();
  for (const auto& beat : script.beats) out.beatTitles.push_back(beat.title);
  out.wordCount = static_cast<std::int64_t>(script.words.size());
  return out;
}

std::vector<std::string> AppCompanionControls::words(std::int64_t first, std::int64_t count) const {
  std::vector<std::string> out;
  const PrompterModel& p = app_.prompter();
  if (!p.parsed()) return out;
  const auto& words = p.parsed()->words;
  const auto size = static_cast<std::int64_t>(words.size());
  for (std::int64_t i = std::max<std::int64_t>(first, 0); i < std::min(size, first + count); ++i)
    out.push_back(words[static_cast<std::size_t>(i)].token);
  return out;
}

std::vector<ApprovalRequest> AppCompanionControls::approvals() const {
  std::vector<ApprovalRequest> out;
  const auto now = AgentApprovals::Clock::now();
  const double wallNow = LinkDate::now().seconds;
  for (const auto& r : app_.tools().approvals().queue()) {
    const auto id = Uuid::parse(r.id);
    if (!id) continue;
    // The queue keeps its deadlines on the steady clock; phones are sent wall-clock dates.
    const double left = std::chrono::duration<double>(r.expires - now).count();
    out.push_back({*id, r.tool, r.title, r.detail, r.client, LinkDate{std::floor(wallNow + left)}});
  }
  return out;
}

void AppCompanionControls::answerApproval(const Uuid& id, bool allow, const Uuid& device) {
  // The queue's ids are lower case, a phone's in the link's upper case.
  AgentApprovals& approvals = app_.tools().approvals();
  for (const auto& r : approvals.queue())
    if (Uuid::parse(r.id) == id) {
      approvals.answerFromPhone(r.id, device.text(), allow);
      return;
    }
}

void AppCompanionControls::toggleRecording() { app_.toggleRecording(); }
void AppCompanionControls::cancelCountdown() { app_.recorder().cancelCountdownTask(); }
void AppCompanionControls::stopRecording() { app_.recorder().stop(); }

void AppCompanionControls::setPaused(bool paused) {
  RecorderModel& r = app_.recorder();
  r.setPhase(paused ? RecorderModel::Phase::paused() : RecorderModel::Phase::recording());
  r.setPaused(paused);
}

void AppCompanionControls::addMarker(const std::string& label) { app_.recorder().addMarker(label); }
void AppCompanionControls::playPrompter() { app_.prompter().play(false); }
void AppCompanionControls::stopPrompter() { app_.prompter().stop(); }
void AppCompanionControls::rewindPrompter() { app_.prompter().rewind(); }
void AppCompanionControls::previousBeat() { app_.prompter().previousBeat(); }
void AppCompanionControls::goToBeat(std::int64_t index) { app_.prompter().goToBeat(index); }
void AppCompanionControls::setPrompterSpeed(double speed) { app_.prompter().setSpeed(speed); }

}  // namespace brevanto
