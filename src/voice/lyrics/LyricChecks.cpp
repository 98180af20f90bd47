/*
 * Judges a song's lyrics and caption: run parses the text into a sheet, scans each sung line into
 * syllables, scores it against meter, pace and partner line, then checks form, stock phrases,
 * rhyme, script, duration and caption. The checks append to one shared CheckReport, so the order
 * of the calls is the order of the findings. A line's id doubles as its index into sheet.lines and
 * into the scans, so the scans must hold one entry per line in sheet order. Song-wide checks take
 * the parsed sheet, and the rhyme check also needs the finished scans.
 */
#include "voice/lyrics/LyricChecks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <fmt/format.h>

#include "foundation/Folding.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "voice/lyrics/LyricSheet.h"
#include "voice/lyrics/Rhyme.h"
#include "voice/lyrics/Scalars.h"
#include "voice/lyrics/Scansion.h"

namespace brevanto {

namespace {

// One table serves both decoding and encoding, so the two can't drift apart. The strings are the
// JSON keys: renaming a member is harmless to stored reports, renaming a string is not.
const auto kIssueFields = std::tuple{
    field("rule", &CheckIssue::rule),
    field("severity", &CheckIssue::severity),
    field("message", &CheckIssue::message),
    field("line", &CheckIssue::line),
};

// run fills "section" with the raw tag (empty for a line outside any section) and "syllables" with
// the full scanned count, optional syllables included.
const auto kLineFields = std::tuple{
    field("id", &LineReport::id),           field("section", &LineReport::section),
    field("text", &LineReport::text),       field("syllables", &LineReport::syllables),
    field("shape", &LineReport::shape),     field("score", &LineReport::score),
    field("defects", &LineReport::defects),
};

// "fit" is the rounded mean of the line scores, and "neededSeconds" is set even when the song is
// short enough.
const auto kReportFields = std::tuple{
    field("issues", &CheckReport::issues),
    field("lines", &CheckReport::lines),
    field("fit", &CheckReport::fit),
    field("neededSeconds", &CheckReport::neededSeconds),
};

// Looks at the modifiers after the section name, not at the name itself, and matches inside words,
// so "Rapped" counts too. Callers add the hip-hop verse case themselves.
bool isRapSection(const LyricSheet::Section& section) {
  for (const auto& m : section.modifiers)
    if (lowercased(m).find("rap") != std::string::npos) return true;
  return false;
}

// std::round takes halves away from zero, so 6.5 becomes 7 and never 6, as rounding to even would
// give.
long long roundedHalfAway(double v) { return static_cast<long long>(std::round(v)); }

// Each pattern is compiled the first time it is asked for and then kept: the
// callers name a handful of fixed patterns, and a pattern is immutable, so every
// thread makes its own matchers from the one kept copy.
const icu::RegexPattern* compiled(const char16_t* source) {
  // The lock is held through the compile, so two threads asking for the same new pattern don't
  // compile it twice.
  static std::mutex guard;
  static std::unordered_map<std::u16string, std::unique_ptr<icu::RegexPattern>> kept;
  const std::lock_guard<std::mutex> lock(guard);
  auto [at, fresh] = kept.try_emplace(std::u16string(source));
  if (fresh) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(icu::UnicodeString(source), 0, status));
    // A pattern that fails to compile leaves its null entry in the map, so it isn't tried again
    // and the callers get null each time. Entries are never erased, so a returned pointer stays
    // valid after the lock is released.
    if (U_SUCCESS(status)) at->second = std::move(p);
  }
  return at->second.get();
}

// Searches anywhere in the text; a pattern that must sit at the start carries its own ^. A failure
// at any step reads as no match, so a broken pattern silences its check instead of stopping the
// run.
bool found(const char16_t* source, const std::string& text) {
  const icu::RegexPattern* p = compiled(source);
  if (!p) return false;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string without copying it, so the string needs a name and must
  // outlive the matcher.
  const icu::UnicodeString u = toUnicode(text);
  std::unique_ptr<icu::RegexMatcher> m(p->matcher(u, status));
  if (U_FAILURE(status)) return false;
  const bool hit = m->find(status);
  return U_SUCCESS(status) && hit;
}

// Counts characters as a reader sees them: a letter with a combining accent, or an emoji joined
// from several code points, is one.
std::size_t graphemes(std::string_view text) {
  const icu::UnicodeString u = toUnicode(text);
  icu::BreakIterator& it = characterBreakIterator();
  // The iterator arrives by reference and carries its own text and position, so the text has to be
  // set before the first step.
  it.setText(u);
  std::size_t n = 0;
  // next() skips the boundary at the start and returns the one after each character, so boundaries
  // and characters are equal in number; empty text ends at once with 0.
  for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) ++n;
  return n;
}

// Unicode's Emoji property also covers the digits, # and *, and signs such as ©, which lyrics may
// hold. The lower bound keeps those out, while characters shown as emoji by default pass through
// the first test whatever their code.
bool isEmoji(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_EMOJI_PRESENTATION) || (u_hasBinaryProperty(u, UCHAR_EMOJI) && c > 0x238C);
}

