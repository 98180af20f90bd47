/*
 * Stores a dub, plans its lines and answers questions about its state. planLines turns transcript
 * words and the edit's segments into lines that have no translation or take yet; once those are
 * filled in, the counts, the rate and the word times are worked out from them on demand. Reading
 * and writing JSON share one table of fields per type, so the two can't drift apart. A take counts
 * as spoken while hasCurrentTake agrees, which is how a changed translation, pace or variant is
 * noticed.
 */
#include "dubbing/DubScript.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "dubbing/DubError.h"
#include "dubbing/DubLanguages.h"
#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "voice/ElevenLabs.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The quoted keys here and in the tables below are what stored dubs hold. A member can be renamed
// freely, but a renamed key would no longer match the files already written.
const auto kVoiceFields = std::tuple{
    field("kind", &DubVoice::kind),
    field("id", &DubVoice::id),
    field("name", &DubVoice::name),
    field("model", &DubVoice::model),
};

const auto kBilledFields = std::tuple{
    field("translatedCharacters", &DubBilled::translatedCharacters),
    field("spokenCharacters", &DubBilled::spokenCharacters),
    field("dubbedSeconds", &DubBilled::dubbedSeconds),
    field("cachedLines", &DubBilled::cachedLines),
};

const auto kTakeFields = std::tuple{
    field("cacheKey", &DubTake::cacheKey),   field("file", &DubTake::file),
    field("text", &DubTake::text),           field("pace", &DubTake::pace),
    field("variant", &DubTake::variant),     field("speechStartMs", &DubTake::speechStartMs),
    field("spokenMs", &DubTake::spokenMs),   field("words", &DubTake::words),
    field("placement", &DubTake::placement),
};

const auto kLineFields = std::tuple{
    field("id", &DubLine::id),
    field("sourceStartMs", &DubLine::sourceStartMs),
    field("sourceEndMs", &DubLine::sourceEndMs),
    field("pauseAfterMs", &DubLine::pauseAfterMs),
    field("original", &DubLine::original),
    field("translation", &DubLine::translation),
    field("edited", &DubLine::edited),
    field("pace", &DubLine::pace),
    field("variant", &DubLine::variant),
    field("take", &DubLine::take),
    field("warning", &DubLine::warning),
};

const auto kScriptFields = std::tuple{
    field("version", &DubScript::version),
    field("sourceLanguage", &DubScript::sourceLanguage),
    field("targetLanguage", &DubScript::targetLanguage),
    field("voice", &DubScript::voice),
    field("translator", &DubScript::translator),
    field("keepAsIs", &DubScript::keepAsIs),
    field("background", &DubScript::background),
    field("lines", &DubScript::lines),
    field("createdAt", &DubScript::createdAt, InternetDateCodec{}),
    field("versionID", &DubScript::versionID),
    field("automaticJobID", &DubScript::automaticJobID),
    field("billed", &DubScript::billed),
};

constexpr double kShortestLineMs = 200;
constexpr double kLineBreakGapMs = 700;
constexpr double kLongestLineMs = 14000;
constexpr double kSentenceLineMs = 1200;

// Compares whole endings because several of these marks take more than one byte in UTF-8: the
// danda and double danda, the ideographic full stop and the full-width question and exclamation
// marks.
bool endsSentence(std::string_view text) {
  static constexpr std::string_view kEnds[] = {".", "?", "!", "\u0964", "\u0965", "\u3002", "\uFF1F", "\uFF01"};
  for (auto end : kEnds)
    if (text.ends_with(end)) return true;
  return false;
}

// planLines uses this one test for two things: which words are taken, and how far the pause after
// a line may reach.
bool kept(const Timeline::Segment& s) { return !s.isFreeze() && !s.isReversed() && !s.isMuted(); }

}  // namespace

bool speaksWithoutSpeed(std::string_view model) { return ElevenLabs::speaksWithoutSpeed(model); }

DubVoice DubVoice::fromJson(const Json& j) { return decodeFields<DubVoice>(j, kVoiceFields); }
Json DubVoice::toJson() const { return encodeFields(*this, kVoiceFields); }
DubBilled DubBilled::fromJson(const Json& j) { return decodeFields<DubBilled>(j, kBilledFields); }
Json DubBilled::toJson() const { return encodeFields(*this, kBilledFields); }
DubTake DubTake::fromJson(const Json& j) { return decodeFields<DubTake>(j, kTakeFields); }
Json DubTake::toJson() const { return encodeFields(*this, kTakeFields); }
DubLine DubLine::fromJson(const Json& j) { return decodeFields<DubLine>(j, kLineFields); }
Json DubLine::toJson() const { return encodeFields(*this, kLineFields); }
DubScript DubScript::fromJson(const Json& j) { return decodeFields<DubScript>(j, kScriptFields); }
Json DubScript::toJson() const { return encodeFields(*this, kScriptFields); }

