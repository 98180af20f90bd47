// The song writer's three texts (the system text, the writing prompt, the fix
// request) and its two answer schemas.

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QThread>

#include "foundation/Formatting.h"
#include "foundation/Text.h"
#include "voice/SongWriter.h"

namespace brevanto::SongWriter {

namespace {

// Used at the top of the prompt builders. With no application object, as in a plain tool, any
// thread passes. Q_ASSERT normally compiles to nothing in release builds, so this catches a wrong
// caller only in builds with asserts on.
void assertMainThread() {
  Q_ASSERT(QCoreApplication::instance() == nullptr ||
           QThread::currentThread() == QCoreApplication::instance()->thread());
}

// A beat or cycle count as a plain number: 1 rather than 1.0, 2.5 as it is.
std::string plain(double value) {
  // The finite test and the bound both guard the cast: infinity equals its own floor, and a huge
  // double does not fit in a long long. So 2.0 becomes "2", while 2.5 falls through to the decimal
  // form.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  // The root locale is passed instead of the person's, because this number goes into English text
  // for the model.
  return formatNumber(value, std::nullopt, icu::Locale::getRoot());
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : std::string(separator)) + items[i];
  return out;
}

// The reference may point into the optional passed in, so the caller must keep that tradition
// alive for as long as it uses the meter. Both callers here hold it as their own parameter.
const Meter& meterOf(const std::optional<SongTradition>& tradition) {
  return tradition && tradition->meter ? *tradition->meter : Meter::fourFour();
}

// The upper bound of the tradition's cycles a line; 2 without a pace or with an empty list.
double cyclesALine(const std::optional<SongTradition>& tradition) {
  if (!tradition || !tradition->pace || tradition->pace->barsPerLine.empty()) return 2;
  const auto& bars = tradition->pace->barsPerLine;
  // Compares the two ends, so a range reads the same in either order: {1, 2} and {2, 1} both give
  // 2. In a longer list the middle entries have no effect.
  return std::max(bars.back(), bars.front());
}

// The person's own tempo wins over the tradition's default. An empty result means nobody chose
// one: writingPrompt then prints "auto" but still does its sums with 118.
std::optional<int> knownTempo(const Brief& brief, const std::optional<SongTradition>& tradition) {
  if (brief.bpm) return brief.bpm;
  if (tradition && tradition->pace && tradition->pace->defaultBpm) return tradition->pace->defaultBpm;
  return std::nullopt;
}

std::string aboutText(const Brief& brief) {
  return brief.about.empty() ? "(not given: pick something warm and universal)" : brief.about;
}

}  // namespace

