/*
 * Has a language model write a song, then improves it in rounds of checks and line fixes. The
 * whole run is driven by write: it asks for a draft, songFromAnswer turns that into a bounded
 * Song, check measures it, and each round sends the weak lines out and hands the reply to
 * applyFixes. Song and report travel as a pair, because line ids are positions in the sheet parsed
 * from those very lyrics. A round that makes the checks worse is thrown away, so it costs a
 * request but not the song.
 */
#include "voice/SongWriter.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include <QRegularExpression>
#include <QString>

#include <unicode/normalizer2.h>

#include "foundation/Folding.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "voice/lyrics/CaptionParser.h"

namespace brevanto::SongWriter {

namespace {

const auto kHookFields = std::tuple{
    field("text", &HookOption::text),
    field("score", &HookOption::score),
    field("why", &HookOption::why),
};
const auto kGlossFields = std::tuple{
    field("line", &GlossLine::line),
    field("english", &GlossLine::english),
    field("unsure", &GlossLine::unsure),
};
const auto kPlanSectionFields = std::tuple{
    field("tag", &Plan::Section::tag),
    field("lines", &Plan::Section::lines),
    field("bars", &Plan::Section::bars),
};
const auto kPlanFields = std::tuple{
    field("pov", &Plan::pov),           field("tense", &Plan::tense), field("metaphor", &Plan::metaphor),
    field("details", &Plan::details),   field("arc", &Plan::arc),     field("dialect", &Plan::dialect),
    field("sections", &Plan::sections),
};
const auto kFitFields = std::tuple{
    field("score", &Fit::score),   field("lines", &Fit::lines),
    field("issues", &Fit::issues), field("neededSeconds", &Fit::neededSeconds),
    field("passed", &Fit::passed),
};
const auto kSongFields = std::tuple{
    field("title", &Song::title),
    field("lyrics", &Song::lyrics),
    field("style", &Song::style),
    field("tags", &Song::tags),
    field("bpm", &Song::bpm),
    field("key", &Song::key),
    field("seconds", &Song::seconds),
    field("lineOptions", &Song::lineOptions),
    field("rhymes", &Song::rhymes),
    field("hookOptions", &Song::hookOptions),
    field("plan", &Song::plan),
    field("gloss", &Song::gloss),
    field("scan", &Song::scan),
    field("rubric", &Song::rubric),
    field("rubricScore", &Song::rubricScore),
    field("timeSignature", &Song::timeSignature),
    field("language", &Song::language),
    field("tradition", &Song::tradition),
    field("fit", &Song::fit),
    field("needsAnswer", &Song::needsAnswer),
    field("rounds", &Song::rounds),
};
// This table and the ones for Draft and Fixes are only used for decoding: they describe what the
// model sends, and nothing here writes them back.
const auto kMetasFields = std::tuple{
    field("bpm", &Draft::Metas::bpm),
    field("key", &Draft::Metas::key),
    field("timeSignature", &Draft::Metas::timeSignature),
    field("language", &Draft::Metas::language),
    field("seconds", &Draft::Metas::seconds),
};
const auto kDraftFields = std::tuple{
    field("title", &Draft::title),       field("hookOptions", &Draft::hookOptions),
    field("plan", &Draft::plan),         field("lyrics", &Draft::lyrics),
    field("style", &Draft::style),       field("caption", &Draft::caption),
    field("tags", &Draft::tags),         field("bpm", &Draft::bpm),
    field("key", &Draft::key),           field("seconds", &Draft::seconds),
    field("metas", &Draft::metas),       field("gloss", &Draft::gloss),
    field("scan", &Draft::scan),         field("rubric", &Draft::rubric),
    field("question", &Draft::question), field("lineOptions", &Draft::lineOptions),
    field("rhymes", &Draft::rhymes),
};
const auto kFixFields = std::tuple{
    field("id", &Fixes::Fix::id),
    field("line", &Fixes::Fix::line),
    field("scan", &Fixes::Fix::scan),
    field("english", &Fixes::Fix::english),
};
const auto kFixesFields = std::tuple{
    field("fixes", &Fixes::fixes),
    field("remove", &Fixes::remove),
    field("caption", &Fixes::caption),
};

std::string trimmed(std::string_view text) { return std::string(trimWhitespace(text)); }

// Case, diacritics and width folded, for finding the title inside a line.
std::string foldedTitle(std::string_view text) {
  // NFKC runs first so that a full-width A becomes a plain A before case and accents are folded.
  // If ICU reports an error the text goes on without this step, which makes title matching
  // stricter but doesn't stop the work.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  std::string wide(text);
  if (U_SUCCESS(status)) {
    const icu::UnicodeString normal = nfkc->normalize(toUnicode(text), status);
    if (U_SUCCESS(status)) wide = toUtf8(normal);
  }
  return trimmed(foldedForLookup(wide));
}

// An exact match wins over one that differs only in case, and the offered spelling is returned: "c
// Minor" against an offered "C minor" gives "C minor".
std::optional<std::string> snapped(const std::vector<std::string>& offered, const std::string& value) {
  if (std::ranges::find(offered, value) != offered.end()) return value;
  const std::string lower = lowercased(value);
  for (const std::string& o : offered)
    if (lowercased(o) == lower) return o;
  return std::nullopt;
}

// A closing line feed yields a last empty entry, so "a\n" becomes "a" and "", and joinLines
// restores the text exactly. Entry n - 1 is line number n, which applyFixes relies on.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\n") + lines[i];
  return out;
}

std::string leadingSpaces(const std::string& raw) {
  std::size_t n = 0;
  while (n < raw.size() && (raw[n] == ' ' || raw[n] == '\t')) ++n;
  return raw.substr(0, n);
}

// A line without an entry scores 0, so one that drops out of the fresh report counts as worse than
// any positive score it had before.
int scoreOf(const CheckReport& report, int id) {
  for (const LineReport& line : report.lines)
    if (line.id == id) return line.score;
  return 0;
}

bool failsOnLine(const CheckReport& report, int id) {
  return std::ranges::any_of(report.issues, [id](const CheckIssue& issue) {
    return issue.severity == CheckIssue::Severity::fail && issue.line == id;
  });
}

bool inRange(int id, std::size_t size) { return id >= 0 && static_cast<std::size_t>(id) < size; }

std::vector<std::string> rubricBelowTwo(const Song& song) {
  std::vector<std::string> out;
  if (!song.rubric) return out;
  for (const auto& [item, value] : *song.rubric)  // a map walks its keys in ascending order
    if (value < 2) out.push_back(item);
  return out;
}

// When the report names no line to rewrite, the four lowest scores are sent, so a song that is
// weak only as a whole still gives the model lines to work on. The stable sort keeps sheet order
// among equals: scores 90, 70, 80, 70, 60 for ids 0 to 4 pick 4, 1, 3, 2, which are sent as 1, 2,
// 3, 4.
std::vector<int> linesToFix(const CheckReport& report) {
  std::vector<int> ids = report.linesToRewrite();
  if (!ids.empty()) return ids;
  std::vector<LineReport> lines = report.lines;
  std::ranges::stable_sort(lines, {}, &LineReport::score);
  for (std::size_t i = 0; i < lines.size() && i < 4; ++i) ids.push_back(lines[i].id);
  std::ranges::sort(ids);
  return ids;
}

Song withFit(Song song, const CheckReport& report, std::optional<int> rounds) {
  song.fit = fitOf(report);
  song.rounds = rounds;
  return song;
}

}  // namespace

