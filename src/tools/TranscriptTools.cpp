// The words of a recording and edits sent as operations: get_transcript reads the
// transcript with source times (sentences, words or text, whole or a stretch);
// correct_transcript mends words the recogniser got wrong;
// propose_edit tries operations on a copy and reports what would change;
// apply_edit applies them as one titled change; keep_last_takes cuts the earlier
// readings of a prompter script's lines.
#include <algorithm>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "assistant/decisions/DecisionClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/analysis/Sentences.h"
#include "model/script/Script.h"
#include "platform/async/OffMainThread.h"
#include "session/ProjectSession.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// These three go to sentenceRanges in this order and matter only to the sentences format. Changing
// them moves the from/to borders that callers receive, never the word indices themselves.
constexpr double kSentencePauseMs = 1200;
constexpr double kSentenceMinPauseMs = 500;
constexpr double kSentenceMaxMs = 12000;
// Used both as the whenMissing text of the parameters and in the handler, so a missing index and
// one outside the transcript are refused in the same words.
constexpr std::string_view kPassCorrection = "Pass from \u2264 to within the transcript and non-empty text.";
constexpr std::string_view kPassOps = "Pass `ops`: a JSON array of edit ops.";
constexpr std::string_view kNoEarlierTakes = "No earlier takes left to cut.";
constexpr std::string_view kNoScript =
    "This recording wasn't made with a prompter script, so there are no takes to compare. With a decision model "
    "(Settings \u203A AI), retakes are found from the transcript instead.";
constexpr std::string_view kCutRetakesTool = "cut_retakes";
constexpr std::uintmax_t kLargestScriptBytes = 4'000'000;

// The layout get_transcript answers in when the call names none.
constexpr std::string_view kDefaultTranscriptFormat = "sentences";

// Leaves `run` unset, so each tool built with it must get its handler before it is pushed to the
// list. What varies between tools is passed in; `remote` and the "core" toolset are the same for
// all of them.
AgentTool coreTool(std::string name, std::string title, std::string description, std::vector<ToolParameter> parameters,
                   bool readOnly) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  tool.declare(std::move(parameters));
  tool.readOnly = readOnly;
  tool.remote = true;
  tool.toolset = "core";
  return tool;
}

// A speech language as the transcribe tools take it: "auto", a code of the
// Indian-language table ("te"), or a locale with a language code ("en-US").
SpeechLanguageChoice speechLanguageArgument(const std::string& value) {
  // Tested first because the locale pattern below takes two or three leading letters: "auto" has
  // four and would be refused.
  if (value == "auto") return SpeechLanguageChoice::automatic();
  // A bare table code gets its region here: "te" becomes "te-IN". A value that already holds a
  // separator, such as "te-IN", skips this branch and goes to the pattern unchanged, so it never
  // gets a second region.
  if (SpeechLanguage::find(value) && value.find('-') == std::string::npos && value.find('_') == std::string::npos)
    return SpeechLanguageChoice::language(value + "-IN");
  // Only the shape is checked, over the whole string: "en-US" passes as two letters and one
  // subtag, "english" fails as seven letters without a separator. A well-formed code for no real
  // language passes too.
  static const std::regex locale("[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})*");
  if (std::regex_match(value, locale)) return SpeechLanguageChoice::language(value);
  throw ToolError("\u201C" + printable(value) + "\u201D isn't a language code. See speech_languages.");
}

// Gives none when the word has no speaker, the transcript has no names, or the index falls outside
// them; callers then leave the "speaker" field out.
std::optional<std::string> speakerName(const Transcript& transcript, const Word& word) {
  if (!word.speaker || !transcript.speakers) return std::nullopt;
  const auto index = *word.speaker;
  if (index < 0 || static_cast<std::size_t>(index) >= transcript.speakers->size()) return std::nullopt;
  return (*transcript.speakers)[static_cast<std::size_t>(index)];
}

