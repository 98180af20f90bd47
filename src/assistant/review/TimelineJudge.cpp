/*
 * Prepares one batch of questions about an edit and turns the answers into findings. request
 * collects the spoken words, on-screen texts and pauses, then writes a context and questions keyed
 * "hook", "text0", "pause0" and so on. findings looks the answers up by those same keys, so it
 * needs the texts and pauses of that very Request, in the same order. merge then combines the
 * judged findings with the rule findings and sorts them by time. Nothing is stored between the
 * calls.
 */
#include "assistant/review/TimelineJudge.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "foundation/Json.h"

namespace brevanto {

namespace {

// Seconds rounded to one decimal: ms ÷ 100, rounded half away from zero, ÷ 10.
double tenths(double ms) { return std::round(ms / 100) / 10; }

// Rounds to hundredths, so 0.876 becomes 0.88.
double twoDecimals(double p) { return std::round(p * 100) / 100; }

// The separator goes in only once something has been written, so an empty first part leaves no
// leading separator, while an empty part in the middle leaves two in a row.
std::string joined(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += by;
    out += p;
  }
  return out;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  // Text of nothing but whitespace ends here; otherwise first would be npos and substr would
  // throw.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

bool holdsLetter(const std::string& text) {
  // Any byte of a multi-byte character counts as a letter: such characters are
  // words in scripts without Latin letters far more often than symbols.
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and fail the last
    // test.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
  });
}

std::string numberText(double v) {
  // A whole number prints without fraction or exponent, 12.0 as "12". Below 1e15 a double holds
  // whole numbers exactly, so the digits shown are the real ones.
  if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15) return fmt::format("{:.0f}", v);
  return fmt::format("{}", v);  // shortest form that reads back
}

constexpr std::string_view kAbout =
    "A screen recording being edited into a video. Speech is the edited transcript; times are seconds into the "
    "edited video.";

}  // namespace

// Takes the words that start before 8000 ms, even if they end later: one starting at 7900 counts,
// one at 8000 does not. With fewer than four words there is too little to judge, and request then
// asks no "hook" question.
std::optional<std::string> TimelineJudge::openingSpeech(const std::vector<TimelineCheck::SpokenWord>& words) {
  std::vector<std::string> texts;
  for (const auto& w : words)
    if (w.startMs < kOpeningMs) texts.push_back(w.text);
  if (texts.size() < 4) return std::nullopt;
  return joined(texts, " ");
}

// Gathers the texts of composition items on visible overlay tracks, one TextItem per item. The
// position in the returned list becomes the number in the "text<i>" question key, so the order
// must not change between request and findings.
std::vector<TimelineJudge::TextItem> TimelineJudge::onScreenTexts(const Timeline& timeline) {
  const double length = timeline.durationMs();
  std::vector<TextItem> out;
  for (const auto& track : timeline.tracks) {
    if (track.kind != Track::Kind::overlay || track.isHidden) continue;
    for (const auto& item : track.items) {
      if (item.kind != TrackItem::Kind::composition) continue;
      const auto span = item.outputRange(timeline, length);
      // An item without an output range has no moment in the edited video to compare with speech.
      if (!span) continue;
      std::vector<std::string> kept;
      if (item.variables)
        for (const auto& [key, stored] : *item.variables) {  // keys ascending
          const Json& value = stored.get();
          // Only strings and numbers are kept; booleans, nulls, lists and objects are passed over
          // as not being text.
          if (value.is_string()) {
            auto text = trimmed(value.get<std::string>());
            if (!text.empty()) kept.push_back(std::move(text));
          } else if (value.is_number()) {
            kept.push_back(numberText(value.get<double>()));
          }
        }
      // Items showing only digits or symbols, such as "42", say nothing that speech could
      // contradict. An item with nothing kept is dropped here too, since none_of is true for an
      // empty range.
      if (std::none_of(kept.begin(), kept.end(), holdsLetter)) continue;
      out.push_back({item.id, item.title, joined(kept, " \u00B7 "), span->start, span->end});
    }
  }
  // The stable sort keeps items that start together in track order.
  std::stable_sort(out.begin(), out.end(), [](const TextItem& a, const TextItem& b) { return a.fromMs < b.fromMs; });
  return out;
}

