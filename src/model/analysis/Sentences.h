#pragma once
// Thread: any. The punctuation that ends sentences and clauses, and the mark a
// word ends on. The mark sets are built once, on first use.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/analysis/TakeMoments.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// The last user-perceived character of a text (UTF-8), after trimming horizontal
// white space (line breaks stay) and stepping back over closing quotes and
// brackets: " ' ) ] » ” ’. Nothing when no other character is left.
std::optional<std::string> lastMark(std::string_view text);

// . ? ! 。 ？ ！ । ॥ ۔ ؟
const std::set<std::string, std::less<>>& sentenceEndMarks();

// , ; ， 、 ، ؛ — end a clause but not a sentence.
const std::set<std::string, std::less<>>& clauseMarks();

// Whether the text's last mark is one of the sentence-end marks.
bool endsSentence(std::string_view text);

// Timed words split into sentences, as ranges of word indexes in order: after a
// word that ends a sentence, at a pause longer than pauseMs, and where a sentence
// would run longer than maxMs. Text without any sentence mark splits at pauses
// longer than minPauseMs instead. No words give no ranges.
std::vector<WordRange> sentenceRanges(std::span<const Word> words, double pauseMs, double minPauseMs, double maxMs);

}  // namespace brevanto
