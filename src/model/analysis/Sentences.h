#pragma once
// Thread: any. The punctuation that ends sentences and clauses, and the mark a
// word ends on. The mark sets are built once, on first use.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/analysis/RetakeJudge.h"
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

// Timed words split into sentences, as ranges of word indexes in order, contiguous
// and covering every word once. Text with at least one sentence mark in 60 words
// ends a sentence after each marked word and at each gap of at least pauseMs, with
// no limit on length. Other text ends a run at each gap of at least minPauseMs, and
// a run spanning more than maxMs is cut at its widest gaps (ties to the cut nearest
// its middle, then the earlier) until every piece fits or is one word. A gap that
// is not a number never splits. No words give no ranges.
std::vector<WordRange> sentenceRanges(std::span<const Word> words, double pauseMs, double minPauseMs, double maxMs);

// The sentences of timed words, split as sentenceRanges does with the given pause,
// 500 ms and 12 s.
std::vector<RetakeJudge::Sentence> splitSentences(std::span<const Word> words, double pauseMs);

}  // namespace brevanto