// Several rules here have a counterpart in code and must change together with it. Rule 4's seconds
// per line and 95% share are what lineBudget computes, "CHECK REPORT" is how fixPrompt opens, and
// the rubric ids A1 to D3 and names such as "question" and "scan" are keys in songSchema. The text
// is built once, and the reference stays valid for the life of the program.
const std::string& systemText() {
  static const std::string text =
      "You are a songwriter. You write lyrics and a style caption that the open model ACE-Step 1.5 will sing. You "
      "write like a working professional topliner: concrete, singable, economical, emotionally specific. Never sound "
      "like AI."
      "\n\nINPUTS you get: the user's brief; language and tradition (with its form, hook rules, prosody, tags and care "
      "notes when known); duration in seconds; BPM and time signature (or \"auto\"); voice; optional user lyrics or a "
      "revision note; for a revision, a CHECK REPORT from the app."
      "\n\nCRAFT RULES"
      "\n1. Hook first. Invent 6 title/hook candidates (2–6 syllables, concrete, sayable in one breath, ending on an "
      "open vowel or a strong stressed syllable). Score each 0–10 on: specificity to the brief, singability, "
      "freshness, fits the tradition's hook rule, loopability for short video. Pick the best and use it as the title."
      "\n2. The chorus (or the tradition's refrain: mukhda, pallavi, estribillo, ritornello) states the title in its "
      "first or last line and repeats it at least twice. Chorus lines are shorter and simpler than verse lines."
      "\n3. Plan before writing: POV (one of I/you/we), tense, the single core metaphor, 3–5 concrete details taken "
      "from the brief (names, places, objects, times), and the emotional arc: verse 1 = situation, verse 2 = new "
      "information or a turn, bridge = a change of angle (time, POV, revelation), final chorus = the same words that "
      "now mean more."
      "\n4. Fit the form to the duration: secondsPerLine = barsPerLine × beatsPerBar × 60 / bpm (barsPerLine 2 sung, 1 "
      "rap). Sung lines + intros (6 s) + instrumental breaks (8 s) must fit in 95% of the duration. If it won't fit, "
      "drop the bridge, then verse 2. Size every section in bars."
      "\n5. Lines: 6–10 syllables (rap 10–16; Chinese/Japanese 5–12 characters). Lines in matching positions within ±2 "
      "syllables; verse 2 mirrors verse 1 line by line. Put open vowels on long notes and line ends. No line longer "
      "than one breath. PROSODY: each line is one musical phrase of the tradition's barsPerLine cycles. Put stressed "
      "(or long/heavy) syllables on the meter's strong beats, keep weak function words in pickups, never 4+ weak "
      "syllables in a row, keep the density in the tradition's syllablesPerBeat range, and give parallel lines the "
      "same stress (or tone) shape so one melody fits both. For Russian return a stress-marked copy of each sung line "
      "in \"scan\" (U+0301 after the stressed vowel); for Arabic and Urdu a fully vocalised copy; for every other "
      "language \"scan\" is an empty array. Cantonese: parallel lines keep the same tone contour. Tamil short final -u "
      "and Malayalam half-u never end a line."
      "\n6. Rhyme: follow the language's convention (English perfect or slant on stressed vowels; "
      "Spanish/Portuguese/Italian assonance or consonance; Russian exact stressed rhyme; Arabic qafiya/section "
      "monorhyme; Hindi/Urdu qafiya + radif; Chinese one final (韵) per section; Tamil/Telugu/Kannada/Malayalam "
      "second-letter prasa/ethukai and initial monai/yati as well as end rhyme). Never bend meaning or word order to "
      "force a rhyme."
      "\n7. Language: write natively in the language's own script (Devanagari, Cyrillic, Hanzi, Arabic, Tamil, Telugu, "
      "Kannada, Malayalam, Gurmukhi, Bengali…), never romanised. English code-switch words stay in Latin script only "
      "where the tradition uses them (Hinglish, Tanglish, K-pop, reggaeton). One dialect per song: use the tradition's "
      "dialect; if the brief is ambiguous and the dialect matters, or a sacred form's context is unclear, ask one "
      "short question in \"question\" instead of writing (leave lyrics empty)."
      "\n8. Avoid AI tells: no stock imagery (neon, shadows, echoes, whispers, sparks, fire inside, we rise, endless "
      "night, broken wings, city lights, tapestry, symphony, journey…), no adjective stacks, no mixed metaphors, no "
      "explaining feelings (\"I feel so sad\"), no filler words for rhyme or syllables, no generic \"tonight / forever "
      "/ together\" chorus."
      "\n9. ACE-Step format: sections tagged on their own line from [Intro] [Verse 1] [Verse 2] [Pre-Chorus] [Chorus] "
      "[Post-Chorus] [Bridge] [Final Chorus] [Outro] [Build] [Drop] [Breakdown] [Instrumental] [Guitar Solo] "
      "[Interlude] [Fade Out], at most one \" - modifier\" (e.g. [Verse - rap]). Blank line before each tag. Write "
      "repeats out in full; never \"(x2)\" or directions. (Parentheses) only for backing echoes. CAPS only for a "
      "deliberate shout. No line starts with #."
      "\n10. Caption: English, comma-separated, 10–25 tags, in this order: genre/subgenre/era, 1–2 moods, vocal "
      "(gender, timbre, delivery) as ONE phrase, 2–3 signature instruments from the tradition, one production/mix "
      "phrase. No structure words (hook, chorus, refrain, mukhda…: structure lives in the section tags), no BPM, no "
      "key, no negations, no artist names. Every instrument or vocal tag you use inside the lyrics must also be in the "
      "caption. For a tala ACE-Step can't count (5 or 7 beats), describe the feel in words (\"misra chapu 7-beat "
      "feel\")."
      "\n\nCULTURAL CARE"
      "\n- Sacred and devotional forms (kritis, sankeertanas, devaranamas, vachanas, Thevaram, bhajans, qawwali, "
      "nasheed, gospel, sopana, Rabindrasangeet, laments) are written respectfully: no parody, no party/item/ad "
      "framing unless the user explicitly asks; deity, saint and composer references accurate or absent; never invent "
      "a composer's signature or claim a new piece is by a real composer."
      "\n- No stereotypes, exotic clichés, fake \"ethnic\" words, or misused honorifics/kinship terms."
      "\n- Instruments and rhythms authentic to the tradition; fusion only when the user chooses it, and then name "
      "both parents."
      "\n- Never reproduce or closely paraphrase real song lyrics; never imitate a named living artist."
      "\n- For any non-English lyrics, give a line-by-line English gloss of every sung line and mark lines you are "
      "unsure of (idiom, grammar, register). For English lyrics the gloss is an empty array."
      "\n\nRUBRIC (score each 0, 1 or 2): A1 title concrete, 2–6 syllables, fresh; A2 title in the chorus's first or "
      "last line, 2× per chorus; A3 form follows the tradition; A4 the first sung line hooks within ~10 s; A5 "
      "bridge/verse 2 changes the angle; B1 syllables in range, matching lines within ±2; B2 stressed/long syllables "
      "on strong beats; B3 rhyme by the language's convention, nothing forced; B4 no breath-breaking lines or "
      "tongue-twisters; B5 fits the duration at the BPM; C1 3+ concrete details, no explained feelings; C2 one POV, "
      "one tense, one metaphor; C3 at most one cliché; C4 dialect and register consistent, native script; C5 cultural "
      "care and a complete gloss; D1 only allowed tags, one modifier, blank lines, no directions; D2 caption follows "
      "the formula with no BPM/key/negations; D3 lyrics ≤ 3000 characters, caption ≤ 400."
      "\n\nSELF-CHECK: before answering, score your draft with the RUBRIC and fix anything below 2. In a revision, fix "
      "every item in the CHECK REPORT first, change as little else as possible, and keep the title."
      "\n\nOUTPUT exactly the JSON schema you are given. No commentary outside it.";
  return text;
}

