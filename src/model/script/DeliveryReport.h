#pragma once
// Thread: any (plain values and pure functions). How a take was delivered: the
// speaking pace for the whole take and for each part of its script, the filler
// words said, the share of camera frames in which the speaker looked away, and up
// to three short tips for the next take. The take review keeps it in review.json
// under "delivery". Measuring a take's folder (which decodes its camera movie) is
// `buildDeliveryReport` in recorded/DeliveryMeasure.h; everything here is the
// arithmetic over words and a measurement already made.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/script/Script.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct DeliveryReport {
  struct Part {
    std::string title;                  // the beat's title
    std::optional<int> wordsPerMinute;  // none below four non-filler words or without speaking time
    int fillers = 0;                    // the beat's words that belong to a filler hit (words, not hits)

    bool operator==(const Part&) const = default;
    static Part fromJson(const Json& j);
    Json toJson() const;
  };

  int wordsPerMinute = 0;                // filler words left out; 0 when it cannot be measured
  std::vector<Part> parts;               // beats with a title and spoken words, in script order
  int fillers = 0;                       // filler and filler-phrase hits
  std::vector<std::string> fillerWords;  // at most three "word ×count", most frequent first
  std::optional<double> lookingAway;     // 0...1 of the camera frames examined; none without a measurement
  std::vector<std::string> tips;         // zero to three

  bool operator==(const DeliveryReport&) const = default;
  // Every key but "lookingAway" and a part's "wordsPerMinute" is required; a
  // missing one fails with a DecodingError.
  static DeliveryReport fromJson(const Json& j);
  // Exactly the six keys; the optional ones only with their values.
  Json toJson() const;

  // The report of a take's words (in time order), its script when it has one, the
  // transcript's locale and a looking-away measurement made beforehand.
  static DeliveryReport make(std::span<const Word> words, const Script* script,
                             std::optional<std::string_view> language, std::optional<double> lookingAway);

  // Words a minute over the words' speaking time (each word's own time plus the
  // gaps between words shorter than 1500 ms); none for fewer than four words or no
  // speaking time.
  static std::optional<int> paceOf(std::span<const Word> words);

  // One part per beat of the script that has a title and words said in it; each
  // word belongs to the beat of the nearest script word at or before it that the
  // take was aligned with.
  static std::vector<Part> partsOf(std::span<const Word> words, const std::set<int>& fillerIndices,
                                   const Script& script);

  static std::vector<std::string> tipsFor(int wordsPerMinute, std::span<const Part> parts, int fillers,
                                          std::span<const std::string> fillerWords, std::optional<double> lookingAway);
};

}  // namespace brevanto
