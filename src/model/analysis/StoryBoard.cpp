/*
 * Cuts a recording into scenes and finds the scenes that fit a beat of a story. The frames of each
 * track are sorted by time and grouped into runs; a run becomes a scene with a padded span, the
 * words said inside it and a title taken from speech, headings, on-screen lines or labels. Ranking
 * reduces the beat to query words and scores a scene on its labels and text, on its speech and,
 * when it has a camera move, on that move and its place. The result carries a short reason that
 * names the evidence behind the score. No state is kept between calls except constant word lists.
 */
#include "model/analysis/StoryBoard.h"
#include "foundation/Json.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "foundation/Text.h"
#include "model/analysis/LowercasedWords.h"
#include "model/timeline/DroneMove.h"

namespace brevanto::StoryBoard {

namespace {

// The least share of common words at which two neighbouring screen frames stay in one scene.
constexpr double kScreenSimilar = 0.55;
// The two run limits are measured from a scene's first frame; a frame exactly at the limit opens
// the next scene.
constexpr double kScreenRunMs = 40000;
constexpr double kCameraRunMs = 10000;
constexpr std::size_t kSpokenTitleWords = 8;
constexpr double kRankFloor = 0.35;

using Frame = FootageIndex::Frame;

// Only the space character separates. Repeated spaces give no empty pieces, and other white space
// stays inside a piece.
std::vector<std::string> spaceSplit(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Takes the half-open range [from, to). An end past the last word is cut short, which lets callers
// pass a fixed length without checking it.
std::string joined(std::span<const std::string> words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < words.size(); ++i) out += (out.empty() ? "" : " ") + words[i];
  return out;
}

bool hasWordBeyondMenu(const std::vector<std::string>& words) {
  return std::ranges::any_of(words, [](const std::string& w) { return !isMenuWord(w); });
}

// The line must be in at least half of the frames: 3 of 5 is enough, 2 of 5 is not. It also needs
// two to eight words, not all of them menu words.
bool isTitleLike(const std::string& line, int count, std::size_t frames) {
  const auto words = lowercasedWords(line);
  return static_cast<std::size_t>(count) * 2 >= frames && words.size() >= 2 && words.size() <= 8 &&
         hasWordBeyondMenu(words);
}

// Tries its sources in a fixed order and returns at the first that gives something. Camera runs
// and runs without text use the opening words of the speech, then the first frame's first label,
// then a fixed name. Other runs use headings, then lines that stay on screen, then the first line
// of two or more words in the first frame, then "Screen".
std::string title(std::span<const Frame> run, const std::string& said, const std::string& track) {
  const bool noText = std::ranges::all_of(run, [](const Frame& f) { return f.text.empty(); });
  if (track == "camera" || noText) {
    const auto words = spaceSplit(said);
    if (!words.empty()) return joined(words, 0, kSpokenTitleWords);
    if (run.empty() || run.front().labels.empty()) return track == "screen" ? "Screen" : "Camera";
    std::string label = run.front().labels.front();
    std::ranges::replace(label, '_', ' ');
    return label;
  }
  // Headings seen in the most frames, the longer between equal counts.
  std::map<std::string, int> headingCounts;
  for (const Frame& frame : run) {
    std::set<std::string> seen;
    for (const std::string& heading : frame.headings.value_or(std::vector<std::string>{})) {
      // The same heading twice in one frame counts once, so the counts reflect frames and not
      // repetitions.
      if (!seen.insert(heading).second) continue;
      std::string t = cleanTitle(heading);
      const auto words = lowercasedWords(t);
      // Headings that are too long or too short drop out here, and so does one like "File Edit
      // View", which holds menu words alone.
      if (words.empty() || words.size() > 6 || characterCount(t) < 4 || !hasWordBeyondMenu(words)) continue;
      ++headingCounts[t];
    }
  }
  if (!headingCounts.empty()) {
    // On a full tie max_element returns the first entry, which in a map is the first in sort
    // order.
    const auto best = std::ranges::max_element(headingCounts, [](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second < b.second;
      return characterCount(a.first) < characterCount(b.first);
    });
    return best->first;
  }
  // Readable lines seen in at least half of the frames, the longest.
  std::map<std::string, int> lineCounts;
  for (const Frame& frame : run) {
    // The set counts a line once per frame; without it a line repeated in one frame could pass the
    // half-of-frames test alone.
    const std::set<std::string> distinct(frame.text.begin(), frame.text.end());
    for (const std::string& line : distinct)
      if (FootageIndex::isReadable(line)) ++lineCounts[line];
  }
  std::optional<std::string> longest;
  for (const auto& [line, count] : lineCounts) {
    if (!isTitleLike(line, count, run.size())) continue;
    if (!longest || characterCount(line) > characterCount(*longest)) longest = line;
  }
  if (longest) return *longest;
  if (!run.empty())
    for (const std::string& line : run.front().text)
      if (lowercasedWords(line).size() >= 2) return line;
  return "Screen";
}

// The run must not be empty, since its first and last frames set the span. Half of the pad goes on
// each side: one frame at 5000 ms with a pad of 2000 spans 4000 to 6000. The start never goes
// below 0.
Scene makeScene(std::span<const Frame> run, std::span<const Word> words, const std::string& project,
                const std::string& track, double pad) {
  Scene scene;
  scene.project = project;
  scene.track = track;
  scene.fromMs = std::max(0.0, run.front().ms - pad * 0.5);
  scene.toMs = run.back().ms + pad * 0.5;
  // A word must lie wholly inside the padded span; one that crosses an edge is left out. Where the
  // padded spans of two scenes overlap, a word can be in both.
  for (const Word& word : words)
    if (word.startMs >= scene.fromMs && word.endMs <= scene.toMs)
      scene.said += (scene.said.empty() ? "" : " ") + word.text;
  std::set<std::string> labels, text;
  for (const Frame& frame : run) {
    scene.frames.push_back(frame.ms);
    labels.insert(frame.labels.begin(), frame.labels.end());
    text.insert(frame.text.begin(), frame.text.end());
  }
  scene.labels.assign(labels.begin(), labels.end());
  scene.text.assign(text.begin(), text.end());
  scene.title = title(run, scene.said, track);
  return scene;
}

// A word's first run of letters and digits, lower-cased.
std::string firstRun(std::string_view word) {
  const auto words = lowercasedWords(word);
  return words.empty() ? std::string() : words.front();
}

// The family is a query word that asks for the move, and the label is what the reason text shows.
struct MoveWords {
  DroneMove move;
  std::string_view family;
  std::string_view label;
};

// Moves may share a family, so "reveal" or "pull" names two moves, and droneMatch keeps the better
// match of them.
constexpr std::array<MoveWords, 9> kMoveWords{{
    {DroneMove::riseReveal, "reveal", "Rise reveal"},
    {DroneMove::pushReveal, "reveal", "Push reveal"},
    {DroneMove::orbit, "orbit", "Orbit"},
    {DroneMove::topDown, "top-down", "Top-down"},
    {DroneMove::tracking, "tracking", "Tracking"},
    {DroneMove::dronie, "pull", "Dronie"},
    {DroneMove::pullOut, "pull", "Pull-out"},
    {DroneMove::pushIn, "push", "Slow push"},
    {DroneMove::still, "static", "Hover"},
}};

// The family is compared whole, while the move's own value is cut at its hyphens, so one part of a
// hyphenated value is enough to name it.
bool names(const std::string& word, const MoveWords& m) {
  if (word == m.family) return true;
  for (const std::string& piece : [&] {
         std::vector<std::string> pieces;
         const std::string_view value = droneMoveValue(m.move);
         std::size_t start = 0;
         while (start <= value.size()) {
           const std::size_t end = std::min(value.find('-', start), value.size());
           pieces.emplace_back(value.substr(start, end - start));
           start = end + 1;
         }
         return pieces;
       }())
    if (word == piece) return true;
  return false;
}

struct DroneScore {
  double score = 0;
  std::string why;
};

// Gives nothing for a scene without a camera move, or when the query names no move, no word of the
// place and no drone word. A named move counts only if the scene's move is a known one; otherwise
// the place and the drone words decide.
std::optional<DroneScore> droneMatch(std::span<const std::string> q, const Scene& scene) {
  if (!scene.move) return std::nullopt;
  const auto detected = droneMoveNamed(*scene.move);
  const bool droneWord = std::ranges::any_of(q, [](const std::string& w) { return isDroneWord(w); });
  std::vector<DroneMove> named;
  for (const std::string& word : q)
    for (const MoveWords& m : kMoveWords)
      if (names(word, m)) named.push_back(m.move);
  std::optional<double> m;
  if (detected && !named.empty())
    for (const DroneMove move : named)
      m = std::max(m.value_or(0), droneMoveMatchScore(droneMoveValue(move), *detected));
  const std::vector<std::string> placeWords = scene.place ? lowercasedWords(*scene.place) : std::vector<std::string>{};
  const bool placeHit = std::ranges::any_of(
      q, [&](const std::string& w) { return std::ranges::find(placeWords, w) != placeWords.end(); });
  DroneScore out;
  // A full match scores 0.8, or 1.0 with the place. The fixed scores below equal a half match:
  // 0.45 + 0.35 * 0.5 is 0.625, and the place's 0.2 makes it 0.825.
  if (m)
    out.score = std::min(1.0, 0.45 + 0.35 * *m + (placeHit ? 0.2 : 0.0));
  else if (placeHit)
    out.score = 0.825;
  else if (droneWord)
    out.score = 0.625;
  else
    return std::nullopt;
  // A move that is not recognised is shown as the scene has it.
  std::string move = *scene.move;
  if (detected)
    for (const MoveWords& mw : kMoveWords)
      if (mw.move == *detected) move = lowercased(mw.label);
  out.why = "drone \u00B7 " + move + (scene.place ? " \u00B7 " + *scene.place : "");
  return out;
}

}  // namespace

std::string Scene::id() const {
  double start = std::isnan(fromMs) ? 0 : std::trunc(fromMs);
  if (start == 0) start = 0;  // no "-0"
  // The largest double has 309 digits before the point, so with sign and terminator it fits.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", start);
  return project + "#" + track + "#" + buffer;
}

// JSON has no number for infinity or not-a-number, so such an edge is written as 0.
Json Scene::toJson() const {
  Json j = Json::object();
  put(j, "id", id());
  put(j, "project", project);
  put(j, "fromMs", std::isfinite(fromMs) ? fromMs : 0.0);
  put(j, "toMs", std::isfinite(toMs) ? toMs : 0.0);
  put(j, "track", track);
  put(j, "title", title);
  put(j, "said", said);
  put(j, "frames", frames);
  put(j, "labels", labels);
  put(j, "text", text);
  putOptional(j, "move", move);
  putOptional(j, "place", place);
  return j;
}

Json Ranked::toJson() const {
  Json j = Json::object();
  put(j, "scene", scene.toJson());
  put(j, "score", score);
  put(j, "why", why);
  return j;
}

// Compares exactly, so the word must already be lower-case. The transparent comparator allows the
// lookup without building a string.
bool isMenuWord(std::string_view word) {
  static const std::set<std::string, std::less<>> words{"file",    "edit",      "view",  "window", "help",  "go",
                                                        "history", "bookmarks", "tools", "format", "insert"};
  return words.contains(word);
}

bool isDroneWord(std::string_view word) {
  static const std::set<std::string, std::less<>> words{"drone",    "aerial",  "aerials", "establishing", "overhead",
                                                        "skyline",  "flyover", "opener",  "closer",       "reveal",
                                                        "birdseye", "above",   "orbit",   "dronie"};
  return words.contains(word);
}

// Shared distinct words divided by all distinct words of both frames. "file open save" against
// "file open print" gives 2 / (3 + 3 - 2) = 0.5, which is below the limit and splits the scene.
// Two frames without words count as equal, which also avoids dividing by zero.
double textSimilarity(const Frame& a, const Frame& b) {
  std::set<std::string> wa, wb;
  for (const std::string& line : a.text)
    for (std::string& w : lowercasedWords(line)) wa.insert(std::move(w));
  for (const std::string& line : b.text)
    for (std::string& w : lowercasedWords(line)) wb.insert(std::move(w));
  if (wa.empty() && wb.empty()) return 1;
  std::size_t both = 0;
  for (const std::string& w : wa) both += wb.contains(w) ? 1 : 0;
  return static_cast<double>(both) / static_cast<double>(wa.size() + wb.size() - both);
}

std::string cleanTitle(std::string_view heading) {
  std::vector<std::string> words = spaceSplit(heading);
  const auto hasLetter = [](const std::string& w) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(w.data());
    const auto length = static_cast<std::int32_t>(w.size());
    for (std::int32_t at = 0; at < length;) {
      UChar32 c = 0;
      U8_NEXT(s, at, length, c);
      if (c >= 0 && u_isalpha(c)) return true;
    }
    return false;
  };
  std::size_t first = 0;
  // At least one word is left, whatever it is. In "1. A Setup guide" the "1." goes because it has
  // no letter, the "A" because it is a single character, and "Setup" ends the loop. A
  // two-character word with a letter, such as "UI", stays.
  while (words.size() - first >= 2) {
    const std::string& w = words[first];
    const std::size_t n = characterCount(w);
    if (n <= 2 && (!hasLetter(w) || n == 1))
      ++first;
    else
      break;
  }
  std::string text = joined(words, first, words.size());
  // Trim white space and punctuation, keeping "?" and "!".
  const auto trimmable = [](UChar32 c) { return c != '?' && c != '!' && (u_isUWhiteSpace(c) || u_ispunct(c)); };
  std::size_t begin = 0, end = text.size();
  // Both trimming loops step by whole code points, so the cut never falls inside a multi-byte
  // character. A malformed byte ends the trimming on its side.
  while (begin < end) {
    std::int32_t at = static_cast<std::int32_t>(begin);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(end), c);
    if (c < 0 || !trimmable(c)) break;
    begin = static_cast<std::size_t>(at);
  }
  while (end > begin) {
    std::int32_t at = static_cast<std::int32_t>(end);
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(begin), at, c);
    if (c < 0 || !trimmable(c)) break;
    end = static_cast<std::size_t>(at);
  }
  return text.substr(begin, end - begin);
}

