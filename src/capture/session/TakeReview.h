#pragma once
// Thread: main (every caller reads and writes on it). The speaker's note on a take,
// stored whole as "review.json" directly in the take's bundle, and the one-line
// trend that compares the latest notes. Nothing is cached: every reader reads the
// files again.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/StoredJson.h"

namespace brevanto {

struct TakeReview {
  static constexpr const char* kFileName = "review.json";
  // The largest review.json that is read; a note and a delivery report are small.
  static constexpr std::uintmax_t kLargestBytes = 1'000'000;

  using Date = std::chrono::sys_seconds;
  enum class TakeTwo { yes, maybe, no };

  // The delivery report as it stood when the review was saved: its own JSON object,
  // kept unchanged. Of it the review reads only the pace and the filler count,
  // which must be integers for the file to count.
  struct Delivery {
    StoredJson report;
    int wordsPerMinute() const;
    int fillers() const;
    bool operator==(const Delivery&) const = default;
  };

  Date createdAt{};
  std::string text;
  std::optional<int> confidence;
  std::optional<TakeTwo> takeTwo;
  std::vector<std::string> feelings;
  std::optional<Delivery> delivery;

  bool operator==(const TakeReview&) const = default;

  // The stored bytes: pretty-printed, keys sorted, optional keys left out when none.
  std::string encoded() const;
  // None for anything but a complete record: not JSON, a required key missing, a
  // value of the wrong type, another take-two word or a date in another form.
  static std::optional<TakeReview> decoded(std::string_view bytes);

  // Replaces the bundle's review.json atomically. Throws FileError (folder missing,
  // disk full, no permission); the earlier file then stays as it was.
  void write(const std::filesystem::path& bundleFolder) const;
  // The bundle's review; none when the file is missing, refused or unreadable. Never
  // reports and never repairs.
  static std::optional<TakeReview> load(const std::filesystem::path& bundleFolder);

  // The most recent reviews of the bundles, oldest first, at most `limit`: each
  // bundle read once (the first spelling of a path wins), bundles without a readable
  // review skipped, equal dates kept in the order of the list.
  static std::vector<std::pair<std::filesystem::path, TakeReview>> recent(
      const std::vector<std::filesystem::path>& bundles, std::size_t limit);
  // Compares the last four reviews (oldest first): confidence, pace and fillers, each
  // when at least two values exist; none when there is nothing to compare.
  static std::optional<std::string> trend(const std::vector<TakeReview>& reviews);
};

// The stored word of a take-two choice ("yes", "maybe", "no").
const char* takeTwoWord(TakeReview::TakeTwo choice);

}  // namespace brevanto
