/*
 * Turns the creator's recorded takes and the channel's video figures into at most three suggestion
 * cards, each with a title, a detail line, a ready-made request and a symbol name. `make` sorts
 * the takes newest first and tries three ideas in turn: finishing a recent unposted take, cutting
 * shorts from a long one, and following up on a frequent topic. An idea without fitting material
 * adds no card, so the result may be empty. The channel figures affect only the shorts card,
 * through its detail line and its place.
 */
#include "home/HomeSuggestions.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "foundation/Json.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"
#include "model/project/Manifest.h"

namespace brevanto::HomeSuggestions {

namespace {

using Clock = std::chrono::system_clock;
// Seven days of 86,400 seconds; a take exactly that old no longer counts as recent, whereas a take
// of exactly `kLongTakeSeconds` does count as long.
constexpr auto kRecent = std::chrono::seconds(604'800);
constexpr double kLongTakeSeconds = 180;

// Points into the brain's own list of takes, so it is valid only while that list stays unchanged.
struct Dated {
  const CreatorBrain::Take* take;
  Clock::time_point at;
};

// The views of the channel's shorts (up to 60 s) and longer videos, each sorted.
std::pair<std::vector<double>, std::vector<double>> viewsByLength(const CreatorBrain& brain) {
  std::vector<double> shorts, longer;
  if (!brain.youtube || !brain.youtube->get().is_array()) return {};
  for (const Json& video : brain.youtube->get()) {
    const Json* seconds = video.is_object() ? findKey(video, "seconds") : nullptr;
    const Json* views = video.is_object() ? findKey(video, "views") : nullptr;
    // An entry lacking either number is skipped whole. A length of zero or less passes this test
    // but lands in neither list.
    if (!seconds || !views || !seconds->is_number() || !views->is_number()) continue;
    const double length = seconds->get<double>();
    if (length > 0 && length <= 60)
      shorts.push_back(views->get<double>());
    else if (length > 60)
      longer.push_back(views->get<double>());
  }
  std::ranges::sort(shorts);
  std::ranges::sort(longer);
  return {shorts, longer};
}

// Compares the middle values, taking the upper one for an even count: shorts with 100 and 900
// views give 900, longer videos with 200 and 500 give 500, so shorts win. Fewer than two videos on
// either side, or a tie, is no win.
bool shortsWin(const CreatorBrain& brain) {
  const auto [shorts, longer] = viewsByLength(brain);
  return shorts.size() >= 2 && longer.size() >= 2 && longer[longer.size() / 2] < shorts[shorts.size() / 2];
}

}  // namespace

std::string localDay(Clock::time_point when) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::getDefault();
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  // Must come before the generator is used, as it may be null after a failure. The later check
  // covers both the pattern and the format, because ICU calls leave an error already in `status`
  // standing.
  if (U_FAILURE(status)) return {};
  const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("MMMd"), status);
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString out;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  format.format(static_cast<UDate>(ms), out);
  return toUtf8(out);
}

std::vector<Suggestion> make(const CreatorBrain& brain, const std::set<std::string>& posted, Clock::time_point now,
                             std::string (*recordingDay)(Clock::time_point)) {
  if (!recordingDay) recordingDay = &localDay;
  // A date that cannot be decoded becomes the clock's epoch, which puts the take behind the recent
  // ones and outside the seven days.
  std::vector<Dated> takes;
  for (const auto& take : brain.takes)
    takes.push_back({&take, decodeInternetDate(take.recordedAt).value_or(Clock::time_point{})});
  std::ranges::stable_sort(takes, [](const Dated& a, const Dated& b) { return a.at > b.at; });

  std::vector<Suggestion> cards;
  // The list runs newest first, so the first match is the latest unposted take.
  const auto finish =
      std::ranges::find_if(takes, [&](const Dated& d) { return now - d.at < kRecent && !posted.contains(d.take->id); });
  if (finish != takes.end()) {
    const CreatorBrain::Take& take = *finish->take;
    const std::string day = recordingDay(finish->at);
    // Rounded to whole minutes but never below one: 20 seconds gives "1 min", 150 seconds gives "3
    // min".
    std::string detail =
        std::to_string(std::max<std::int64_t>(1, clampedInt64(std::round(take.seconds / 60)))) + " min";
    if (!take.topics.empty()) detail += " about " + take.topics.front();
    detail += ", not posted yet";
    cards.push_back(
        {"Finish your " + day + " take", detail,
         "Open my take from " + day + " (" + take.name + "), clean it up, add captions and get it ready to post.",
         "wand.and.stars"});
  }

  // Finds the newest long take, not the longest; it may be the same take as on the card above.
  const auto longTake = std::ranges::find_if(takes, [](const Dated& d) { return d.take->seconds >= kLongTakeSeconds; });
  if (longTake != takes.end()) {
    const CreatorBrain::Take& take = *longTake->take;
    const std::string day = recordingDay(longTake->at);
    const bool win = shortsWin(brain);
    Suggestion card{"Make shorts from \u201c" + (take.topics.empty() ? take.name : take.topics.front()) + "\u201d",
                    win ? "Your shorts get more views than long videos"
                        : std::to_string(clampedInt64(take.seconds / 60)) + " min take, " + day,
                    "Make 3 shorts from my take from " + day + " (" + take.name + ").",
                    "rectangle.portrait.on.rectangle.portrait"};
    // When shorts do better, this card goes ahead of the one for finishing a take.
    if (win)
      cards.insert(cards.begin(), std::move(card));
    else
      cards.push_back(std::move(card));
  }

  std::vector<std::string> topics;
  for (const auto& take : brain.takes) topics.insert(topics.end(), take.topics.begin(), take.topics.end());
  const auto top = CreatorBrain::mostFrequent(topics, 1);
  if (!top.empty()) {
    const std::string& topic = top.front();
    const auto holding = std::ranges::count_if(brain.takes, [&](const CreatorBrain::Take& take) {
      return std::ranges::find(take.topics, topic) != take.topics.end();
    });
    // Counts takes, not mentions, so a topic named twice within one of several takes does not
    // qualify. A lone take is enough by itself, since no second one could share its topic.
    if (holding >= 2 || brain.takes.size() == 1)
      cards.push_back(
          {"A follow-up on " + topic, "Your most frequent topic",
           "Draft a script for a follow-up video on " + topic + ", building on what my recent takes covered.",
           "text.badge.plus"});
  }
  if (cards.size() > 3) cards.resize(3);
  return cards;
}

}  // namespace brevanto::HomeSuggestions
