#pragma once
// Thread: any (plain values). The recording recipes: ready-made ways to dress up one
// recording with generated media, the choices that tune a plan, and the plan
// itself (generation jobs, camera shots, notes) with its JSON form, which the
// recipe runner, the tools and the placer hand between them.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"

namespace brevanto {

enum class RecordingRecipe { deviceMockup, unboxingPolish, podcastMulticam, hookIntro };

template <>
struct EnumTable<RecordingRecipe> {
  using R = RecordingRecipe;
  static constexpr std::array<std::pair<R, std::string_view>, 4> entries{{
      {R::deviceMockup, "deviceMockup"},
      {R::unboxingPolish, "unboxingPolish"},
      {R::podcastMulticam, "podcastMulticam"},
      {R::hookIntro, "hookIntro"},
  }};
};

namespace RecordingRecipes {

// Every recipe, in the order lists show them.
const std::vector<RecordingRecipe>& all();
// The stored form, which is also the recipe's identity.
std::string_view rawValue(RecordingRecipe recipe);
// The recipe whose stored form is exactly this text (case matters).
std::optional<RecordingRecipe> fromRawValue(std::string_view text);
// The human name shown in lists, sheets and tool results.
std::string_view title(RecordingRecipe recipe);
// The one-line description in the assistant's list of recipes.
std::string_view summary(RecordingRecipe recipe);
// The snake-case identifier the assistant's list gives ("device_mockup").
std::string key(RecordingRecipe recipe);
// The recipe a person or an agent names: letters only, any case, matched against
// the stored forms and the titles ("Device mockup", "device_mockup",
// "DEVICE-MOCKUP"); none for anything else.
std::optional<RecordingRecipe> named(std::string_view name);

}  // namespace RecordingRecipes

namespace RecipePlanner {

// The person's or the assistant's choices for one plan. Never stored.
struct Options {
  std::string device;  // device mock-up: what the screen is shown on
  std::string place;   // device mock-up: where the scene is set
  bool mockupAll = false;
  std::string aspect = "16:9";  // "16:9", "9:16" or "1:1"
  std::string product;          // unboxing polish
  std::optional<double> revealMs;
  bool withSound = false;
  bool generateShots = false;  // podcast multicam: topic B-roll beside the close-ups
  int topics = 0;
  std::vector<std::string> prompts;
  std::optional<std::string> about;  // hook intro
  bool shotWithSound = false;        // the flow that makes a shot with sound can run

  bool operator==(const Options&) const = default;
};

// The choices a plan starts from: a laptop on a desk by a window for the whole of
// the first sentence, the product with its sound, three topics of B-roll, shots
// with sound.
Options defaultOptions();

// "the first 8 s" for 7500 ms: whole seconds, halves away from zero.
std::string firstSecondsText(double ms);
// The text without white space and line ends at either end, or none when nothing
// remains.
std::optional<std::string> trimmedOrNil(const std::optional<std::string>& text);

}  // namespace RecipePlanner

struct RecipePlan {
  enum class Lane { insert, overlay, sfx, look };

  // Which part of the recording a flow reads.
  struct Source {
    struct None {
      bool operator==(const None&) const = default;
    };
    struct Frame {
      double sourceMs = 0;
      bool operator==(const Frame&) const = default;
    };
    struct Clip {
      double fromMs = 0;
      double toMs = 0;
      bool operator==(const Clip&) const = default;
    };
    std::variant<None, Frame, Clip> value;

    static Source none() { return {None{}}; }
    static Source frame(double sourceMs) { return {Frame{sourceMs}}; }
    static Source clip(double fromMs, double toMs) { return {Clip{fromMs, toMs}}; }

    bool operator==(const Source&) const = default;
    // One key naming the case, holding the payload: {"clip":{"fromMs":…,"toMs":…}}.
    static Source fromJson(const Json& j);
    Json toJson() const;
  };

  struct Job {
    std::string id;
    std::string flow;
    std::string title;
    std::map<std::string, StoredJson> inputs;  // whole JSON values by input name
    Source source;
    std::optional<std::string> fileKey;
    Lane lane = Lane::insert;
    double sourceMs = 0;
    std::optional<double> durationMs;
    double volume = 0;

    bool operator==(const Job&) const = default;
    static Job fromJson(const Json& j);
    Json toJson() const;
  };

  // A camera shot cut from the recording; no speaker is the wide shot.
  struct Shot {
    double fromMs = 0;
    double toMs = 0;
    std::optional<int> speaker;

    bool operator==(const Shot&) const = default;
    static Shot fromJson(const Json& j);
    Json toJson() const;
  };

  RecordingRecipe recipe = RecordingRecipe::deviceMockup;
  std::vector<Job> jobs;
  std::vector<Shot> shots;
  std::vector<std::string> notes;

  bool operator==(const RecipePlan&) const = default;
  static RecipePlan fromJson(const Json& j);
  Json toJson() const;

  // The jobs' flows in order of first use, each once.
  static std::vector<std::string> distinctFlows(const std::vector<Job>& jobs);
  // A one-to-one pairing of items with candidates by score, best first: for item
  // i, scores[i][j] scores candidate j. Ties go to the lower item, then the lower
  // candidate. Items left without a free candidate are absent.
  static std::map<std::size_t, std::size_t> index(const std::vector<std::vector<double>>& scores);
  // The unboxing-polish plan around the reveal at revealMs of a recording
  // durationMs long.
  static RecipePlan revealReplayJobs(const RecipePlanner::Options& options, double revealMs, double durationMs);
};

template <>
struct EnumTable<RecipePlan::Lane> {
  using L = RecipePlan::Lane;
  static constexpr std::array<std::pair<L, std::string_view>, 4> entries{{
      {L::insert, "insert"},
      {L::overlay, "overlay"},
      {L::sfx, "sfx"},
      {L::look, "look"},
  }};
};

}  // namespace brevanto
