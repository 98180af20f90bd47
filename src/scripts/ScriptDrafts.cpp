/*
 * Turns a script draft into a report of its words, reading time and problems, keeps the current
 * draft together with that report, and reads scripts from text files. A draft goes through
 * Script::parse, then through DraftChecks or the verbatim comparison, and their sentences are
 * appended to the report in a fixed order. setCurrent stores draft and report as a pair, and
 * saveToFile refuses to run without both. An imported file goes from load, which checks type, size
 * and encoding, to read, which finds the title and whether there are beats.
 */
#include "scripts/ScriptDrafts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <regex>
#include <system_error>
#include <tuple>

#include <unistd.h>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/JsonFields.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"
#include "model/analysis/SpeechWords.h"
#include "model/script/Script.h"
#include "scripts/DraftChecks.h"
#include "scripts/ScriptLibrary.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// One table drives both fromJson and toJson, so a renamed key changes for reading and writing
// together. A member missing here would be neither read nor written, though operator== would still
// compare it.
const auto kDraftFields = std::tuple{
    field("title", &ScriptDraft::title),
    field("markdown", &ScriptDraft::markdown),
    field("directionID", &ScriptDraft::directionID),
    fieldOr("brief", &ScriptDraft::brief),
    field("targetSeconds", &ScriptDraft::targetSeconds),
    field("aspect", &ScriptDraft::aspect),
    field("cameraOn", &ScriptDraft::cameraOn),
    fieldOr("assumptions", &ScriptDraft::assumptions),
    fieldOr("verbatim", &ScriptDraft::verbatim),
    field("sourceText", &ScriptDraft::sourceText),
    field("fileURL", &ScriptDraft::fileURL),
};

// U8_NEXT moves i past one character and sets c below zero for a malformed or cut-off sequence, so
// the first bad one ends the scan. The index is 32 bits wide, ample for the 200,000 bytes load
// lets through.
bool validUtf8(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// One decimal, halves away from zero.
double rounded(double seconds) { return std::round(seconds * 10) / 10; }

// A KB is 1000 bytes here and the remainder is dropped: 345,678 bytes gives "345 KB".
std::string tooLarge(std::uintmax_t bytes) {
  return "The file is " + std::to_string(bytes / 1000) + " KB; scripts can be up to 200 KB.";
}

// The text's lines at every line break (CR LF gives an empty line between).
std::vector<std::string_view> linesOf(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // 0x0A to 0x0D are LF, VT, FF and CR; U+0085 takes two bytes, U+2028 and U+2029 three. UTF-8
    // never has these first bytes inside another character, so stepping byte by byte can't split
    // one.
    if (c >= 0x0A && c <= 0x0D)
      length = 1;
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
      length = 2;
    else if (c == 0xE2 && (text.substr(i, 3) == "\u2028" || text.substr(i, 3) == "\u2029"))
      length = 3;
    if (length == 0) {
      ++i;
      continue;
    }
    out.push_back(text.substr(start, i - start));
    i += length;
    start = i;
  }
  // What follows the last break is a line too, even when empty: "a\n" gives "a" and "", and an
  // empty text gives one empty line.
  out.push_back(text.substr(start));
  return out;
}

// Stops early when the list runs out, so callers may ask for more words than are left; a `most` of
// 0 gives an empty string.
std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t most) {
  std::string out;
  for (std::size_t k = from; k < words.size() && k < from + most; ++k) out += (k > from ? " " : "") + words[k];
  return out;
}

}  // namespace

ScriptDraft ScriptDraft::fromJson(const Json& j) { return decodeFields<ScriptDraft>(j, kDraftFields); }
Json ScriptDraft::toJson() const { return encodeFields(*this, kDraftFields); }

const auto kBeatSummaryFields = std::tuple{
    field("title", &ScriptDraftReport::BeatSummary::title),
    field("words", &ScriptDraftReport::BeatSummary::words),
    field("seconds", &ScriptDraftReport::BeatSummary::seconds),
    fieldOr("cues", &ScriptDraftReport::BeatSummary::cues),
};
const auto kReportFields = std::tuple{
    field("wordCount", &ScriptDraftReport::wordCount), field("estimatedSeconds", &ScriptDraftReport::estimatedSeconds),
    fieldOr("beats", &ScriptDraftReport::beats),       fieldOr("problems", &ScriptDraftReport::problems),
    field("fills", &ScriptDraftReport::fills),
};