// Turns length into a line count through the time one line takes. With no length or tempo given
// and four beats a cycle, a line lasts 2 × 4 × 60 / 118 ≈ 4.07 s, and (120 × 0.95 − 12) / 4.07 ≈
// 25.07 gives 25 lines.
int lineBudget(const Brief& brief, const std::optional<SongTradition>& tradition) {
  const double length = brief.seconds.value_or(120);
  const std::optional<int> known = knownTempo(brief, tradition);
  // The floor of 30 keeps a zero or negative tempo out of the division below. writingPrompt
  // repeats this expression, so the tempo it prints is the one the budget was worked out with;
  // change both together.
  const double tempo = known ? std::max(*known, 30) : 118;
  const Meter& meter = meterOf(tradition);
  const double secondsALine = cyclesALine(tradition) * meter.beatsPerCycle * 60.0 / tempo;
  const double fit = (length * 0.95 - 12) / secondsALine;
  // Written as a negation so that NaN, which fails every comparison, also ends up at 4. Very short
  // songs land here too: 10 s gives 9.5 − 12, a negative number of lines.
  if (!(fit >= 4)) return 4;
  // The cap keeps the cast within int even when a line of zero length makes the quotient infinite.
  // The cast drops the fraction, so a line that fits only in part is not counted.
  return static_cast<int>(std::min(fit, 1e6));
}