// Width folded as well as case and marks, so a line typed in full-width letters
// (ＮＥＯＮ) or half-width kana is the same line: each wide or narrow form is
// replaced by its ordinary form before the folding.
std::string normalForm(std::string_view text) {
  // Without the normalizer the text is still folded and trimmed, so the comparison loses width
  // folding and nothing else.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || !nfkc) return std::string(trimWhitespace(foldedForLookup(text)));
  const icu::UnicodeString u = toUnicode(text);
  icu::UnicodeString plain;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    // A character outside the basic plane takes two UTF-16 units; stepping by one would land in
    // the middle of its pair.
    i += U16_LENGTH(c);
    const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    // Normalizing just these two types keeps other compatibility characters, such as ligatures and
    // superscripts, from being rewritten as NFKC over the whole string would do.
    if (type == U_DT_WIDE || type == U_DT_NARROW)
      plain.append(nfkc->normalize(icu::UnicodeString(c), status));
    else
      plain.append(c);
  }
  // One test after the loop is enough: ICU calls leave a failed status in place, so an error in
  // any round is still seen here.
  if (U_FAILURE(status)) return std::string(trimWhitespace(foldedForLookup(text)));
  return std::string(trimWhitespace(foldedForLookup(toUtf8(plain))));
}

// Returns the text unchanged on any failure, so a caller can use the result without a test. The
// replacement follows ICU's syntax, where $ and the backslash have a special meaning.
std::string replaceAll(const char16_t* source, const std::string& text, const char16_t* replacement) {
  const icu::RegexPattern* p = compiled(source);
  if (!p) return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString u = toUnicode(text);
  std::unique_ptr<icu::RegexMatcher> m(p->matcher(u, status));
  if (U_FAILURE(status)) return text;
  const icu::UnicodeString out = m->replaceAll(icu::UnicodeString(replacement), status);
  return U_SUCCESS(status) ? toUtf8(out) : text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Leave out the line for a finding about the whole song; linesToRewrite then has nothing to pick
// up from it.
void fail(CheckReport& report, std::string rule, std::string message, std::optional<int> line = std::nullopt) {
  report.issues.push_back({std::move(rule), CheckIssue::Severity::fail, std::move(message), line});
}
// Same shape as fail, but a warning appears neither in failures() nor, by itself, in
// linesToRewrite().
void warn(CheckReport& report, std::string rule, std::string message, std::optional<int> line = std::nullopt) {
  report.issues.push_back({std::move(rule), CheckIssue::Severity::warn, std::move(message), line});
}

}  // namespace

CheckIssue CheckIssue::fromJson(const Json& j) { return decodeFields<CheckIssue>(j, kIssueFields); }
Json CheckIssue::toJson() const { return encodeFields(*this, kIssueFields); }
LineReport LineReport::fromJson(const Json& j) { return decodeFields<LineReport>(j, kLineFields); }
Json LineReport::toJson() const { return encodeFields(*this, kLineFields); }
CheckReport CheckReport::fromJson(const Json& j) { return decodeFields<CheckReport>(j, kReportFields); }
Json CheckReport::toJson() const { return encodeFields(*this, kReportFields); }

// Returns copies in the order the checks reported them.
std::vector<CheckIssue> CheckReport::failures() const {
  std::vector<CheckIssue> out;
  for (const auto& i : issues)
    if (i.severity == CheckIssue::Severity::fail) out.push_back(i);
  return out;
}

// Two reasons put a line here: a score below 60 (60 itself passes) or a fail that names it. The
// set merges a line that has both and returns the ids in ascending order.
std::vector<int> CheckReport::linesToRewrite() const {
  std::set<int> ids;
  for (const auto& l : lines)
    if (l.score < 60) ids.insert(l.id);
  for (const auto& i : issues)
    if (i.severity == CheckIssue::Severity::fail && i.line) ids.insert(*i.line);
  return {ids.begin(), ids.end()};
}

