// One-step tidying of a recording's edit and its burned-in captions: clean_up and
// review_cleanup (filler, repeats, long pauses, earlier takes), cut_words and
// restore_words by transcript index, and set_captions.
#include <algorithm>
#include <cmath>
#include <set>

#include <unicode/uchar.h>

#include "assistant/AgentTool.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/edit/CleanupReview.h"
#include "model/edit/CleanupSuggestions.h"
#include "model/looks/CaptionStyle.h"
#include "model/project/CaptureEvent.h"
#include "model/script/Script.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// The most a script read from a project may hold.
constexpr std::uintmax_t kLargestScriptBytes = 4'000'000;
// Given both to the parameter declarations of cut_words and restore_words and to the errors thrown
// in their handlers, so a bad range gets the same sentence wherever it is caught.
constexpr std::string_view kBadWords = "from and to must be word indices with from \u2264 to.";
constexpr std::string_view kEveryCutLeftOut = "Every cut was left out.";
constexpr std::string_view kNothingToCleanUp = "Nothing left to clean up.";
constexpr std::string_view kCaptionsOff = "Captions off.";

// What clean-up and its review take when the call leaves an option out.
constexpr bool kFillersByDefault = true;
constexpr bool kPausesByDefault = true;
constexpr bool kEarlierTakesByDefault = true;
// Where set_captions holds the captions' size and height, and how many words it
// shows at once at most (below one, the look's own).
constexpr double kSmallestCaptions = 0.6;
constexpr double kLargestCaptions = 1.6;
// Heights grow downwards, from 0 at the top, so the highest place has the smaller number and
// serves as the lower bound of the clamp.
constexpr double kHighestCaptions = 0.08;
constexpr double kLowestCaptions = 0.92;
constexpr std::int64_t kMostCaptionWords = 6;

// Fills in what the tools of this family share: open to remote callers and part of the "core"
// toolset. The result has no handler yet, so the caller must set `run` before handing the tool
// out.
AgentTool quickTool(std::string name, std::string title, std::string description,
                    std::vector<ToolParameter> parameters) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  tool.declare(std::move(parameters));
  tool.remote = true;
  tool.toolset = "core";
  return tool;
}