// What get_transcript answers for the words, given what the edit plays.
Json transcriptAnswer(const Transcript& transcript, std::span<const Timeline::Segment> segments,
                      const Json& arguments) {
  // A missing bound becomes an infinity, so one comparison serves whole transcripts and stretches
  // alike.
  const double fromMs = doubleArgument(arguments, "from_ms").value_or(-std::numeric_limits<double>::infinity());
  const double toMs = doubleArgument(arguments, "to_ms").value_or(std::numeric_limits<double>::infinity());
  const auto& words = transcript.words;
  // A word counts as soon as it overlaps the stretch, and touching is not enough. With from_ms
  // 1000, a word at 900–1100 is in and one at 900–1000 is out.
  const auto inWindow = [&](const Word& w) { return w.endMs > fromMs && w.startMs < toMs; };
  const PlayedSource played(segments);
  // The middle of the word decides, so a cut that only clips its edge leaves it kept. For a word
  // at 1000–1400 the middle is 1200: a cut of 1100–1300 marks it cut, one starting at 1300
  // doesn't.
  const auto isCut = [&](const Word& w) { return !played.contains((w.startMs + w.endMs) / 2); };
  const auto wholeMs = [](double ms) { return static_cast<std::int64_t>(std::trunc(ms)); };

  const std::string format = stringArgument(arguments, "format").value_or(std::string(kDefaultTranscriptFormat));
  if (format == "text") {
    // Unlike the other two formats, this one leaves out cut words instead of marking them, and
    // answers a bare string instead of an object.
    std::string text;
    for (const auto& w : words)
      if (inWindow(w) && !isCut(w)) text += (text.empty() ? "" : " ") + w.text;
    return Json(text);
  }
  if (format == "words") {
    Json list = Json::array();
    // Counts over the whole transcript and skips words outside the stretch, so `i` stays the index
    // that correct_transcript takes as `from` and `to`.
    for (std::size_t i = 0; i < words.size(); ++i) {
      const Word& w = words[i];
      if (!inWindow(w)) continue;
      Json entry = {{"i", static_cast<std::int64_t>(i)},
                    {"text", w.text},
                    {"sourceStartMs", wholeMs(w.startMs)},
                    {"sourceEndMs", wholeMs(w.endMs)},
                    {"cut", isCut(w)}};
      if (const auto name = speakerName(transcript, w)) entry["speaker"] = *name;
      list.push_back(std::move(entry));
    }
    return Json{{"locale", transcript.locale}, {"words", std::move(list)}};
  }

  // Sentence ends are worked out over all words, not just the asked stretch, so a sentence keeps
  // the same borders whichever from_ms and to_ms a caller reads with.
  std::set<std::size_t> ends;
  for (const auto& range : sentenceRanges(words, kSentencePauseMs, kSentenceMinPauseMs, kSentenceMaxMs))
    ends.insert(static_cast<std::size_t>(range.last));
  Json sentences = Json::array();
  std::size_t start = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool last = i + 1 == words.size();
    // A run closes at the last word, at a sentence end or where the speaker changes. With 7 words,
    // a sentence end at word 4 and a new speaker from word 3, the runs are 0–2, 3–4 and 5–6.
    // `last` must be tested first: it keeps words[i + 1] from reading past the end.
    if (!(last || ends.contains(i) || words[i + 1].speaker != words[i].speaker)) continue;
    const std::span<const Word> run(words.data() + start, i - start + 1);
    // One word in the stretch lists the whole run, so its text and times may reach beyond from_ms
    // and to_ms.
    if (std::ranges::any_of(run, inWindow)) {
      std::string text;
      // Counts the cut words while the text keeps them: 2 of 5 gives "some". A run holds at least
      // word i, so front() and back() have a word, and "all" can't come from an empty run.
      std::size_t cut = 0;
      for (const auto& w : run) {
        text += (text.empty() ? "" : " ") + w.text;
        if (isCut(w)) ++cut;
      }
      Json entry = {{"from", static_cast<std::int64_t>(start)},
                    {"to", static_cast<std::int64_t>(i)},
                    {"sourceStartMs", wholeMs(run.front().startMs)},
                    {"sourceEndMs", wholeMs(run.back().endMs)},
                    {"text", text},
                    {"cut", cut == run.size() ? "all" : (cut == 0 ? "none" : "some")}};
      // The first word's speaker stands for the run, since a change of speaker closes it.
      if (const auto name = speakerName(transcript, run.front())) entry["speaker"] = *name;
      sentences.push_back(std::move(entry));
    }
    // Moves on also when the run was outside the stretch; otherwise the next run would swallow its
    // words.
    start = i + 1;
  }
  // `words` is here the count for the whole transcript, whatever the stretch, while the words
  // format puts its list under that name.
  return Json{{"locale", transcript.locale},
              {"words", static_cast<std::int64_t>(words.size())},
              {"sentences", std::move(sentences)}};
}