namespace LyricChecks {

// Entries must be in lower case, since checkFormat lowercases a tag's name before the lookup.
// Numbered tags need no entries of their own: "verse 2" is also looked up as "verse".
const std::unordered_set<std::string>& aceSectionTags() {
  static const std::unordered_set<std::string> tags{
      "intro", "verse", "pre-chorus", "chorus",       "post-chorus", "final chorus",    "bridge",    "hook",    "outro",
      "build", "drop",  "breakdown",  "instrumental", "guitar solo", "piano interlude", "interlude", "fade out"};
  return tags;
}

// Walks the raw text row by row, because tags, blank rows and markup have to be seen where they
// stand, and uses the sheet just to turn a row number into a line id.
void checkFormat(std::string_view lyrics, const LyricSheet& sheet, CheckReport& report) {
  // The limit counts visible characters, not bytes, so accented and non-Latin lyrics get the same
  // room. 3000 passes and 3001 fails.
  if (const std::size_t count = graphemes(lyrics); count > 3000)
    fail(report, "format",
         fmt::format("The lyrics are {} characters; keep them under 3000 (ACE-Step's limit is 4096). Cut a section.",
                     count));
  // Rows that aren't sung lines of the sheet have no entry here, and their findings carry no line
  // id.
  std::map<int, int> idOf;  // text line number to sheet line id
  for (const auto& l : sheet.lines) idOf[l.number] = l.id;
  const std::string text = LyricSheet::normalizeNewlines(lyrics);
  std::vector<std::string_view> rows;
  // Empty rows are kept, and a final newline yields one more empty row. Dropping them would shift
  // the row numbers away from those stored in the sheet.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    rows.push_back(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    // The contains test comes first because operator[] would insert a missing row with id 0, which
    // is a real line's id.
    const std::optional<int> id = idOf.contains(n) ? std::optional<int>(idOf[n]) : std::nullopt;
    const std::string t(trimHorizontalWhitespace(rows[i]));
    // There is no continue after this, so a tag row that holds a model token still gets its tag
    // checks.
    if (t.starts_with('#') || t.find("<|") != std::string::npos)
      fail(report, "format",
           fmt::format("Line {} starts with # or holds a model token; it would break ACE-Step's prompt.", n), id);
    if (const auto tag = LyricSheet::sectionTag(t)) {
      // Splits the tag at " - ": "Chorus - Rap - Whispered" gives three parts, the name "chorus"
      // and two modifiers, and so fails the limit of one below. A hyphen without spaces, as in
      // "Pre-Chorus", doesn't split.
      std::vector<std::string> parts;
      for (std::size_t start = 0;;) {
        const std::size_t end = tag->find(" - ", start);
        parts.push_back(tag->substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 3;
      }
      const std::string name = lowercased(trimWhitespace(parts.front()));
      // "verse 2" loses its digits and then the space before them, leaving "verse". The space is
      // cut just when digits were removed, and the full name is kept for the lookup as well.
      std::string base = name;
      while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.pop_back();
      if (base.size() != name.size())
        while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.pop_back();
      if (!aceSectionTags().contains(name) && !aceSectionTags().contains(base))
        fail(report, "format",
             "[" + *tag +
                 "] isn't a section tag ACE-Step knows; use Verse, Chorus, Pre-Chorus, Bridge, Intro, "
                 "Outro\u2026");
      if (parts.size() > 2)
        fail(report, "format",
             fmt::format("[{}] stacks {} modifiers; keep one, or the model may sing the tag.", *tag, parts.size() - 1));
      // The first row has nothing above it, and the n > 1 test also keeps rows[i - 1] in range.
      if (n > 1 && !trimHorizontalWhitespace(rows[i - 1]).empty())
        fail(report, "format", "Put a blank line before [" + *tag + "].");
      // A tag row ends here, or its own brackets would be reported below as a tag mixed with sung
      // words.
      continue;
    }
    if (t.empty()) continue;
    // Each of the three is its own finding: a line can mix in a tag, markup and an emoji at once.
    if (t.find_first_of("[]") != std::string::npos)
      fail(report, "format", fmt::format("Line {} mixes a tag with sung words; put the tag on its own line.", n), id);
    // The text is one trimmed row, so ^ means the start of the row. "3. Hold me" and "oh yeah x2"
    // match, while "3 little words" doesn't, since the number must be followed by a dot or a
    // bracket.
    if (found(uR"((\(|\b)(x|×)\s?\d\b|\brepeat\b|\(chorus\)|\*|^\d+[.)]\s|^-\s)", lowercased(t)))
      fail(report, "format",
           fmt::format("Line {} has a direction or markup (x2, repeat, *, numbering); write repeats out and keep only "
                       "sung words.",
                       n),
           id);
    // Stops at the first emoji, so a row of five gives one finding.
    for (char32_t c : lyrics::scalars(t)) {
      if (isEmoji(c)) {
        fail(report, "format", fmt::format("Line {} has an emoji; ACE-Step would try to sing it.", n), id);
        break;
      }
    }
  }
  std::size_t withParens = 0;
  for (const auto& l : sheet.lines)
    if (l.text.find('(') != std::string::npos) ++withParens;
  // Doubling the count avoids a fraction: of 10 lines, 5 with brackets pass and 6 warn. The floor
  // of 2 lets a one-line sheet have its brackets.
  if (2 * withParens > std::max<std::size_t>(sheet.lines.size(), 2))
    warn(report, "format",
         fmt::format("{} lines have (backing vocals); keep them to one in two lines or fewer.", withParens));
}

// Checks the chorus, the title's place and the share of repeated lines. The early return protects
// the front() call on the lines further down.
void checkSongForm(const Input& input, const LyricSheet& sheet, CheckReport& report) {
  if (sheet.lines.empty()) return;
  const auto choruses = sheet.choruses();
  if (choruses.empty())
    fail(report, "chorus", "There's no [Chorus]; the hook needs a section that comes back.");
  else if (choruses.size() == 1 && input.seconds >= 46)
    fail(report, "chorus", "The chorus appears once; bring it back at least once more (written out in full).");

  // Title and lines are compared in normal form, so case, marks and width don't matter. An empty
  // title skips the title checks.
  const std::string title = normalForm(input.title);
  if (!title.empty()) {
    // Takes a line id and uses it as an index into sheet.lines. The title may stand anywhere in
    // the line, even inside a longer word.
    const auto has = [&title, &sheet](int id) {
      return normalForm(sheet.lines[static_cast<std::size_t>(id)].text).find(title) != std::string::npos;
    };
    if (!choruses.empty()) {
      // The first chorus stands for them all. If it has no lines, atEnd is false, nothing is
      // counted and the title finding goes out without a line id.
      const auto& c = choruses.front().lineIDs;
      const bool atEnd = !c.empty() && (has(c.front()) || has(c.back()));
      // Counts lines that hold the title, not how often it is sung: twice in one line is still 1.
      const auto titled = std::count_if(c.begin(), c.end(), has);
      const std::optional<int> first = c.empty() ? std::nullopt : std::optional<int>(c.front());
      if (!atEnd && titled == 0)
        fail(
            report, "title",
            "The title \u201c" + input.title + "\u201d isn't in the chorus; put it in the chorus's first or last line.",
            first);
      else if (!atEnd)
        fail(report, "title", "The title is in the chorus but not in its first or last line.", first);
      else if (titled == 1 && c.size() >= 4)
        warn(report, "title", "The title is sung once per chorus; twice makes the hook.", c.back());
    }
    // Independent of the chorus checks, so a short song can get a title finding from both.
    if (input.seconds <= 45 && !has(sheet.lines.front().id))
      fail(report, "title", "A short song opens on its hook: put the title in the first sung line.",
           sheet.lines.front().id);
  }

  // With fewer than eight lines one repeat would swing the share too far to judge.
  if (sheet.lines.size() >= 8) {
    std::set<std::string> different;
    for (const auto& l : sheet.lines) different.insert(normalForm(l.text));
    const double share = static_cast<double>(different.size()) / static_cast<double>(sheet.lines.size());
    // Cut, not rounded: 5 different lines of 20 are a share of 0.25 and warn as 25%, and 18 of 20
    // warn as 90%. Between 0.35 and 0.85, both included, nothing is said.
    const int percent = static_cast<int>(share * 100);
    if (share < 0.35)
      warn(report, "repetition", fmt::format("Only {}% of lines are different; it will feel monotonous.", percent));
    else if (share > 0.85)
      warn(report, "repetition",
           fmt::format("{}% of lines are different; repeat the chorus word for word so there's a hook.", percent));
  }
}

// Makes a scan hint comparable with its lyric line by dropping what a hint may add: the combining
// acute used as a stress mark, and the Arabic vowel signs. The letter ё is read as е, since
// Russian text often writes it so. Precomposed accented letters are kept.
std::string matchKey(std::string_view text) {
  std::u32string out;
  for (char32_t c : lyrics::scalars(text)) {
    if (c == 0x0301 || (c >= 0x064B && c <= 0x0652) || c == 0x0670) continue;
    out.push_back(c == 0x0451 ? char32_t{0x0435} : c);
  }
  return lowercased(trimWhitespace(lyrics::utf8(out)));
}

// Built on the first call and then shared; initialization of a local static is thread-safe.
const std::vector<std::string>& stockImagery() {
  static const std::vector<std::string> phrases = [] {
    // The pieces join into one string before the split at commas, so each must end in the space or
    // comma that belongs there. "flame " and "inside" meet across a break and form one phrase.
    const std::string_view list =
        "neon, neon lights, shadows, echoes, whispers, whisper, sparks, spark, glow, ignite, fire inside, flame "
        "inside, burning bright, set the world on fire, we rise, rise up, rise above, soar, take flight, spread my "
        "wings, broken wings, wings to fly, endless night, endless sky, starry sky, under the stars, reach for the "
        "stars, chasing dreams, chase the dream, dreams come true, heart of gold, heart on fire, heart beats, "
        "heartbeat, beating heart, shattered, shattered heart, broken heart, tears fall, tears like rain, dancing in "
        "the rain, storm inside, through the storm, weather the storm, light the way, guiding light, beacon, ocean "
        "of, sea of, tapestry, symphony, melody of, journey, embrace, unbreakable, unstoppable, electric, euphoria, "
        "destiny, fate, forevermore, eternity, timeless, infinite, in this moment, here and now, tonight we, alive "
        "tonight, feel alive, never let go, hold on tight, stand tall, break free, break the chains, find my way, "
        "lost in the, lost and found, whispers in the dark, in the dark, through the night, city lights, midnight, "
        "velvet, kaleidoscope, labyrinth, cascade, wildfire, thunder, silhouette";
    std::vector<std::string> out;
    // The bound is <= because the last phrase has no comma after it: its end becomes list.size(),
    // and the next start lies one past that and ends the loop.
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(',', start);
      if (end == std::string_view::npos) end = list.size();
      const std::string_view piece = trimWhitespace(list.substr(start, end - start));
      if (!piece.empty()) out.emplace_back(piece);
      start = end + 1;
    }
    return out;
  }();
  return phrases;
}

