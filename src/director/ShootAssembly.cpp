/*
 * Lays the shots of a shoot end to end as pieces on one millisecond clock and derives the rest of
 * the cut from those pieces. plan() walks the shots in story order: a shot with media is trimmed
 * by span() to the words of its lines, and one without media holds its place for its planned
 * length. Graphics are fitted once all pieces stand, because graphic() measures a beat from the
 * pieces that belong to it. timeline() and teaserSpans() then work on the finished pieces, so they
 * come after plan() and rely on its order.
 */
#include "director/ShootAssembly.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>

#include <unicode/uchar.h>

#include "compositor/CompositionImages.h"
#include "foundation/Text.h"
#include "model/looks/LayoutDesign.h"
#include "model/script/WordMatcher.h"

namespace fs = std::filesystem;

namespace brevanto::ShootAssembly {
namespace {

// A missing length, or one under half a second, falls back to kShortestShotMs: 0.4 s does, while
// 0.5 s gives 500 ms. A NaN fails the comparison and falls back too.
double plannedMs(const ShootShot& shot) {
  return shot.seconds && *shot.seconds >= 0.5 ? *shot.seconds * 1000 : kShortestShotMs;
}

// A shot without a beat counts towards the first one, so its piece also widens the stretch
// graphic() measures for beat 0.
std::int64_t beatOf(const ShootShot& shot) { return shot.beat.value_or(0); }

// Tolerates one edit between words of four bytes or more, so "phone" matches "phones". Shorter
// words must be equal, since one edit would turn "cat" into "car". An empty token therefore
// matches no line word.
bool matches(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.size() < 4 || b.size() < 4) return false;
  return editDistance(a, b, 1) <= 1;
}

// "~" or "~/..." made the home folder.
std::string expandedHome(std::string_view value) {
  // A form like "~other/logo.png" is left as it is; it is not absolute, so resolveLogo() refuses
  // it.
  if (value == "~" || value.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + std::string(value.substr(1));
  }
  return std::string(value);
}

Piece stagePiece(const ShootShot& shot, double startMs, double lengthMs) {
  return Piece{shot.id, beatOf(shot), StageSource{}, startMs, lengthMs, "screen"};
}

}  // namespace

// Words query() drops before it counts its four.
const std::set<std::string, std::less<>>& stopWords() {
  static const std::set<std::string, std::less<>> words{"the",   "a",    "an",  "on", "of", "in",   "to",  "and",
                                                        "being", "your", "you", "is", "it", "with", "old", "way"};
  return words;
}

// timeline() hides the captions while a graphic of one of these templates is up.
const std::set<std::string, std::less<>>& noCaptionTemplates() {
  static const std::set<std::string, std::less<>> names{"backed-lockup", "end-card", "lower-third"};
  return names;
}

// Reads only the last piece, so the pieces must be in time order.
double totalMs(const std::vector<Piece>& pieces) {
  return pieces.empty() ? 0 : pieces.back().startMs + pieces.back().durationMs;
}

// Both sides of a comparison go through this, so the script and the recognised speech are cut
// alike: lower case, bracketed directions dropped, "Don't" turned into "dont". Brackets become a
// space so that the words around them do not fuse.
std::vector<std::string> words(std::string_view text) {
  static const std::regex bracketed("\\[[^\\]]*\\]");
  static const std::regex parenthesised("\\([^)]*\\)");
  std::string plain = std::regex_replace(std::string(text), bracketed, " ");
  plain = std::regex_replace(plain, parenthesised, " ");
  const icu::UnicodeString lower = toUnicode(lowercased(plain));
  std::vector<std::string> out;
  icu::UnicodeString piece;
  auto flush = [&] {
    piece.findAndReplace(icu::UnicodeString(u'\''), icu::UnicodeString());
    if (!piece.isEmpty()) out.push_back(toUtf8(piece));
    piece.remove();
  };
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    if (u_isalpha(c) || u_isdigit(c) || c == U'\'')
      piece.append(c);
    else
      flush();
    // Characters outside the basic plane take two UTF-16 units, so a fixed step of one would land
    // inside a pair.
    i += U16_LENGTH(c);
  }
  flush();
  return out;
}