// Blank lyrics mean a new song even when a line or a revision is set, since both need existing
// text to work on. A line then takes precedence over a revision.
Mode Brief::mode() const {
  if (!lyrics || trimWhitespace(*lyrics).empty()) return Mode::write;
  if (line && !line->empty()) return Mode::line;
  return Mode::revise;
}

HookOption HookOption::fromJson(const Json& j) { return decodeFields<HookOption>(j, kHookFields); }
Json HookOption::toJson() const { return encodeFields(*this, kHookFields); }
GlossLine GlossLine::fromJson(const Json& j) { return decodeFields<GlossLine>(j, kGlossFields); }
Json GlossLine::toJson() const { return encodeFields(*this, kGlossFields); }
Plan::Section Plan::Section::fromJson(const Json& j) { return decodeFields<Plan::Section>(j, kPlanSectionFields); }
Json Plan::Section::toJson() const { return encodeFields(*this, kPlanSectionFields); }
Plan Plan::fromJson(const Json& j) { return decodeFields<Plan>(j, kPlanFields); }
Json Plan::toJson() const { return encodeFields(*this, kPlanFields); }
Fit Fit::fromJson(const Json& j) { return decodeFields<Fit>(j, kFitFields); }
Json Fit::toJson() const { return encodeFields(*this, kFitFields); }
Song Song::fromJson(const Json& j) { return decodeFields<Song>(j, kSongFields); }
Json Song::toJson() const { return encodeFields(*this, kSongFields); }
Draft::Metas Draft::Metas::fromJson(const Json& j) { return decodeFields<Draft::Metas>(j, kMetasFields); }
Draft Draft::fromJson(const Json& j) { return decodeFields<Draft>(j, kDraftFields); }
Fixes::Fix Fixes::Fix::fromJson(const Json& j) { return decodeFields<Fixes::Fix>(j, kFixFields); }
Fixes Fixes::fromJson(const Json& j) { return decodeFields<Fixes>(j, kFixesFields); }