ScriptDraftReport::BeatSummary ScriptDraftReport::BeatSummary::fromJson(const Json& j) {
  return decodeFields<BeatSummary>(j, kBeatSummaryFields);
}
Json ScriptDraftReport::BeatSummary::toJson() const { return encodeFields(*this, kBeatSummaryFields); }
ScriptDraftReport ScriptDraftReport::fromJson(const Json& j) {
  return decodeFields<ScriptDraftReport>(j, kReportFields);
}
Json ScriptDraftReport::toJson() const { return encodeFields(*this, kReportFields); }

ScriptDraftReport ScriptDraftReport::build(const ScriptDraft& draft, double wordsPerMinute) {
  // The word count is divided by the pace below, so zero, negative, infinite and NaN values are
  // all replaced first.
  const double pace =
      std::isfinite(wordsPerMinute) && wordsPerMinute > 0 ? wordsPerMinute : Script::kDefaultWordsPerMinute;
  const Script script = Script::parse(draft.markdown);
  // These point into script.beats, so script must stay in place and unchanged while they are used.
  std::vector<const Script::Beat*> titled;
  for (const auto& beat : script.beats)
    if (!beat.title.empty()) titled.push_back(&beat);
  ScriptDraftReport report;
  double estimate = 0;
  if (titled.empty()) {
    // Without a titled beat the words are counted from the Markdown itself and report.beats stays
    // empty. At a pace of 150, 75 words give 75 / 150 * 60 = 30 seconds.
    report.wordCount = static_cast<std::int64_t>(speechWords(ScriptImport::spokenText(draft.markdown)).size());
    estimate = static_cast<double>(report.wordCount) / pace * 60;
    report.problems.emplace_back(DraftChecks::kNoBeats);
  } else {
    report.wordCount = static_cast<std::int64_t>(script.words.size());
    for (const auto& beat : script.beats) {
      const double seconds = DraftChecks::seconds(beat.blocks, pace);
      // The sum uses unrounded seconds, so the rounded beats need not add up to the total: two
      // beats of 1.24 show as 1.2 each, but their 2.48 shows as 2.5.
      estimate += seconds;
      BeatSummary summary;
      summary.title = beat.title;
      for (const auto& block : beat.blocks) {
        summary.words += block.wordCount();
        if (block.kind == Script::Block::Kind::cue) summary.cues.emplace_back(trimHorizontalWhitespace(block.plain));
      }
      // An untitled beat with no words and no cues gets no row; a titled one is listed even when
      // it is empty.
      if (beat.title.empty() && summary.words == 0 && summary.cues.empty()) continue;
      summary.seconds = rounded(seconds);
      report.beats.push_back(std::move(summary));
    }
    // The first titled beat is judged as the hook and the later ones as demo beats, which is why
    // the loop below starts at 1.
    for (std::string& problem : DraftChecks::hookProblems(*titled.front(), pace))
      report.problems.push_back(std::move(problem));
    for (std::size_t k = 1; k < titled.size(); ++k)
      for (std::string& problem : DraftChecks::demoProblems(*titled[k], pace))
        report.problems.push_back(std::move(problem));
  }
  // A target that is not a finite number counts as none.
  const std::optional<double> target =
      draft.targetSeconds && std::isfinite(*draft.targetSeconds) ? draft.targetSeconds : std::nullopt;
  // This also runs for a draft without beats, using the estimate made from its plain word count,
  // and it compares before rounding.
  if (target)
    for (std::string& problem : DraftChecks::targetProblems(estimate, *target, pace))
      report.problems.push_back(std::move(problem));
  // At least two titled beats are required, so the hook is never judged as the call to action as
  // well. The last beat has already had its demo check by now.
  if ((target || draft.directionID) && titled.size() >= 2)
    for (std::string& problem : DraftChecks::callToActionProblems(*titled.back(), pace))
      report.problems.push_back(std::move(problem));
  if (draft.verbatim) {
    // A missing or blank source leaves nothing to compare. Verbatim drafts skip the wording review
    // below in either case.
    if (draft.sourceText && !trimWhitespace(*draft.sourceText).empty())
      if (auto problem = ScriptImport::verbatimProblem(script, *draft.sourceText))
        report.problems.push_back(std::move(*problem));
  } else if (!titled.empty()) {
    DraftChecks::Review review = DraftChecks::review(script, draft.brief + "\n" + draft.sourceText.value_or(""));
    for (std::string& problem : review.problems) report.problems.push_back(std::move(problem));
    // An empty list is left as none, because operator== treats the two as different reports.
    if (!review.fills.empty()) report.fills = std::move(review.fills);
  }
  report.estimatedSeconds = rounded(estimate);
  return report;
}

