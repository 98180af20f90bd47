// Who speaks when, kept in the transcript: label_speakers tells the voices of the
// transcribed track apart on this computer and gives every word a speaker,
// list_speakers reports them and their turns, rename_speaker names one and
// set_speaker mends the speaker of a stretch of words. Each change goes through the
// project's open editor as one undo step, else into transcript.json.
#include <cmath>

#include <fmt/format.h>

#include "foundation/Text.h"
#include "platform/async/OffMainThread.h"
#include "session/ProjectSession.h"
#include "speech/speakers/SpeakerLabeler.h"
#include "tools/ProjectContext.h"
#include "tools/SpeechTools.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

constexpr std::string_view kNotLabelled = "Speakers aren't labelled yet. Run speakers(action: label) first.";
// The sentence spells out the limits that kFewestSpeakers and kMostSpeakers hold, so a change to
// either constant needs the same change here.
constexpr std::string_view kSpeakerCount = "Pass speakers between 1 and 12, or leave it out.";
constexpr std::string_view kBlankName = "Pass a non-empty name.";
// Shared by set_speaker's missing `from` or `to` and by the range checks in setSpeaker, so a
// caller reads the same sentence either way.
constexpr std::string_view kRange = "Pass from \u2264 to within the transcript.";
// The speakers label_speakers may be told to find.
constexpr int kFewestSpeakers = 1;
constexpr int kMostSpeakers = 12;

AgentTool speakerTool(std::string name, std::string title, std::string description,
                      std::vector<ToolParameter> parameters, bool readOnly) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  // The project parameter is appended here, after the tool's own ones, so callers of this helper
  // leave it out of their lists.
  parameters.push_back(param::project());
  tool.declare(std::move(parameters));
  tool.readOnly = readOnly;
  tool.remote = true;
  return tool;
}

