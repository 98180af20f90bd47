#include "scripts/ScriptDrafts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/JsonFields.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"
#include "model/script/Script.h"
#include "scripts/ScriptLibrary.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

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

std::string_view trimSpacesAndTabs(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// A report says a draft runs long once it reads a quarter and five seconds past
// its target.
constexpr double kLongestShare = 1.25;
constexpr double kSpareSeconds = 5;

// Whether every word of the person's text (read as plain words: their own text
// need not be in the prompter's format) is still spoken in the draft, in order.
bool keepsEveryWord(const Script& draft, std::string_view source) {
  std::vector<std::string> words;
  std::string_view rest = source;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(" \t\r\n");
    const std::string word = normalizedWord(rest.substr(0, end));
    if (!word.empty()) words.push_back(word);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::size_t at = 0;
  for (const auto& word : words) {
    while (at < draft.words.size() && draft.words[at].token != word) ++at;
    if (at == draft.words.size()) return false;
    ++at;
  }
  return true;
}

// The blanks of "[fill: …]", in order, each as written inside.
std::vector<std::string> blanksOf(std::string_view markdown) {
  std::vector<std::string> out;
  constexpr std::string_view opening = "[fill:";
  std::size_t at = 0;
  while ((at = markdown.find(opening, at)) != std::string_view::npos) {
    const auto close = markdown.find(']', at);
    const auto line = markdown.find('\n', at);
    if (close == std::string_view::npos || (line != std::string_view::npos && line < close)) {
      at += opening.size();
      continue;
    }
    const std::string_view inside = trimWhitespace(markdown.substr(at + opening.size(), close - at - opening.size()));
    if (!inside.empty()) out.emplace_back(inside);
    at = close + 1;
  }
  return out;
}

std::string tooLarge(std::uintmax_t bytes) {
  return "The file is " + std::to_string(bytes / 1000) + " KB; scripts can be up to 200 KB.";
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

ScriptDraftReport ScriptDraftReport::of(const ScriptDraft& draft, double wordsPerMinute) {
  const double pace = wordsPerMinute > 0 ? wordsPerMinute : Script::kDefaultWordsPerMinute;
  const Script script = Script::parse(draft.markdown);
  ScriptDraftReport report;
  report.wordCount = static_cast<std::int64_t>(script.words.size());
  report.estimatedSeconds = script.estimatedSeconds(pace);
  bool titled = false;
  for (const auto& beat : script.beats) {
    BeatSummary summary;
    summary.title = beat.title;
    for (const auto& block : beat.blocks) {
      summary.words += block.wordCount();
      if (block.kind == Script::Block::Kind::cue) summary.cues.push_back(block.plain);
    }
    // What stands between the title and the first beat is no beat of its own.
    if (beat.title.empty() && summary.words == 0 && summary.cues.empty()) continue;
    titled = titled || !beat.title.empty();
    summary.seconds = beat.estimatedSeconds(pace);
    report.beats.push_back(std::move(summary));
  }
  if (!titled) report.problems.emplace_back(kNoBeats);
  if (report.wordCount == 0) report.problems.emplace_back(kNoWords);
  if (draft.targetSeconds && *draft.targetSeconds > 0 &&
      report.estimatedSeconds > *draft.targetSeconds * kLongestShare + kSpareSeconds)
    report.problems.push_back(fmt::format("It reads in about {} s, over the {} s target: cut some lines.",
                                          clampedInt64(std::round(report.estimatedSeconds)),
                                          clampedInt64(std::round(*draft.targetSeconds))));
  if (draft.verbatim && draft.sourceText && !keepsEveryWord(script, *draft.sourceText))
    report.problems.emplace_back(kWordsChanged);
  auto blanks = blanksOf(draft.markdown);
  if (!blanks.empty()) report.fills = std::move(blanks);
  return report;
}

ScriptDrafts::ScriptDrafts(std::function<double()> wordsPerMinute, QObject* parent)
    : QObject(parent), wordsPerMinute_(std::move(wordsPerMinute)) {}

ScriptDrafts::~ScriptDrafts() = default;

ScriptDraftReport ScriptDrafts::setCurrent(ScriptDraft draft) {
  ScriptDraftReport report = ScriptDraftReport::of(draft, wordsPerMinute_ ? wordsPerMinute_() : 0);
  if (current_ == draft && report_ == report) return report;
  current_ = std::move(draft);
  report_ = report;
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
    if (fs::is_regular_file(file, ec)) {
      writeFileAtomically(file, current_->markdown);
      return file;
    }
  }
  const std::string title = trimWhitespace(current_->title).empty() ? std::string(kDefaultFileTitle) : current_->title;
  const fs::path file = library.save(title, current_->markdown);
  ScriptDraft draft = *current_;
  draft.fileURL = file.string();
  setCurrent(std::move(draft));
  return file;
}

ScriptImport ScriptImport::load(const fs::path& file) {
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  if (extension != "md" && extension != "markdown" && extension != "txt" && extension != "text")
    throw Error("Only .md and .txt files can be a script (this is ." + extension + ").");
  std::string data;
  try {
    data = readFile(file, ReadBounds(kLargestBytes));
  } catch (const FileError& e) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!ec && fs::is_regular_file(file, ec) && size > kLargestBytes) throw Error(tooLarge(size));
    throw;
  }
  if (!validUtf8(data)) throw Error(std::string(kNotUtf8));
  if (data.starts_with("\xEF\xBB\xBF")) data.erase(0, 3);
  if (std::ranges::all_of(data, [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
    throw Error(std::string(kEmpty));

  ScriptImport out;
  out.isNotes = true;
  std::optional<std::string> heading;
  std::string_view rest = data;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!heading && line.starts_with("# ")) heading = std::string(trimSpacesAndTabs(line.substr(2)));
    if (trimSpacesAndTabs(line).starts_with("## ")) out.isNotes = false;
  }
  out.title = heading.value_or(file.stem().string());
  out.text = std::move(data);
  return out;
}

}  // namespace brevanto