// Returns up to n words ending with word i, and up to n words following it. With i = 40 and n = 30
// these are words 11 to 40 and 41 to 70; near either end of the transcript the halves are shorter
// or empty.
std::pair<std::string, std::string> TimelineJudge::speechAround(int i,
                                                                const std::vector<TimelineCheck::SpokenWord>& words,
                                                                int n) {
  // Signed on purpose: i - n + 1 and count - 1 can be negative, which an unsigned type would wrap
  // to a huge index.
  const int count = static_cast<int>(words.size());
  std::vector<std::string> before, after;
  for (int k = std::max(0, i - n + 1); k <= i && k < count; ++k)
    before.push_back(words[static_cast<std::size_t>(k)].text);
  for (int k = i + 1; k <= std::min(i + n, count - 1); ++k) after.push_back(words[static_cast<std::size_t>(k)].text);
  return {joined(before, " "), joined(after, " ")};
}

// The opening, the texts and the pauses each add their context and questions only when there is
// something to ask, so questions can come back empty. Texts and pauses are returned as well
// because findings needs them to read the answers.
TimelineJudge::Request TimelineJudge::request(const EditDocument& document, const std::vector<Word>& transcript) {
  Request r;
  const auto words = TimelineCheck::spokenWords(transcript, document.timeline);
  r.opening = openingSpeech(words);
  r.texts = onScreenTexts(document.timeline);
  r.pauses = TimelineCheck::pauses(words, TimelineCheck::kPauseThresholdMs);
  r.context = Json::object();
  r.context["about"] = kAbout;
  if (r.opening) {
    // The 8 seconds are written out here and again in the weak_hook sentence; both have to follow
    // kOpeningMs if it changes.
    r.context["opening"] = {{"seconds", 8.0}, {"speech", *r.opening}};
    // The four levels run from weakest to strongest and count from 0. findings relies on that
    // order: it sums levels "0" and "1" as the weak ones and divides by 3, the top level.
    r.questions["hook"] = DecisionQuestion::score(
        "How strongly does `opening.speech`, the first seconds of the video, give a viewer a reason to keep watching?",
        {"No reason to keep watching: a greeting, setup or filler, with no topic yet",
         "A topic is named, but nothing is promised and nothing is at stake",
         "A clear topic with some benefit or intrigue, but it takes a while to land",
         "A clear promise, payoff or curiosity gap in the first sentence"});
  }
  if (!r.texts.empty()) {
    Json list = Json::array();
    for (std::size_t i = 0; i < r.texts.size(); ++i) {
      const auto& t = r.texts[i];
      // Collects the words that overlap the text's span widened by 3 seconds on both sides. For a
      // text shown from 10000 to 12000 ms, these are words ending after 7000 and starting before
      // 15000.
      std::vector<std::string> speech;
      for (const auto& w : words)
        if (w.endMs > t.fromMs - 3000 && w.startMs < t.toMs + 3000) speech.push_back(w.text);
      list.push_back(
          {{"title", t.title}, {"text", t.text}, {"atSeconds", tenths(t.fromMs)}, {"speech", joined(speech, " ")}});
      // The question points at its entry by index, so the list must gain exactly one entry per
      // text, in the order of r.texts.
      const std::string at = "onScreenText[" + std::to_string(i) + "]";
      r.questions["text" + std::to_string(i)] = DecisionQuestion::noul(
          "Does the on-screen text `" + at +
          ".text` contradict, or clearly not match, what the speaker says around it in `" + at +
          ".speech`? A title, name, label or number that fits what's being said counts as matching.");
    }
    r.context["onScreenText"] = std::move(list);
  }
  if (!r.pauses.empty()) {
    Json list = Json::array();
    for (std::size_t i = 0; i < r.pauses.size(); ++i) {
      const auto& p = r.pauses[i];
      // p.after is the index of the last word before the silence, so that word closes the "before"
      // half.
      const auto [before, after] = speechAround(p.after, words, 30);
      list.push_back({{"seconds", tenths(p.toMs - p.fromMs)},
                      {"atSeconds", tenths(p.fromMs)},
                      {"before", before},
                      {"after", after}});
      const std::string at = "pauses[" + std::to_string(i) + "]";
      // The option key "dead_air" is read back by name in findings; renaming it here alone would
      // break that lookup.
      r.questions["pause" + std::to_string(i)] = DecisionQuestion::choice(
          "The speaker is silent for `" + at + ".seconds` seconds between `" + at + ".before` and `" + at +
              ".after`. Is the silence deliberate or dead air?",
          {{"deliberate",
            "Deliberate: a dramatic beat, letting a demo or animation play, or waiting for something to happen on "
            "screen"},
           {"dead_air",
            "Dead air: the speaker lost their place, hesitated or did nothing worth watching, so it can be cut"}});
    }
    r.context["pauses"] = std::move(list);
  }
  return r;
}