ScriptDrafts::ScriptDrafts(std::function<double()> wordsPerMinute, QObject* parent)
    : QObject(parent), wordsPerMinute_(std::move(wordsPerMinute)) {}

ScriptDrafts::~ScriptDrafts() = default;

ScriptDraftReport ScriptDrafts::setCurrent(ScriptDraft draft) {
  // The pace is asked for on each call, and 0 makes build use its default.
  ScriptDraftReport report = ScriptDraftReport::build(draft, wordsPerMinute_ ? wordsPerMinute_() : 0);
  // Both are compared because the same draft can get a different report when the pace has changed.
  if (current_ == draft && report_ == report) return report;
  current_ = std::move(draft);
  report_ = report;
  // Draft and report are both in place before the signal, so a slot reads a matching pair.
  emit changed();
  return report;
}

void ScriptDrafts::clear() {
  if (!current_ && !report_) return;
  current_.reset();
  report_.reset();
  emit changed();
}

fs::path ScriptDrafts::saveToFile(const ScriptLibrary& library) {
  if (!current_ || !report_) throw Error(std::string(kNoDraft));
  std::error_code ec;
  if (current_->fileURL) {
    const fs::path file(*current_->fileURL);
    // With the error code, a file that can't be examined counts as not regular instead of
    // throwing, and the draft is saved as a new script.
    if (file.extension() == ".md" && liesInside(file, library.folder()) && fs::is_regular_file(file, ec)) {
      writeFileAtomically(file, current_->markdown);
      return file;
    }
  }
  const std::string title = trimWhitespace(current_->title).empty() ? std::string(kDefaultFileTitle) : current_->title;
  const fs::path file = library.save(title, current_->markdown);
  // The copy is changed only after library.save has returned, so a failed save leaves the current
  // draft as it was. With fileURL set, a later save can take the branch above and write over this
  // file.
  ScriptDraft draft = *current_;
  draft.fileURL = file.string();
  // The report stays as it was: only where the draft is kept has changed.
  current_ = std::move(draft);
  emit changed();
  return file;
}

ScriptImport::Loaded ScriptImport::read(std::string_view text, std::string_view fallbackTitle) {
  // The byte-order mark has to go first, or a "# " heading on the first line would not be
  // recognised.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (trimWhitespace(text).empty()) throw Error(std::string(kEmpty));
  Loaded out;
  out.needsBeats = true;
  std::optional<std::string> title;
  for (const std::string_view line : linesOf(text)) {
    // The title needs "# " at the very start of a line, while "## " may be indented. "## Hook" is
    // not taken as a title, since its second character is not a space.
    if (!title && line.starts_with("# ")) title = std::string(trimHorizontalWhitespace(line.substr(2)));
    if (trimHorizontalWhitespace(line).starts_with("## ")) out.needsBeats = false;
  }
  out.title = title.value_or(std::string(fallbackTitle));
  out.text = std::string(text);
  return out;
}