// Strips spaces and tabs at both ends and leaves other whitespace, such as a newline, in place.
// For " \tAna " the first kept index is 2 and the last 4, so three characters are taken. Blank
// text gives an empty string.
std::string trimmedSpacesAndTabs(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool wholeNumber(std::string_view text) {
  // Skips one leading sign, so "+3" and "-1" pass, while an empty text or a lone sign ends at once
  // as no number.
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

std::string lowered(std::string_view text) {
  // Case folding goes through Qt because names may hold letters outside ASCII. Both sides of a
  // comparison must pass through here to match.
  return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded().toStdString();
}

double tenths(double ms) { return std::round(ms / 100) / 10; }

// A JSON number's integer value; a boolean, a numeric text or anything else is no
// number here.
std::optional<std::int64_t> wholeNumberArgument(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_number()) return std::nullopt;
  return intArgument(arguments, key);
}

// Describes one turn for list_speakers. The run's `first` and `last` are both inclusive and must
// be valid word indices, since the words are read without a check.
Json turnEntry(const Transcript::SpeakerRun& run, const Transcript& transcript) {
  const auto& speakers = transcript.speakers;
  // The name stays "unknown" for a run without a speaker, and also for an index that lies outside
  // the speaker list.
  std::string name = "unknown";
  if (run.speaker && speakers && *run.speaker >= 0 && std::size_t(*run.speaker) < speakers->size())
    name = (*speakers)[std::size_t(*run.speaker)];
  std::string text;
  // Both ends count, so words 40 to 52 are 13 words: the text then holds words 40 to 51 and an
  // ellipsis stands for the last one. A run of exactly 12 is shown whole, without the ellipsis.
  const std::size_t count = run.last - run.first + 1;
  for (std::size_t i = run.first; i <= run.last && i < run.first + 12; ++i)
    text += (text.empty() ? "" : " ") + transcript.words[i].text;
  if (count >= 13) text += " \u2026";
  return {{"speaker", name},
          {"from", std::int64_t(run.first)},
          {"to", std::int64_t(run.last)},
          {"sourceStartMs", std::int64_t(std::trunc(transcript.words[run.first].startMs))},
          {"sourceEndMs", std::int64_t(std::trunc(transcript.words[run.last].endMs))},
          {"text", text}};
}

// The transcript goes through the project's open session, as one undo step; else it
// is written into the project.
void applyTranscriptChange(const Transcript& changed, const ProjectContext& context, const QString& actionName) {
  // The session that came with the context is preferred; the host is asked by project address only
  // when there is none.
  ProjectSession* open = context.projectSession ? context.projectSession.data() : nullptr;
  if (!open && context.host) open = context.host->session(context.bundle.url);
  // A session that holds no transcript can't take the update, so that case falls through to the
  // file. When the session does take it, this function returns without writing the file itself.
  if (open && open->transcript()) {
    open->updateTranscript(changed, actionName, open->undoStack());
    return;
  }
  try {
    changed.save(context.bundle.url);
  } catch (const std::exception& e) {
    throw ToolError(std::string("Couldn't save the transcript: ") + e.what());
  }
}

struct Start {
  ProjectContext context;
  Transcript transcript;
};

QCoro::Task<Start> start(ToolHost& host, const Json& arguments, ToolCallContext call) {
  ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  // applyTranscriptChange looks up the open session through this pointer, so it must be set before
  // the context is handed on.
  context.host = &host;
  Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  co_return Start{std::move(context), std::move(transcript)};
}

// The labelling as work for a worker, made outside the coroutine that awaits it.
std::function<Transcript()> labelling(SpeakerTools::Labeler labeler, Transcript transcript,
                                      std::filesystem::path folder, std::optional<int> count) {
  // The closure owns its copies of the labeler, transcript and folder, so the worker doesn't
  // depend on the caller's variables.
  return [labeler = std::move(labeler), transcript = std::move(transcript), folder = std::move(folder), count] {
    return labeler(transcript, folder, count);
  };
}

QCoro::Task<ToolValue> labelSpeakers(ToolHost& host, Json arguments, SpeakerTools::Labeler labeler,
                                     ToolCallContext call) {
  // An absent count, or one given as text such as "3", stays empty and is passed to the labeler
  // that way. Numbers 0 and 13 are refused, and the check comes before the project is loaded so
  // that a bad count fails early. It also keeps the narrowing to int within range.
  std::optional<int> count;
  if (const auto n = wholeNumberArgument(arguments, "speakers")) {
    if (*n < kFewestSpeakers || *n > kMostSpeakers) throw ToolError(std::string(kSpeakerCount));
    count = int(*n);
  }
  Start s = co_await start(host, arguments, call);
  Transcript labelled = co_await offMainThread(labelling(labeler, s.transcript, s.context.bundle.url, count));
  applyTranscriptChange(labelled, s.context, QStringLiteral("Label Speakers"));
  co_return speakerSummary(labelled);
}

QCoro::Task<ToolValue> listSpeakers(ToolHost& host, Json arguments, ToolCallContext call) {
  const Start s = co_await start(host, arguments, call);
  // Without a speaker list there are no names to report, so this answers with an error rather than
  // an empty summary.
  if (!s.transcript.speakers) throw ToolError(std::string(kNotLabelled));
  Json summary = speakerSummary(s.transcript);
  Json turns = Json::array();
  for (const auto& run : s.transcript.speakerRuns()) turns.push_back(turnEntry(run, s.transcript));
  summary["turns"] = std::move(turns);
  co_return summary;
}

QCoro::Task<ToolValue> renameSpeaker(ToolHost& host, Json arguments, ToolCallContext call) {
  const Start s = co_await start(host, arguments, call);
  // speakerArgument throws when there is no speaker list, which is what allows `changed.speakers`
  // to be dereferenced below.
  const int index = speakerArgument(arguments, s.transcript);
  const auto name = stringArgument(arguments, "name");
  if (!name) throw ToolError(std::string(kBlankName));
  Transcript changed = s.transcript;
  // Words refer to speakers by index, so replacing this one entry renames the speaker throughout
  // without touching a word. The old name is copied first because `slot` refers to the entry about
  // to be overwritten.
  std::string& slot = (*changed.speakers)[std::size_t(index)];
  const std::string old = slot;
  slot = *name;
  applyTranscriptChange(changed, s.context, QStringLiteral("Rename Speaker"));
  co_return Json(old + " is now " + *name + ".");
}

QCoro::Task<ToolValue> setSpeaker(ToolHost& host, Json arguments, ToolCallContext call) {
  const Start s = co_await start(host, arguments, call);
  const int index = speakerArgument(arguments, s.transcript);
  const auto from = wholeNumberArgument(arguments, "from");
  const auto to = wholeNumberArgument(arguments, "to");
  // Only presence and order are checked here. Equal ends are allowed and mean a single word; the
  // fit within the transcript is left to assignSpeaker, whose empty result gives the same
  // sentence.
  if (!from || !to || *to < *from) throw ToolError(std::string(kRange));
  const auto changed = s.transcript.assignSpeaker(index, std::ptrdiff_t(*from), std::ptrdiff_t(*to));
  if (!changed) throw ToolError(std::string(kRange));
  applyTranscriptChange(*changed, s.context, QStringLiteral("Set Speaker"));
  co_return Json(fmt::format("Words {}\u2013{} are now {}.", *from, *to, (*s.transcript.speakers)[std::size_t(index)]));
}

}  // namespace

// Resolves `speaker` to an index into the speaker list, trying it as an index first and as a name
// second. Callers may use the result to index `transcript.speakers` without another check.
int speakerArgument(const Json& arguments, const Transcript& transcript) {
  if (!transcript.speakers) throw ToolError(std::string(kNotLabelled));
  const auto& speakers = *transcript.speakers;
  std::string text;
  // Text is taken as it is and a JSON number is turned into text, so 2 and "2" resolve alike. A
  // fraction such as 1.5 fails the whole number test and is compared with the names.
  if (const auto s = stringArgument(arguments, "speaker"))
    text = *s;
  else if (const auto it = arguments.find("speaker"); it != arguments.end() && it->is_number())
    text = it->is_number_integer() || it->is_number_unsigned() ? it->dump() : fmt::format("{}", it->get<double>());
  text = trimmedSpacesAndTabs(std::move(text));
  // Fewer than ten characters keeps the value at 999999999 or below, which std::stol can hold even
  // where long has 32 bits. An index out of range isn't an error yet: with two speakers, "7" can
  // still match a speaker named "7".
  if (wholeNumber(text) && text.size() < 10) {
    const long n = std::stol(text);
    if (n >= 0 && std::size_t(n) < speakers.size()) return int(n);
  }
  // Names are compared whole and without regard to case; if two are equal, the lower index wins.
  const std::string wanted = lowered(text);
  for (std::size_t i = 0; i < speakers.size(); ++i)
    if (lowered(speakers[i]) == wanted) return int(i);
  // The error lists the valid choices with their indices, for example "0 Ana, 1 Ben", so the
  // caller can retry with one of them.
  std::string list;
  for (std::size_t i = 0; i < speakers.size(); ++i) list += fmt::format("{}{} {}", i ? ", " : "", i, speakers[i]);
  throw ToolError(fmt::format("No speaker \"{}\". Speakers: {}.", printable(text), list));
}

