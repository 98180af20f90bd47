/*
 * Holds the state of the storyboard and announces each change through setters that compare before
 * they store. A read of the scenes ends in a ranking, which fills the candidates and drops the
 * picks of removed beats; setBeats() alone ranks nothing, so its callers ask for that afterwards.
 * orderedPicks() joins beats and picks in story order and feeds both the cut's length and its
 * arguments. The two coroutines watch the model through a QPointer, since it may be destroyed
 * while they wait.
 */
#include "storyboard/StoryBoardModel.h"

#include <algorithm>
#include <filesystem>

#include <QPointer>

#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "tools/StoryBoardTools.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// "." and ".." resolved and no closing separator: "/a/b.brevn/" is "/a/b.brevn".
fs::path standardised(const std::string& path) {
  fs::path normal = fs::path(path).lexically_normal();
  // A closing separator leaves an empty filename, which parent_path() takes off. A bare root has
  // no filename either, but also no relative path, so it stays as it is.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

StoryBoardModel::StoryBoardModel(std::string project, ToolRegistry& tools, SceneReader readScenes, QObject* parent)
    : QObject(parent),
      project_(std::move(project)),
      tools_(tools),
      readScenes_(std::move(readScenes)),
      distance_(storyBoardWordDistance()) {
  // Single shot, so a burst of scheduleRank() calls ends in one ranking.
  rankTimer_.setSingleShot(true);
  rankTimer_.setTimerType(Qt::PreciseTimer);
  rankTimer_.setInterval(kRankDelayMs);
  connect(&rankTimer_, &QTimer::timeout, this, [this] { rank(); });
}

StoryBoardModel::SceneReader StoryBoardModel::scenesOf(ToolHost& host) {
  return [h = &host](Json arguments) { return storyBoardScenes(*h, std::move(arguments), ToolCallContext::person()); };
}

void StoryBoardModel::setBeats(std::vector<Beat> beats) {
  if (beats == beats_) return;
  beats_ = std::move(beats);
  emit beatsChanged();
}

void StoryBoardModel::setBeatText(const QUuid& beat, std::string text) {
  // The edit is made on a copy: changed in place, beats_ would equal the new value in setBeats()
  // and no signal would go out.
  std::vector<Beat> beats = beats_;
  const auto it = std::ranges::find(beats, beat, &Beat::id);
  if (it == beats.end()) return;
  it->text = std::move(text);
  setBeats(std::move(beats));
}

void StoryBoardModel::setIncludeLibrary(bool on) {
  if (on != includeLibrary_) {
    includeLibrary_ = on;
    emit includeLibraryChanged();
  }
  // Every assignment reads again; the read before is dropped by its generation.
  load();
}

void StoryBoardModel::setLoading(bool on) {
  if (on == loading_) return;
  loading_ = on;
  emit loadingChanged();
}

void StoryBoardModel::setProblem(std::optional<std::string> problem) {
  if (problem == problem_) return;
  problem_ = std::move(problem);
  emit problemChanged();
}

void StoryBoardModel::setPicks(std::map<QUuid, StoryBoard::Scene> picks) {
  if (picks == picks_) return;
  picks_ = std::move(picks);
  emit picksChanged();
}

void StoryBoardModel::setAssembling(bool on) {
  if (on == assembling_) return;
  assembling_ = on;
  emit assemblingChanged();
}

QCoro::Task<> StoryBoardModel::load() {
  const std::int64_t generation = ++loadGeneration_;
  emit loadGenerationChanged();
  setLoading(true);
  // Only the old sentence goes now; the old scenes stay until a new read succeeds.
  setProblem(std::nullopt);
  QPointer<StoryBoardModel> self(this);
  std::vector<StoryBoard::Scene> read;
  std::optional<std::string> failure;
  try {
    // Calling an empty std::function would also throw, but with a message not meant for the
    // person.
    if (!readScenes_) throw std::runtime_error("The scenes can't be read here.");
    Json arguments = Json::object();
    arguments["project"] = project_;
    arguments["library"] = includeLibrary_;
    auto reading = readScenes_(std::move(arguments));
    read = co_await std::move(reading);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure->empty()) failure = "The scenes couldn't be read.";
  }
  // The model is tested first, because the generation is one of its members. If read 1 still waits
  // when read 2 starts, read 1 finds 1 != 2 here and leaves without touching loading_, which stays
  // true until read 2 ends.
  if (!self || generation != loadGeneration_) co_return;
  if (failure) {
    setProblem(std::move(failure));
  } else {
    if (read != scenes_) {
      scenes_ = std::move(read);
      emit scenesChanged();
    }
    // Runs even when the scenes are unchanged, since the beats may have changed since the last
    // ranking. After a failed read the candidates and picks stay as they were.
    rank();
  }
  setLoading(false);
}

bool StoryBoardModel::isBlank(std::string_view text) { return trimHorizontalWhitespace(text).empty(); }

void StoryBoardModel::rank() {
  // Built afresh, so beats that were removed or became blank lose their candidates.
  std::map<QUuid, std::vector<StoryBoard::Ranked>> ranked;
  for (const Beat& beat : beats_) {
    if (isBlank(beat.text)) continue;
    ranked.emplace(beat.id, StoryBoard::rank(scenes_, beat.text, distance_, kCandidatesPerBeat));
  }
  if (ranked != candidates_) {
    candidates_ = std::move(ranked);
    emit candidatesChanged();
  }
  // A beat that is still in the story keeps its pick even when its text is blank.
  std::map<QUuid, StoryBoard::Scene> kept;
  for (const auto& [id, scene] : picks_)
    if (std::ranges::any_of(beats_, [&](const Beat& b) { return b.id == id; })) kept.emplace(id, scene);
  setPicks(std::move(kept));
}