// Findings are collected first and reported at the end, because their severity depends on how many
// different phrases the whole song uses.
void checkCliches(const Input& input, const LyricSheet& sheet, CheckReport& report) {
  std::vector<std::string> phrases;
  if (input.language.code == "en") phrases = stockImagery();
  if (input.tradition) phrases.insert(phrases.end(), input.tradition->cliches.begin(), input.tradition->cliches.end());
  if (phrases.empty()) return;
  // Longest phrases first, so "neon lights" is recorded before "neon" is tried and can cover it.
  // Length is in code points, which keeps scripts with longer UTF-8 forms from seeming longer.
  std::stable_sort(phrases.begin(), phrases.end(), [](const std::string& a, const std::string& b) {
    return lyrics::scalars(a).size() > lyrics::scalars(b).size();
  });
  // keys[i] belongs to phrases[i], so this has to come after the sort.
  std::vector<std::string> keys;
  for (const auto& p : phrases) keys.push_back(normalForm(p));
  // The padding spaces let one search for " phrase " match whole words at the start and end of the
  // text too.
  const std::string brief = " " + normalForm(input.brief) + " ";
  const bool latin = input.language.script == SongScript::latin;

  struct Found {
    std::string phrase;
    std::string key;
    int line;
  };
  // Hides the regex helper of the same name for the rest of this function.
  std::vector<Found> found;
  std::set<std::string> distinct;
  for (const auto& line : sheet.lines) {
    // Vowel signs and other marks belong to their words: an Indic word would fall
    // apart into single letters without them.
    const std::string key = " " + replaceAll(uR"([^\p{L}\p{M}\p{N}' ])", normalForm(line.text), u" ") + " ";
    for (std::size_t i = 0; i < phrases.size(); ++i) {
      const std::string& k = keys[i];
      // A phrase the brief itself uses isn't held against the lyrics.
      if (k.empty() || contains(brief, " " + k + " ")) continue;
      // Latin script needs whole words, so "glow" isn't found in "glowing". Other scripts also
      // accept a match inside the text, since Chinese and Japanese, for instance, put no spaces
      // between words.
      if (!contains(key, " " + k + " ") && (latin || !contains(key, k))) continue;
      bool covered = false;
      // Drops a phrase contained in one already found on the same line: after "shattered heart",
      // "shattered" adds nothing. On another line it is still reported.
      for (const auto& f : found) covered = covered || (f.line == line.id && contains(f.key, k));
      if (covered) continue;
      found.push_back({phrases[i], k, line.id});
      distinct.insert(k);
    }
  }
  // One phrase warns however many lines repeat it; a second different phrase turns every finding
  // into a fail, the first included.
  const auto severity = distinct.size() < 2 ? CheckIssue::Severity::warn : CheckIssue::Severity::fail;
  for (const auto& f : found)
    report.issues.push_back(
        {"cliche", severity,
         "\u201c" + f.phrase + "\u201d is stock lyric imagery; say something only this song would say.", f.line});
}

