#pragma once
// Thread: main. The state behind the storyboard sheet: the recording's scenes (read
// through the story board's scene collection, with the library's recordings when
// asked), the story as beats, the scenes ranked for each beat, the scene picked for
// each, and the cut made from the picks through the tool story_assemble (one undo
// step of the open editor). Every field's change is announced by its own signal,
// only when the value changed. A failed read is a sentence in `problem`, never an
// empty list of scenes.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include "foundation/JsonFwd.h"
#include "model/analysis/FootageIndex.h"
#include "model/analysis/StoryBoard.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;

class StoryBoardModel : public QObject {
  Q_OBJECT
 public:
  struct Beat {
    QUuid id = QUuid::createUuid();
    std::string text;  // the line as typed
    bool operator==(const Beat&) const = default;
  };

  // Reads the scenes for tool-style arguments {"project": path, "library": bool};
  // throws with the sentence to show.
  using SceneReader = std::function<QCoro::Task<std::vector<StoryBoard::Scene>>(Json arguments)>;

  static constexpr int kCandidatesPerBeat = 8;
  static constexpr int kRankDelayMs = 250;
  // The tool that makes the cut and the caller it is made as.
  static constexpr std::string_view kAssembleTool = "story_assemble";
  static constexpr std::string_view kCaller = "editor";

  // `project`: the bundle's folder path. `tools`: where the cut is made; it must
  // outlive the model. `readScenes`: the scene collection (scenesOf for the program's).
  StoryBoardModel(std::string project, ToolRegistry& tools, SceneReader readScenes, QObject* parent = nullptr);
  // The program's scene collection through the host (which must outlive the reader),
  // as the person asks for it.
  static SceneReader scenesOf(ToolHost& host);

  // ---- fields ------------------------------------------------------------------------
  const std::string& project() const { return project_; }
  ToolRegistry& tools() const { return tools_; }
  // The last successful read's scenes, in the collection's order.
  const std::vector<StoryBoard::Scene>& scenes() const { return scenes_; }
  // True while a read runs; true from the start, so the first frame shows reading.
  bool loading() const { return loading_; }
  // The last failed read's sentence.
  const std::optional<std::string>& problem() const { return problem_; }
  // The story, in order: at first one beat with empty text.
  const std::vector<Beat>& beats() const { return beats_; }
  // The story as edited in the story column; the views call scheduleRank() after.
  void setBeats(std::vector<Beat> beats);
  // One beat's text, as typed; nothing for an id not in the story.
  void setBeatText(const QUuid& beat, std::string text);
  // For each beat with text that is not blank, its best scenes, best first (at most 8).
  const std::map<QUuid, std::vector<StoryBoard::Ranked>>& candidates() const { return candidates_; }
  // The scene picked for each beat.
  const std::map<QUuid, StoryBoard::Scene>& picks() const { return picks_; }
  bool includeLibrary() const { return includeLibrary_; }
  // Stores the switch and reads the scenes again (an earlier read's result is
  // dropped when it ends).
  void setIncludeLibrary(bool on);
  // Counts reads; only the newest applies its result.
  std::int64_t loadGeneration() const { return loadGeneration_; }
  // True while the cut is being made.
  bool assembling() const { return assembling_; }
  // Whether a delayed ranking is waiting.
  bool rankPending() const { return rankTimer_.isActive(); }

  // ---- operations --------------------------------------------------------------------
  // Reads the scenes (the view calls it when the sheet shows); never throws.
  QCoro::Task<> load();
  // Ranks every beat with text and drops picks of beats no longer in the story.
  void rank();
  // Ranks once, 250 ms after the last call (each call starts the wait again).
  void scheduleRank();
  // Some beat's text is not blank: the scene pane shows candidates, else the
  // recording's whole contact sheet.
  bool hasStory() const;
  // (beat, picked scene) in the story's order, beats without a pick left out.
  std::vector<std::pair<Beat, StoryBoard::Scene>> orderedPicks() const;
  // The rough cut's length: the picks' spans added up, in ms.
  double pickedMs() const;
  // The scene is of this model's recording (the paths standardised).
  bool isFromThisRecording(const StoryBoard::Scene& scene) const;
  // A beat titled after the scene, in place of the first blank beat or at the end,
  // with the scene picked; ranked at once.
  void startBeat(const StoryBoard::Scene& scene);
  // The first scene with that id among the scenes, else among the candidates.
  std::optional<StoryBoard::Scene> scene(std::string_view id) const;
  void setPick(const StoryBoard::Scene& scene, const QUuid& beat);
  // Un-picks the scene when it is the beat's pick (same id), else picks it.
  void togglePick(const StoryBoard::Scene& scene, const QUuid& beat);
  // Moves a beat in front of another, or to the end when `before` is none or not in
  // the story; nothing for a moving id not in the story.
  void moveBeat(const QUuid& moving, const std::optional<QUuid>& before);
  // Makes the cut from the picks in story order through story_assemble, as the
  // caller "editor", not remote. Nothing on success, else the sentence to show.
  QCoro::Task<std::optional<std::string>> assemble();

  // The arguments assemble() gives story_assemble: {"project", "picks": [{"project",
  // "from_s", "to_s", "track"}]} in story order.
  Json assembleArguments() const;

  // Blank as the story counts it: nothing left once horizontal white space (spaces,
  // tabs, no-break and other space separators; not line breaks) is taken off both ends.
  static bool isBlank(std::string_view text);

 signals:
  void scenesChanged();
  void loadingChanged();
  void problemChanged();
  void beatsChanged();
  void candidatesChanged();
  void picksChanged();
  void includeLibraryChanged();
  void loadGenerationChanged();
  void assemblingChanged();

 private:
  void setLoading(bool on);
  void setProblem(std::optional<std::string> problem);
  void setPicks(std::map<QUuid, StoryBoard::Scene> picks);
  void setAssembling(bool on);

  const std::string project_;
  ToolRegistry& tools_;
  SceneReader readScenes_;
  FootageIndex::WordSimilarity distance_;
  std::vector<StoryBoard::Scene> scenes_;
  bool loading_ = true;
  std::optional<std::string> problem_;
  std::vector<Beat> beats_{Beat{}};
  std::map<QUuid, std::vector<StoryBoard::Ranked>> candidates_;
  std::map<QUuid, StoryBoard::Scene> picks_;
  bool includeLibrary_ = false;
  std::int64_t loadGeneration_ = 0;
  bool assembling_ = false;
  QTimer rankTimer_;
};

}  // namespace brevanto