// Finds the part of a take in which the lines are spoken and returns its start and end in take
// time. Without lines or recognised words the whole take is used.
std::pair<double, double> span(std::string_view lines, const std::vector<Word>& takeWords, double durationMs) {
  const std::vector<std::string> line = words(lines);
  if (line.empty() || takeWords.empty()) return {0, durationMs};
  std::vector<std::string> tokens;
  tokens.reserve(takeWords.size());
  // One token per recognised word, even an empty one for bare punctuation, keeps the indices equal
  // to those of takeWords, whose times are read by them below.
  for (const Word& word : takeWords) {
    std::string joined;
    for (const std::string& piece : words(word.text)) joined += piece;
    tokens.push_back(std::move(joined));
  }
  const std::size_t n = line.size();
  const std::size_t m = tokens.size();
  const std::size_t k = std::min<std::size_t>(n, 4);
  std::optional<std::size_t> start;
  // Tries each token as the start and compares the first up to four line words from there. Each
  // may skip one token, and a line word that is not found leaves the cursor where it is, so one
  // misheard word does not stop the rest from matching.
  for (std::size_t p = 0; p < m; ++p) {
    std::size_t count = 0;
    std::size_t cursor = p;
    for (std::size_t w = 0; w < k; ++w) {
      for (std::size_t q = cursor; q < std::min(cursor + 2, m); ++q) {
        if (matches(line[w], tokens[q])) {
          ++count;
          cursor = q + 1;
          break;
        }
      }
    }
    const bool firstMatches = matches(line[0], tokens[p]);
    const std::size_t needed = n == 1 ? 1 : k - 1;
    // One of the compared words may be missing. If that is the first, the second must match right
    // after p, so p still stands for the misheard word. Later hits overwrite earlier ones, so when
    // a line is started several times the last start counts.
    if (firstMatches ? count >= needed : n >= 2 && p + 1 < m && matches(line[1], tokens[p + 1]) && count >= k - 1)
      start = p;
  }
  // No start found: keep everything from the first recognised word to the last, with the same
  // margins, clamped to the take.
  if (!start) {
    return {std::max(0.0, takeWords.front().startMs - kLeadInMs),
            std::min(durationMs, takeWords.back().endMs + kTailMs)};
  }
  const std::size_t s = *start;
  // The first guess assumes one token per line word. The search below only moves it later, to the
  // last match of one of the final three line words, which allows for added words. With 5 line
  // words and a start at token 10, the guess is 14 and tokens 10 to 25 are searched.
  std::size_t end = std::min(s + n - 1, m - 1);
  const std::size_t tailCount = std::min<std::size_t>(n, 3);
  for (std::size_t q = s; q < std::min(s + 2 * n + 6, m); ++q)
    for (std::size_t t = n - tailCount; t < n; ++t)
      if (matches(line[t], tokens[q])) end = std::max(end, q);
  return {std::max(0.0, takeWords[s].startMs - kLeadInMs), std::min(durationMs, takeWords[end].endMs + kTailMs)};
}