// The take keeps its own copy of what it was made from, so an edit makes it stale without anyone
// clearing it, and undoing the edit makes it current again. Pace is compared exactly: 1.0 against
// 1.01 is stale.
bool DubLine::hasCurrentTake() const {
  return translation && take && take->text == *translation && take->pace == pace && take->variant == variant;
}

std::vector<Word> DubLine::outputWords(std::string_view voiceModel) const {
  if (!hasCurrentTake()) return {};
  // Has to match the factor in DubMix::render. For a word 620 ms into the audio, speech from 120,
  // a rate of 1.25 and a factor of 1, the word lands 500 / 1.25 = 400 ms after the line's start.
  // Times before the speech are held at that start.
  const double factor = speaksWithoutSpeed(voiceModel) ? std::clamp(pace, 0.85, 1.15) : 1.0;
  const double scale = take->placement.rate * factor;
  std::vector<Word> out;
  for (const Word& w : take->words) {
    const auto place = [&](double t) { return std::max(0.0, t - take->speechStartMs) / scale + sourceStartMs; };
    out.push_back(Word{w.text, place(w.startMs), place(w.endMs), 1.0, std::nullopt});
  }
  return out;
}

// ---- the folder ---------------------------------------------------------------------------

fs::path DubScript::directory(const fs::path& bundle, std::string_view language) {
  const auto code = DubLanguages::folderCode(language);
  if (!code) throw DubError::noDub(std::string(language));
  return bundle / "dub" / *code;
}

std::string DubScript::mixPath(std::string_view language) {
  const auto code = DubLanguages::folderCode(language);
  if (!code) throw DubError::noDub(std::string(language));
  return "dub/" + *code + "/mix.caf";
}

std::string DubScript::wordsPath(std::string_view language) {
  const auto code = DubLanguages::folderCode(language);
  if (!code) throw DubError::noDub(std::string(language));
  return "dub/" + *code + "/transcript.json";
}

void DubScript::save(const fs::path& bundle) const {
  const fs::path folder = directory(bundle, targetLanguage);
  std::error_code ec;
  // The error_code form keeps a filesystem_error from escaping, so a failure here reaches the
  // caller as a FileError.
  fs::create_directories(folder, ec);
  if (ec) throw FileError("Couldn't make the dub's folder: " + ec.message() + ".", ec.value());
  writeFileAtomically(folder / kFile, dumpPretty(toJson()) + "\n");
}

namespace {

OwnFile<DubScript> readDub(const fs::path& file) {
  return readOwnFile<DubScript>(file, DubScript::kOwnFile,
                                [](const std::string& bytes) { return DubScript::fromJson(parseJson(bytes)); });
}

}  // namespace

OwnFile<DubScript> DubScript::load(const fs::path& bundle, std::string_view language) {
  const auto code = DubLanguages::folderCode(language);
  // An unknown language is simply absent here, where directory and save throw for it.
  if (!code) return {};
  return readDub(bundle / "dub" / *code / kFile);
}

std::vector<DubScript> DubScript::savedLanguages(const fs::path& bundle, std::vector<std::string>* notes) {
  std::vector<DubScript> scripts;
  std::error_code ec;
  for (fs::directory_iterator it(bundle / "dub", ec), end; !ec && it != end; it.increment(ec)) {
    // The folders found here are the project's own, so each is read where it is.
    if (it->path().filename() == kCacheFolder) continue;
    // Kept apart from ec, since an error about one entry would otherwise end the loop and empty
    // the whole answer.
    std::error_code kind;
    if (!it->is_directory(kind)) continue;  // not a dub
    // A dub that can't be read is noted and passed over, so it doesn't hide the others.
    try {
      auto read = readDub(it->path() / kFile);
      if (read) scripts.push_back(std::move(*read));
      if (notes && read.wasSetAside())
        notes->push_back(fmt::format("dub/{}: {}", it->path().filename().string(), read.note()));
    } catch (const FileError& e) {
      if (notes) notes->push_back(printable(e.what()));
    }
  }
  // Covers a walk that failed halfway too: the partial list is dropped instead of being passed off
  // as whole.
  if (ec) return {};
  std::stable_sort(scripts.begin(), scripts.end(),
                   [](const DubScript& a, const DubScript& b) { return a.createdAt < b.createdAt; });
  return scripts;
}

// ---- counts -------------------------------------------------------------------------------