// `language` is looked at only when the project context brought no transcript. The transcription
// in that language is asked for before waitForTranscript, because that call is not given the
// language.
QCoro::Task<ToolValue> getTranscript(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  if (const auto language = stringArgument(arguments, "language"); language && !context.transcript) {
    // A transcript file that is there but cannot be used is refused here too.
    auto read = [url = context.bundle.url] { return savedTranscript(url).has_value(); };
    const bool saved = co_await offMainThread(std::move(read));
    const auto status = host.transcriptionStatus(context.bundle.url);
    // While a transcription is already working, no second one is started, and the requested
    // language has no effect. The code is also checked only here, so a malformed one is refused
    // only when a transcription would start.
    if (!saved && !(status && status->kind == TranscriptionService::Status::Kind::working))
      host.transcribe(context.bundle.url, speechLanguageArgument(*language));
  }
  std::optional<Transcript> transcript = std::move(context.transcript);
  // After this the optional holds a transcript on either path, which the dereference below relies
  // on.
  if (!transcript) transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  // Laid out on a worker: a long take's words make a large answer, and the person
  // goes on working meanwhile.
  auto layOut = [transcript = std::move(*transcript), segments = std::move(context.document.timeline.segments),
                 arguments = std::move(arguments)] { return transcriptAnswer(transcript, segments, arguments); };
  // The closure owns the transcript, segments and arguments, so the span over the segments stays
  // valid while the worker reads it.
  co_return co_await offMainThread(std::move(layOut));
}

QCoro::Task<ToolValue> correctTranscript(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  const auto from = intArgument(arguments, "from");
  const auto to = intArgument(arguments, "to");
  const auto text = stringArgument(arguments, "text");
  // Both ends are inclusive, so equal indices replace one word. Whether the indices lie in the
  // transcript is left to replaceWords, whose empty result gives the same refusal.
  if (!from || !to || !text || *to < *from) throw ToolError(std::string(kPassCorrection));
  // Gives a corrected copy and leaves `transcript` as it was heard. With an open session the copy
  // serves only as the check of the arguments, since the session makes the replacement itself.
  const auto corrected = transcript.replaceWords(*from, *to, *text);
  if (!corrected) throw ToolError(std::string(kPassCorrection));
  const std::string done = fmt::format("Words {}\u2013{} now read \"{}\".", *from, *to, *text);

  // What later transcripts hear is the person's: an outside agent's correction
  // mends this project's words without teaching the memory.
  const bool teach = !call.outsideAgent;
  // The open project's session makes it, also while an edit session holds the edit:
  // the person sees it at once and can undo it.
  if (ProjectSession* open = host.session(context.bundle.url)) {
    // A session without a transcript is given the one the indices were just checked against, so
    // they mean the same words there.
    if (!open->transcript()) open->setTranscript(transcript);
    open->correctTranscript(*from, *to, *text, open->undoStack(), teach);
    // Returns before the save and learnCorrection below: those are for projects without an open
    // session, which was handed `teach` itself.
    co_return Json(done);
  }
  // Saved before the memory is taught, so a save that throws teaches nothing.
  corrected->save(context.bundle.url);
  if (!teach) co_return Json(done);
  // Built from the untouched transcript, since the corrected copy no longer has the old words:
  // "jon" and "smith" give "jon smith".
  std::string heard;
  for (auto i = *from; i <= *to; ++i)
    heard += (heard.empty() ? "" : " ") + transcript.words[static_cast<std::size_t>(i)].text;
  host.learnCorrection(heard, *text);
  co_return Json(done);
}

// The `ops` argument as edit operations; one that does not read refuses the list.
std::vector<EditOp> editOpsArgument(const Json& arguments) {
  // A missing, non-array or empty list gets the same message, so callers receive at least one
  // operation.
  const auto ops = arguments.find("ops");
  if (ops == arguments.end() || !ops->is_array() || ops->empty()) throw ToolError(std::string(kPassOps));
  std::vector<EditOp> list;
  try {
    for (std::size_t i = 0; i < ops->size(); ++i) {
      // The inner try adds the element's index to the error and rethrows the same object; the
      // outer one turns it into the ToolError the caller reads.
      try {
        list.push_back(EditOp::fromJson((*ops)[i]));
      } catch (JsonError& e) {
        e.prependIndex(i);  // which element of the list
        throw;
      }
    }
  } catch (const Error& e) {
    // The message goes on with its own full stop, so those ending the reason are dropped.
    std::string reason = e.what();
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    throw ToolError("Couldn't read the ops: " + reason +
                    ". Each needs an \"op\" name and its fields, e.g. "
                    "{\"op\":\"cut_range\",\"sourceFromMs\":1000,\"sourceToMs\":2500}.");
  }
  return list;
}