WriterError WriterError::badAnswer(const std::string& detail) {
  return {Kind::badAnswer, "The lyrics came back unreadable: " + detail + "."};
}
WriterError WriterError::needsAnswer(const std::string& question) {
  return {Kind::needsAnswer, "One question before writing: " + question};
}
WriterError WriterError::noModel() {
  return {Kind::noModel,
          "Writing lyrics needs a cloud model: add an Anthropic key (or another provider's) in Settings."};
}

// All three tests must hold. A fit of 90 with one line at 59 doesn't pass; a fit of 75 with each
// line at 60 or more and no failures does.
bool passes(const CheckReport& report) {
  if (!report.failures().empty()) return false;
  if (std::ranges::any_of(report.lines, [](const LineReport& l) { return l.score < 60; })) return false;
  return report.fit >= 75;
}

Fit fitOf(const CheckReport& report) {
  return {report.fit, report.lines, report.issues, report.neededSeconds, passes(report)};
}

std::string answerData(std::string_view answer) {
  // Without the multiline option ^ and $ bind to the ends of the whole text, so only an outer code
  // fence is removed, along with its language word, and back-ticks inside the JSON stay.
  static const QRegularExpression fence(QStringLiteral("^```[A-Za-z]*\\s*|\\s*```$"));
  QString text = QString::fromStdString(trimmed(answer));
  text.replace(fence, QString());
  return text.toStdString();
}