// Asks for one rhyme per section of four lines or more, not for a full scheme. Needs scans in
// sheet order, as line ids index them.
void checkRhyme(const LyricSheet& sheet, const std::vector<ScannedLine>& scans, const SongLanguage& language,
                bool secondAkshara, CheckReport& report) {
  if (language.code == "yue") return;
  const bool syllableTimed = language.stressModel == StressModel::syllableTimed;
  // Where lenient holds, a missing rhyme warns instead of failing.
  const bool lenient = syllableTimed || language.script == SongScript::kana || language.script == SongScript::hangul;
  std::set<std::string> seen;
  // The first code point of a line's second syllable, or nothing if the line has fewer than two
  // syllables or that syllable has no text.
  const auto prasa = [&scans](int id) -> std::optional<char32_t> {
    const auto& syllables = scans[static_cast<std::size_t>(id)].syllables;
    if (syllables.size() < 2 || syllables[1].text.empty()) return std::nullopt;
    return lyrics::scalars(syllables[1].text).front();
  };
  for (const auto& section : sheet.sections) {
    const auto& ids = section.lineIDs;
    // This also guarantees the ids[3] used in the finding.
    if (ids.size() < 4) continue;
    std::string key;
    // The joined normal forms identify a section by its words, so a chorus written out three times
    // is judged and reported once.
    for (int id : ids) key += normalForm(sheet.lines[static_cast<std::size_t>(id)].text) + "|";
    if (!seen.insert(key).second) continue;
    bool rhymes = false;
    for (std::size_t i = 0; i < ids.size() && !rhymes; ++i) {
      // Compares each line with the next two, which catches couplets (1 and 2) as well as
      // alternating lines (2 and 4). The first hit ends both loops through their conditions.
      for (std::size_t j = i + 1; j <= i + 2 && j < ids.size() && !rhymes; ++j) {
        const RhymeKind kind =
            Rhyme::between(scans[static_cast<std::size_t>(ids[i])], scans[static_cast<std::size_t>(ids[j])], language);
        rhymes = kind != RhymeKind::none;
      }
    }
    // Tried after end rhyme has failed: neighbouring lines that share the second syllable's first
    // letter count as rhyming, for syllable-timed languages or when the tradition asks for it.
    if (!rhymes && (syllableTimed || secondAkshara)) {
      for (std::size_t i = 0; i + 1 < ids.size() && !rhymes; ++i) rhymes = prasa(ids[i]) == prasa(ids[i + 1]);
    }
    if (rhymes) continue;
    report.issues.push_back({"rhyme", lenient ? CheckIssue::Severity::warn : CheckIssue::Severity::fail,
                             "[" + section.raw + "] has no rhyming line endings; rhyme lines 2 and 4 at least" +
                                 (syllableTimed ? " (or match the second letter of consecutive lines, prasa)" : "") +
                                 ", the way " + language.name + " songs do.",
                             ids[3]});
  }
}

