/*
 * Holds the recipes' names and the lookup from free text back to a recipe, the JSON form of a
 * plan, and two helpers that list a plan's flows and pair items with candidates. Reading goes from
 * the plan down through its jobs and shots to each job's source, and input that doesn't fit leaves
 * by exception, so no half-read plan is returned. Writing mirrors it key for key. Recipe identity
 * rests on the enum table's stored text, from which the snake-case key is derived.
 */
#include "model/recipes/RecipePlan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto {

namespace RecordingRecipes {

namespace {

// Views onto string literals, so they stay valid for the whole run and title and summary can hand
// them out.
struct Words {
  std::string_view title;
  std::string_view summary;
};

// No default case, which lets a compiler warn when a new recipe has no words; a value outside the
// enum gets empty ones.
Words wordsOf(RecordingRecipe r) {
  switch (r) {
    case RecordingRecipe::deviceMockup:
      return {"Device mockup", "Your screen recording on a laptop or phone in a scene, every pixel your own"};
    case RecordingRecipe::unboxingPolish:
      return {"Unboxing polish", "A slow-motion replay of the reveal, a hero shot and a crisp unboxing sound"};
    case RecordingRecipe::podcastMulticam:
      return {"Podcast multicam", "Close-ups of whoever is speaking, and B-roll for the main topics"};
    case RecordingRecipe::hookIntro:
      return {"Hook intro", "A five-second opening shot about what your video is about"};
  }
  return {};
}

// Lower-cased letters only: digits, spaces and punctuation go.
std::string lettersOnly(std::string_view text) {
  // Works on ICU code points, so letters of any script count. "DEVICE-MOCKUP" becomes
  // "devicemockup".
  const icu::UnicodeString lower = toUnicode(lowercased(text));
  icu::UnicodeString kept;
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    if (u_isalpha(c)) kept.append(c);
    // A character outside the basic plane takes two UTF-16 units; stepping by one would land in
    // its middle.
    i += U16_LENGTH(c);
  }
  return toUtf8(kept);
}

}  // namespace

const std::vector<RecordingRecipe>& all() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<RecordingRecipe> recipes = allCases<RecordingRecipe>();
  return recipes;
}

std::string_view rawValue(RecordingRecipe recipe) { return toText(recipe); }

std::optional<RecordingRecipe> fromRawValue(std::string_view text) { return fromText<RecordingRecipe>(text); }

std::string_view title(RecordingRecipe recipe) { return wordsOf(recipe).title; }

std::string_view summary(RecordingRecipe recipe) { return wordsOf(recipe).summary; }

// Lower-cases each character and puts an underscore where a small letter meets a capital: in
// "hookIntro" that is between k and I, giving "hook_intro". A run of capitals isn't split.
std::string key(RecordingRecipe recipe) {
  const std::string_view raw = rawValue(recipe);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (i + 1 < raw.size() && c >= 'a' && c <= 'z' && raw[i + 1] >= 'A' && raw[i + 1] <= 'Z') out += '_';
  }
  return out;
}

// Reduces the text to letters and compares it with both names of each recipe; the first match in
// list order wins.
std::optional<RecordingRecipe> named(std::string_view name) {
  const std::string wanted = lettersOnly(name);
  // Text with no letters, such as "123", names nothing.
  if (wanted.empty()) return std::nullopt;
  for (RecordingRecipe r : all()) {
    // The stored form is lower-cased but not stripped, which works while it consists of letters.
    // One with a digit couldn't match here, as the wanted text has lost its digits.
    if (lowercased(rawValue(r)) == wanted || lettersOnly(title(r)) == wanted) return r;
  }
  return std::nullopt;
}

}  // namespace RecordingRecipes