// Gives none for any Error while reading or parsing, be it an absent script, one over the size
// bound or one that doesn't parse. A recording without a usable script can therefore still be
// cleaned up, just without the search for earlier takes.
std::optional<Script> projectScript(const ProjectBundle& bundle) {
  try {
    return Script::parse(readFile(bundle.url / ProjectBundle::scriptFile, ReadBounds(kLargestScriptBytes, bundle.url)),
                         bundle.url / ProjectBundle::scriptFile);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

// Gathers the context, the transcript and the cuts for both clean_up and review_cleanup, so the
// two read their options alike. Nothing is kept between calls: the cuts and their ids are found
// afresh each time. The arguments are taken by value because they are read after the wait, when a
// caller's temporary could be gone; `host` is a reference and must outlive the coroutine.
QCoro::Task<CleanupFound> cleanupCuts(ToolHost& host, Json arguments, ToolCallContext call) {
  CleanupFound out{projectContext(host, arguments, call), {}};
  // The transcript is stored in the context, not in a local, because the callers read its words
  // again when they turn cuts into edit operations.
  out.context.transcript = co_await waitForTranscript(host, out.context, kTranscriptWait);
  const Transcript& transcript = *out.context.transcript;

  // Starts from options derived from the words themselves; the lines below then overwrite single
  // fields with what the call asks for.
  CleanupReview::Options options = cleanupOptions(transcript.words);
  // The fallbacks here are the same constants the tools declare as defaults, so what a caller is
  // told and what happens stay in step. Change the constant, not one of its uses.
  options.fillers = boolArgument(arguments, "fillers").value_or(kFillersByDefault);
  options.pauses = boolArgument(arguments, "pauses").value_or(kPausesByDefault);
  options.minPauseMs = numberArgument(arguments, "min_pause_ms").value_or(kCleanupPauseMs);
  options.rhythm = Cleanup::Rhythm::named(stringArgument(arguments, "rhythm"));
  if (boolArgument(arguments, "earlier_takes").value_or(kEarlierTakesByDefault)) {
    // Earlier takes are found by comparing the script with the spoken words, so without a script
    // this option has no effect even when it is on.
    if (const auto script = projectScript(out.context.bundle))
      options.earlierTakes = findRetakes(*script, transcript.words, readRecordingMarkers(out.context.bundle.url));
  }
  // This assignment replaces the list, so it must come before the call's own keep_words are
  // appended; the other way round they would be lost.
  options.keepWords = host.vocabulary();
  for (auto& word : stringListArgument(arguments, "keep_words")) options.keepWords.push_back(std::move(word));
  // A view into the transcript's own string, valid here because `out` stays in place until after
  // the cuts are found. An empty locale is passed as none, not as an empty name.
  std::optional<std::string_view> locale;
  if (!transcript.locale.empty()) locale = transcript.locale;
  out.cuts = CleanupReview::findCuts(transcript.words, out.context.document.timeline, locale, options);
  co_return out;
}

namespace {

// The JSON form of one cut, used in the review, in leftOut and in the answer when nothing is
// applied. Times are rounded to whole milliseconds, halves away from zero, so 1234.5 becomes 1235.
Json reviewEntry(const CleanupCut& cut) {
  Json entry = {{"id", cut.id},
                {"reason", toText(cut.reason)},
                {"text", cut.text},
                {"context", cut.context},
                {"fromMs", static_cast<std::int64_t>(std::llround(cut.fromMs))},
                {"toMs", static_cast<std::int64_t>(std::llround(cut.toMs))}};
  // The key is present just for protected cuts, so its absence tells the reader that the cut is
  // made by default.
  if (cut.protectedBy) entry["protectedBy"] = *cut.protectedBy;
  return entry;
}

// Builds the set of ids to cut in three steps whose order matters: the unprotected cuts, plus
// `include`, minus `skip`. An id named in both is therefore left in. With 1 and 2 unprotected and
// 3 protected, include [3] and skip [2, 3] leave just 1.
QCoro::Task<ToolValue> cleanUp(ToolHost& host, Json arguments, ToolCallContext call) {
  CleanupFound found = co_await cleanupCuts(host, arguments, call);
  std::set<std::int64_t> chosen;
  for (const auto id : CleanupCut::unprotected(found.cuts)) chosen.insert(id);
  for (const auto id : intListArgument(arguments, "include")) chosen.insert(id);
  for (const auto id : intListArgument(arguments, "skip")) chosen.erase(id);

  std::vector<CleanupCut> picked;
  Json leftOut = Json::array();
  // Walks the cuts found, not the chosen ids, so an id that matches no cut is ignored. An
  // unprotected cut the caller skipped is dropped without mention; leftOut lists the protected
  // ones that were not chosen.
  for (const auto& cut : found.cuts) {
    if (chosen.contains(cut.id))
      picked.push_back(cut);
    else if (cut.protectedBy)
      leftOut.push_back(reviewEntry(cut));
  }
  // Returns before any edit is applied. Here leftOut holds every cut found, skipped ones too, and
  // the note tells an empty search from one where the choice left nothing to do.
  if (picked.empty()) {
    Json all = Json::array();
    for (const auto& cut : found.cuts) all.push_back(reviewEntry(cut));
    co_return Json{{"applied", 0},
                   {"note", found.cuts.empty() ? kNothingToCleanUp : kEveryCutLeftOut},
                   {"leftOut", std::move(all)}};
  }
  // All picked cuts go through one applyOps call, as one change named "Clean Up".
  Json summary =
      co_await applyOps(chosenCutsOperations(picked, found.context.transcript->words, found.context.document.timeline),
                        found.context, QString::fromLatin1("Clean Up"));
  if (!leftOut.empty()) summary["leftOut"] = std::move(leftOut);
  co_return summary;
}

// Changes nothing in the project. The time saved adds up the lengths of the unprotected cuts,
// since those are what clean_up makes without skip or include: two of 400 ms and 1100 ms count as
// 1500 ms, and a protected one adds nothing.
QCoro::Task<ToolValue> reviewCleanup(ToolHost& host, Json arguments, ToolCallContext call) {
  const CleanupFound found = co_await cleanupCuts(host, arguments, call);
  Json cuts = Json::array();
  int protectedCount = 0;
  double savedMs = 0;
  for (const auto& cut : found.cuts) {
    cuts.push_back(reviewEntry(cut));
    if (cut.protectedBy)
      ++protectedCount;
    else
      savedMs += cut.toMs - cut.fromMs;
  }
  co_return Json{
      {"cuts", std::move(cuts)}, {"protected", protectedCount}, {"secondsSavedByDefault", roundedSeconds(savedMs)}};
}

// Which index lies beyond the transcript, and the last one there is.
std::string pastTheLastWord(std::int64_t index, std::int64_t count) {
  // Handled apart because the sentence below would otherwise name -1 as the last index.
  if (count == 0) return "word " + std::to_string(index) + " is past the end: the transcript has no words.";
  return "word " + std::to_string(index) + " is past the last word (index " + std::to_string(count - 1) + ").";
}

// The context with its transcript and the word range the arguments name.
struct WordRun {
  // Both ends are inclusive, and wordRun has checked that 0 ≤ from ≤ to < the number of words.
  ProjectContext context;
  std::ptrdiff_t from = 0, to = 0;
};

// Shared first step of cut_words and restore_words. It waits for the transcript before checking
// the range, because the upper bound is the number of words; on a bad range it throws ToolError,
// so the handlers never reach their edit.
QCoro::Task<WordRun> wordRun(ToolHost& host, Json arguments, ToolCallContext call) {
  WordRun run{projectContext(host, arguments, call)};
  run.context.transcript = co_await waitForTranscript(host, run.context, kTranscriptWait);
  const auto from = intArgument(arguments, "from");
  const auto to = intArgument(arguments, "to");
  const auto count = static_cast<std::int64_t>(run.context.transcript->words.size());
  // The tests for absent values come first, since the later ones dereference both.
  if (!from || !to || *from < 0 || *from > *to) throw ToolError(std::string(kBadWords));
  // As from ≤ to holds by now, testing `to` covers both ends. The message names the first index
  // that is out: with 10 words, 12 to 15 reports 12, while 8 to 15 reports 15.
  if (*to >= count) throw ToolError(pastTheLastWord(*from >= count ? *from : *to, count));
  run.from = static_cast<std::ptrdiff_t>(*from);
  run.to = static_cast<std::ptrdiff_t>(*to);
  co_return run;
}

QCoro::Task<ToolValue> cutWords(ToolHost& host, Json arguments, ToolCallContext call) {
  WordRun run = co_await wordRun(host, arguments, call);
  const auto op = removeWordsOperation(run.context.transcript->words, run.from, run.to);
  // The range is already known to lie inside the transcript, but the operation can still come back
  // empty and must be tested before it is dereferenced.
  if (!op) throw ToolError(std::string(kBadWords));
  std::vector<EditOp> ops(1, *op);
  co_return co_await applyOps(std::move(ops), run.context, QString::fromLatin1("Cut Words"));
}

QCoro::Task<ToolValue> restoreWords(ToolHost& host, Json arguments, ToolCallContext call) {
  WordRun run = co_await wordRun(host, arguments, call);
  // Unlike the cut, restoring also takes a padding in milliseconds, the editor's own constant.
  const auto op = restoreWordsOperation(run.context.transcript->words, run.from, run.to, Cleanup::editorPadMs);
  if (!op) throw ToolError(std::string(kBadWords));
  std::vector<EditOp> ops(1, *op);
  co_return co_await applyOps(std::move(ops), run.context, QString::fromLatin1("Restore Words"));
}

// Lower-cased, without punctuation, symbols or white space at either end.
std::string emphasisWord(std::string_view text) {
  // Works on Unicode text, not on bytes, so that punctuation and symbols outside ASCII are
  // recognised as well.
  const icu::UnicodeString word = toUnicode(lowercased(text));
  // u_ispunct covers the punctuation categories but not symbols such as "$" or "+", which is why
  // the four symbol categories are tested one by one.
  const auto trimmed = [](UChar32 c) {
    const auto type = u_charType(c);
    return u_isUWhiteSpace(c) || u_ispunct(c) || type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL ||
           type == U_MODIFIER_SYMBOL || type == U_OTHER_SYMBOL;
  };
  // Both ends move by whole code points, so a character stored as a surrogate pair is never split.
  // Marks inside the word stay: "$1.50!" becomes "1.50" and "Don't," becomes "don't". Text made up
  // of nothing but marks gives an empty string.
  int32_t start = 0, end = word.length();
  while (start < end && trimmed(word.char32At(start))) start = word.moveIndex32(start, 1);
  while (end > start && trimmed(word.char32At(word.moveIndex32(end, -1)))) end = word.moveIndex32(end, -1);
  return toUtf8(word.tempSubStringBetween(start, end));
}

// Applies the arguments to a copy of the style and returns it; an argument left out keeps the
// field as it was, so a call can change one thing alone. The order of the steps matters where two
// arguments touch the same field, as with position and y, or emphasis and emphasize_words.
CaptionStyle changedCaptions(CaptionStyle style, const Json& arguments) {
  if (const auto look = stringArgument(arguments, "look")) style.preset = CaptionLook::preset(*look).id;
  if (const auto position = stringArgument(arguments, "position")) {
    style.position = fromText<CaptionStyle::Position>(*position);
    // A new position drops an earlier exact height, which would otherwise still override it. The
    // `y` argument is read afterwards, so a call that gives both ends up with the exact height.
    style.y.reset();
  }
  // Numbers only: a yes or no in their place changes nothing.
  if (const auto y = numberArgument(arguments, "y")) style.y = std::clamp(*y, kHighestCaptions, kLowestCaptions);
  // Turning emphasis off clears the field; false itself is never stored.
  if (const auto emphasis = boolArgument(arguments, "emphasis")) {
    if (*emphasis)
      style.emphasis = true;
    else
      style.emphasis.reset();
  }
  if (const auto entrance = stringArgument(arguments, "entrance"))
    style.entrance = fromText<CaptionLook::Entrance>(*entrance);
  // The list counts only if every entry is a string; one number among them leaves the style
  // untouched. An empty list passes this test and clears the words, without changing the emphasis
  // switch.
  if (const auto list = arguments.find("emphasize_words");
      list != arguments.end() && list->is_array() &&
      std::ranges::all_of(*list, [](const Json& w) { return w.is_string(); })) {
    if (list->empty()) {
      style.emphasized.reset();
    } else {
      std::vector<std::string> words;
      for (const auto& w : *list) words.push_back(emphasisWord(w.get<std::string>()));
      style.emphasized = std::move(words);
      // Comes after the emphasis argument has been read, so a list with words in it turns
      // highlighting on even when the same call passes emphasis as false.
      style.emphasis = true;
    }
  }
  if (const auto size = numberArgument(arguments, "size"))
    style.size = std::clamp(*size, kSmallestCaptions, kLargestCaptions);
  // Read as a number, so fractions are accepted. It is truncated and capped while still a double,
  // which keeps a huge value from overflowing the cast to int: 3.9 gives 3, 50 gives 6, and 0.5
  // goes back to the look's own.
  if (const auto words = numberArgument(arguments, "words")) {
    if (*words < 1)
      style.words.reset();
    else
      style.words = static_cast<int>(std::min(std::trunc(*words), static_cast<double>(kMostCaptionWords)));
  }
  return style;
}

QCoro::Task<ToolValue> setCaptions(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // Stays empty when captions are to be turned off; that empty value is what the change below
  // stores.
  std::optional<CaptionStyle> now;
  // Compares an optional with false: an absent `on` is not equal to false, so leaving it out turns
  // captions on. Testing the optional for truth instead would mix up "absent" and "off".
  if (boolArgument(arguments, "on") != false) {
    // The starting style for a project without captions. Where captions exist, the call changes
    // those, so the look and size set earlier survive.
    CaptionStyle start;
    start.preset = std::string(CaptionLook::classicID);
    start.size = 1;
    now = changedCaptions(context.document.captions.value_or(start), arguments);
  }
  // `now` is copied into the change, not moved, because the answer below still reads it.
  std::vector<DocumentChange> changes{DocumentChange::SetCaptions{now}};
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Captions"));
  if (!now) co_return Json(std::string(kCaptionsOff));
  co_return Json("Captions on: " + now->look().name + ".");
}

// Taken from the built-in looks themselves, so a look added there is suggested by set_captions
// without a change here.
std::vector<std::string> lookIDs() {
  std::vector<std::string> ids;
  for (const auto& look : CaptionLook::builtIn()) ids.push_back(look.id);
  return ids;
}

std::vector<std::string> entranceNames() {
  std::vector<std::string> names;
  for (const auto e : allCases<CaptionLook::Entrance>()) names.emplace_back(toText(e));
  return names;
}

}  // namespace

std::vector<AgentTool> quickTools(ToolHost& host) {
  // Each handler below captures this pointer, so the host must outlive the tools returned.
  ToolHost* h = &host;
  std::vector<AgentTool> tools;

  AgentTool cleanup = quickTool(
      "clean_up", "One-click cleanup",
      "Remove filler words and repeats (\"um\", \"you know\", stutters), long pauses, and, for prompter recordings, "
      "earlier takes of lines read again. Each is on unless set to false. Cuts that would take a real word from the "
      "hook, a key phrase, a name in memory or `keep_words` are left out (listed under leftOut); review_cleanup lists "
      "every cut with an id, and `skip` / `include` pick by id.",
      {param::project(), param::boolean("fillers", "Remove fillers and repeats").defaultsTo(kFillersByDefault),
       param::boolean("pauses", "Remove pauses").defaultsTo(kPausesByDefault),
       param::number("min_pause_ms", "Pauses longer than this go").defaultsTo(kCleanupPauseMs),
       param::boolean("earlier_takes", "Keep only the last take of lines read again")
           .defaultsTo(kEarlierTakesByDefault),
       param::strings("keep_words", "Words never cut, e.g. a name"),
       param::integers("skip", "Cut ids from review_cleanup to leave in"),
       param::integers("include", "Protected cut ids from review_cleanup to cut anyway"),
       param::string("rhythm",
                     "How much air cut pauses keep: clean (150/300/500 ms between words / after sentences "
                     "/ before sections), kinetic (100/200/350, punchy), story (180/400/650, room to "
                     "land), even (240 everywhere, the default)")
           // Read in any letter case; another name keeps the pauses' own air.
           .suggesting({"clean", "kinetic", "story", "even"})});
  // A plain lambda that forwards to a coroutine, not a coroutine itself. The pointer and the
  // arguments pass into cleanUp's own frame, so nothing depends on the lambda once the call has
  // been made.
  cleanup.run = [h](Json arguments, ToolCallContext call) {
    return cleanUp(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(cleanup));

  AgentTool review = quickTool(
      "review_cleanup", "Review cleanup",
      "List every cut clean_up would make, without making it: id, reason (filler, phrase, stutter, retake, pause, "
      "earlier_take), the words, the words around them and, for protected ones (hook, key phrase, a name to keep), "
      "why they're left out by default. Pass ids to clean_up's skip / include.",
      {param::project(), param::boolean("fillers", "Fillers and repeats").defaultsTo(kFillersByDefault),
       param::boolean("pauses", "Pauses").defaultsTo(kPausesByDefault),
       param::number("min_pause_ms", "Pauses longer than this").defaultsTo(kCleanupPauseMs),
       param::boolean("earlier_takes", "Earlier takes").defaultsTo(kEarlierTakesByDefault),
       param::strings("keep_words", "Words never cut, e.g. a name")});
  review.run = [h](Json arguments, ToolCallContext call) {
    return reviewCleanup(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(review));

  // Word indices start at 0; one beyond the transcript is refused by the handler.
  const std::vector<ToolParameter> wordRange = {
      param::project(), param::integer("from", "First word index").atLeast(0).needed().refusing(std::string(kBadWords)),
      param::integer("to", "Last word index").atLeast(0).needed().refusing(std::string(kBadWords))};
  // Shares its parameters with restore_words. The declaration refuses absent or negative indices;
  // the order of the two and the upper bound are checked in wordRun, which knows the transcript.
  AgentTool cut = quickTool("cut_words", "Cut words",
                            "Cut transcript words `from`…`to` (indices from get_transcript, inclusive) out of the "
                            "video, with the gap after them.",
                            wordRange);
  cut.run = [h](Json arguments, ToolCallContext call) { return cutWords(*h, std::move(arguments), std::move(call)); };
  tools.push_back(std::move(cut));

  AgentTool restore = quickTool("restore_words", "Restore cut words",
                                "Put cut transcript words `from`…`to` back into the video.", wordRange);
  restore.run = [h](Json arguments, ToolCallContext call) {
    return restoreWords(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(restore));

  AgentTool captions = quickTool(
      "set_captions", "Captions",
      "Turn burned-in captions on or off and pick their look: classic (box), minimal, karaoke, pill (spotlight), "
      "bold, neon, reveal (typewriter). `words` caps the words on screen at once (1–6; 1–2 is the Reels style, and "
      "with a camera card layout they sit on the seam above the card); 0 goes back to the look's own.",
      {param::project(), param::boolean("on", "Show captions").defaultsTo(true),
       // The stored names of earlier looks (clean, box) are taken too, and an unknown one is classic.
       param::string("look", "Caption look").suggesting(lookIDs()),
       // Another place or entrance leaves it to the look.
       param::string("position", "Where").suggesting({"top", "middle", "bottom"}),
       param::number("size", "0.6 to 1.6; 1 is the look's own size")
           .range(kSmallestCaptions, kLargestCaptions)
           .clamped(),
       param::string("entrance", "How each caption arrives").suggesting(entranceNames()),
       param::number("y",
                     "Exact height: the captions' vertical centre, 0.08 (top) to 0.92 (bottom); overrides "
                     "position")
           .range(kHighestCaptions, kLowestCaptions)
           .clamped(),
       // Below one goes back to the look's own, as 0 does.
       param::integer("words", "Words on screen at once, 1–6 (0: the look's own)")
           .range(0, static_cast<double>(kMostCaptionWords))
           .clamped(),
       param::boolean("emphasis",
                      "Highlight key words (numbers, pinned words, one strong word per caption) in the "
                      "accent colour"),
       param::strings("emphasize_words", "Words always highlighted, e.g. a product name")});
  // Holds because each argument sets its field to a value outright instead of shifting it: the
  // same call made twice leaves the same style.
  captions.idempotent = true;
  captions.run = [h](Json arguments, ToolCallContext call) {
    return setCaptions(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(captions));
  return tools;
}

}  // namespace brevanto
