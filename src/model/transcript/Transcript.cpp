#include "model/transcript/Transcript.h"

#include <algorithm>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "foundation/UnreadableFile.h"

namespace brevanto {

namespace {

struct Piece {
  std::string text;
  std::size_t characters = 0;  // grapheme clusters
};

// Walks the text by user-perceived characters; a character whose first scalar is
// white space separates words, so "\r\n" is one separator.
std::vector<Piece> pieces(std::string_view text) {
  std::vector<Piece> out;
  if (text.empty()) return out;
  // ASCII, as most text is: each byte is a character of its own (CR LF, the one
  // pair that is a single character, is white space either way).
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !u_isUWhiteSpace(static_cast<UChar32>(text[i]))) continue;
      if (i > start) out.push_back(Piece{std::string(text.substr(start, i - start)), i - start});
      start = i + 1;
    }
    return out;
  }
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::BreakIterator& breaks = characterBreakIterator();
  breaks.setText(u);

  icu::UnicodeString current;
  std::size_t count = 0;
  auto flush = [&] {
    if (count == 0) return;
    Piece p;
    current.toUTF8String(p.text);
    p.characters = count;
    out.push_back(std::move(p));
    current.remove();
    count = 0;
  };
  int32_t start = breaks.first();
  for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; start = end, end = breaks.next()) {
    if (u_isUWhiteSpace(u.char32At(start))) {
      flush();
    } else {
      current.append(u, start, end - start);
      ++count;
    }
  }
  flush();
  return out;
}

bool validRange(std::ptrdiff_t first, std::ptrdiff_t last, std::size_t count) {
  // A reversed range is refused: it names no words, and splicing it would
  // run past the list.
  return first >= 0 && last >= first && static_cast<std::size_t>(last) < count;
}

}  // namespace

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> out;
  for (auto& p : pieces(text)) out.push_back(std::move(p.text));
  return out;
}

// ---- Word -------------------------------------------------------------------------

std::vector<Word> Word::spread(std::string_view text, std::optional<double> confidence, double fromMs, double toMs) {
  std::vector<Piece> parts = pieces(text);
  std::vector<Word> out;
  if (parts.empty() || fromMs > toMs) return out;
  if (parts.size() == 1) {
    out.push_back(Word{std::move(parts.front().text), fromMs, toMs, confidence, std::nullopt});
    return out;
  }
  std::size_t total = 0;
  for (const auto& p : parts) total += p.characters;
  const double span = toMs - fromMs;
  const double divisor = static_cast<double>(std::max<std::size_t>(1, total));
  double t = fromMs;
  out.reserve(parts.size());
  for (auto& p : parts) {
    const double start = t;
    t = t + static_cast<double>(p.characters) * span / divisor;
    out.push_back(Word{std::move(p.text), start, t, confidence, std::nullopt});
  }
  return out;
}

const auto kWordFields = std::tuple{
    field("text", &Word::text),       field("startMs", &Word::startMs),
    field("endMs", &Word::endMs),     field("confidence", &Word::confidence),
    field("speaker", &Word::speaker),
};

Word Word::fromJson(const Json& j) { return decodeFields<Word>(j, kWordFields); }
Json Word::toJson() const { return encodeFields(*this, kWordFields); }

// ---- Transcript -------------------------------------------------------------------

const auto kTranscriptFields = std::tuple{
    field("version", &Transcript::version),   field("locale", &Transcript::locale),
    field("words", &Transcript::words),       field("source", &Transcript::source),
    field("speakers", &Transcript::speakers), field("engine", &Transcript::engine),
    field("detected", &Transcript::detected),
};

Transcript Transcript::fromJson(const Json& j) { return decodeFields<Transcript>(j, kTranscriptFields); }
Json Transcript::toJson() const { return encodeFields(*this, kTranscriptFields); }

void Transcript::save(const std::filesystem::path& folder) const {
  // Encode first so that a value that cannot be written never touches the file.
  const std::string text = dumpCompact(toJson());
  writeFileAtomically(folder / std::string(fileName), text);
}