// Two stages: the share of letters in the language's script, then, for Latin script, a guess at
// the language itself.
void checkScript(const LyricSheet& sheet, const SongLanguage& language, const LanguageGuesser& guesser,
                 CheckReport& report) {
  std::size_t letters = 0, inScript = 0;
  for (const auto& line : sheet.lines) {
    for (char32_t c : lyrics::scalars(line.text)) {
      // Combining marks count with the letters because scripts such as Devanagari write their
      // vowels with them. Digits, spaces and punctuation are left out.
      if (!(U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK))) continue;
      ++letters;
      if (scriptContains(language.script, c)) ++inScript;
    }
  }
  // Prevents a division by zero when the lyrics hold no letters.
  if (letters == 0) return;
  const double share = static_cast<double>(inScript) / static_cast<double>(letters);
  if (share < 0.85) {
    // The percentage in whole numbers: 29 of 50 letters are 58%, where 0.58 × 100
    // cuts to 57.
    std::string script(toText(language.script));
    script[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(script[0])));
    fail(report, "script",
         fmt::format("Only {}% of the letters are in {} script; write {} in its own script, never romanised.",
                     inScript * 100 / letters, script, language.name));
    return;
  }
  // Latin letters are shared by many languages, so the share above can't tell Spanish from
  // English. Under four lines there is too little text to guess from.
  if (language.script != SongScript::latin || sheet.lines.size() < 4) return;
  std::string text;
  for (const auto& line : sheet.lines) text += (text.empty() ? "" : "\n") + line.text;
  const auto guess = guesser.guess(text);
  static const std::set<std::string> judged{"en", "es", "pt", "it", "fr", "de"};
  // A guess counts if it is above 0.8, is one of the six judged languages and differs from the
  // song's own. Written as !(p > 0.8), the test also turns away a NaN.
  if (!guess || !(guess->probability > 0.8) || !judged.contains(guess->code) || guess->code == language.code) return;
  fail(report, "script", "The lyrics read as " + SongLanguage::find(guess->code).name + ", not " + language.name + ".");
}

// Adds fixed seconds for sections that are mainly played and a time per sung line, stores the sum,
// and reports when it exceeds 95% of the song's length.
void checkDuration(const Input& input, const LyricSheet& sheet, const Meter& meter, bool hipHop, CheckReport& report) {
  static const std::map<std::string, double, std::less<>> fixed{
      {"intro", 6},           {"outro", 6},     {"fade out", 6}, {"instrumental", 8}, {"guitar solo", 8},
      {"piano interlude", 8}, {"interlude", 8}, {"drop", 8},     {"breakdown", 8},    {"build", 8}};
  double t = 0;
  for (const auto& section : sheet.sections)
    if (const auto found = fixed.find(lowercased(section.name)); found != fixed.end()) t += found->second;
  // With nothing sung, the section time is still stored, but there are no lines to cut and so no
  // finding.
  if (sheet.lines.empty()) {
    report.neededSeconds = t;
    return;
  }
  // At least one beat, so a line takes time and the divisor for the cut below can't be zero.
  const double beatsPerCycle = std::max(1, meter.beatsPerCycle);
  // A tempo below 30, or no number at all, counts as 30.
  const bool finite = std::isfinite(input.bpm);
  const double tempo = finite && input.bpm >= 30 ? input.bpm : 30;
  std::optional<double> traditionBars;
  if (input.tradition && input.tradition->pace && !input.tradition->pace->barsPerLine.empty()) {
    // A pace without a valid bars range counts a line as the default two bars.
    const auto range = input.tradition->pace->barsPerLineRange();
    // Uses the upper end of the range, so the estimate leans towards too long rather than too
    // short.
    traditionBars = range && std::isfinite(range->high) ? range->high : defaultBarsPerLine;
  }
  for (const auto& line : sheet.lines) {
    const LyricSheet::Section* section =
        line.section >= 0 ? &sheet.sections[static_cast<std::size_t>(line.section)] : nullptr;
    const bool rap = section && (isRapSection(*section) || (hipHop && section->kind() == "verse"));
    const double beats = rap ? beatsPerCycle : traditionBars ? *traditionBars * beatsPerCycle : 2 * beatsPerCycle;
    t += beats * 60 / tempo;
  }
  report.neededSeconds = t;
  const double limit = input.seconds * 0.95;
  if (!(t > limit)) return;
  // Example with 4 beats a cycle at 120 BPM: 20 default lines need 80 s, and a 60 s song allows
  // 57. The 23 s over, at 4 s a line, are 5.75, so 6 lines to cut. The other way out is 80 / 0.95
  // = 84.2 s, raised to the next ten: 90.
  const long long cut = static_cast<long long>(std::ceil((t - limit) / (2 * beatsPerCycle * 60 / tempo)));
  const long long suggested = static_cast<long long>(std::ceil(t / 0.95 / 10)) * 10;
  // The tempo as given, unless it is no number a person could have set.
  const std::string shown = finite && std::abs(input.bpm) < 1e9 ? fmt::format("{}", static_cast<long long>(input.bpm))
                                                                : fmt::format("{}", static_cast<long long>(tempo));
  fail(report, "duration",
       fmt::format("These lines need about {} s at {} BPM, more than a {} s song holds: cut about {} lines (drop the "
                   "bridge, then verse 2) or make it about {} s.",
                   static_cast<long long>(t), shown, input.seconds, cut, suggested));
}