namespace RecipePlanner {

// Anything under 500 ms reads "the first 0 s".
std::string firstSecondsText(double ms) {
  return fmt::format("the first {} s", static_cast<long long>(std::round(ms / 1000)));
}

std::optional<std::string> trimmedOrNil(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // A view into the caller's text, hence the copy made on return.
  const std::string_view trimmed = trimWhitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace RecipePlanner

// ---- JSON ------------------------------------------------------------------------------

namespace {

constexpr const char* kOneKey = "Invalid number of keys found, expected one.";

}  // namespace

RecipePlan::Source RecipePlan::Source::fromJson(const Json& j) {
  requireObject(j);
  // Only the case names count: an unknown key beside one case is ignored, but no
  // case at all or two of them is refused.
  const Json* none = findKey(j, "none");
  const Json* frame = findKey(j, "frame");
  const Json* clip = findKey(j, "clip");
  // Counts the cases present: {"none":{},"frame":{"sourceMs":5}} gives 2 and is refused, as is an
  // object with no case.
  const int cases = (none != nullptr) + (frame != nullptr) + (clip != nullptr);
  if (cases != 1) throw DecodingError::described(kOneKey);
  if (none != nullptr) {
    decodeAt<Json>(*none, "none");
    // The payload has to be an object although nothing in it is read, so {"none":5} is refused,
    // with "none" in the error's path.
    if (!none->is_object()) {
      auto e = DecodingError::typeMismatch("an object");
      e.prependKey("none");
      throw e;
    }
    return Source::none();
  }
  if (frame != nullptr) {
    try {
      requireObject(*frame);
      return Source::frame(readRequired<double>(*frame, "sourceMs"));
    } catch (JsonError& e) {
      // Puts the case name in front of the path before the same exception goes on, so a missing
      // field is reported under its case.
      e.prependKey("frame");
      throw;
    }
  }
  try {
    // Not null here: exactly one case was present and the other two have returned.
    requireObject(*clip);
    return Source::clip(readRequired<double>(*clip, "fromMs"), readRequired<double>(*clip, "toMs"));
  } catch (JsonError& e) {
    e.prependKey("clip");
    throw;
  }
}

Json RecipePlan::Source::toJson() const {
  Json out = Json::object();
  if (std::holds_alternative<None>(value)) {
    // The empty object is needed, since fromJson refuses a source with no case key.
    out["none"] = Json::object();
  } else if (const auto* f = std::get_if<Frame>(&value)) {
    Json payload = Json::object();
    put(payload, "sourceMs", f->sourceMs);
    out["frame"] = std::move(payload);
  } else if (const auto* c = std::get_if<Clip>(&value)) {
    Json payload = Json::object();
    put(payload, "fromMs", c->fromMs);
    put(payload, "toMs", c->toMs);
    out["clip"] = std::move(payload);
  }
  return out;
}

// Only fileKey and durationMs may be missing. Lane, sourceMs and volume have defaults in the
// struct, yet must be given in the JSON.
RecipePlan::Job RecipePlan::Job::fromJson(const Json& j) {
  requireObject(j);
  Job job;
  job.id = readRequired<std::string>(j, "id");
  job.flow = readRequired<std::string>(j, "flow");
  job.title = readRequired<std::string>(j, "title");
  job.inputs = readRequired<std::map<std::string, StoredJson>>(j, "inputs");
  job.source = readRequired<Source>(j, "source");
  job.fileKey = readOptional<std::string>(j, "fileKey");
  job.lane = readRequired<Lane>(j, "lane");
  job.sourceMs = readRequired<double>(j, "sourceMs");
  job.durationMs = readOptional<double>(j, "durationMs");
  job.volume = readRequired<double>(j, "volume");
  return job;
}

Json RecipePlan::Job::toJson() const {
  Json out = Json::object();
  put(out, "id", id);
  put(out, "flow", flow);
  put(out, "title", title);
  put(out, "inputs", inputs);
  put(out, "source", source);
  putOptional(out, "fileKey", fileKey);
  put(out, "lane", lane);
  put(out, "sourceMs", sourceMs);
  putOptional(out, "durationMs", durationMs);
  put(out, "volume", volume);
  return out;
}

RecipePlan::Shot RecipePlan::Shot::fromJson(const Json& j) {
  requireObject(j);
  Shot shot;
  shot.fromMs = readRequired<double>(j, "fromMs");
  shot.toMs = readRequired<double>(j, "toMs");
  // None is not the same as 0: zero is the first speaker's index, none the wide shot.
  shot.speaker = readOptional<int>(j, "speaker");
  return shot;
}

Json RecipePlan::Shot::toJson() const {
  Json out = Json::object();
  put(out, "fromMs", fromMs);
  put(out, "toMs", toMs);
  putOptional(out, "speaker", speaker);
  return out;
}

// The three lists must be present even when empty: a plan without shots still needs "shots":[].
RecipePlan RecipePlan::fromJson(const Json& j) {
  requireObject(j);
  RecipePlan plan;
  plan.recipe = readRequired<RecordingRecipe>(j, "recipe");
  plan.jobs = readRequired<std::vector<Job>>(j, "jobs");
  plan.shots = readRequired<std::vector<Shot>>(j, "shots");
  plan.notes = readRequired<std::vector<std::string>>(j, "notes");
  return plan;
}

Json RecipePlan::toJson() const {
  Json out = Json::object();
  put(out, "recipe", recipe);
  put(out, "jobs", jobs);
  put(out, "shots", shots);
  put(out, "notes", notes);
  return out;
}

// ---- flows and pairing -------------------------------------------------------------------

std::vector<std::string> RecipePlan::distinctFlows(const std::vector<Job>& jobs) {
  std::vector<std::string> out;
  // The set answers whether a flow was seen while the vector keeps the order: flows b, a, b give
  // b, a.
  std::set<std::string> seen;
  for (const auto& job : jobs)
    if (seen.insert(job.flow).second) out.push_back(job.flow);
  return out;
}

// Takes the best remaining score again and again, which need not give the best total. For {{0.9,
// 0.8}, {0.85, 0.1}} it picks item 0 with candidate 0, then item 1 with candidate 1, summing to
// 1.0, though the crossed pairing would reach 1.65.
std::map<std::size_t, std::size_t> RecipePlan::index(const std::vector<std::vector<double>>& scores) {
  struct Entry {
    std::size_t item, candidate;
    double score;
  };
  std::vector<Entry> entries;
  // Rows may differ in length; an item with an empty row adds no entry and so is missing from the
  // result.
  for (std::size_t i = 0; i < scores.size(); ++i)
    for (std::size_t j = 0; j < scores[i].size(); ++j) entries.push_back({i, j, scores[i][j]});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Scores must not be NaN, which compares neither way and would break the ordering the sort
    // relies on.
    if (a.score != b.score) return a.score > b.score;
    return std::tie(a.item, a.candidate) < std::tie(b.item, b.candidate);
  });
  std::map<std::size_t, std::size_t> chosen;
  std::set<std::size_t> taken;
  for (const auto& e : entries) {
    // An entry is dropped if either side is already paired, which keeps the pairing one to one.
    if (chosen.contains(e.item) || taken.contains(e.candidate)) continue;
    chosen.emplace(e.item, e.candidate);
    taken.insert(e.candidate);
  }
  return chosen;
}

}  // namespace brevanto