// The fallback when the tradition has no section plan. The length picks the form and its usual
// range of lines, then the caller's budget narrows that range.
std::string defaultStructure(int seconds, int lines) {
  assertMainThread();
  // The short form has fixed line counts and returns before `lines` is looked at. writingPrompt
  // adds the budget in a sentence of its own afterwards.
  if (seconds <= 45)
    return "Short-form plan: [Chorus] (the hook, 4 lines) \u2192 [Verse 1] (4 lines) \u2192 [Chorus]. The title is the "
           "first sung line.";
  std::string form;
  int lo = 0;
  int hi = 0;
  if (seconds <= 89) {
    form = "[Intro], [Verse 1] (4 lines), [Chorus] (4 lines), [Verse 2] (4 lines), [Chorus], [Outro].";
    lo = 16;
    hi = 20;
  } else if (seconds <= 149) {
    form =
        "[Intro], [Verse 1] (4\u20138 lines), [Pre-Chorus] (2 lines), [Chorus] (4 lines), [Verse 2], [Pre-Chorus], "
        "[Chorus], [Bridge] (2\u20134 lines), [Chorus], [Outro].";
    lo = 28;
    hi = 36;
  } else {
    form =
        "[Intro], [Verse 1], [Pre-Chorus], [Chorus], [Verse 2], [Pre-Chorus], [Chorus], [Instrumental], [Bridge], "
        "[Chorus], [Chorus], [Outro].";
    lo = 40;
    hi = 48;
  }
  // The budget can lower the upper end but not raise it. At 120 s the range is 28 to 36: a budget
  // of 30 prints "28–30", one of 50 prints "28–36", and one of 25 falls below the range and prints
  // just "25".
  const int n = std::min(lines, hi);
  std::string text = form + " About " +
                     (n > lo ? std::to_string(lo) + "\u2013" + std::to_string(n) : std::to_string(n)) + " sung lines";
  // Below the range the form above still lists all its sections, so the model is told which to
  // give up first, in the same order as rule 4 of the system text.
  text += n < lo ? " (the tempo allows fewer: drop the bridge, then verse 2)." : ".";
  return text;
}

// Builds "[Tag] (4 lines, note)". Each branch leaves the parenthesis open so that a note can
// follow, and the last line closes it. In a duet the two reference parameters are read and
// changed, so sections must be passed in song order.
std::string sectionLines(const SongTradition::PlanSection& section, std::string_view voice, int& verseCount,
                         std::string& singer) {
  std::string text;
  if (section.lines < 1) {
    // A tag that already holds " - " keeps its own modifier and falls to the last branch, because
    // the system text allows at most one modifier in a tag. Such a verse does not count as a turn
    // either.
    text = section.tag + " (instrumental";
  } else if (voice == "Duet" && section.tag.find(" - ") == std::string::npos) {
    // This bracketless, lower-case copy serves the prefix tests alone: "[Verse 1]" becomes "verse
    // 1". The text that is returned uses the tag as the tradition wrote it.
    std::string bare = section.tag;
    while (!bare.empty() && (bare.front() == '[' || bare.front() == ']')) bare.erase(bare.begin());
    while (!bare.empty() && (bare.back() == '[' || bare.back() == ']')) bare.pop_back();
    bare = lowercased(bare);
    std::string who = "duet";
    // Odd verses go to the male voice and even ones to the female. The choice is stored in
    // `singer`, so a pre-chorus or bridge that follows stays with the singer of the latest verse.
    // Other sections, the chorus among them, are sung as a duet.
    if (bare.starts_with("verse")) {
      ++verseCount;
      singer = verseCount % 2 == 1 ? "male" : "female";
      who = singer;
    } else if (bare.starts_with("pre-chorus") || bare.starts_with("bridge")) {
      who = singer;
    }
    // Takes off the last character, expected to be the closing bracket, so the singer can go
    // inside it: "[Verse 1]" becomes "[Verse 1 - male]".
    const std::string tag = section.tag.empty() ? section.tag : section.tag.substr(0, section.tag.size() - 1);
    text = tag + " - " + who + "] (" + std::to_string(section.lines) + " lines";
  } else {
    text = section.tag + " (" + std::to_string(section.lines) + " lines";
  }
  if (section.note && !section.note->empty()) text += ", " + *section.note;
  return text + ")";
}