// An empty caption skips everything here, including the comparison with the section tags.
void checkCaption(std::string_view caption, const LyricSheet& sheet, CheckReport& report) {
  const std::string c(trimWhitespace(caption));
  if (c.empty()) return;
  const std::string lower = lowercased(c);
  if (found(uR"(\d+\s*bpm)", lower))
    fail(report, "caption", "The caption names a tempo; BPM goes in the metadata, not the caption.");
  // Reads the caption in its own case and ignores case inside the pattern, where the other
  // patterns take the lowered copy.
  if (found(uR"((?i)\b[A-G](#|b|♯|♭)?\s*(major|minor|maj|min)\b)", c))
    fail(report, "caption", "The caption names a key; it goes in the metadata.");
  if (found(uR"(\bno\s+\w+|\bwithout\b|\bnon-\w+)", lower))
    fail(report, "caption",
         "The caption has a negation (\u201cno \u2026\u201d, \u201cwithout\u201d); say only what you want.");
  if (found(uR"(in the style of|style of|sounds like|\bfeat\.|\bft\.|inspired by)", lower))
    fail(report, "caption", "The caption refers to an artist; describe the era and sound instead.");
  if (const std::size_t length = graphemes(c); length > 400)
    fail(report, "caption", fmt::format("The caption is {} characters; keep it under 400.", length));
  // Counts pieces between commas that aren't blank, so "pop, , warm" has two and a trailing comma
  // adds none.
  std::size_t tags = 0;
  for (std::size_t start = 0; start <= c.size();) {
    std::size_t end = c.find(',', start);
    if (end == std::string::npos) end = c.size();
    if (!trimWhitespace(std::string_view(c).substr(start, end - start)).empty()) ++tags;
    start = end + 1;
  }
  if (tags > 25) warn(report, "caption", fmt::format("The caption has {} tags; 10\u201325 work best.", tags));
  std::string raws;
  for (const auto& s : sheet.sections) raws += (raws.empty() ? "" : " ") + lowercased(s.raw);
  // Searched as parts of words: "harmon" covers harmony and harmonies, "drum" covers drums. A word
  // warns once however many tags ask for it, and a caption may name instruments that no tag
  // mentions.
  for (std::string_view word : {"piano", "guitar", "whisper", "rap", "spoken", "choir", "harmon", "sax", "violin",
                                "strings", "flute", "drum"}) {
    if (contains(raws, std::string(word)) && !contains(lower, std::string(word)))
      warn(report, "caption",
           "A section tag asks for " + std::string(word) + " but the caption doesn't; add it so they agree.");
  }
}

namespace {

// Scan hints: one a line when the counts agree, else found by their match key.
std::vector<std::optional<std::string>> scanHints(const Input& input, const LyricSheet& sheet) {
  // One slot per sheet line whatever happens below; an empty slot means the line is scanned
  // without a hint.
  std::vector<std::optional<std::string>> hints(sheet.lines.size());
  if (input.scan.empty()) return hints;
  if (input.scan.size() == sheet.lines.size()) {
    // With equal counts the pairing is by position and the texts aren't compared.
    for (std::size_t i = 0; i < hints.size(); ++i) hints[i] = input.scan[i];
  } else {
    std::vector<std::string> keys;
    for (const auto& h : input.scan) keys.push_back(matchKey(h));
    for (std::size_t i = 0; i < hints.size(); ++i) {
      const std::string key = matchKey(sheet.lines[i].text);
      // The first hint with the same key wins and stays available, so one hint serves every repeat
      // of a chorus line.
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == key) {
          hints[i] = input.scan[k];
          break;
        }
      }
    }
  }
  return hints;
}

// The syllables a line aims for: more in a rap, as the tradition says, or fewer
// for scripts whose syllables are characters.
std::pair<int, int> syllableAim(bool rap, const Tradition* tradition, SongScript script) {
  // The first case that applies decides: rap overrides the tradition, and the tradition overrides
  // the script. A tradition's range is taken if it has two numbers in order; otherwise the script
  // decides.
  int lo = 6, hi = 10;
  if (rap) {
    lo = 10;
    hi = 16;
  } else if (tradition && tradition->lineSyllables.size() == 2 &&
             tradition->lineSyllables[1] >= tradition->lineSyllables[0]) {
    lo = tradition->lineSyllables[0];
    hi = tradition->lineSyllables[1];
  } else if (script == SongScript::han || script == SongScript::kana) {
    lo = 5;
    hi = 12;
  }
  return {lo, hi};
}

// A line's syllables against its aim: a fail beyond two of it (and the script's
// tolerance), a warning beyond it.
template <class Issue>
void checkLength(const std::string& label, long long count, int lo, int hi, int tolerance, const Issue& issue) {
  // For an aim of 6 to 10 without tolerance, 13 syllables fail, 11 and 12 warn, 4 and 5 warn, and
  // 3 fail. A tolerance of 2 moves the fails to 15 and 1, though the message still names 12 and 4.
  // The wide type keeps the sums from overflowing.
  const long long top = static_cast<long long>(hi) + 2;
  const long long bottom = static_cast<long long>(lo) - 2;
  if (count > top + tolerance)
    issue(CheckIssue::Severity::fail, "length",
          fmt::format("{} has {} syllables; more than {} won't fit one breath. Split or trim it.", label, count, top));
  else if (count < bottom - tolerance)
    issue(CheckIssue::Severity::fail, "length",
          fmt::format("{} has {} syllables; under {} leaves the melody empty. Fill it out.", label, count, bottom));
  else if (count < lo || count > hi)
    issue(CheckIssue::Severity::warn, "length",
          fmt::format("{} has {} syllables (aim for {}\u2013{}).", label, count, lo, hi));
}

}  // namespace