std::vector<Scene> scenes(const std::string& project, std::span<const Frame> frames, std::span<const Word> words,
                          double screenPadMs, double cameraPadMs) {
  std::vector<Scene> out;
  for (const std::string track : {"screen", "camera"}) {
    std::vector<Frame> sorted;
    for (const Frame& f : frames)
      if (f.track == track) sorted.push_back(f);
    // The grouping below compares neighbours and measures time from the run's first frame, so it
    // needs the frames in time order.
    std::ranges::stable_sort(sorted, {}, &Frame::ms);
    const double pad = track == "screen" ? screenPadMs : cameraPadMs;
    std::size_t open = 0;
    // Here open is the first frame of the current run. The index goes one past the last frame,
    // where nothing can join, so the final run is closed by the same code.
    for (std::size_t i = 1; i <= sorted.size(); ++i) {
      bool joins = false;
      if (i < sorted.size()) {
        const double sinceFirst = sorted[i].ms - sorted[open].ms;
        // A screen frame is compared with the one before it and not with the first, so a slowly
        // changing screen stays one scene until the time limit. Camera frames are grouped by time
        // alone.
        joins = track == "screen"
                    ? textSimilarity(sorted[i - 1], sorted[i]) >= kScreenSimilar && sinceFirst < kScreenRunMs
                    : sinceFirst < kCameraRunMs;
      }
      if (joins) continue;
      if (open < sorted.size())
        out.push_back(makeScene(std::span(sorted).subspan(open, i - open), words, project, track, pad));
      open = i;
    }
  }
  // The tracks were gathered one after the other; this merges them, with "camera" before "screen"
  // at equal starts.
  std::ranges::stable_sort(out, [](const Scene& a, const Scene& b) {
    if (a.fromMs != b.fromMs) return a.fromMs < b.fromMs;
    return a.track < b.track;
  });
  return out;
}

