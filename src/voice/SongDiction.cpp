/*
 * Turns a sung take into text and rates that text against the lyrics. For the text, a recogniser
 * and one of its locales are chosen, the take is rewritten as a temporary WAV in that recogniser's
 * format, and the results are joined. For the rating, lyrics and transcript go through the same
 * normalisation, are split into characters, and their edit distance is set against the length of
 * the lyrics. The transliterators are kept per thread and outlive a call.
 */
#include "voice/SongDiction.h"

#include <algorithm>
#include <memory>

#include <QRegularExpression>
#include <QString>

#include <unicode/brkiter.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/Error.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/PcmAudioFile.h"
#include "platform/speech/SpeechRecognizer.h"

namespace brevanto::SongDiction {

namespace fs = std::filesystem;

namespace {

// Transliterators keep working state: one of each per thread; none on a system
// whose ICU lacks the transform.
icu::Transliterator* transform(const char* id, std::unique_ptr<icu::Transliterator>& slot, bool& tried) {
  if (!tried) {
    // Set before the attempt, so a transform that can't be created is tried once per thread and
    // stays null afterwards. The slot doesn't remember its id, so a slot must be used with one id
    // only.
    tried = true;
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

void apply(icu::UnicodeString& u, const char* id, std::unique_ptr<icu::Transliterator>& slot, bool& tried) {
  icu::Transliterator* t = transform(id, slot, tried);
  if (t == nullptr) return;
  // Worked on as a copy, because u must still hold its text when the result is empty.
  icu::UnicodeString changed = u;
  t->transliterate(changed);
  if (!changed.isEmpty()) u = changed;  // a transform that yields nothing keeps the text
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string s) {
  // ASCII letters only, so the process locale has no influence on the result.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The take as a file in the recogniser's format, removed when this goes.
struct Converted {
  fs::path file;
  ~Converted() {
    // The error_code overload reports failure without throwing, which a destructor needs: this
    // also runs while an Error is leaving transcribe().
    std::error_code ignored;
    if (!file.empty()) fs::remove(file, ignored);
  }
};

}  // namespace

// "[Verse]\nla la\n(ooh) hey" loses its first line, is joined to "la la (ooh) hey" and ends as "la
// la   hey"; the surplus spaces vanish in normalized().
std::string singableLyrics(std::string_view lyrics) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= lyrics.size()) {
    std::size_t end = lyrics.find_first_of("\n\r\v\f", start);
    std::string_view line = lyrics.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    // Blank lines are kept. The size test must come first, or line[at] would be read past the end.
    if (at >= line.size() || line[at] != '[') kept.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) joined += (i == 0 ? "" : " ") + std::string(kept[i]);
  // Matched after the joining, so an aside that spans lines goes too. It ends at the first ")",
  // and a "(" that is never closed stays.
  static const QRegularExpression aside(QStringLiteral("\\([^)]*\\)"));
  return QString::fromStdString(joined).replace(aside, QStringLiteral(" ")).toStdString();
}

std::string normalized(std::string_view text) {
  thread_local std::unique_ptr<icu::Transliterator> latin, marks;
  thread_local bool triedLatin = false, triedMarks = false;
  icu::UnicodeString u = toUnicode(text);
  // Latin comes before the mark removal because transliteration can itself produce accented
  // letters, which the second step then strips.
  apply(u, "Any-Latin", latin, triedLatin);
  apply(u, "NFD; [:Nonspacing Mark:] Remove; NFC", marks, triedMarks);
  u.toLower();
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    // Spaces and punctuation fall out here, so where a recogniser splits words doesn't affect the
    // score.
    if (u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) kept.append(c);
    i += U16_LENGTH(c);
  }
  return toUtf8(kept);
}

std::vector<std::string> characters(std::string_view text) {
  icu::BreakIterator& it = characterBreakIterator();
  // The iterator reads from u while it runs, so u must stay alive and unchanged until the loop
  // ends.
  const icu::UnicodeString u = toUnicode(text);
  it.setText(u);
  std::vector<std::string> out;
  for (int32_t start = it.first(), end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next())
    out.push_back(toUtf8(u.tempSubStringBetween(start, end)));
  return out;
}

std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  // previous[j] is the distance between the first i - 1 items of a and the first j of b; current
  // is the same row for i items. "cat" against "cut" gives 1.
  std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0u : 1u)});
    // The finished row becomes previous, which is why the answer is read from there after the last
    // pass.
    std::swap(previous, current);
  }
  return previous[b.size()];
}

