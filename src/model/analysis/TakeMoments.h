#pragma once
// Thread: any (plain values). The moments of a take that matter most, its hook and
// key phrases, as word ranges of its transcript; and the labelled word ranges the
// clean-up review protects.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// Word indexes first...last, both included.
struct WordRange {
  int first = 0;
  int last = 0;
  bool operator==(const WordRange&) const = default;
};

// Words protected from clean-up, with the reason shown for them.
struct KeepRange {
  WordRange words;
  std::string label;
  bool operator==(const KeepRange&) const = default;
};

struct TakeMoments {
  struct Phrase {
    WordRange words;
    std::string text;
    bool operator==(const Phrase&) const = default;
  };

  static constexpr std::string_view hookLabel = "in the hook";
  static constexpr std::string_view keyPhraseLabel = "a key phrase";

  std::optional<Phrase> hook;
  std::vector<Phrase> keyPhrases;

  bool operator==(const TakeMoments&) const = default;

  // The hook's words, then each key phrase's, labelled as such.
  std::vector<KeepRange> labels() const;
};

}  // namespace brevanto
