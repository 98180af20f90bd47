/*
 * Stores what sampled frames show and finds the stretches that fit a word query. A search turns
 * the query into terms, scores each frame by its text lines first and its labels second, then
 * joins neighbouring matches of a track into moments and ranks them. An optional similarity
 * function widens label matches beyond spelling. The JSON functions load and save the index, and a
 * separate test tells readable lines from noise.
 */
#include "model/analysis/FootageIndex.h"
#include "foundation/Json.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "foundation/Text.h"
#include "model/analysis/LowercasedWords.h"

namespace brevanto {

namespace {

// Used twice: as the least mean score of a frame and as the least value at which a label may serve
// as evidence. One text hit among two terms gives 0.5 and passes; one among three gives 0.33 and
// fails.
constexpr double kMatchFloor = 0.35;
constexpr double kLabelPartMatch = 0.9;
// Keeps a match by meaning below a match by spelling: even distance 0 gives 0.8, under the 0.9 of
// a matching label part.
constexpr double kSimilarityWeight = 0.8;

std::vector<std::string> labelPartsOf(std::string_view label) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= label.size()) {
    // Without a further "_" find returns npos, which min clamps to the label's end; start then
    // moves past the size and ends the loop. Empty pieces are dropped, so "traffic__light_" gives
    // "traffic" and "light".
    const std::size_t end = std::min(label.find('_', start), label.size());
    if (end > start) parts.emplace_back(label.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Splits like labelPartsOf but copies nothing: the views point into the label, which must outlive
// them and stay unchanged.
std::vector<std::string_view> labelPartViews(std::string_view label) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= label.size()) {
    const std::size_t end = std::min(label.find('_', start), label.size());
    if (end > start) parts.push_back(label.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string withSpaces(std::string label) {
  std::ranges::replace(label, '_', ' ');
  return label;
}

}  // namespace

FootageIndex::Frame FootageIndex::Frame::fromJson(const Json& j) {
  requireObject(j);
  Frame frame;
  frame.ms = readRequired<double>(j, "ms");
  frame.track = readRequired<std::string>(j, "track");
  frame.labels = readRequired<std::vector<std::string>>(j, "labels");
  frame.text = readRequired<std::vector<std::string>>(j, "text");
  frame.headings = readOptional<std::vector<std::string>>(j, "headings");
  return frame;
}

Json FootageIndex::Frame::toJson() const {
  Json j = Json::object();
  put(j, "ms", ms);
  put(j, "track", track);
  put(j, "labels", labels);
  put(j, "text", text);
  putOptional(j, "headings", headings);
  return j;
}

Json FootageIndex::Moment::toJson() const {
  Json j = Json::object();
  put(j, "fromMs", fromMs);
  put(j, "toMs", toMs);
  put(j, "track", track);
  put(j, "score", score);
  put(j, "evidence", evidence);
  return j;
}

// The version is taken as read and not checked here; isCurrent tells whether the index is recent
// enough to use.
FootageIndex FootageIndex::fromJson(const Json& j) {
  requireObject(j);
  FootageIndex index;
  index.version = static_cast<int>(readRequired<std::int64_t>(j, "version"));
  index.frames = readRequired<std::vector<Frame>>(j, "frames");
  return index;
}

Json FootageIndex::toJson() const {
  Json j = Json::object();
  put(j, "version", static_cast<std::int64_t>(version));
  put(j, "frames", frames);
  return j;
}

const std::set<std::string, std::less<>>& FootageIndex::stopWords() {
  static const std::set<std::string, std::less<>> words{"the", "a",    "an",    "where",   "when", "i",
                                                        "my",  "show", "shows", "showing", "of",   "on",
                                                        "in",  "with", "and",   "is",      "it"};
  return words;
}

// A query made only of stop words gives an empty list, for which both score and moments return
// nothing.
std::vector<std::string> FootageIndex::queryTerms(std::string_view query) {
  std::vector<std::string> terms;
  for (std::string& word : lowercasedWords(query))
    if (!stopWords().contains(word)) terms.push_back(std::move(word));
  return terms;
}

// Lets word forms meet without a stemmer: "launch" and "launched" match (6 and 8 characters),
// "light" and "lightning" do not (5 and 9), nor do "car" and "cars", as 3 characters are too few.
bool FootageIndex::wordsMatch(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!a.starts_with(b) && !b.starts_with(a)) return false;
  // Lengths count characters, not bytes, so accented letters do not use up the limits; plain ASCII
  // skips the slower count.
  const auto length = [](std::string_view w) {
    return std::ranges::all_of(w, [](char c) { return static_cast<unsigned char>(c) < 0x80; }) ? w.size()
                                                                                               : characterCount(w);
  };
  const std::size_t la = length(a), lb = length(b);
  if (la < 4 || lb < 4) return false;
  return std::max(la, lb) - std::min(la, lb) <= 3;
}

// The terms must already be lower-cased, as queryTerms makes them, because the words of a line are
// lowered before they are compared.
std::optional<FootageIndex::Match> FootageIndex::score(std::span<const std::string> labels,
                                                       std::span<const std::string> text,
                                                       std::span<const std::string> terms,
                                                       const WordSimilarity& similarity) {
  if (terms.empty()) return std::nullopt;
  // The first line holding each term, found in one walk over each line for all the
  // terms still missing. ASCII lines (most on-screen text) are walked in place,
  // without splitting them into a list.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> firstLine(terms.size(), none);
  std::size_t missing = terms.size();
  std::string word;
  word.reserve(64);
  // Needs a non-empty word, as it reads w[0]. One word may settle several terms, and a settled
  // term keeps its first line.
  const auto take = [&](std::string_view w, std::size_t line) {
    for (std::size_t k = 0; k < terms.size(); ++k)
      // Equal words and a word starting with the other share their first byte.
      if (firstLine[k] == none && !terms[k].empty() && terms[k][0] == w[0] && wordsMatch(w, terms[k])) {
        firstLine[k] = line;
        --missing;
      }
  };
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto inWord = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  const auto walk = [&](const std::string& line, std::size_t at) {
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (i < n && missing > 0) {
      // One non-ASCII byte hands the whole line to lowercasedWords. Words taken before it are seen
      // again, which is harmless because settled terms are skipped.
      if (static_cast<unsigned char>(line[i]) >= 0x80) {
        for (const std::string& w : lowercasedWords(line))
          if (!w.empty()) take(w, at);
        return;
      }
      if (!inWord(line[i])) {
        ++i;
        continue;
      }
      const std::size_t start = i;
      while (i < n && inWord(line[i])) ++i;
      // A word running into other letters is read with the rest of the line.
      if (i < n && static_cast<unsigned char>(line[i]) >= 0x80) continue;
      // Most words share no first letter with a term missing: they are not copied.
      const char first = lower(line[start]);
      if (std::ranges::none_of(terms, [&](const std::string& t) { return !t.empty() && t[0] == first; })) continue;
      word.assign(line, start, i - start);
      for (char& c : word) c = lower(c);
      take(word, at);
    }
  };
  // An empty term can never be found, so it must not count as missing, or the walks would never
  // stop early. It still counts in the mean.
  missing -= static_cast<std::size_t>(std::ranges::count_if(terms, [](const std::string& t) { return t.empty(); }));
  for (std::size_t l = 0; l < text.size() && missing > 0; ++l) walk(text[l], l);
  std::vector<std::vector<std::string_view>> parts;

  double total = 0;
  std::optional<std::string> evidence;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const std::string& term = terms[k];
    if (firstLine[k] != none) {
      if (!evidence) evidence = text[firstLine[k]];
      total += 1;
      continue;
    }
    // Labels are split only once a term was not found in the text, so frames matched by text alone
    // skip the work.
    if (parts.empty()) {
      parts.reserve(labels.size());
      for (const std::string& label : labels) parts.push_back(labelPartViews(label));
    }
    double value = 0;
    for (std::size_t l = 0; l < labels.size(); ++l)
      for (const std::string_view part : parts[l]) {
        std::optional<double> candidate;
        if (wordsMatch(part, term)) {
          candidate = kLabelPartMatch;
        } else if (similarity) {
          // A missing or non-finite distance, or one above 1, gives no candidate. Distance 0.25
          // gives 0.75 × 0.8 = 0.6.
          if (const auto d = similarity(term, part); d && std::isfinite(*d) && 1 - *d >= 0)
            candidate = (1 - *d) * kSimilarityWeight;
        }
        if (candidate && *candidate > value) {
          value = *candidate;
          // The first label to reach the floor becomes the evidence; a better one later raises
          // only the value. Evidence found for an earlier term is kept.
          if (value >= kMatchFloor && !evidence) evidence = withSpaces(labels[l]);
        }
      }
    total += value;
  }
  // Terms without a match pull the mean down: a text hit and a label hit give (1 + 0.9) / 2 =
  // 0.95, but a lone label hit among three terms gives 0.3 and the frame is dropped.
  const double score = total / static_cast<double>(terms.size());
  if (score < kMatchFloor || !evidence) return std::nullopt;
  return Match{score, std::move(*evidence)};
}

std::vector<std::string> FootageIndex::labelParts() const {
  std::set<std::string> parts;
  for (const Frame& frame : frames)
    for (const std::string& label : frame.labels)
      for (std::string& part : labelPartsOf(label)) parts.insert(std::move(part));
  return {parts.begin(), parts.end()};
}

std::vector<FootageIndex::Moment> FootageIndex::moments(std::string_view query, const WordSimilarity& similarity,
                                                        long limit, double mergeMs) const {
  if (limit <= 0) return {};
  const std::vector<std::string> terms = queryTerms(query);
  if (terms.empty()) return {};
  struct Scored {
    const Frame* frame;
    Match match;
  };
  std::vector<Scored> matches;
  for (const Frame& frame : frames)
    if (auto match = score(frame.labels, frame.text, terms, similarity)) matches.push_back({&frame, std::move(*match)});
  // The merge below looks only at the last moment, so frames of one track must be adjacent and in
  // time order.
  std::ranges::stable_sort(matches, [](const Scored& a, const Scored& b) {
    if (a.frame->track != b.frame->track) return a.frame->track < b.frame->track;
    return a.frame->ms < b.frame->ms;
  });
  std::vector<Moment> moments;
  for (Scored& m : matches) {
    // The gap runs from the last frame that joined, so a moment can grow far beyond mergeMs: with
    // 3000, matches at 0, 2000 and 4000 make one moment, and one at 8000 starts the next. The
    // evidence stays that of the first frame.
    if (!moments.empty() && moments.back().track == m.frame->track && m.frame->ms - moments.back().toMs <= mergeMs) {
      moments.back().toMs = m.frame->ms;
      moments.back().score = std::max(moments.back().score, m.match.score);
    } else {
      moments.push_back(Moment{m.frame->ms, m.frame->ms, m.frame->track, m.match.score, std::move(m.match.evidence)});
    }
  }
  std::ranges::stable_sort(moments, [](const Moment& a, const Moment& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.fromMs < b.fromMs;
  });
  // Cut only after ranking, so the best moments remain; limit is above 0 here, which keeps the
  // cast to an unsigned type valid.
  if (moments.size() > static_cast<std::size_t>(limit)) moments.resize(static_cast<std::size_t>(limit));
  return moments;
}

bool FootageIndex::isReadable(std::string_view line) {
  std::size_t letters = 0;
  const auto* s = reinterpret_cast<const std::uint8_t*>(line.data());
  const auto length = static_cast<std::int32_t>(line.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(s, at, length, c);
    // U8_NEXT gives a negative value for malformed UTF-8, which then counts as no letter.
    if (c >= 0 && u_isalpha(c)) ++letters;
  }
  if (letters < 3) return false;
  const std::size_t characters = std::max<std::size_t>(1, characterCount(line));
  // Spaces and digits count against the line: "a1b2c3" has 3 letters in 6 characters, 0.5, and is
  // rejected.
  if (static_cast<double>(letters) / static_cast<double>(characters) < 0.6) return false;
  if (line.find_first_of("/\\|{}<>=$#@") != std::string_view::npos) return false;
  std::size_t words = 0, voiced = 0;
  for (const std::string& word : lowercasedWords(line)) {
    if (characterCount(word) < 3) continue;
    ++words;
    if (word.find_first_of("aeiouy") != std::string::npos) ++voiced;
  }
  // A line with only words of one or two characters gives nothing to judge and is rejected.
  if (words == 0) return false;
  // Three voiced words of four just pass; two of three do not.
  return static_cast<double>(voiced) >= 0.75 * static_cast<double>(words);
}

}  // namespace brevanto