Song songFromAnswer(std::string_view answer, const Brief& brief, const std::vector<std::string>& styles,
                    const std::vector<std::string>& keys, const std::optional<SongTradition>& tradition) {
  if (answer.size() > kLargestAnswer) throw WriterError::badAnswer("the answer is larger than 1 MB");
  Draft draft;
  try {
    draft = Draft::fromJson(parseJson(answerData(answer)));
  } catch (const JsonError& e) {
    throw WriterError::badAnswer(e.what());
  }
  const std::string question = trimmed(draft.question.value_or(""));
  const Draft::Metas metas = draft.metas.value_or(Draft::Metas{});

  Song song;
  song.title = draft.title.value_or("");
  // A caption wins over the tags by being present, even when it is empty.
  const std::string caption = draft.caption ? *draft.caption : draft.tags.value_or("");
  // The brief comes first, then the metas, then the draft's own field, then 118. The clamp is
  // applied last and so binds the brief too: a brief of 220 gives 200. The seconds below follow
  // the same order.
  song.bpm = std::clamp(brief.bpm ? *brief.bpm : metas.bpm ? *metas.bpm : draft.bpm.value_or(118), 50, 200);
  song.seconds = std::clamp(brief.seconds   ? *brief.seconds
                            : metas.seconds ? *metas.seconds
                                            : draft.seconds.value_or(120),
                            30, 240);
  song.key = metas.key ? *metas.key : draft.key.value_or("");
  // Empty lists are left unset, so later code sees no difference between a part the model skipped
  // and one it sent empty.
  if (draft.hookOptions && !draft.hookOptions->empty()) song.hookOptions = draft.hookOptions;
  if (draft.gloss && !draft.gloss->empty()) song.gloss = draft.gloss;
  if (draft.scan && !draft.scan->empty()) song.scan = draft.scan;
  song.plan = draft.plan;
  song.lineOptions = draft.lineOptions;
  song.rhymes = draft.rhymes;
  if (draft.rubric && !draft.rubric->empty()) {
    std::map<std::string, int> rubric;
    long long sum = 0;
    for (const auto& [item, value] : *draft.rubric) {
      // Each mark is held to 0 to 2 before it is summed, which keeps the percentage within 0 to
      // 100. Marks of 2, 1 and 5 count as 2, 1 and 2: 5 of 6 points, a score of 83. The test for
      // an empty rubric above also prevents a division by zero.
      rubric[item] = std::clamp(value, 0, 2);
      sum += rubric[item];
    }
    song.rubric = rubric;
    song.rubricScore =
        static_cast<int>(std::lround(static_cast<double>(sum) / (2.0 * static_cast<double>(rubric.size())) * 100.0));
  }
  song.language = brief.language;
  if (tradition) song.tradition = tradition->name;

  std::string signature = "4";
  if (tradition && tradition->meter)
    signature = tradition->meter->aceTimeSignature;
  else if (metas.timeSignature)
    signature = *metas.timeSignature;
  // Only these four spellings are kept, whether from the tradition or the model; "6/8" or "12"
  // falls back to "4".
  if (signature != "2" && signature != "3" && signature != "4" && signature != "6") signature = "4";
  song.timeSignature = signature;

  const std::string draftStyle = draft.style.value_or("");
  // With no styles on offer the model's own text stands. Otherwise the brief's style is used only
  // if it is offered letter for letter; failing that the model's style is matched without regard
  // to case, and the first offered style is the last resort. Keys follow the same pattern below,
  // without a step for the brief.
  if (styles.empty()) {
    song.style = draftStyle;
  } else if (brief.style && std::ranges::find(styles, *brief.style) != styles.end()) {
    song.style = *brief.style;
  } else {
    song.style = snapped(styles, draftStyle).value_or(styles.front());
  }
  song.key = keys.empty() ? song.key : snapped(keys, song.key).value_or(keys.front());
  song.tags = CaptionParser::voiceParts(caption);

  // The gloss and scan describe sung lines, so they go together with the lyrics. The empty lyrics
  // later make write return before any check.
  if (brief.voice == "Instrumental") {
    song.lyrics.clear();
    song.gloss.reset();
    song.scan.reset();
  } else {
    song.lyrics = trimmed(LyricSheet::normalizeNewlines(draft.lyrics.value_or("")));
  }
  // A question counts only when no lyrics came with it; if the model both asks and writes, the
  // lyrics are used and the question is dropped.
  if (!question.empty() && song.lyrics.empty()) {
    song.needsAnswer = question;
  } else if (brief.voice != "Instrumental" && song.lyrics.empty()) {
    throw WriterError::badAnswer("no lyrics");
  }
  return song;
}

// Builds the checker's input afresh from the song, so the report describes exactly the song passed
// in. During a round applyFixes calls it once after the edits and again if it has put a line back.
CheckReport check(const Song& song, const Brief& brief, const std::optional<SongTradition>& tradition) {
  LyricChecks::Input input;
  input.lyrics = song.lyrics;
  input.caption = song.tags;
  input.title = song.title;
  input.language = SongLanguage::find(song.language);
  input.style = song.style;
  input.bpm = song.bpm;
  input.seconds = song.seconds;
  if (tradition) input.tradition = tradition->checks();
  input.scan = song.scan.value_or(std::vector<std::string>{});
  input.brief = brief.about;
  return LyricChecks::run(input);
}