Json speakerSummary(const Transcript& transcript) {
  Json speakers = Json::array();
  std::int64_t unlabelled = 0;
  // With no speaker list the count is 0, so the per-speaker totals are empty and the bounds check
  // below fails for each word.
  const std::size_t count = transcript.speakers ? transcript.speakers->size() : 0;
  std::vector<std::int64_t> words(count, 0);
  std::vector<double> ms(count, 0);
  for (const auto& w : transcript.words) {
    // A word with a valid index adds to that speaker, and one without a speaker counts as
    // unlabelled. A word whose index lies outside the list is counted in neither.
    if (w.speaker && *w.speaker >= 0 && std::size_t(*w.speaker) < count) {
      ++words[std::size_t(*w.speaker)];
      // Sums the lengths of the words, not of the turns, so pauses are left out: words at 0 to 400
      // ms and 600 to 1000 ms give 0.8 s.
      ms[std::size_t(*w.speaker)] += w.endMs - w.startMs;
    } else if (!w.speaker) {
      ++unlabelled;
    }
  }
  for (std::size_t i = 0; i < count; ++i)
    speakers.push_back({{"index", std::int64_t(i)},
                        {"name", (*transcript.speakers)[i]},
                        {"words", words[i]},
                        {"seconds", tenths(ms[i])}});
  return {{"speakers", std::move(speakers)}, {"unlabelledWords", unlabelled}};
}

std::vector<AgentTool> speakerTools(ToolHost& host, SpeakerTools::Labeler labeler) {
  // The tools keep this pointer in their run functions, so the host must outlive them.
  ToolHost* h = &host;
  // An empty function would throw when called, so the on-device labeler takes its place.
  if (!labeler)
    labeler = [](const Transcript& t, const std::filesystem::path& folder, std::optional<int> count) {
      return SpeakerLabeler::label(t, folder, count);
    };
  std::vector<AgentTool> tools;
  AgentTool label = speakerTool(
      "label_speakers", "Label speakers",
      "Tell who speaks when (on-device diarization of the transcribed track) and label every transcript word with a "
      "speaker. Pass `speakers` when the count is known; it's much more accurate. Takes a few seconds per 10 "
      "minutes of audio. Names already given are kept.",
      {param::integer("speakers", "How many people speak, if known")}, false);
  label.heavy = true;
  // The closure passes its labeler by value into the coroutine, which keeps its own copy while it
  // is suspended.
  label.run = [h, labeler](Json arguments, ToolCallContext call) {
    return labelSpeakers(*h, std::move(arguments), labeler, std::move(call));
  };
  tools.push_back(std::move(label));

  AgentTool list = speakerTool("list_speakers", "List speakers",
                               "The project's speakers (index, name, words, seconds spoken) and their turns in order: "
                               "who speaks from which word to which, with source times and the first words.",
                               {}, true);
  list.run = [h](Json arguments, ToolCallContext call) {
    return listSpeakers(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(list));

  AgentTool rename = speakerTool("rename_speaker", "Name a speaker",
                                 "Give a speaker a name (`speaker`: their index or current name, e.g. \"Speaker 2\"; "
                                 "`name`: e.g. \"Tovanne\").",
                                 {param::string("speaker", "Index or current name").needed(),
                                  param::string("name", "New name").needed().whenMissing(std::string(kBlankName))},
                                 false);
  rename.run = [h](Json arguments, ToolCallContext call) {
    return renameSpeaker(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(rename));

  AgentTool set = speakerTool("set_speaker", "Fix who says words",
                              "Set the speaker of words `from`\u2026`to` (word indices, inclusive), when labelling got "
                              "a stretch wrong. `speaker`: index or name.",
                              {param::integer("from", "First word index").needed().whenMissing(std::string(kRange)),
                               param::integer("to", "Last word index").needed().whenMissing(std::string(kRange)),
                               param::string("speaker", "Index or name").needed()},
                              false);
  // Repeating the call with the same arguments gives the same words the same speaker again.
  set.idempotent = true;
  set.run = [h](Json arguments, ToolCallContext call) { return setSpeaker(*h, std::move(arguments), std::move(call)); };
  tools.push_back(std::move(set));
  return tools;
}

}  // namespace brevanto