// A question without an answer yields no finding, so a partial set of answers is fine. Text and
// pause findings need a probability of at least 0.8, a stricter bar than the hook's.
std::vector<TimelineFinding> TimelineJudge::findings(const std::map<std::string, DecisionAnswer>& answers,
                                                     const std::vector<TextItem>& texts,
                                                     const std::vector<TimelineCheck::Pause>& pauses) {
  std::vector<TimelineFinding> out;
  // 1.5 lies midway between level 1, a topic with nothing at stake, and level 2, a clear topic
  // with some benefit.
  if (const auto hook = answers.find("hook"); hook != answers.end() && hook->second.value < 1.5) {
    const auto& a = hook->second;
    const auto level = [&](const char* key) {
      const auto it = a.probabilities.find(key);
      return it == a.probabilities.end() ? 0.0 : it->second;
    };
    // The probability of a weak opening is that of levels 0 and 1 together, for example 0.5 + 0.3
    // = 0.8. When that sum is zero or NaN, it is estimated from the score instead: a value of 0.6
    // gives 1 - 0.6 / 3 = 0.8.
    double p = level("0") + level("1");
    if (!(p > 0)) p = 1 - a.value / 3;
    p = twoDecimals(std::clamp(p, 0.0, 1.0));
    out.push_back({"weak_hook", TimelineFinding::Severity::warning, 0.0,
                   "The first " + std::to_string(8) +
                       " s give little reason to keep watching. Lead with the result, the problem or a question (cut "
                       "any greeting), or put a title on screen that promises the payoff.",
                   std::nullopt, p});
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto it = answers.find("text" + std::to_string(i));
    // Written as a negated comparison so that a NaN value is skipped as well.
    if (it == answers.end() || !(it->second.value >= 0.8)) continue;
    out.push_back({"text_mismatch", TimelineFinding::Severity::warning, texts[i].fromMs,
                   "\u201C" + texts[i].text + "\u201D on screen at " + secondsText(texts[i].fromMs) +
                       " doesn't match what's being said. Change its text (set_item variables) or move it to where it "
                       "fits.",
                   std::nullopt, twoDecimals(std::min(1.0, it->second.value))});
  }
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    const auto it = answers.find("pause" + std::to_string(i));
    if (it == answers.end()) continue;
    const auto& a = it->second;
    // h is the probability of dead air. Without a listed probability it comes from the chosen
    // option: "dead_air" with 0.9 gives 0.9, while another choice with 0.15 gives 0.85.
    double h = 0;
    if (const auto dead = a.probabilities.find("dead_air"); dead != a.probabilities.end())
      h = dead->second;
    else
      h = a.choice == "dead_air" ? a.value : 1 - a.value;
    if (h >= 0.8) out.push_back(TimelineCheck::pauseFinding(pauses[i], twoDecimals(std::min(1.0, h))));
  }
  return out;
}

// A rule's long_pause finding gives way once its pause has been answered, whatever the answer was.
// A pause judged deliberate therefore leaves no finding at all, while an unanswered one keeps the
// rule's.
std::vector<TimelineFinding> TimelineJudge::merge(std::vector<TimelineFinding> rules,
                                                  std::vector<TimelineFinding> judged,
                                                  const std::vector<TimelineCheck::Pause>& pauses,
                                                  const std::set<std::string>& answered) {
  std::vector<double> starts;
  for (std::size_t i = 0; i < pauses.size(); ++i)
    if (answered.count("pause" + std::to_string(i))) starts.push_back(pauses[i].fromMs);
  std::vector<TimelineFinding> out;
  for (auto& f : rules) {
    // Times are matched by exact equality, which works only while the rule finding carries the
    // pause's fromMs unchanged.
    const bool judgedPause = f.code == "long_pause" && !f.probability && f.atMs &&
                             std::find(starts.begin(), starts.end(), *f.atMs) != starts.end();
    if (!judgedPause) out.push_back(std::move(f));
  }
  for (auto& f : judged) out.push_back(std::move(f));
  // Findings without a time go last. At equal times the stable sort keeps rule findings ahead of
  // judged ones, because they were added first.
  std::stable_sort(out.begin(), out.end(), [](const TimelineFinding& a, const TimelineFinding& b) {
    if (!a.atMs) return false;
    if (!b.atMs) return true;
    return *a.atMs < *b.atMs;
  });
  return out;
}

}  // namespace brevanto
