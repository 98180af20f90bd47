#pragma once
// Thread: main. The state of the editor's shorts sheet: how many shorts and how
// their picture is framed (both settings kept for every sheet and launch), what the
// sheet shows (choosing, working, the made shorts with a note, a failure), and the
// run: the assistant's shorts tool called through the tool registry exactly as an
// assistant would call it, as the editor, with the project, the count and the
// layout and nothing else. The sheet does no media work of its own.
//
// A run that was stopped, or whose sheet went away, changes nothing when its
// result arrives.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>
#include <QVariant>

#include "foundation/JsonFwd.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

class ToolRegistry;

class ShortsSheetModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kTool = "make_shorts";
  static constexpr std::string_view kCountKey = "shortsCount";
  static constexpr std::string_view kLayoutKey = "shortsLayout";
  static constexpr int kDefaultCount = 3;
  static constexpr int kCounts[] = {1, 2, 3, 4, 5};
  static constexpr std::string_view kDefaultLayout = "auto";

  struct LayoutChoice {
    std::string_view value;
    std::string_view label;
  };
  static constexpr LayoutChoice kLayouts[] = {{"auto", "Automatic"}, {"camera", "Camera"}, {"keep", "As edited"}};

  static constexpr std::string_view kNoShorts = "No shorts came out of this take.";
  static constexpr std::string_view kPickedByPrefix = "Moments picked by ";
  static constexpr std::string_view kPickedByDefault = "Brevanto";
  static constexpr std::string_view kCroppedNote = "The camera is cropped to 9:16, following your face.";
  static constexpr std::string_view kUprightNoteSuffix =
      " is upright, so it's the camera in the shorts: true 9:16, no crop.";
  static constexpr std::string_view kUprightDefaultName = "iPhone";
  static constexpr std::string_view kUprightSymbol = "iphone";
  static constexpr std::string_view kCroppedSymbol = "person.crop.rectangle";
  static constexpr std::string_view kScreenOnlyNote = "This take has no camera, so each short shows your screen whole.";
  static constexpr std::string_view kScreenOnlySymbol = "display";
  static constexpr std::string_view kWorkingDetail =
      "Finding the moments, framing your face and exporting each. This takes a little longer than the shorts are.";
  static constexpr std::string_view kScreenOnlyWorkingDetail =
      "Finding the moments and exporting each. This takes a little longer than the shorts are.";

  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  struct Choosing {
    bool operator==(const Choosing&) const = default;
  };
  struct Working {
    bool operator==(const Working&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  using Phase = std::variant<Failed, Choosing, Working, Done>;

  // One exported short; its identity is the path of its file.
  struct Short {
    std::filesystem::path file;
    double seconds = 0;
    std::string text;  // what is said in it; may be empty
    bool operator==(const Short&) const = default;
  };

  struct CameraNote {
    std::string text;
    std::string_view symbol;
  };

  struct Environment {
    // The registry the tool is called through; a run without one fails at once.
    ToolRegistry* tools = nullptr;
    ProjectBundle bundle;
    // The open project's manifest as it is now (none until it has been read).
    std::function<std::optional<Manifest>()> manifest;
    // The shared settings; either may be empty (nothing kept).
    std::function<QVariant(std::string_view key)> readSetting;
    std::function<void(std::string_view key, const QVariant& value)> writeSetting;
  };

  explicit ShortsSheetModel(Environment environment, QObject* parent = nullptr);

  // The project the shorts are cut from.
  const ProjectBundle& project() const { return environment_.bundle; }
  // Going away cancels a run under way.
  ~ShortsSheetModel() override;

  // ---- choices ------------------------------------------------------------------

  int count() const { return count_; }
  void setCount(int count);
  const std::string& layout() const { return layout_; }
  void setLayout(std::string layout);
  // The sentence under the pickers about the camera, with its symbol; for a take
  // without a camera track it tells what the shorts show instead.
  CameraNote cameraNote() const;
  // The line under the progress while the shorts are made, which speaks of framing
  // a face only when the take has a camera track.
  std::string_view workingDetail() const;
  // The manifest was loaded or changed: the camera note may read differently.
  void refreshProject();

  // ---- running ------------------------------------------------------------------

  const Phase& phase() const { return phase_; }
  const std::vector<Short>& shorts() const { return shorts_; }
  const std::string& note() const { return note_; }
  // "Making a short…", "Making 4 shorts…".
  std::string progressLine() const;

  // "Make Shorts": to working, and the tool called with the current choices.
  void start();
  // "Stop": the run is cancelled (its result will change nothing) and the pickers
  // show again with the choices as they were.
  void stop();
  // "Make More" and "Back": to the pickers; the list and the note stay in state.
  void chooseAgain();
  // The sheet went away: a run under way is cancelled.
  void close();

  // The three arguments a run sends.
  Json arguments() const;

  // ---- reading the tool's result ------------------------------------------------

  // One entry of the result's "shorts" list; none without a "file" text.
  static std::optional<Short> shortFrom(const Json& entry);
  // The entry's check problems; none when they are missing or not a list of texts.
  static std::optional<std::vector<std::string>> problems(const Json& entry);
  // "Short 2 · 0:42": its place counted from 1 and its length in whole seconds. A
  // length that is not a finite number of milliseconds shows as 0:00.
  static std::string rowTitle(std::size_t position, double seconds);

 signals:
  void choicesChanged();
  void phaseChanged();

 private:
  struct Run;
  void apply(bool ok, const std::string& text, const std::optional<Json>& structured);
  void setPhase(Phase phase);
  void storeSetting(std::string_view key, const QVariant& value);
  // Whether the take shows no camera: its manifest is read and has no camera track.
  bool screenOnly() const;

  Environment environment_;
  int count_ = kDefaultCount;
  std::string layout_{kDefaultLayout};
  Phase phase_ = Choosing{};
  std::vector<Short> shorts_;
  std::string note_;
  // The run under way: shared with its task, which checks it when the tool answers.
  std::shared_ptr<Run> run_;
};

}  // namespace brevanto
