// brevanto apply: applies a list of edit operations and prints what came of it.
//   brevanto apply --timeline TIMELINE.json --ops OPS.json [--words WORDS.json] [--locale LOCALE]
// prints {"applied": N, "skipped": [{"index", "op", "reason"}], "timeline": {...},
// "operations": [one line per operation], "changes": [what the list changed]}.
//   brevanto apply PROJECT.brevn OPS.json
// applies the list to the project's edit with its transcript, saves edit.json and
// prints {"applied": N, "skipped": [...], "operations": [...], "changes": [...]}.
// A list that cannot be read is refused whole; refusals of single operations are
// part of the result, not failures.
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "foundation/Files.h"
#include "model/edit/EditApplier.h"
#include "model/edit/EditSession.h"
#include "model/edit/ProjectEdit.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage =
    "Usage: brevanto apply --timeline TIMELINE.json --ops OPS.json [--words WORDS.json] [--locale LOCALE]";
constexpr const char* kProjectUsage = "Usage: brevanto apply PROJECT.brevn OPS.json";

// The reader's sentences end with a full stop, but a free description may not.
std::string sentence(std::string text) {
  if (text.empty() || text.back() != '.') text += '.';
  return text;
}

// Every operation of the list, or a failure naming the first one that cannot be read.
std::vector<EditOp> readOps(const std::string& path) {
  const Json j = readJsonFile(path);
  if (!j.is_array()) throw Error(path + ": the operations should be a JSON array.");
  std::vector<EditOp> ops;
  ops.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    try {
      ops.push_back(EditOp::fromJson(j[i]));
    } catch (const Error& e) {
      throw Error(fmt::format("{}: the operation at index {} cannot be read: {}", path, i, sentence(e.what())));
    }
  }
  return ops;
}

struct WordsFile {
  std::vector<Word> words;
  std::optional<std::string> locale;
};

// A JSON array of words, or a transcript object with "words" (and perhaps "locale").
WordsFile readWords(const std::string& path) {
  const Json j = readJsonFile(path);
  WordsFile file;
  try {
    if (j.is_object()) {
      file.words = readRequired<std::vector<Word>>(j, "words");
      file.locale = readOptional<std::string>(j, "locale");
    } else {
      file.words = decodeJson<std::vector<Word>>(j);
    }
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
  return file;
}

Json skippedJson(const ApplyResult& result) {
  Json skipped = Json::array();
  for (const auto& s : result.skipped) {
    Json entry = Json::object();
    put(entry, "index", static_cast<std::int64_t>(s.index));
    put(entry, "op", s.op);
    put(entry, "reason", s.reason);
    skipped.push_back(std::move(entry));
  }
  return skipped;
}

Json resultJson(const ApplyResult& result, bool withTimeline) {
  Json out = Json::object();
  put(out, "applied", static_cast<std::int64_t>(result.applied));
  out["skipped"] = skippedJson(result);
  if (withTimeline) out["timeline"] = result.timeline.toJson();
  return out;
}

// The project's edit as saved, read without setting anything aside (the apply that
// follows does that and says so): a new edit from the manifest when there is none
// or it cannot be read.
EditDocument editAsSaved(const std::filesystem::path& bundle, const Manifest& manifest) {
  try {
    const auto file = bundle / std::string(EditDocument::fileName);
    if (std::filesystem::is_regular_file(file) && std::filesystem::file_size(file) <= EditDocument::largestFileBytes) {
      EditDocument saved = EditDocument::decode(readFile(file));
      saved.seedCameraOffsets(manifest);
      return saved;
    }
  } catch (const std::exception&) {
  }
  EditDocument made(manifest);
  return made;
}

// Each operation in a line of its own, and the lines that say what the edit became.
void describeChange(Json& out, const std::vector<EditOp>& ops, const EditDocument& before, const EditDocument& after) {
  Json lines = Json::array();
  for (const auto& op : ops) lines.push_back(EditSession::describe(op));
  out["operations"] = std::move(lines);
  out["changes"] = EditSession::changeSummary(before, after);
}

// --timeline TIMELINE.json --ops OPS.json [--words WORDS.json] [--locale LOCALE]
int applyToTimelineFile(const std::vector<std::string>& args) {
  std::map<std::string, std::string> options;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& name = args[i];
    if (name != "--timeline" && name != "--ops" && name != "--words" && name != "--locale") return fail(kUsage);
    if (i + 1 >= args.size() || options.contains(name)) return fail(kUsage);
    options[name] = args[i + 1];
  }
  if (!options.contains("--timeline") || !options.contains("--ops")) return fail(kUsage);

  std::string out;
  try {
    const Timeline timeline = readRecordFile<Timeline>(options["--timeline"]);
    const std::vector<EditOp> ops = readOps(options["--ops"]);
    WordsFile words;
    if (options.contains("--words")) words = readWords(options["--words"]);
    // The locale given on the command line wins over the transcript's own.
    std::optional<std::string> locale = words.locale;
    if (options.contains("--locale")) locale = options["--locale"];

    const ApplyResult result = EditApplier::apply(ops, timeline, words.words,
                                                  locale ? std::optional<std::string_view>(*locale) : std::nullopt);
    Json printed = resultJson(result, true);
    EditDocument before, after;
    before.timeline = timeline;
    after.timeline = result.timeline;
    describeChange(printed, ops, before, after);
    out = dumpForTerminal(printed, true);
  } catch (const Error& e) {
    return fail(e.what());
  }
  std::fputs(out.c_str(), stdout);
  std::fputs("\n", stdout);
  return 0;
}

// PROJECT.brevn OPS.json: everything that can fail is read before anything is
// written, so a refused command leaves the project as it was.
int applyToProject(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail(kProjectUsage);
  std::string out;
  try {
    const OpenProject project = openProject(args[0]);
    const std::vector<EditOp> ops = readOps(args[1]);
    const EditDocument before = editAsSaved(project.bundle.url, project.manifest);
    const ProjectEdit::Outcome outcome = ProjectEdit::apply(project.bundle.url, project.manifest, ops);
    Json printed = resultJson(outcome.result, false);
    describeChange(printed, ops, before, outcome.document);
    if (!outcome.note.empty()) put(printed, "note", outcome.note);
    out = dumpForTerminal(printed, true);
  } catch (const Error& e) {
    return fail(sentence(e.what()));
  }
  std::fputs(out.c_str(), stdout);
  std::fputs("\n", stdout);
  return 0;
}

}  // namespace

int apply(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  // Options first: the form on a timeline file; otherwise a project folder and a list.
  if (args[0].starts_with("--")) return applyToTimelineFile(args);
  return applyToProject(args);
}

}  // namespace brevanto::cli