QCoro::Task<ToolValue> proposeEdit(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  // Tried on a worker, on copies: nothing here touches the project.
  auto trial = [ops = editOpsArgument(arguments), timeline = context.document.timeline,
                transcript = context.transcript] {
    // A named empty list lets the conditional below refer to the transcript's words without
    // copying them.
    static const std::vector<Word> none;
    const ApplyResult result = EditApplier::apply(ops, timeline, transcript);
    return applySummary(timeline.segments, result, transcript ? transcript->words : none);
  };
  // The ops were already read when the closure was made, so a bad list is refused before any work
  // reaches the worker. Unlike apply_edit, this doesn't wait for a missing transcript; the trial
  // then runs without one.
  co_return co_await offMainThread(std::move(trial));
}

QCoro::Task<ToolValue> applyEdit(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  // Read before the wait below, so a malformed list is refused without waiting for a
  // transcription.
  auto ops = editOpsArgument(arguments);
  // Only these two kinds make the call wait for words; a list without them is applied with
  // whatever transcript the context has, or none.
  const bool needsWords = std::ranges::any_of(ops, [](const EditOp& op) {
    return std::holds_alternative<EditOp::RemoveSilences>(op.kind) ||
           std::holds_alternative<EditOp::RemoveFillers>(op.kind);
  });
  if (needsWords && !context.transcript)
    context.transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  co_return co_await applyOps(std::move(ops), std::move(context), QString::fromLatin1("Agent Edit"));
}

// The bundle's script.md when it reads as UTF-8 text.
std::optional<std::string> scriptText(const ProjectBundle& bundle) {
  // A script that can't be read counts as no script: each Error becomes none, and keepLastTakes
  // then takes its other path.
  try {
    std::string text = readFile(bundle.url / ProjectBundle::scriptFile, ReadBounds(kLargestScriptBytes, bundle.url));
    // Text that doesn't come back byte for byte from the conversion isn't UTF-8 and is turned
    // down.
    if (toUtf8(toUnicode(text)) != text) return std::nullopt;
    return text;
  } catch (const Error&) {
    return std::nullopt;
  }
}

QCoro::Task<ToolValue> keepLastTakes(ToolHost& host, ToolRegistry* registry, Json arguments, ToolCallContext call) {
  ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  const auto text = scriptText(context.bundle);
  if (!text) {
    // Looked up when the tool is called, not when it is built, so cut_retakes may be registered
    // later. Without a registry the call ends in the refusal below.
    const AgentTool* cutRetakes = registry ? registry->tool(kCutRetakesTool) : nullptr;
    const auto settings = Settings::standard();
    if (cutRetakes && cutRetakes->run &&
        DecisionClient::configured(decision_provider::selected(*settings), *settings, SecretStore::shared())) {
      // Only fills in a default; a value the caller sent is passed on as it is.
      if (!arguments.contains("false_starts")) arguments["false_starts"] = false;
      co_return co_await cutRetakes->run(std::move(arguments), call);
    }
    throw ToolError(std::string(kNoScript));
  }
  // Comes after the script check, so a recording without a script is answered or handed on without
  // waiting here.
  context.transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  const Script script = Script::parse(*text, context.bundle.url / ProjectBundle::scriptFile);
  const auto found = findRetakes(script, context.transcript->words, {});
  // Retakes are found over the whole transcript, then narrowed to what the timeline's segments
  // hold. If none remain, the answer is a plain string and no edit is made.
  const auto left = Retake::inTimeline(found, context.document.timeline.segments);
  if (left.empty()) co_return Json(std::string(kNoEarlierTakes));
  // One cut per retake, in source times, with its text kept beside it for the answer.
  std::vector<EditOp> ops;
  Json cut = Json::array();
  for (const auto& retake : left) {
    ops.emplace_back(EditOp::CutRange{retake.sourceFromMs, retake.sourceToMs});
    cut.push_back(retake.text);
  }
  // All cuts go in one call, so they form a single titled change.
  Json summary = co_await applyOps(std::move(ops), std::move(context), QString::fromLatin1("Keep Last Takes"));
  summary["takesCut"] = std::move(cut);
  co_return summary;
}

}  // namespace

