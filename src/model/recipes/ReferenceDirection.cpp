/*
 * Writes a Direction from the measured Stats of one reference video. Small helpers turn numbers
 * into a shape, a framing phrase with its cue types, a caption style and an id; direction combines
 * them with a word budget and cutting figures. The chosen shape also decides the target platforms,
 * and the framing supplies the cues of each beat.
 */
#include "model/recipes/ReferenceDirection.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Numbers.h"
#include "foundation/Text.h"

namespace brevanto::ReferenceAnalyzer {

namespace {

constexpr std::size_t kLongestIdCharacters = 40;

std::int64_t rounded(double value) { return clampedInt64(std::round(value)); }

std::string format(double width, double height) {
  // A height of 1 or less is not divided by. 1080 by 1920 gives 0.56 and so 9:16; 1080 by 1350
  // gives 0.8 and so 4:5.
  const double r = height > 1 ? width / height : width;
  if (r < 0.7) return "9:16";
  if (r < 0.9) return "4:5";
  if (r < 1.1) return "1:1";
  return "16:9";
}

struct Look {
  std::string phrase;
  std::vector<std::string> cues;
};

Look look(const Stats& s) {
  // The order decides overlaps: a face share of 0.7 with height 0.3 and centre 0.6 meets this test
  // and the next, and counts as a large face.
  if (s.faceShare > 0.6 && s.faceHeight > 0.25) return {"talking to camera, face large", {"camera"}};
  if (s.faceShare > 0.4 && s.faceCenterY > 0.55)
    return {"you low in the frame with a stage above (Stage + card)", {"graphic", "camera"}};
  if (s.faceShare < 0.2) return {"mostly screen or footage, little face time", {"screen", "broll"}};
  return {"camera and screen mixed", {"screen", "camera"}};
}

std::string captions(const Stats& s) {
  if (!(s.captionShare > 0.35)) return "few or no burned-in captions";
  const std::int64_t n = rounded(s.captionWords);
  const std::string count = n >= 2 ? std::to_string(n) + " words" : "1 word";
  const std::string place = s.captionCenterY > 0.66  ? "near the bottom"
                            : s.captionCenterY > 0.4 ? "mid-frame"
                                                     : "near the top";
  return count + " at a time, " + place;
}

// "ref-" and the name in lower case, every run of characters that are neither
// letters nor digits made one "-", cut after 40 characters (a dash may end it).
std::string identifier(const std::string& name) {
  const std::string lower = lowercased(name);
  std::string out;
  bool pendingDash = false;
  std::size_t characters = 0;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(lower.size());
  while (i < length && characters < kLongestIdCharacters) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(lower.data(), i, length, c);
    // U8_NEXT gives a negative value for malformed UTF-8, which is treated as a separator like
    // punctuation.
    if (c < 0 || !(u_isalpha(c) || u_isdigit(c))) {
      // The dash is only remembered, and only once something has been written, so separators at
      // either end leave none: " My -- Clip!" becomes "ref-my-clip".
      pendingDash = !out.empty();
      continue;
    }
    if (pendingDash) {
      out += '-';
      pendingDash = false;
      if (++characters == kLongestIdCharacters) break;
    }
    // Copies the character's whole byte range; the limit counts characters, so the id can be
    // longer than 40 bytes.
    out.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    ++characters;
  }
  return "ref-" + out;
}

}  // namespace

Direction direction(const Stats& s) {
  // Cut figures are measured over the analysed part when one is given, while the word budget and
  // the stated length use the full video.
  const double effective = s.analyzedSeconds.value_or(s.seconds);
  const std::string shape = format(s.width, s.height);
  std::int64_t wpm = 150;
  // With 5 s of speech or less the rate would be unreliable, so 150 stays.
  if (s.speechSeconds > 5) wpm = rounded(static_cast<double>(s.words) / (s.speechSeconds / 60));
  wpm = std::clamp<std::int64_t>(wpm, 1, Direction::kFastestWpm);
  const Look framing = look(s);

  const std::int64_t hook = s.hookWords < 5 ? 4 : std::min<std::int64_t>(s.hookWords, 10);
  const std::int64_t total = clampedInt64(static_cast<double>(wpm) * s.seconds / 60);
  // What is left after the hook and the 12 words of the closing beat. At 150 words a minute, 60 s
  // and a hook of 8 leave 130; 6 s would leave -5, so the floor of 8 applies.
  const std::int64_t body = std::max<std::int64_t>(total - hook - 12, 8);

  const auto cuts = static_cast<double>(s.cuts.size());
  // One more shot than cuts: 5 cuts in 30 s make 6 shots of 5.0 s, and 10 cuts a minute below. It
  // also avoids dividing by zero when there are no cuts.
  const double shotLength = effective / (cuts + 1);
  const auto perMinute = static_cast<double>(rounded(cuts / std::max(1.0 / 60, effective / 60)));
  const std::int64_t length = rounded(s.seconds);

  Direction d;
  d.id = identifier(s.name);
  d.title = "Like " + s.name;
  d.promise = fmt::format("{} s, {}, a cut every {:.1f} s.", length, framing.phrase, shotLength);
  d.preview = "freestyle";
  d.defaultDurationS = std::clamp(static_cast<double>(length), 1.0, Direction::kLongestSeconds);
  d.aspect = {shape};
  d.wpm = wpm;
  for (const auto& [role, words] : {std::pair{"hook", hook}, std::pair{"body", body}, std::pair{"cta", 12L}}) {
    Direction::BeatSlot slot;
    slot.role = role;
    slot.maxWords = words;
    slot.cueTypes = framing.cues;
    d.beatTemplate.push_back(std::move(slot));
  }
  // Without cuts, the full length stands in for the time of the first one.
  d.scenePacing = fmt::format("a cut every {:.1f} s; first cut at {:.1f} s", shotLength,
                              s.cuts.empty() ? s.seconds : s.cuts.front());
  d.cutDensity = perMinute;
  d.captionStyle = captions(s);
  d.music = {"match the reference", {90, 120}, true};
  d.transitions = shotLength < 3 ? "hard cuts" : "mostly cuts";
  d.zoom = {"click", 300, 600};
  d.graphicsKit = framing.phrase;
  d.ctaStyle = "one clear action";
  if (shape == "16:9")
    d.platformTargets = {"YouTube"};
  else
    d.platformTargets = {"Reels", "Shorts", "TikTok"};
  d.reviewChecklist = {"Keep about " + std::to_string(clampedInt64(perMinute)) + " visual changes a minute",
                       "Hook within " + std::to_string(hook) + " words"};
  return d;
}

}  // namespace brevanto::ReferenceAnalyzer