// Keeps the order given, so the caller decides the story order. With an offset of 3 the first two
// scenes become "s3" and "s4".
std::vector<Timeline::Segment> segments(std::span<const Scene> scenes, int idOffset) {
  std::vector<Timeline::Segment> out;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    Timeline::Segment segment;
    segment.id = "s" + std::to_string(static_cast<long long>(i) + idOffset);
    segment.sourceStartMs = scenes[i].fromMs;
    segment.sourceEndMs = scenes[i].toMs;
    segment.speed = 1;
    out.push_back(std::move(segment));
  }
  return out;
}

// Since repeats stay, a word used twice in the beat weighs double in the share of spoken hits that
// rank computes.
std::vector<std::string> queryWords(std::string_view beat) {
  std::vector<std::string> q;
  for (std::string& w : lowercasedWords(beat))
    if (!FootageIndex::stopWords().contains(w) && characterCount(w) >= 2) q.push_back(std::move(w));
  return q;
}

std::string quote(std::string_view said, std::span<const std::string> query) {
  const std::vector<std::string> words = spaceSplit(said);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string run = firstRun(words[i]);
    if (run.empty()) continue;
    // A match at word 5 gives words 2 to 9. Near the beginning the start is held at 0, because an
    // unsigned index would wrap around below it.
    if (std::ranges::any_of(query, [&](const std::string& q) { return FootageIndex::wordsMatch(run, q); }))
      return joined(words, i >= 3 ? i - 3 : 0, i + 5);
  }
  return joined(words, 0, kSpokenTitleWords);
}

