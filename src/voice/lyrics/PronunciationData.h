#pragma once
// Thread: any. What spelling cannot tell: where English words carry their stress
// and what part of them rhymes, and the tone of each Cantonese character. Both
// tables are made at build time and carried inside the program; each is read once,
// on first use, and then shared read-only by every thread. A table whose text is
// missing is empty, and every look-up misses.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevanto::PronunciationData {

struct Entry {
  std::vector<int> stresses;  // per vowel: 0 unstressed, 1 primary, 2 secondary
  std::string rhyme;          // ARPAbet from the stressed vowel on: "AY1 M" for time
  bool operator==(const Entry&) const = default;
};

using CmuTable = std::unordered_map<std::string, Entry>;
using ToneTable = std::unordered_map<std::string, int>;  // one character (UTF-8) to 1...6

// The text of a carried table ("cmudict-stress", "cantonese-tones"); nothing for
// another name or a table the build had no package for.
std::optional<std::string_view> resource(std::string_view name);

// Lines "word TAB stress digits TAB rhyme"; a line of other than three fields is
// skipped, digits are taken from the stress field and anything else in it passed
// over, and a later line for a word replaces an earlier one.
CmuTable parseCmu(std::string_view text);

// Lines "tone TAB characters"; a line of other than two fields or whose tone is no
// number is skipped, and a character met again takes the later tone.
ToneTable parseCantoneseTones(std::string_view text);

// The two tables, built on first use. Words are looked up in lower case.
const CmuTable& cmu();
const ToneTable& cantoneseTones();

}  // namespace brevanto::PronunciationData