// Scans every line before judging the first, because a line is compared with its partner's scan.
// The line loop comes before the song-wide checks, so their findings follow those of the lines.
CheckReport run(const Input& input) {
  CheckReport report;
  const LyricSheet sheet = LyricSheet::parse(input.lyrics);
  const Tradition* tradition = input.tradition ? &*input.tradition : nullptr;
  checkFormat(input.lyrics, sheet, report);

  // Settings shared by the whole song; the loop copies them for each line and changes just the
  // pace. A tradition's choices win over the language's.
  LineFit::Context base;
  base.language = input.language;
  base.meter = tradition && tradition->meter ? *tradition->meter : Meter::fourFour();
  base.eMuet = tradition && tradition->eMuet ? *tradition->eMuet : EMuet::mixed;
  // Set in either case, which is what makes the dereference a few lines down valid.
  base.stressModel = tradition && tradition->stressModel ? *tradition->stressModel : input.language.stressModel;
  if (tradition) base.toneStrictness = tradition->toneStrictness;
  const bool hipHop = lowercased(input.style.value_or("")).find("hip") != std::string::npos;
  const StressModel model = *base.stressModel;

  const std::vector<std::optional<std::string>> hints = scanHints(input, sheet);

  std::vector<ScannedLine> scans;
  for (std::size_t i = 0; i < sheet.lines.size(); ++i) {
    const auto& h = hints[i];
    // The hint is passed as a view into hints, which must therefore stay unchanged during the
    // scan.
    scans.push_back(Scansion::scan(sheet.lines[i].text, input.language.code, input.language.script,
                                   h ? std::optional<std::string_view>(*h) : std::nullopt));
  }

  const SongScript script = input.language.script;
  // Extra syllables allowed in both the length and the partner check, for Arabic script and for
  // the syllable-timed and quantity models.
  const int tolerance =
      (script == SongScript::arabic || model == StressModel::syllableTimed || model == StressModel::quantity) ? 2 : 0;

  long long total = 0;
  for (const auto& line : sheet.lines) {
    const ScannedLine& scan = scans[static_cast<std::size_t>(line.id)];
    const LyricSheet::Section* section =
        line.section >= 0 ? &sheet.sections[static_cast<std::size_t>(line.section)] : nullptr;
    const bool rap = section && (isRapSection(*section) || (hipHop && section->kind() == "verse"));

    LineFit::Context context = base;
    // With a tradition's pace, a rapped line still takes the rap pace. Otherwise style and tempo
    // choose, with rap passed along.
    if (tradition && tradition->pace)
      context.pace = rap ? Pace::rapPace() : *tradition->pace;
    else
      context.pace = Pace::forStyle(input.style, input.bpm, rap);

    // Position and id count from 0, while the label shown to the writer counts from 1.
    const std::string label =
        section ? fmt::format("{} line {}", section->name, line.position + 1) : fmt::format("Line {}", line.id + 1);
    const auto partnerLine = line.section >= 0 ? sheet.partnerLine(line.section, line.position) : std::nullopt;
    // A line outside any section has no partner, and neither the fit nor the parallel check then
    // compares it.
    const std::optional<ScannedLine> partner =
        partnerLine ? std::optional<ScannedLine>(scans[static_cast<std::size_t>(partnerLine->id)]) : std::nullopt;

    const LineFit::Result fit = LineFit::fit(scan.syllables, scan.stressKnown, partner, label, context);
    const int n = static_cast<int>(scan.syllables.size());
    report.lines.push_back({line.id, section ? section->raw : std::string(), line.text, n,
                            Scansion::shape(scan.syllables), fit.score, fit.defects});
    total += fit.score;

    const int optional = static_cast<int>(Scansion::optionalCount(scan.syllables));
    // For 9 syllables of which 3 are optional, elided gives 6, mixed gives 7.5 rounded to 8, and
    // any other setting keeps 9. This count is for the length check; the partner check below
    // compares full counts.
    const long long count = base.eMuet == EMuet::elided  ? n - optional
                            : base.eMuet == EMuet::mixed ? roundedHalfAway(n - optional / 2.0)
                                                         : n;
    const auto [lo, hi] = syllableAim(rap, tradition, script);
    const auto issue = [&](CheckIssue::Severity severity, std::string rule, std::string message) {
      report.issues.push_back({std::move(rule), severity, std::move(message), line.id});
    };
    checkLength(label, count, lo, hi, tolerance, issue);

    if (partner) {
      const int theirs = static_cast<int>(partner->syllables.size());
      // Chorus lines may differ by 1 and others by 2, plus the tolerance, which the message leaves
      // out.
      const int allowance = section && section->kind() == "chorus" ? 1 : 2;
      if (std::abs(theirs - n) > allowance + tolerance)
        issue(CheckIssue::Severity::fail, "parallel",
              fmt::format("{} has {} syllables but its partner line has {}; keep them within \u00b1{} so one melody "
                          "fits both.",
                          label, n, theirs, allowance));
    }
  }
  // Without lines the fit is 0, which also avoids dividing by zero.
  report.fit =
      report.lines.empty()
          ? 0
          : static_cast<int>(roundedHalfAway(static_cast<double>(total) / static_cast<double>(report.lines.size())));
  checkSongForm(input, sheet, report);
  checkCliches(input, sheet, report);
  // Comparing with an optional makes an unset mode simply unequal, so it needs no test of its own.
  checkRhyme(sheet, scans, input.language,
             tradition && tradition->rhymeCheckerMode == std::optional<std::string>("second-akshara"), report);
  // A caller can supply its own guesser; the system's is the fallback.
  checkScript(sheet, input.language, input.guesser ? *input.guesser : LanguageGuesser::system(), report);
  checkDuration(input, sheet, base.meter, hipHop, report);
  checkCaption(input.caption, sheet, report);
  return report;
}

}  // namespace LyricChecks

}  // namespace brevanto