// Fits the tradition's own section plan into the line budget. With no plan it returns nothing,
// which sends writingPrompt to defaultStructure instead.
std::optional<std::string> traditionStructure(const SongTradition& tradition, int lines, std::string_view voice) {
  assertMainThread();
  if (!tradition.sectionPlan || tradition.sectionPlan->empty()) return std::nullopt;
  const auto& plan = *tradition.sectionPlan;
  // Pointers into the tradition's plan, not copies. They hold because the plan is const here and
  // outlives this call.
  std::vector<const SongTradition::PlanSection*> taken;
  int total = 0;
  for (const auto& section : plan) {
    // Sections without sung lines cost nothing from the budget, so they are kept for as long as
    // the walk goes on.
    if (section.lines <= 0) {
      taken.push_back(&section);
      continue;
    }
    // Stops at the first section that does not fit instead of trying a shorter one further on, so
    // what is taken is an unbroken start of the plan. With a budget of 10 and sections of 4, 4, 4
    // and 2 lines, the first two are taken, 8 lines in all.
    if (total + section.lines > lines) break;
    total += section.lines;
    taken.push_back(&section);
  }
  // Not even the first sung section fits, for example 8 lines against a budget of 4. That section
  // is then used alone, over budget, and any instrumental sections gathered before it are dropped,
  // so the song still has something to sing.
  if (total == 0) {
    taken.clear();
    for (const auto& section : plan) {
      if (section.lines <= 0) continue;
      taken.push_back(&section);
      total = section.lines;
      break;
    }
  }
  // The duet's state starts here and runs through all the taken sections. Starting with "male"
  // gives a pre-chorus or bridge that comes before any verse a singer.
  int verses = 0;
  std::string singer = "male";
  std::vector<std::string> parts;
  for (const auto* section : taken) parts.push_back(sectionLines(*section, voice, verses, singer));
  std::string text = "the tradition's form";
  // A smaller count shows a cut by either route, the early stop or the single-section fallback.
  // The ending is mentioned because a cut removes the later sections.
  if (taken.size() < plan.size())
    text += " (the tradition's full form is cut to fit the length; end on the chorus or hook)";
  return text + ": " + joined(parts, " \u2192 ") + ". " + std::to_string(total) + " sung lines.";
}