ScriptImport::Loaded ScriptImport::load(const fs::path& file) {
  std::string extension = file.extension().string();
  // extension() keeps its dot, so ".MD" becomes "md" here; a name without an extension stays empty
  // and is refused.
  if (!extension.empty()) extension.erase(0, 1);
  extension = lowercased(extension);
  if (extension != "md" && extension != "markdown" && extension != "txt" && extension != "text")
    throw Error("Only .md and .txt files can be a script (this is ." + extension + ").");
  // Regular files only, refused without waiting on them; never more than one byte
  // past the largest is read, so a file that grows is caught too.
  const ReadableFile opened = openForReading(file, ReadBounds(std::numeric_limits<std::uintmax_t>::max()));
  if (opened.size() > kLargestBytes) throw Error(tooLarge(opened.size()));
  std::string data(kLargestBytes + 1, '\0');
  std::size_t have = 0;
  while (have < data.size()) {
    // A read may return fewer bytes than asked for, so the loop goes on until the end of the file
    // or a full buffer. One interrupted by a signal is simply repeated.
    const ssize_t got = ::read(opened.fd(), data.data() + have, data.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      // errno is copied at once, since building the message could change it.
      const int error = errno;
      throw FileError("The file couldn't be read: " + std::generic_category().message(error) + ".", error);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  // Cuts off the zero bytes the buffer was filled with beyond what was read.
  data.resize(have);
  if (have > kLargestBytes) throw Error(tooLarge(have));
  if (!validUtf8(data)) throw Error(std::string(kNotUtf8));
  return read(data, file.stem().string());
}

std::string ScriptImport::spokenText(std::string_view markdown) {
  static const std::regex pause(R"((^|[^:/])//(?:\d+(?:\.\d+)? ?s\b)?)");
  std::string out;
  bool comment = false, first = true;
  for (const std::string_view raw : linesOf(markdown)) {
    const std::string_view line = trimHorizontalWhitespace(raw);
    if (comment) {
      // The line that closes a comment is dropped whole, including text after "-->".
      comment = line.find("-->") == std::string_view::npos;
      continue;
    }
    if (line.starts_with("<!--")) {
      comment = line.find("-->") == std::string_view::npos;
      continue;
    }
    const std::string lower = lowercased(line);
    // Cue and note lines must open and close with their brackets: "[cue: smile]" is dropped, but
    // "[cue: smile] Hello" is kept as speech.
    if (line.starts_with("#") || (line.starts_with("[[") && line.ends_with("]]")) ||
        (lower.starts_with("[cue:") && lower.ends_with("]")) || (lower.starts_with("[note:") && lower.ends_with("]")))
      continue;
    if (!first) out += '\n';
    first = false;
    out += line.find("//") == std::string_view::npos ? std::string(line)
                                                     : std::regex_replace(std::string(line), pause, "$1 ");
  }
  return out;
}

std::optional<std::string> ScriptImport::verbatimProblem(const Script& script, std::string_view source) {
  std::vector<std::string> mine;
  for (const ScriptWord& word : script.words) mine.push_back(word.token);
  const std::vector<std::string> theirs = speechWords(spokenText(source));
  // n becomes the number of leading words that agree, so only the first difference is reported. "a
  // b c" against "a b d" stops at n = 2, shown as word 3.
  std::size_t n = 0;
  while (n < mine.size() && n < theirs.size() && mine[n] == theirs[n]) ++n;
  if (n == mine.size() && n == theirs.size()) return std::nullopt;
  std::string note;
  // When the script ends early, n is one past its last word; the min steps back so that the last
  // beat is named. An empty script has no beat to name.
  if (!mine.empty())
    if (const auto beat = script.beatIndex(static_cast<std::int64_t>(std::min(n, mine.size() - 1))))
      note = " (beat \"" + script.beats[static_cast<std::size_t>(*beat)].title + "\")";
  // Up to four agreeing words give the context: n = 6 takes words 2 to 5, counted from 0.
  const std::size_t from = n >= 4 ? n - 4 : 0;
  const std::string before = joined(theirs, from, n - from);
  const std::string context = before.empty() ? std::string() : "after \"" + before + "\" ";
  const std::string position = std::to_string(n + 1);
  // Equal lists have already returned, so the source has at least one more word here.
  if (n == mine.size())
    return "Verbatim: the script stops at word " + position + note + " " + context + "but the source goes on: \"" +
           joined(theirs, n, 8) + "\u2026\". Keep every word of the person's script.";
  if (n == theirs.size())
    return "Verbatim: word " + position + note + " adds \"" + joined(mine, n, 6) + "\" " + context +
           "after the source ends. Keep the person's words as written.";
  return "Verbatim: word " + position + note + " differs " + context + "\u2014 the source says \"" +
         joined(theirs, n, 6) + "\", the script says \"" + joined(mine, n, 6) +
         "\". Keep the person's words as written; only add headings and cues.";
}

}  // namespace brevanto