// The handlers keep plain pointers to the host and the registry, so both must outlive the returned
// tools. The registry may be null; only keep_last_takes uses it.
std::vector<AgentTool> transcriptTools(ToolHost& host, ToolRegistry* registry) {
  ToolHost* h = &host;
  std::vector<AgentTool> tools;

  AgentTool transcript = coreTool(
      "get_transcript", "Transcript",
      "The words that were said, with times. format=sentences: sentences with their first/last word index, "
      "source times, and whether they've been cut. format=words: every word with index, text, sourceStartMs, "
      "sourceEndMs and cut. Transcribes first if needed (on device). On a long recording, read a stretch at a time "
      "with from_ms/to_ms (word indices stay the whole transcript's). `language` applies only when it transcribes "
      "first (te, hi, en-US, auto…); to change an existing transcript's language, call "
      "transcribe.",
      {param::project(),
       // Any other word gives the sentences.
       param::string("format", "Default sentences")
           .suggesting({"sentences", "words", "text"})
           .defaultsTo(kDefaultTranscriptFormat),
       param::string("language", "Language if it transcribes first"),
       param::integer("from_ms", "Only from this source time"), param::integer("to_ms", "Only up to this source time")},
      true);
  // Arguments and call are handed over by value, so the coroutine owns them across its
  // suspensions; only the host is held by reference.
  transcript.run = [h](Json arguments, ToolCallContext call) {
    return getTranscript(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(transcript));

  AgentTool correct = coreTool(
      "correct_transcript", "Fix mis-heard words",
      "Replace words `from`\u2026`to` (word indices, inclusive) with `text`, e.g. a name the recognizer got wrong. "
      "The video doesn't change; captions and subtitles use the fix.",
      {param::project(),
       // The handler holds the indices to the transcript, after the project and its transcript
       // are found, so their refusals come first.
       param::integer("from", "First word index").needed().whenMissing(std::string(kPassCorrection)),
       param::integer("to", "Last word index").needed().whenMissing(std::string(kPassCorrection)),
       param::string("text", "The corrected words").needed().whenMissing(std::string(kPassCorrection))},
      false);
  correct.run = [h](Json arguments, ToolCallContext call) {
    return correctTranscript(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(correct));

  // Declares the elements merely as objects; their "op" names and fields are checked by
  // editOpsArgument when the tool runs.
  const Json opsItems = {{"type", "object"}};
  AgentTool propose = coreTool(
      "propose_edit", "Preview an edit",
      "Apply edit ops to a copy and report what would change: ops applied or skipped (with reasons), the new length, "
      "and the words that would be cut or restored. Nothing is saved.",
      {param::project(), param::list("ops", "Edit ops, see the server instructions", opsItems)
                             .needed()
                             .whenMissing(std::string(kPassOps))},
      true);
  propose.run = [h](Json arguments, ToolCallContext call) {
    return proposeEdit(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(propose));

  AgentTool apply = coreTool(
      "apply_edit", "Edit the video",
      "Apply edit ops to the project's timeline (see the server instructions for the ops). Undoable in the editor. "
      "Returns what changed.",
      {param::project(), param::list("ops", "Edit ops", opsItems).needed().whenMissing(std::string(kPassOps))}, false);
  apply.run = [h](Json arguments, ToolCallContext call) {
    return applyEdit(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(apply));

  AgentTool keep = coreTool("keep_last_takes", "Keep the last takes",
                            "For a recording made with the prompter: cut every line that was read again, keeping the "
                            "last take of each. Returns the cuts.",
                            {param::project()}, false);
  keep.run = [h, registry](Json arguments, ToolCallContext call) {
    return keepLastTakes(*h, registry, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(keep));
  tools.push_back(autoZoomTool(host));
  for (auto& tool : spaceTools(host)) tools.push_back(std::move(tool));
  tools.push_back(projectStyleTool(host));
  return tools;
}

}  // namespace brevanto