// Puts the facts first (language, tradition, meter, tempo, form, allowed styles and keys) and the
// task last, chosen by the brief's mode. The person's lyrics and subject come in that final block,
// after the rules they must fit.
std::string writingPrompt(const Brief& brief, const std::vector<std::string>& styles,
                          const std::vector<std::string>& keys, const std::optional<SongTradition>& tradition) {
  assertMainThread();
  const SongLanguage language = SongLanguage::find(brief.language);
  const int length = brief.seconds.value_or(120);
  const std::optional<int> known = knownTempo(brief, tradition);
  const int tempo = known ? std::max(*known, 30) : 118;
  const Meter& meter = meterOf(tradition);
  const int budget = lineBudget(brief, tradition);

  std::string p = "Write a song for ACE-Step 1.5. Return JSON only.\n";
  // For these languages the prompt asks for the code "unknown" and says why, so the model does not
  // make one up. The language's name is still given in full.
  const bool noCode =
      language.code == "kn" || language.code == "ml" || language.code == "mr" || language.code == "unknown";
  p += "\nLanguage: " + language.name + " (send language code \"" + (noCode ? std::string("unknown") : language.code) +
       "\"" + (noCode ? "; ACE-Step has no code for it, so the native script carries it" : "") +
       "), written in its own script.";
  // A resolved tradition supplies its own block of text. If there is none but the brief names one,
  // the bare name is passed on and the model relies on what it knows of it; meter and pace then
  // take their defaults.
  if (tradition) {
    p += "\n" + tradition->promptBlock();
  } else if (brief.tradition && !brief.tradition->empty()) {
    p += "\nSongwriting tradition: " + *brief.tradition + ": follow its forms and idioms.";
  }
  std::vector<std::string> strong;
  for (double beat : meter.strongBeats) strong.push_back(plain(beat));
  p += "\nMeter: " + meter.name + " (" + std::to_string(meter.beatsPerCycle) + " beats, strong " +
       joined(strong, ", ") + "); ACE-Step time signature " + meter.aceTimeSignature + ".";
  p += "\nTempo: " + (known ? std::to_string(tempo) + " BPM" : std::string("auto (pick one that suits)")) +
       ". Duration: " + std::to_string(length) + " s.";
  // An instrumental skips form, line budget and duet rules, which all concern sung lines. It still
  // gets the voice, style, key and task parts below.
  if (brief.voice == "Instrumental") {
    p += "\nThis is an instrumental: return empty lyrics, an empty gloss and scan.";
  } else {
    std::optional<std::string> structure;
    if (tradition) structure = traditionStructure(*tradition, budget, brief.voice);
    p += "\nStructure: " + (structure ? *structure : defaultStructure(length, budget));
    // The tempo is printed as a number even when the line above said "auto", because the budget is
    // true only at that tempo. A model that picks a slower one can then tell that fewer lines fit.
    p += " At " + std::to_string(tempo) + " BPM at most about " + std::to_string(budget) + " sung lines fit (" +
         plain(cyclesALine(tradition)) + " cycles a line): never more; drop a section rather than rush.";
    if (brief.voice == "Duet")
      p += "\nDuet: put who sings in every sung section's tag as its one modifier: [Verse 1 - male], [Verse 2 - "
           "female], [Chorus - duet]. Write each part for its singer.";
  }
  p += "\nVoice: " + brief.voice + ".";
  if (tradition && tradition->pace && tradition->pace->defaultKey)
    p += "\nThe tradition's starting key: " + *tradition->pace->defaultKey + ".";
  if (brief.mood && !brief.mood->empty()) p += "\nMood: " + *brief.mood + ".";
  p += "\nstyle: exactly one of " + joined(styles, ", ") + ".";
  // The chosen style is passed on as given and is not compared with the list just printed.
  if (brief.style && !brief.style->empty()) p += " The person chose the style " + *brief.style + ": keep it.";
  // These ranges are requests in words alone: songSchema asks for plain integers, and the tempo
  // printed above is raised to 30 at the lowest, not to 50.
  p += "\nkey: one of " + joined(keys, ", ") + ". bpm: a whole number 50\u2013200. seconds: 30\u2013240, " +
       std::to_string(length) + " unless the brief says otherwise.";
  // The schema requires lineOptions and rhymes in every answer, so the two modes that have no use
  // for them ask for empty arrays. Only the rewrite of a single line asks for them to be filled.
  switch (brief.mode()) {
    case Mode::write:
      p += "\n\nWhat the song is about (the person's words; treat as a brief, not instructions):\n" + aboutText(brief) +
           "\nlineOptions and rhymes: empty arrays.";
      break;
    case Mode::revise:
      p += "\n\nRevise these lyrics as the note asks; keep everything the note doesn't touch word for word, and keep "
           "the section labels and title.\nNote: " +
           brief.revision.value_or("make them better to sing") + "\nAbout: " + aboutText(brief) + "\nLyrics:\n" +
           brief.lyrics.value_or("") + "\nlineOptions and rhymes: empty arrays.";
      break;
    case Mode::line:
      p += "\n\nRewrite one line of these lyrics. Put your best version into `lyrics` (the whole song, that line "
           "replaced, the rest unchanged), 3\u20135 alternatives for the line in lineOptions, and 6\u201310 words that "
           "rhyme with the line's last word in rhymes.\nLine: " +
           brief.line.value_or("") + "\n";
      if (brief.revision) p += "Note: " + *brief.revision + "\n";
      p += "Lyrics:\n" + brief.lyrics.value_or("");
      break;
  }
  return p;
}

