#pragma once
// Thread: any. What the program keeps about the person across projects; here only
// the vocabulary that speech recognition uses: hints before it runs and
// corrections of misheard words after.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct CreatorMemory {
  // One of the person's words or phrases.
  struct Term {
    std::string text;                  // the spelling to use
    std::vector<std::string> heardAs;  // term keys of what recognition produced instead
    int uses = 0;                      // orders the vocabulary, most used first

    bool operator==(const Term&) const = default;
    static Term fromJson(const Json& j);
    Json toJson() const;
  };

  static constexpr int currentVersion = 1;
  static constexpr std::size_t maxTopTerms = 100;

  int version = currentVersion;
  std::vector<Term> vocabulary;  // in the order the terms were first added

  // The spellings of at most 100 terms, most used first; equal uses keep their
  // stored order.
  std::vector<std::string> topTerms() const;

  // The words with every heard-as phrase replaced by its term's spelling. Longer
  // phrases are tried first, then vocabulary order; the replacement spans the
  // matched words, keeps the last one's trailing punctuation, has confidence 1
  // and no speaker.
  std::vector<Word> applyVocabulary(const std::vector<Word>& words) const;

  // The form words are compared in: lower case, only letters, marks, digits and
  // horizontal white space, pieces joined by single spaces.
  static std::string termKey(std::string_view text);

  bool operator==(const CreatorMemory&) const = default;

  // Reads memory.json. The other parts of the memory are not used here, but a file
  // without them is not a memory and fails as a whole.
  static CreatorMemory fromJson(const Json& j);
};

}  // namespace brevanto