namespace {

// Whether anything (a file, a folder, a link, also one leading nowhere) is at the path.
bool somethingAt(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// The transcript the file holds; nothing when nothing is there. Throws Error with
// the reason, naming the file.
std::optional<Transcript> readIn(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / std::string(Transcript::fileName);
  if (!somethingAt(file)) return std::nullopt;
  try {
    return readJsonFile<Transcript>(file, {Transcript::largestFileBytes, folder});
  } catch (const JsonError& e) {
    throw Error(printable(file.string()) + ": " + e.what());
  } catch (const FileError& e) {
    // A link that leads nowhere is there, but reads as missing.
    if (e.notFound()) throw Error(fmt::format("{} leads to no file.", printable(file.string())));
    throw;
  }
}

}  // namespace

std::optional<Transcript> Transcript::load(const std::filesystem::path& folder) {
  try {
    return readIn(folder);
  } catch (const Error& e) {
    throw Error(fmt::format(fmt::runtime(unreadableText), e.what()));
  }
}

std::optional<std::filesystem::path> Transcript::setAsideUnreadable(const std::filesystem::path& folder,
                                                                    std::int64_t unixSeconds) {
  try {
    readIn(folder);
    return std::nullopt;
  } catch (const Error&) {
  }
  // Only moved: a file that could not be read has no bytes to copy.
  return setAsideUnreadableFile(folder / std::string(fileName), unreadablePrefix, std::nullopt, unixSeconds);
}

std::optional<Transcript> Transcript::replaceWords(std::ptrdiff_t first, std::ptrdiff_t last,
                                                   std::string_view text) const {
  std::vector<Piece> parts = pieces(text);
  if (parts.empty()) return std::nullopt;
  if (!validRange(first, last, words.size())) return std::nullopt;
  const auto f = static_cast<std::size_t>(first);
  const auto l = static_cast<std::size_t>(last);

  Transcript out = *this;
  if (parts.size() == l - f + 1) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      Word& w = out.words[f + i];
      w.text = std::move(parts[i].text);
      w.confidence = 1.0;
    }
    return out;
  }
  std::vector<Word> spread = Word::spread(text, 1.0, words[f].startMs, words[l].endMs);
  // A span a recogniser reported backwards spreads to nothing; splicing that in
  // would silently delete the words, so the correction is refused instead.
  if (spread.empty()) return std::nullopt;
  for (Word& w : spread) w.speaker = words[f].speaker;
  out.words.erase(out.words.begin() + first, out.words.begin() + last + 1);
  out.words.insert(out.words.begin() + first, spread.begin(), spread.end());
  return out;
}

std::optional<Transcript> Transcript::assignSpeaker(int speaker, std::ptrdiff_t first, std::ptrdiff_t last) const {
  if (!validRange(first, last, words.size())) return std::nullopt;
  if (speaker < 0 || !speakers || static_cast<std::size_t>(speaker) >= speakers->size()) return std::nullopt;
  Transcript out = *this;
  for (auto i = static_cast<std::size_t>(first); i <= static_cast<std::size_t>(last); ++i)
    out.words[i].speaker = speaker;
  return out;
}

std::vector<Transcript::SpeakerRun> Transcript::speakerRuns() const {
  std::vector<SpeakerRun> runs;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!runs.empty() && runs.back().speaker == words[i].speaker)
      runs.back().last = i;
    else
      runs.push_back(SpeakerRun{words[i].speaker, i, i});
  }
  return runs;
}

Transcript Transcript::withSpeakersOf(const Transcript& earlier) const {
  // The earlier words that name a speaker, by start.
  std::vector<const Word*> labelled;
  for (const Word& w : earlier.words)
    if (w.speaker) labelled.push_back(&w);
  if (labelled.empty() && !earlier.speakers) return *this;
  std::ranges::stable_sort(labelled, {}, &Word::startMs);
  // No spoken word lasts this long: earlier words starting before a word's start
  // by more cannot reach it.
  constexpr double kLongestWordMs = 30'000;
  constexpr double kNearestMs = 1000;
  const auto firstStartingAtOrAfter = [&labelled](double ms) {
    return std::ranges::lower_bound(labelled, ms, {}, [](const Word* w) { return w->startMs; });
  };

  Transcript out = *this;
  out.speakers = earlier.speakers;
  for (Word& word : out.words) {
    std::map<int, double> overlap;
    for (auto it = firstStartingAtOrAfter(word.startMs - kLongestWordMs); it != labelled.end(); ++it) {
      const Word& e = **it;
      if (e.startMs >= word.endMs) break;
      const double shared = std::min(e.endMs, word.endMs) - std::max(e.startMs, word.startMs);
      if (shared > 0) overlap[*e.speaker] += shared;
    }
    std::optional<int> speaker;
    double most = 0;
    for (const auto& [who, ms] : overlap)  // ascending numbers: the lower one keeps a tie
      if (ms > most) speaker = who, most = ms;
    if (!speaker) {
      const double middle = (word.startMs + word.endMs) / 2;
      double nearest = kNearestMs;
      const auto after = firstStartingAtOrAfter(middle);
      const auto consider = [&](const Word& e) {
        const double distance = std::max({e.startMs - middle, middle - e.endMs, 0.0});
        if (distance <= nearest) speaker = e.speaker, nearest = distance;
      };
      if (after != labelled.begin())
        for (auto it = after; it != labelled.begin() && middle - (*(it - 1))->startMs <= kLongestWordMs; --it)
          consider(**(it - 1));
      if (after != labelled.end()) consider(**after);
    }
    word.speaker = speaker;
  }
  return out;
}

}  // namespace brevanto

std::size_t std::hash<brevanto::Word>::operator()(const brevanto::Word& w) const noexcept {
  std::size_t h = std::hash<std::string>{}(w.text);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<double>{}(w.startMs));
  mix(std::hash<double>{}(w.endMs));
  mix(w.confidence ? std::hash<double>{}(*w.confidence) : 0x51);
  mix(w.speaker ? std::hash<int>{}(*w.speaker) : 0x52);
  return h;
}
