#pragma once
// Thread: any (plain values). The sentences the judges of a take reason in.

#include <string>
#include <vector>

namespace brevanto::RetakeJudge {

// One sentence of timed words.
struct Sentence {
  std::string text;                 // the words' texts joined with single spaces
  double startMs = 0;               // the first word's start
  double endMs = 0;                 // the last word's end
  std::vector<std::string> tokens;  // the words spoken in the text

  bool operator==(const Sentence&) const = default;
};

}  // namespace brevanto::RetakeJudge