int DubScript::translatedLineCount() const {
  return int(std::count_if(lines.begin(), lines.end(), [](const DubLine& l) { return l.translation.has_value(); }));
}

int DubScript::spokenLineCount() const {
  return int(std::count_if(lines.begin(), lines.end(), [](const DubLine& l) { return l.hasCurrentTake(); }));
}

std::vector<DubLine> DubScript::tooLongLines() const {
  std::vector<DubLine> out;
  for (const auto& l : lines)
    if (l.take && l.take->placement.verdict == DubFitVerdict::tooLong) out.push_back(l);
  return out;
}

// Looks at just the first and last line, so it relies on lines standing in time order. A first
// line at 150 and a last one ending at 9000 give 0 to 9400.
std::pair<double, double> DubScript::dubSpan() const {
  if (lines.empty()) return {0, 400};
  const double start = std::max(0.0, lines.front().sourceStartMs - 200);
  return {start, std::max(start, lines.back().sourceEndMs + 400)};
}

// Pairs the take's own text with its own length, so a stale take still measures correctly after
// its line's translation has changed.
double DubScript::speakingRate() const {
  std::vector<std::pair<std::string, double>> takes;
  for (const auto& l : lines)
    if (l.take) takes.emplace_back(l.take->text, l.take->spokenMs);
  if (const auto measured = DubFit::measuredRate(takes, 4000)) return *measured;
  if (const auto typical = DubLanguages::typicalRate(DubLanguages::baseCode(targetLanguage))) return *typical;
  return 13;
}

// ---- planning -----------------------------------------------------------------------------

std::vector<DubLine> DubScript::planLines(const std::vector<Word>& words,
                                          const std::vector<Timeline::Segment>& segments) {
  std::vector<const Timeline::Segment*> keptSegments;
  for (const auto& s : segments)
    if (kept(s)) keptSegments.push_back(&s);
  // The end is exclusive, so a time on the border of two touching segments belongs to the later
  // one.
  const auto holding = [&](double ms) -> const Timeline::Segment* {
    for (const auto* s : keptSegments)
      if (ms >= s->sourceStartMs && ms < s->sourceEndMs) return s;
    return nullptr;
  };

  std::vector<DubLine> lines;
  std::vector<const Word*> current;
  const Timeline::Segment* currentSegment = nullptr;
  // Turns the gathered words into a line and empties the list. The id is the line's index, so ids
  // run from 0 without gaps, and blank text uses none. A single word from 1000 to 1050 ms becomes
  // a line ending at 1200.
  const auto close = [&] {
    if (current.empty()) return;
    std::string text;
    for (const Word* w : current) {
      if (!text.empty()) text += ' ';
      text += w->text;
    }
    const std::string original(trimWhitespace(text));
    if (!original.empty()) {
      DubLine line;
      line.id = int(lines.size());
      line.sourceStartMs = current.front()->startMs;
      line.sourceEndMs = std::max(current.back()->endMs, line.sourceStartMs + kShortestLineMs);
      line.original = original;
      lines.push_back(std::move(line));
    }
    current.clear();
  };

  for (const Word& w : words) {
    // The midpoint decides for a word that crosses a cut: 4900 to 5200 has its middle at 5050, so
    // it falls outside a segment ending at 5000.
    const Timeline::Segment* segment = holding((w.startMs + w.endMs) * 0.5);
    // A left-out word closes the line, so the words on its two sides are never joined.
    if (!segment) {
      close();
      continue;
    }
    // Length is tested with the new word included, so just a single long word can pass 14 s. The
    // sentence test looks at the words before it, so a "Yes." of 400 ms stays joined to what
    // follows.
    if (!current.empty()) {
      const Word& first = *current.front();
      const Word& last = *current.back();
      if (segment != currentSegment || w.startMs - last.endMs >= kLineBreakGapMs ||
          w.endMs - first.startMs > kLongestLineMs ||
          (last.endMs - first.startMs >= kSentenceLineMs && endsSentence(last.text)))
        close();
    }
    current.push_back(&w);
    currentSegment = segment;
  }
  close();

  // Needs the finished list, since a pause stops at the next line's start or the segment's end,
  // whichever is first. A line ending at 3000, a segment ending at 5000 and a next line at 3800
  // give 800. A line starting outside the kept segments gets 0.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    DubLine& line = lines[i];
    const Timeline::Segment* segment = holding(line.sourceStartMs);
    double limit = segment ? segment->sourceEndMs : line.sourceEndMs;
    if (i + 1 < lines.size()) limit = std::min(limit, lines[i + 1].sourceStartMs);
    line.pauseAfterMs = std::max(0.0, limit - line.sourceEndMs);
  }
  return lines;
}

}  // namespace brevanto