int score(std::string_view transcript, std::string_view lyrics) {
  const std::vector<std::string> reference = characters(normalized(singableLyrics(lyrics)));
  if (reference.empty()) return 0;
  const std::vector<std::string> heard = characters(normalized(transcript));
  const double d = static_cast<double>(editDistance(reference, heard));
  // Five reference characters with one error give (1 - 1/5) * 100 = 80. A transcript much longer
  // than the lyrics can have more errors than the reference has characters, hence the floor at 0.
  const double s = std::round((1 - d / static_cast<double>(reference.size())) * 100);
  return std::max(static_cast<int>(s), 0);
}

Locale Locale::parse(std::string_view identifier) {
  Locale l;
  // "en_us.UTF-8" becomes language "en" and region "US". An empty part stays absent instead of
  // becoming an empty string, which localeMatches() relies on.
  const std::size_t cut = identifier.find_first_of("-_");
  const std::string language = lower(std::string(identifier.substr(0, cut)));
  if (!language.empty()) l.language = language;
  if (cut != std::string_view::npos) {
    std::string_view rest = identifier.substr(cut + 1);
    rest = rest.substr(0, rest.find_first_of("-_.@"));
    std::string region(rest);
    for (char& c : region)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!region.empty()) l.region = region;
  }
  return l;
}

bool localeMatches(const Locale& supported, const Locale& wanted) {
  if (supported.language != wanted.language) return false;
  // A missing region matches in both directions, so this isn't transitive: "en" matches "en-US"
  // and "en-GB", which don't match each other.
  return !supported.region || !wanted.region || supported.region == wanted.region;
}

Modules Modules::system() { return {&SpeechRecognizer::system(), nullptr}; }

std::optional<Choice> choose(const Modules& modules, const Locale& wanted) {
  const auto first = [&wanted](const SpeechRecognizer* r) -> std::optional<std::string> {
    if (r == nullptr) return std::nullopt;
    // The recogniser's own order decides among several matches, and its own spelling of the locale
    // is returned for the later calls to it.
    for (const std::string& locale : r->supportedLocales())
      if (localeMatches(Locale::parse(locale), wanted)) return locale;
    return std::nullopt;
  };
  if (auto locale = first(modules.transcriber)) return Choice{modules.transcriber, *locale, "transcription"};
  if (auto locale = first(modules.dictation)) return Choice{modules.dictation, *locale, "longDictation"};
  return std::nullopt;
}

std::optional<std::string> transcribe(const fs::path& take, const Locale& locale, const Modules& modules,
                                      std::stop_token stop) {
  const std::optional<Choice> choice = choose(modules, locale);
  if (!choice) return std::nullopt;
  const SpeechRecognizer& recognizer = *choice->recognizer;
  // The asset step: nothing is downloaded, a missing model is said in a sentence.
  recognizer.ensureModelInstalled(choice->locale);
  const auto checkStop = [&stop] {
    if (stop.stop_requested()) throw Error("The transcription was stopped.");
  };
  checkStop();
  const AudioFormat format = recognizer.bestAvailableAudioFormat(choice->locale).value_or(AudioFormat{});
  AudioFormat fileFormat = format;
  // Reader and writer share this one format, so the bytes can be passed on without conversion.
  fileFormat.interleaved = true;
  // The random name keeps simultaneous transcriptions apart. Declared before the analysis, so the
  // file is removed only after the analysis is gone.
  Converted converted{fs::temp_directory_path() / ("brevanto-diction-" + randomUUID() + ".wav")};
  {
    AudioTrackReader reader(take);
    reader.start(fileFormat);
    PcmFileWriter writer(converted.file, fileFormat);
    std::vector<std::uint8_t> bytes;
    std::size_t frames = 0;
    while (reader.next(bytes, frames)) {
      checkStop();
      writer.append(bytes.data(), frames);
    }
    writer.finish();
  }
  const std::unique_ptr<SpeechAnalysis> analysis = recognizer.makeAnalysis(choice->locale);
  std::vector<std::string> texts;
  analysis->analyzeFile(
      converted.file, FrameRange{},
      [&](const RecognizedText& result) {
        checkStop();
        std::string text;
        for (const RecognizedRun& run : result.runs) text += run.text;
        texts.push_back(std::move(text));
      },
      stop);
  // Without this check, an analysis that returned early on a stop would pass for a complete
  // transcript.
  checkStop();
  // No results give an empty string, which differs from the nullopt of a locale that no module
  // supports.
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) joined += (i == 0 ? "" : " ") + texts[i];
  return joined;
}

}  // namespace brevanto::SongDiction