// Puts in new lines, takes out removed ones, checks the result, undoes single lines that got
// worse, and then accepts or refuses the round as a whole. Ids index the sheet parsed before any
// edit, while raw holds the text line by line; line.number, counted from 1, links the two.
Applied applyFixes(const Fixes& fixes, const Song& song, const CheckReport& report, const Brief& brief,
                   const std::optional<SongTradition>& tradition) {
  const std::string text = LyricSheet::normalizeNewlines(song.lyrics);
  const LyricSheet sheet = LyricSheet::parse(text);
  std::vector<std::string> raw = splitLines(text);
  const std::string title = foldedTitle(song.title);

  Song next = song;
  std::map<int, std::pair<std::string, std::string>> replaced;  // id: old, new
  // A model may send more fixes than the sheet has lines; no more are read.
  const std::size_t fixCount = std::min(fixes.fixes.size(), sheet.lines.size());
  for (std::size_t i = 0; i < fixCount; ++i) {
    const Fixes::Fix& fix = fixes.fixes[i];
    if (!inRange(fix.id, sheet.lines.size())) continue;
    const LyricSheet::Line& line = sheet.lines[static_cast<std::size_t>(fix.id)];
    const std::string newText = trimmed(fix.line);
    // The untrimmed text is searched, so even a closing line feed refuses the fix. One entry has
    // to stay one line, or ids in the fresh report would no longer match those in the old one.
    if (newText.empty() || fix.line.find('\n') != std::string::npos) continue;
    if (LyricSheet::sectionTag(newText) || newText == line.text) continue;
    // A line that carries the title must keep it. With the title "Blue Rain", "Oh, blue rain
    // falls" may become "Blue rain keeps falling" but not "The water falls".
    if (!title.empty() && foldedTitle(line.text).find(title) != std::string::npos &&
        foldedTitle(newText).find(title) == std::string::npos)
      continue;
    const auto at = static_cast<std::size_t>(line.number - 1);
    if (at >= raw.size()) continue;
    raw[at] = leadingSpaces(raw[at]) + newText;
    replaced[fix.id] = {line.text, newText};
    // The scan goes by line id, while the gloss below is found by the line's text, so for a
    // refrain sung several times only the first matching gloss entry changes.
    if (fix.scan && !fix.scan->empty() && next.scan && inRange(fix.id, next.scan->size()))
      (*next.scan)[static_cast<std::size_t>(fix.id)] = *fix.scan;
    if (fix.english && !fix.english->empty() && next.gloss) {
      for (GlossLine& gloss : *next.gloss) {
        if (gloss.line != line.text) continue;
        gloss.line = newText;
        gloss.english = *fix.english;
        break;
      }
    }
  }

  // Highest id first, so that an erased line doesn't move those still to be erased: taking out 2
  // before 5 would leave the old 5 at 4. The set also drops repeated ids, which would otherwise
  // erase a neighbour.
  std::set<int, std::greater<>> removals;
  for (int id : fixes.remove.value_or(std::vector<int>{}))
    if (inRange(id, sheet.lines.size())) removals.insert(id);
  for (int id : removals) {
    const auto at = static_cast<std::size_t>(sheet.lines[static_cast<std::size_t>(id)].number - 1);
    if (at < raw.size()) raw.erase(raw.begin() + static_cast<std::ptrdiff_t>(at));
    if (next.scan && inRange(id, next.scan->size())) next.scan->erase(next.scan->begin() + id);
  }
  if (fixes.caption && !trimWhitespace(*fixes.caption).empty()) next.tags = CaptionParser::voiceParts(*fixes.caption);

  next.lyrics = joinLines(raw);
  CheckReport fresh = check(next, brief, tradition);

  // After a removal the ids of the two reports no longer name the same lines, so single lines
  // can't be compared and only the test of the whole round below applies.
  if (removals.empty()) {
    bool reverted = false;
    for (const auto& [id, pair] : replaced) {
      const auto& [oldText, newText] = pair;
      // A line falling from 72 to 70 is put back; one that stays at 72 keeps its new text unless
      // it now has a failure it didn't have before.
      const bool worse = scoreOf(fresh, id) < scoreOf(report, id);
      const bool newFailure = failsOnLine(fresh, id) && !failsOnLine(report, id);
      if (!worse && !newFailure) continue;
      reverted = true;
      std::string& rawLine = raw[static_cast<std::size_t>(sheet.lines[static_cast<std::size_t>(id)].number - 1)];
      // Only the words are swapped back, so the line's indentation is left as it was.
      if (const auto at = rawLine.find(newText); at != std::string::npos) rawLine.replace(at, newText.size(), oldText);
      if (next.gloss) {
        for (GlossLine& gloss : *next.gloss) {
          if (gloss.line != newText) continue;
          gloss.line = oldText;
          break;
        }
      }
      if (next.scan && song.scan && inRange(id, next.scan->size()) && inRange(id, song.scan->size()))
        (*next.scan)[static_cast<std::size_t>(id)] = (*song.scan)[static_cast<std::size_t>(id)];
    }
    if (reverted) {
      next.lyrics = joinLines(raw);
      // The report has to match the text with its lines put back, because it decides acceptance
      // and becomes the baseline for the next round.
      fresh = check(next, brief, tradition);
    }
  }

  const std::size_t before = report.failures().size();
  const std::size_t after = fresh.failures().size();
  // Fewer failures are enough even if the fit drops; with equal failures the fit must not fall.
  // From 3 failures and a fit of 70, 2 failures at 66 is accepted and 3 at 69 is refused. A
  // refusal returns the old song and report together, which also undoes removals and a new
  // caption.
  const bool accepted = after <= before && (after < before || fresh.fit >= report.fit);
  if (!accepted) return {song, report};
  next.fit = fitOf(fresh);
  return {std::move(next), std::move(fresh)};
}

