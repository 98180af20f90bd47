#pragma once
// Thread: any; pure computation on cell masks. Follows the swapped person through a
// clip's analysed frames with one track, remembering the other people's masks for a
// while, and says per frame which candidate is the swapped person and whether that
// candidate is the swapped person merged with somebody else.

#include <optional>
#include <vector>

#include "generate/remix/KeepOthersMath.h"

namespace brevanto::KeepOthersTracker {

struct Candidate {
  KeepOthersMath::Mask mask;
  std::vector<double> colour;  // blue, green, red under the mask, 0 … 1
  double difference = 0;       // swapped against filmed under the mask, 0 … 1
};

struct Assignment {
  std::optional<std::size_t> swapped;
  bool merged = false;
  bool operator==(const Assignment&) const = default;
};

struct Track {
  KeepOthersMath::Mask mask;
  KeepOthersMath::Point centroid;
  KeepOthersMath::Point velocity;
  double area = 0;
  std::vector<double> colour;
  double difference = 0;
  long missing = 0;

  KeepOthersMath::Mask predictedMask() const;
  double score(const Candidate& c, const KeepOthersMath::Mask& predicted) const;
  void update(const Candidate& c);
};

struct Remembered {
  KeepOthersMath::Mask mask;
  int age = 0;
};

std::size_t pickSwapped(const std::vector<Candidate>& candidates, const std::vector<KeepOthersMath::Point>& points);
void remember(const std::vector<std::size_t>& indexes, const std::vector<Candidate>& candidates,
              std::vector<Remembered>& others);
std::vector<Assignment> assign(const std::vector<std::vector<Candidate>>& frames,
                               const std::vector<KeepOthersMath::Point>& points);

}  // namespace brevanto::KeepOthersTracker