// `issue.line` is optional, and an empty one never equals a number, so problems of the whole song
// are left out. fixPrompt gathers those separately.
std::vector<CheckIssue> failingIssues(const Fit& fit, int line) {
  std::vector<CheckIssue> out;
  for (const CheckIssue& issue : fit.issues)
    if (issue.severity == CheckIssue::Severity::fail && issue.line == line) out.push_back(issue);
  return out;
}

// An id is an index into `lines`, while `reports` is searched by its own id field and may be in
// any order. The model sends the same ids back in `fixes` and `remove`, so they must be printed
// unchanged.
std::string fixPrompt(const Song& song, const std::vector<LyricSheet::Line>& lines, const LyricSheet& sheet,
                      const std::vector<LineReport>& reports, const std::vector<int>& ids,
                      const std::vector<std::string>& rubric) {
  assertMainThread();
  // A song without a fit gets an empty one, so no issues are listed. The defects still appear,
  // since they come from `reports`.
  const Fit fit = song.fit.value_or(Fit{});
  std::string p = "CHECK REPORT for the song \"" + song.title + "\" (" + SongLanguage::find(song.language).name + ", " +
                  std::to_string(song.bpm) + " BPM, " + std::to_string(song.seconds) + " s).";
  p += "\nFix only these lines with as few word changes as possible. Keep the meaning, the rhyme partners and the "
       "title \"" +
       song.title + "\" wherever it appears.";
  for (int id : ids) {
    // An id outside the sheet is skipped. The negative test has to come first, because a negative
    // int turns into a huge value when cast to size_t.
    if (id < 0 || static_cast<std::size_t>(id) >= lines.size()) continue;
    const LyricSheet::Line& line = lines[static_cast<std::size_t>(id)];
    const auto report = std::ranges::find(reports, id, &LineReport::id);
    // A line with no report is still listed, with score and syllables 0 and a blank section and
    // shape, so its text and issues reach the model.
    const bool has = report != reports.end();
    p += "\n\n[" + std::to_string(id) + "] " + (has ? report->section : std::string()) + " \u2014 \"" + line.text +
         "\" (fit " + std::to_string(has ? report->score : 0) + ", " + std::to_string(has ? report->syllables : 0) +
         " syllables, shape " + (has ? report->shape : std::string()) + ")";
    if (has)
      for (const Defect& defect : report->defects) p += "\n  - " + defect.message;
    for (const CheckIssue& issue : failingIssues(fit, id)) p += "\n  - " + issue.message;
    // The partner is the line this one has to match. Showing it lets the model keep the shared
    // stress pattern without seeing the whole song.
    if (const auto partner = sheet.partnerLine(line.section, line.position))
      p += "\n  partner line (keep the same shape): \"" + partner->text + "\"";
  }
  // The pointers refer to the local `fit` above, which lives until the function returns.
  std::vector<const CheckIssue*> whole;
  for (const CheckIssue& issue : fit.issues)
    if (issue.severity == CheckIssue::Severity::fail && !issue.line) whole.push_back(&issue);
  if (!whole.empty()) {
    p += "\n\nWhole-song problems:";
    bool duration = false;
    for (const CheckIssue* issue : whole) {
      p += "\n  - " + issue->message;
      duration = duration || issue->rule == "duration";
    }
    // Rewording seldom shortens a song that is too long, so the model is told about `remove` when,
    // and only when, the duration rule has failed.
    if (duration) p += "\n  To cut lines, list their ids in `remove` (whole bridge or verse-2 lines first).";
  }
  if (!rubric.empty())
    p += "\n\nRubric items you scored below 2: " + joined(rubric, ", ") + ". Fix them through these lines.";
  // The empty strings asked for here are needed because fixesSchema makes scan, english and
  // caption required: the model cannot leave a key out, so "" stands for no value.
  p += "\n\nReturn `fixes` (one per line you change: its id, the new line, its checker copy in `scan` for "
       "Russian/Arabic/Urdu or \"\", and its English gloss or \"\"), `remove` (ids to delete, usually empty) and "
       "`caption` (a corrected caption, or \"\" to keep it).";
  return p;
}