QCoro::Task<Song> write(Brief brief, std::vector<std::string> styles, std::vector<std::string> keys, int rounds,
                        std::shared_ptr<SongLyricsModel> model) {
  if (!model) throw WriterError::noModel();
  // A tradition the catalog doesn't have gives nothing, and the song is then written and checked
  // without one.
  const std::optional<SongTradition> tradition = SongTradition::find(brief.tradition);
  const std::string answer = co_await model->askJSON(systemText(), writingPrompt(brief, styles, keys, tradition),
                                                     std::string(kSongSchemaName), songSchema());
  Song song = songFromAnswer(answer, brief, styles, keys, tradition);
  // A question or an instrumental has no lines to check, so the song goes back without a fit or a
  // round count.
  if (song.needsAnswer || song.lyrics.empty()) co_return song;

  CheckReport report = check(song, brief, tradition);
  // A single-line request is measured but never sent for fixes, so this loop can't rewrite the
  // lines around it.
  if (brief.mode() == Mode::line || rounds <= 0) co_return withFit(std::move(song), report, 0);

  // Taken once, from the first draft: fix replies carry no rubric, so the marks never change. That
  // is why they count in the first pass only; tested later, a weak rubric would use up every
  // round.
  const std::vector<std::string> below = rubricBelowTwo(song);
  const bool rubricWeak = song.rubricScore && *song.rubricScore < 80;
  for (int pass = 1; pass <= rounds; ++pass) {
    // Returning here means this pass sent nothing, hence pass - 1: a draft that is good at once
    // reports 0 rounds.
    if (pass == 1 ? (passes(report) && !rubricWeak) : passes(report))
      co_return withFit(std::move(song), report, pass - 1);
    // Normalised and parsed just as applyFixes does it, so the ids shown to the model are the ones
    // its fixes are resolved against.
    const std::string text = LyricSheet::normalizeNewlines(song.lyrics);
    const LyricSheet sheet = LyricSheet::parse(text);
    Song shown = song;
    shown.fit = fitOf(report);
    const std::vector<std::string> rubric = pass == 1 && rubricWeak ? below : std::vector<std::string>{};
    const std::string reply = co_await model->askJSON(
        systemText(), fixPrompt(shown, sheet.lines, sheet, report.lines, linesToFix(report), rubric),
        std::string(kFixesSchemaName), fixesSchema());
    std::optional<Fixes> fixes;
    if (reply.size() <= kLargestAnswer) {
      try {
        fixes = Fixes::fromJson(parseJson(answerData(reply)));
      } catch (const JsonError&) {
      }
    }
    // Unlike the first answer, an oversized or unreadable fix reply is no error: a usable song
    // already exists, so it is returned as it stands.
    if (!fixes) co_return withFit(std::move(song), report, pass - 1);
    Applied applied = applyFixes(*fixes, song, report, brief, tradition);
    // After a refused round this is the same pair as before; the round still counts, and the next
    // pass asks again about the same song.
    song = std::move(applied.song);
    report = std::move(applied.report);
    if (passes(report)) co_return withFit(std::move(song), report, pass);
  }
  // Reached when the rounds run out without a pass. The song is still returned, with passed false
  // in its fit.
  co_return withFit(std::move(song), report, rounds);
}

}  // namespace brevanto::SongWriter
