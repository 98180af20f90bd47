#pragma once
// Thread: any (plain values and pure functions). The index of a recording's sampled
// frames, stored as "footage-index.json" in the project folder: for each frame of
// the screen and of the main camera, what the picture shows (classification
// labels), and for screen frames the text lines read on it and up to three heading
// lines. Searching it by words never decodes video. Building it (which does) is
// recorded/FootageIndexBuild.h.

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct FootageIndex {
  static constexpr std::string_view kFileName = "footage-index.json";
  static constexpr int kVersion = 2;

  struct Frame {
    double ms = 0;                                     // the sample's time in the recording
    std::string track;                                 // "screen" or "camera"
    std::vector<std::string> labels;                   // at most 10, best first, words joined by "_"
    std::vector<std::string> text;                     // every line read on a screen frame; empty for the camera
    std::optional<std::vector<std::string>> headings;  // screen frames: up to 3 readable lines, tallest first

    bool operator==(const Frame&) const = default;
    static Frame fromJson(const Json& j);
    Json toJson() const;
  };

  // A stretch of one track whose frames match a search.
  struct Moment {
    double fromMs = 0, toMs = 0;  // the first and last matching frame
    std::string track;
    double score = 0;      // the best frame score, 0.35...1
    std::string evidence;  // of the earliest frame: a text line, or a label with spaces

    bool operator==(const Moment&) const = default;
    Json toJson() const;
  };

  struct Match {
    double score = 0;
    std::string evidence;
    bool operator==(const Match&) const = default;
  };

  // The distance of two words (0 the same meaning, 1 unrelated), or none.
  using WordSimilarity = std::function<std::optional<double>(std::string_view term, std::string_view word)>;

  int version = kVersion;
  std::vector<Frame> frames;  // screen frames in time order, then camera frames

  bool operator==(const FootageIndex&) const = default;
  bool isCurrent() const { return version >= kVersion; }
  static FootageIndex fromJson(const Json& j);
  Json toJson() const;

  // The 17 words left out of a query.
  static const std::set<std::string, std::less<>>& stopWords();
  // The query's lower-cased words without stop words, in order, repeats kept.
  static std::vector<std::string> queryTerms(std::string_view query);

  // Equal, or both at least 4 characters with the longer starting with the
  // shorter and at most 3 characters longer.
  static bool wordsMatch(std::string_view a, std::string_view b);

  // A frame's score for the terms: 1 for each term found among the words of a text
  // line, else the best of 0.9 for a matching label part and (1 − distance) × 0.8
  // by the similarity; the mean over the terms. None below 0.35 or without evidence.
  static std::optional<Match> score(std::span<const std::string> labels, std::span<const std::string> text,
                                    std::span<const std::string> terms, const WordSimilarity& similarity);

  // The label parts a search may ask the similarity about: every distinct part of
  // every label of the frames (split at "_"), sorted.
  std::vector<std::string> labelParts() const;

  // Moments of matching frames, best first: frames of one track within `mergeMs`
  // of the moment before join it. A negative limit or one of 0 gives none.
  std::vector<Moment> moments(std::string_view query, const WordSimilarity& similarity, long limit,
                              double mergeMs) const;

  // Whether a line read on screen reads as words rather than code, symbols or
  // noise: at least 3 letters making at least 0.6 of it, none of "/\|{}<>=$#@",
  // and at least 0.75 of its words of 3 or more characters holding a vowel (y too).
  static bool isReadable(std::string_view line);
};

}  // namespace brevanto