// Builds search words for a shot that still needs footage. The note is split at "." and ":", and
// the first part with at least two words that does not begin with "insert" is used; otherwise the
// beat role, or the title without one. "Insert: hands typing on the old keyboard" gives "hands
// typing keyboard".
std::string query(const ShootShot& shot) {
  std::string chosen;
  const std::string note = shot.note.value_or("");
  std::size_t from = 0;
  while (from <= note.size()) {
    const std::size_t at = note.find_first_of(".:", from);
    const std::string_view part = trimHorizontalWhitespace(
        std::string_view(note).substr(from, at == std::string::npos ? std::string::npos : at - from));
    std::size_t blankWords = 0;
    bool inWord = false;
    for (char c : part) {
      const bool blank = c == ' ' || c == '\t';
      if (!blank && !inWord) ++blankWords;
      inWord = !blank;
    }
    if (!part.empty() && !lowercased(part).starts_with("insert") && blankWords > 1) {
      chosen = std::string(part);
      break;
    }
    if (at == std::string::npos) break;
    from = at + 1;
  }
  if (chosen.empty()) chosen = shot.beatRole ? *shot.beatRole : shot.title;
  std::string out;
  std::size_t kept = 0;
  for (const std::string& word : words(lowercased(chosen))) {
    if (stopWords().contains(word)) continue;
    // Stop words are skipped before this count, so up to four meaningful words remain.
    if (kept++ == 4) break;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::optional<std::string> resolveLogo(std::string_view value, std::set<std::string>& taken,
                                       std::vector<std::string>& images) {
  const std::string_view trimmed = trimHorizontalWhitespace(value);
  if (trimmed.empty()) return std::nullopt;
  const fs::path file(expandedHome(trimmed));
  // Only a picture named in full is taken: a relative name would depend on where
  // the program happens to run.
  if (!file.is_absolute() || !CompositionImages::isImageFileWithin(file, kLargestLogoBytes)) return std::nullopt;
  // Names are recorded in lower case, so "Logo.png" and "logo.png" count as the same name.
  std::set<std::string> lowerTaken(taken.begin(), taken.end());
  const std::string name = CompositionImages::uniqueFileName(CompositionImages::safeFileName(trimmed), lowerTaken);
  taken.insert(lowercased(name));
  // The list gets the path as written, not the expanded one; the returned name is what the
  // graphic's variables use.
  images.emplace_back(trimmed);
  return name;
}

std::optional<Graphic> graphic(std::int64_t beat, const Shoot& shoot, const std::vector<Piece>& pieces) {
  if (beat < 0 || beat >= static_cast<std::int64_t>(shoot.beats.size())) return std::nullopt;
  const auto& cue = shoot.beats[static_cast<std::size_t>(beat)].graphic;
  if (!cue) return std::nullopt;
  std::set<std::string, std::less<>> aerial;
  for (const ShootShot& shot : shoot.shots)
    if (shot.source == "drone") aerial.insert(shot.id);
  std::optional<double> beatStart;
  double beatEnd = 0;
  // The beat runs from its first piece to the end of its last. Aerial pieces are left out, so a
  // beat with nothing else gets no graphic.
  for (const Piece& piece : pieces) {
    if (piece.beat != beat || aerial.contains(piece.shotID)) continue;
    if (!beatStart) beatStart = piece.startMs;
    beatEnd = piece.startMs + piece.durationMs;
  }
  if (!beatStart) return std::nullopt;
  // The start is held back to leave a second of the beat. In a beat from 10000 to 14000, a cue at
  // 3500 would start at 13500 and is moved to 13000.
  const double start = std::min(*beatStart + cue->atMs.value_or(0), std::max(*beatStart, beatEnd - 1000));
  const double room = beatEnd - start;
  // The minimum wins over the room left, so a graphic can outlast a very short beat.
  const double length = std::max(kShortestGraphicMs, std::min(cue->durationMs.value_or(room), room));
  Graphic out{beat, cue->templateName, cue->region, start, length, cue->vars, {}};
  std::set<std::string> taken;
  // A logo that cannot be used becomes an empty value; the variable itself stays. `taken` is
  // shared with the backers' logos below, so names stay distinct within the graphic.
  if (auto logo = out.vars.find("logo"); logo != out.vars.end())
    logo->second = resolveLogo(logo->second, taken, out.images).value_or("");
  if (auto backed = out.vars.find("backedLogos"); backed != out.vars.end()) {
    std::string joined;
    std::size_t from = 0;
    const std::string value = backed->second;
    while (from <= value.size()) {
      const std::size_t at = value.find('\n', from);
      const std::string lineText = value.substr(from, at == std::string::npos ? std::string::npos : at - from);
      if (!lineText.empty())
        if (auto name = resolveLogo(lineText, taken, out.images)) {
          if (!joined.empty()) joined += '\n';
          joined += *name;
        }
      if (at == std::string::npos) break;
      from = at + 1;
    }
    backed->second = joined;
  }
  return out;
}

// The shot's own layouts come before the defaults; a tall video without a tall layout uses the
// ordinary one.
std::string layout(const ShootShot& shot, bool tall) {
  if (shot.source == "graphic") return "screen";
  if (shot.spec) {
    if (tall && shot.spec->tallLayout) return *shot.spec->tallLayout;
    if (shot.spec->layout) return *shot.spec->layout;
  }
  return shot.source == "screen" ? "corner-card" : "camera";
}

// Sets either the design or the plain layout and clears the other. A name that is neither becomes
// the camera layout.
void applyLayout(std::string_view name, Timeline::Segment& segment) {
  if (const LayoutDesign* design = LayoutDesign::builtin(name)) {
    segment.design = *design;
    segment.layout.reset();
    return;
  }
  segment.design.reset();
  segment.layout = fromText<SegmentLayout>(name).value_or(SegmentLayout::camera);
}

Plan plan(const Shoot& shoot, const std::map<std::string, TakeMedia>& media, bool tall) {
  Plan out;
  double cursor = 0;
  for (const ShootShot& shot : shoot.shots) {
    const double planned = plannedMs(shot);
    if (shot.source == "drone") {
      DroneSlot slot;
      slot.shotID = shot.id;
      slot.beat = beatOf(shot);
      slot.startMs = cursor;
      slot.durationMs = planned;
      if (shot.spec && shot.spec->movement)
        slot.move = fromText<DroneMove>(*shot.spec->movement).value_or(DroneMove::still);
      slot.over = shot.spec && shot.spec->over.value_or(false);
      if (const ShootShot::Take* take = shot.chosenTake()) slot.take = take->project;
      if (shot.spec && shot.spec->fill) slot.fill = *shot.spec->fill;
      out.drone.push_back(slot);
      // An aerial shot laid over others takes no time: the cursor stays, and the following shots
      // run beneath it. Any other gets a stage piece of its own under the slot.
      if (!slot.over) {
        out.pieces.push_back(stagePiece(shot, cursor, planned));
        cursor += planned;
      }
      continue;
    }
    const auto entry = media.find(shot.id);
    if (entry != media.end() && (shot.captureKind() != ShootShot::Capture::none || shot.source == "graphic")) {
      const TakeMedia& take = entry->second;
      const auto [from, to] = span(shot.lines, take.words, take.durationMs);
      // The piece may be longer than the range from `from` to `to` when the spoken part is very
      // short. The planned length plays no part once there is a take.
      const double length = std::max(kShortestTakePieceMs, to - from);
      TakeSource source{take.project,
                        take.cameraFile,
                        take.hasScreen && shot.source == "screen",
                        take.hasMicrophone,
                        take.cameraOffsetMs,
                        from,
                        to};
      out.pieces.push_back(Piece{shot.id, beatOf(shot), source, cursor, length, layout(shot, tall)});
      cursor += length;
      continue;
    }
    out.pieces.push_back(stagePiece(shot, cursor, planned));
    const bool hasWords = !trimWhitespace(shot.lines).empty() && shot.spec && shot.spec->words && *shot.spec->words > 0;
    if (shot.source == "camera" || shot.source == "broll" || shot.source == "screen")
      out.gaps.push_back(Gap{shot.id, shot.title, shot.source, cursor, planned, query(shot), hasWords});
    else if (shot.source == "graphic" && hasWords)
      out.notes.push_back(shot.id + kSilentGraphicNote);
    cursor += planned;
  }
  for (std::int64_t b = 0; b < static_cast<std::int64_t>(shoot.beats.size()); ++b)
    if (auto g = graphic(b, shoot, out.pieces)) out.graphics.push_back(std::move(*g));
  const double end = totalMs(out.pieces);
  // An overlay near the end may have too little beneath it: 5000 ms starting 2000 ms before the
  // end is cut to 2000. Slots left too short are then dropped.
  for (DroneSlot& slot : out.drone) slot.durationMs = std::max(0.0, std::min(end - slot.startMs, slot.durationMs));
  std::erase_if(out.drone, [](const DroneSlot& slot) { return slot.durationMs < kShortestDroneSlotMs; });
  return out;
}

// Makes one segment per piece, then cuts segments at the edges of caption-free graphics. A graphic
// from 2000 to 4000 in a segment from 0 to 6000 gives three segments, and only the middle one
// hides captions.
Timeline timeline(const std::vector<Piece>& pieces, const std::vector<Graphic>& graphics) {
  Timeline out;
  out.sourceDurationMs = totalMs(pieces);
  for (const Piece& piece : pieces) {
    Timeline::Segment segment;
    segment.sourceStartMs = piece.startMs;
    segment.sourceEndMs = piece.startMs + piece.durationMs;
    segment.speed = 1;
    applyLayout(piece.layout, segment);
    out.segments.push_back(std::move(segment));
  }
  for (const Graphic& g : graphics) {
    if (!noCaptionTemplates().contains(g.templateName)) continue;
    const double gEnd = g.startMs + g.durationMs;
    for (const double point : {g.startMs, gEnd}) {
      for (std::size_t i = 0; i < out.segments.size(); ++i) {
        const Timeline::Segment& s = out.segments[i];
        // An edge within 100 ms of a segment's border makes no cut, which avoids slivers; the
        // hiding test below allows the same 100 ms.
        if (point > s.sourceStartMs + 100 && point < s.sourceEndMs - 100) {
          Timeline::Segment early = s, late = s;
          early.sourceEndMs = point;
          late.sourceStartMs = point;
          // `s` refers to the element about to be overwritten, and the insert may move the whole
          // vector, so both halves and this flag are taken first. A reversed segment plays its
          // later half first.
          const bool reversed = s.isReversed();
          out.segments[i] = reversed ? late : early;
          out.segments.insert(out.segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, reversed ? early : late);
          break;
        }
      }
    }
    for (Timeline::Segment& s : out.segments)
      if (s.sourceStartMs >= g.startMs - 100 && s.sourceEndMs <= gEnd + 100) s.hidesCaptions = true;
  }
  // Numbered last, because a cut copies the segment and shifts those after it.
  for (std::size_t i = 0; i < out.segments.size(); ++i) out.segments[i].id = "s" + std::to_string(i + 1);
  return out;
}

std::vector<std::pair<double, double>> teaserSpans(const std::vector<Piece>& pieces,
                                                   const std::vector<std::pair<std::string, double>>& cut) {
  std::vector<std::pair<double, double>> out;
  for (const auto& [shotID, seconds] : cut) {
    const std::string& shot = shotID;  // a binding clang does not let a lambda capture
    const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.shotID == shot; });
    if (piece == pieces.end()) continue;
    const double asked = seconds * 1000;
    // A clip lasts at least 800 ms but never longer than its piece: 500 asked gives 800, or 600
    // from a 600 ms piece. Shots without a piece are left out, and the order of the cut is kept.
    const double length = asked >= 800 ? std::min(asked, piece->durationMs) : std::min(800.0, piece->durationMs);
    out.emplace_back(piece->startMs, piece->startMs + length);
  }
  return out;
}

}  // namespace brevanto::ShootAssembly
