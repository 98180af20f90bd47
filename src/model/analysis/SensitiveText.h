#pragma once
// Thread: any (pure functions, no shared state beyond compiled patterns). Private
// data on the recorded screen: the spans of one recognised line that hold keys,
// tokens, passwords, addresses, phone and card numbers or random secrets, their
// masked previews, the sightings of those spans frame by frame and the findings
// they merge into, and the lines worth asking the local model about.
//
// Lengths and positions count characters as the person sees them (grapheme
// clusters), and letter, number and case tests look at whole characters.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/timeline/Picture.h"

namespace brevanto {

// What the screen-text reader gives for one recognised line of one sampled frame.
namespace ScreenText {
struct Line {
  int frame = 0;                // index of the sampled time among the times asked
  double sourceMs = 0;          // that sampled time
  std::string text;             // the line as recognised, UTF-8
  Rect box;                     // normalised, top-left origin
  std::vector<Rect> spanBoxes;  // one per span the span finder returned, same order
  bool operator==(const Line&) const = default;
};

// A place where a searched text was seen.
struct Hit {
  double sourceMs = 0;
  double centerX = 0;  // of the matched span's box, 0..1 from the left
  double centerY = 0;  // 0..1 from the top
  std::string text;    // the whole recognised line, as recognised
  bool operator==(const Hit&) const = default;
};
}  // namespace ScreenText

namespace SensitiveText {

enum class Kind { apiKey, token, privateKey, password, email, phone, card, secret, personal };
std::string_view rawName(Kind kind);
std::optional<Kind> kindNamed(std::string_view raw);
// Every kind in its order.
const std::vector<Kind>& allKinds();

// A half-open range of character positions, never empty.
struct Match {
  Kind kind = Kind::apiKey;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Match&) const = default;
};

// The spans of one line, sorted by start, apart from each other.
std::vector<Match> matches(std::string_view text);
// The masked preview of a found text.
std::string preview(std::string_view found, Kind kind);
// Whether the characters on either side of [begin, end) are neither letters nor numbers.
bool isStandalone(std::size_t begin, std::size_t end, std::string_view text);
// Whether a string of digit characters reads as a card number (prefix, variety, Luhn).
bool passesCardCheck(std::string_view digits);
// Whether a text reads as a random secret.
bool looksLikeSecret(std::string_view text);
// Shannon entropy in bits per character.
double entropy(std::string_view text);

// The characters [begin, end) of a text, cut from the text itself.
std::string_view characterSlice(std::string_view text, std::size_t begin, std::size_t end);
// The UTF-8 byte offsets of [begin, end) in characters.
std::pair<std::size_t, std::size_t> byteRange(std::string_view text, std::size_t begin, std::size_t end);

// The span finder handed to the screen-text reader: byte ranges of matches().
std::vector<std::pair<std::size_t, std::size_t>> matchByteRanges(std::string_view text);

enum class Source { pattern, model };
std::string_view rawName(Source source);

struct Sighting {
  Kind kind = Kind::apiKey;
  std::string key;  // the matched text as written (a model sighting: the whole line)
  std::string preview;
  Rect box;
  int frame = 0;
  double sourceMs = 0;
  Source source = Source::pattern;
  bool operator==(const Sighting&) const = default;
};

struct Finding {
  std::string id;  // "s1", "s2", … in time order
  Kind kind = Kind::apiKey;
  std::string preview;
  Rect box;  // padded, clipped to the unit square
  double fromMs = 0;
  double toMs = 0;
  Source source = Source::pattern;
  bool operator==(const Finding&) const = default;
};

// The pattern sightings of recognised lines, line by line, match by match.
std::vector<Sighting> sightings(const std::vector<ScreenText::Line>& lines);
// Sightings of one text in consecutive frames merged into findings, padded by the
// time margin (within 0 and the duration) and the box margin. A finding never ends
// before its last sighting, also when the duration is unknown (0).
std::vector<Finding> find(std::vector<Sighting> sightings, double timeMarginMs, double boxMargin, double durationMs);

// The local model's review of lines the patterns found nothing on.
bool isModelCandidate(std::string_view text);
std::vector<std::string> modelCandidates(const std::vector<ScreenText::Line>& lines, std::size_t limit);

// One batch's prompt: "Lines:" and each text as "[i] text".
std::string reviewPrompt(const std::vector<std::string>& batch);
// The instructions of every review request.
std::string_view reviewInstructions();
inline constexpr std::size_t kReviewBatch = 25;
inline constexpr std::size_t kMostVerdicts = 40;

}  // namespace SensitiveText

}  // namespace brevanto