void StoryBoardModel::scheduleRank() { rankTimer_.start(); }

bool StoryBoardModel::hasStory() const {
  return std::ranges::any_of(beats_, [](const Beat& b) { return !isBlank(b.text); });
}

std::vector<std::pair<StoryBoardModel::Beat, StoryBoard::Scene>> StoryBoardModel::orderedPicks() const {
  std::vector<std::pair<Beat, StoryBoard::Scene>> out;
  // Walking the beats gives story order and passes over a pick whose beat was removed but which
  // rank() has not dropped yet.
  for (const Beat& beat : beats_)
    if (const auto it = picks_.find(beat.id); it != picks_.end()) out.emplace_back(beat, it->second);
  return out;
}

double StoryBoardModel::pickedMs() const {
  double sum = 0;
  for (const auto& [beat, scene] : orderedPicks()) sum += scene.toMs - scene.fromMs;
  return sum;
}

bool StoryBoardModel::isFromThisRecording(const StoryBoard::Scene& scene) const {
  // The paths are compared as text and the disk is not asked, so a symbolic link to the same
  // folder counts as another recording.
  return standardised(scene.project) == standardised(project_);
}

void StoryBoardModel::startBeat(const StoryBoard::Scene& scene) {
  // The new beat brings its own id, so replacing a blank beat also retires that beat's id, and
  // rank() then drops any pick stored under it.
  Beat beat;
  beat.text = scene.title;
  std::vector<Beat> beats = beats_;
  if (const auto blank = std::ranges::find_if(beats, [](const Beat& b) { return isBlank(b.text); });
      blank != beats.end())
    *blank = beat;
  else
    beats.push_back(beat);
  // The beat goes in before rank() runs, since rank() drops a pick whose beat is not in the story.
  setBeats(std::move(beats));
  std::map<QUuid, StoryBoard::Scene> picks = picks_;
  picks[beat.id] = scene;
  setPicks(std::move(picks));
  rank();
}

std::optional<StoryBoard::Scene> StoryBoardModel::scene(std::string_view id) const {
  for (const auto& s : scenes_)
    if (s.id() == id) return s;
  for (const auto& [beat, list] : candidates_)
    for (const auto& ranked : list)
      if (ranked.scene.id() == id) return ranked.scene;
  return std::nullopt;
}

void StoryBoardModel::setPick(const StoryBoard::Scene& scene, const QUuid& beat) {
  std::map<QUuid, StoryBoard::Scene> picks = picks_;
  // The beat is not looked up: a pick for an id outside the story is stored, left out of the cut,
  // and dropped by the next rank().
  picks[beat] = scene;
  setPicks(std::move(picks));
}

void StoryBoardModel::togglePick(const StoryBoard::Scene& scene, const QUuid& beat) {
  std::map<QUuid, StoryBoard::Scene> picks = picks_;
  // Only ids are compared, so a scene read again with other details still counts as the same pick.
  if (const auto it = picks.find(beat); it != picks.end() && it->second.id() == scene.id())
    picks.erase(it);
  else
    picks[beat] = scene;
  setPicks(std::move(picks));
}

void StoryBoardModel::moveBeat(const QUuid& moving, const std::optional<QUuid>& before) {
  std::vector<Beat> beats = beats_;
  const auto it = std::ranges::find(beats, moving, &Beat::id);
  if (it == beats.end()) return;
  const Beat beat = *it;
  beats.erase(it);
  // Looked up after the erase, which shifts the positions: moving A before C in A B C gives B A C.
  // A beat named as its own target is no longer found here and goes to the end.
  auto at = before ? std::ranges::find(beats, *before, &Beat::id) : beats.end();
  beats.insert(at, beat);
  setBeats(std::move(beats));
}

Json StoryBoardModel::assembleArguments() const {
  Json picks = Json::array();
  for (const auto& [beat, scene] : orderedPicks()) {
    Json pick = Json::object();
    pick["project"] = scene.project;
    // The model counts in milliseconds and the tool in seconds: 12000 goes out as 12.
    pick["from_s"] = scene.fromMs / 1000;
    pick["to_s"] = scene.toMs / 1000;
    pick["track"] = scene.track;
    picks.push_back(std::move(pick));
  }
  Json arguments = Json::object();
  arguments["project"] = project_;
  arguments["picks"] = std::move(picks);
  return arguments;
}

QCoro::Task<std::optional<std::string>> StoryBoardModel::assemble() {
  setAssembling(true);
  ToolCallContext call;
  call.caller = std::string(kCaller);
  call.remote = false;
  QPointer<StoryBoardModel> self(this);
  // The arguments are built before the wait, so picks changed meanwhile don't alter this cut.
  auto calling = tools_.call(std::string(kAssembleTool), assembleArguments(), std::move(call));
  const ToolResult result = co_await std::move(calling);
  // From here only this setter needs the model; the result belongs to the coroutine, so the caller
  // gets its answer even when the model is gone.
  if (self) setAssembling(false);
  if (result.ok) co_return std::nullopt;
  co_return result.text;
}

}  // namespace brevanto