// Scores every scene on its own, drops those below the floor, then sorts and cuts. A beat made
// only of stop words or single characters gives no result.
std::vector<Ranked> rank(std::span<const Scene> scenes, std::string_view beat,
                         const FootageIndex::WordSimilarity& distance, long limit) {
  if (limit <= 0) return {};
  const std::vector<std::string> q = queryWords(beat);
  if (q.empty()) return {};
  std::vector<Ranked> out;
  for (const Scene& scene : scenes) {
    // L is the score from labels and on-screen text, S the share of query words found in the
    // speech.
    double L = 0;
    std::optional<std::string> labelWhy;
    if (!scene.frames.empty())
      if (const auto match = FootageIndex::score(scene.labels, scene.text, q, distance)) {
        L = match->score;
        labelWhy = match->evidence;
      }
    const std::vector<std::string> saidWords = lowercasedWords(scene.said);
    std::size_t hits = 0;
    for (const std::string& word : q)
      if (std::ranges::any_of(saidWords, [&](const std::string& s) { return FootageIndex::wordsMatch(word, s); }))
        ++hits;
    const double S = static_cast<double>(hits) / static_cast<double>(q.size());
    // The stronger source leads and a quarter of the weaker is added. With L 0.6 and S 0.5 this is
    // 0.6 + 0.125 = 0.725. Speech alone reaches at most 0.95.
    const double combined = labelWhy ? std::max(L, 0.95 * S) + 0.25 * std::min(L, S) : 0.95 * S;
    const auto drone = droneMatch(q, scene);
    const double H = drone ? std::max(combined, drone->score) : combined;
    if (H < kRankFloor) continue;
    std::string why;
    // The reason follows the stronger source; the title serves when neither labels nor speech
    // matched.
    if (labelWhy && L >= S)
      why = *labelWhy;
    else if (S > 0)
      why = "said: \u201C" + quote(scene.said, q) + "\u201D";
    else
      why = scene.title;
    // When the drone score is the one that decided, its reason replaces the others.
    if (drone && drone->score >= H - 0.0001) why = drone->why;
    // Two strong sources can add up to more than 1, so the score is capped. Scenes that reach the
    // cap tie and are ordered by start.
    out.push_back(Ranked{scene, std::min(1.0, H), std::move(why)});
  }
  std::ranges::stable_sort(out, [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.scene.fromMs < b.scene.fromMs;
  });
  if (out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
  return out;
}

}  // namespace brevanto::StoryBoard