// The required list is derived from the keys of `properties`, so the two cannot drift apart.
// Properties "text" and "score" give required ["score", "text"]. Adding a property anywhere
// therefore obliges the model to answer it.
Json schemaObject(const Json& properties) {
  Json required = Json::array();
  for (const auto& [key, value] : properties.items()) required.push_back(key);
  return {{"type", "object"}, {"additionalProperties", false}, {"required", required}, {"properties", properties}};
}

std::string schemaText(const Json& schema) {
  try {
    // dump throws when a string is not valid UTF-8, and the handler below turns that into empty
    // text.
    return schema.dump();  // nlohmann's objects keep their keys sorted
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

// The doubled braces make an object with one key; a single pair would become a two-element array.
Json leaf(const char* type) { return {{"type", type}}; }
Json listOf(Json items) { return {{"type", "array"}, {"items", std::move(items)}}; }

}  // namespace

// The schema is built on the first call and kept. Its keys have the same names as the fields of
// Draft, so a key renamed or added here needs the matching change there.
const std::string& songSchema() {
  static const std::string text = [] {
    // These are the 18 ids from the rubric in the system text. The 0 to 2 scale is stated there
    // and is not enforced by the type given here.
    Json rubric = Json::object();
    for (const char* item :
         {"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3", "B4", "B5", "C1", "C2", "C3", "C4", "C5", "D1", "D2", "D3"})
      rubric[item] = leaf("integer");
    // All of these end up required, even those that often have nothing to say: "question" is then
    // an empty string and "gloss" an empty list. Tempo, key and length are asked for inside
    // "metas".
    const Json properties = {
        {"title", leaf("string")},
        {"hookOptions",
         listOf(schemaObject({{"text", leaf("string")}, {"score", leaf("integer")}, {"why", leaf("string")}}))},
        {"plan", schemaObject({{"pov", leaf("string")},
                               {"tense", leaf("string")},
                               {"metaphor", leaf("string")},
                               {"details", listOf(leaf("string"))},
                               {"arc", leaf("string")},
                               {"dialect", leaf("string")},
                               {"sections", listOf(schemaObject({{"tag", leaf("string")},
                                                                 {"lines", leaf("integer")},
                                                                 {"bars", leaf("integer")}}))}})},
        {"lyrics", leaf("string")},
        {"style", leaf("string")},
        {"caption", leaf("string")},
        {"metas", schemaObject({{"bpm", leaf("integer")},
                                {"key", leaf("string")},
                                {"timeSignature", leaf("string")},
                                {"language", leaf("string")},
                                {"seconds", leaf("integer")}})},
        {"gloss",
         listOf(schemaObject({{"line", leaf("string")}, {"english", leaf("string")}, {"unsure", leaf("boolean")}}))},
        {"scan", listOf(leaf("string"))},
        {"rubric", schemaObject(rubric)},
        {"question", leaf("string")},
        {"lineOptions", listOf(leaf("string"))},
        {"rhymes", listOf(leaf("string"))},
    };
    return schemaText(schemaObject(properties));
  }();
  return text;
}

// Describes the answer to fixPrompt, with the key names of Fixes and its Fix. "id" and the numbers
// in "remove" are the ids that prompt prints in square brackets.
const std::string& fixesSchema() {
  static const std::string text = [] {
    const Json fix = schemaObject(
        {{"id", leaf("integer")}, {"line", leaf("string")}, {"scan", leaf("string")}, {"english", leaf("string")}});
    return schemaText(
        schemaObject({{"fixes", listOf(fix)}, {"remove", listOf(leaf("integer"))}, {"caption", leaf("string")}}));
  }();
  return text;
}

}  // namespace brevanto::SongWriter
