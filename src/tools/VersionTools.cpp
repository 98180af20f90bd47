// Named snapshots of a project's edit for the assistant: save the edit as a
// version, list them, put one back, build one edit out of stretches of several,
// and delete one. Versions are files of the project's "versions" folder, so they
// travel with it and the editor's Versions menu lists them too.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <QString>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "memory/CreatorBrain.h"
#include "model/edit/EditVersion.h"
#include "model/planning/VersionCombine.h"
#include "model/project/Manifest.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Used twice, as the error restoreVersion throws and as the tool's whenMissing text, so that a
// missing argument and an unknown version read alike. The delete and parts sentences below are
// shared in the same way.
constexpr std::string_view kNoVersionToRestore = "No version by that id or name. See versions(action: list).";
constexpr std::string_view kNoVersionToDelete = "No version by that id or name.";
constexpr std::string_view kPassParts = "Pass `parts`: [{version, from_s, to_s}, …].";
constexpr std::string_view kCombinedPrefix = "Combined \u00b7 ";
// A stretch shorter than this is no part of an edit.
constexpr double kShortestPartMs = 100;

// {"A", "B"} with " + " gives "A + B", and an empty list gives an empty string. The separator
// depends on what has been gathered so far, so empty texts at the front bring none.
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : std::string(separator)) + text;
  return out;
}

// Whole seconds of a time that is never negative, for labels and messages.
long long wholeSeconds(double ms) { return static_cast<long long>(std::trunc(ms / 1000)); }

// The edit's length in seconds with one decimal, halves away from zero.
double tenthsOfSeconds(double ms) { return std::round(ms / 100) / 10; }

void recordSignal(const ToolHost& host, CreatorBrain::Signal::Kind kind, std::string_view value,
                  const ProjectContext& context) {
  // A host without a brain file records nothing, and that is no error. Callers come here after
  // changeProject has finished, so a change that threw leaves no signal behind.
  if (const auto brain = host.brainFile()) CreatorBrain::recordSignal(*brain, kind, value, context.bundle.url);
}

QCoro::Task<ToolValue> saveVersion(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // A call without a name hands on an empty string. The answer below takes the name from the saved
  // version and not from the argument, so the assistant sees the name that was really kept.
  const EditVersion version = EditVersion::save(context.document, stringArgument(arguments, "name").value_or(""),
                                                context.bundle.url, std::nullopt, Clock::now());
  co_return Json{{"id", version.id}, {"name", version.name}, {"summary", version.summary()}};
}

QCoro::Task<ToolValue> listVersions(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // Two hundred versions of a long edit take a second to read: on a worker, so the
  // window and the agent server go on meanwhile.
  auto read = [bundle = context.bundle.url] {
    Json found = Json::array();
    for (const EditVersion& version : EditVersion::list(bundle))
      found.push_back({{"id", version.id},
                       {"name", version.name},
                       {"saved", encodeInternetDate(version.createdAt)},
                       {"summary", version.summary()},
                       {"durationSeconds", tenthsOfSeconds(version.document.timeline.durationMs())}});
    return found;
  };
  Json rows = co_await offMainThread(std::move(read));
  co_return Json{{"versions", std::move(rows)}};
}

QCoro::Task<ToolValue> restoreVersion(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const auto wanted = stringArgument(arguments, "version");
  // A missing argument and a name that load can't find both leave this empty and end in the same
  // error, before the project has been touched.
  std::optional<EditVersion> version;
  if (wanted) version = EditVersion::load(*wanted, context.bundle.url);
  if (!version) throw ToolError(std::string(kNoVersionToRestore));
  const std::string summary = version->summary();
  const std::string name = version->name;
  // The context is moved into changeProject below, while the signal after it still needs the
  // bundle's path, hence the copy taken first.
  const ProjectContext kept = context;
  // The whole edit goes in as one ReplaceEdit, so the restore is a single change under one undo
  // name, "Restore " and the version's name.
  std::vector<DocumentChange> restoring{DocumentChange::ReplaceEdit{version->document}};
  co_await changeProject(std::move(restoring), std::move(context), QString::fromStdString("Restore " + name));
  recordSignal(host, CreatorBrain::Signal::Kind::versionRestored, name, kept);
  co_return Json("Restored " + name + " (" + summary + ").");
}

QCoro::Task<ToolValue> combineVersions(ToolHost& host, Json arguments, ToolCallContext call) {
  // Each refusal in this method comes before changeProject: the parts are all loaded and checked,
  // the look is loaded and the combination is built first, so a bad argument leaves the project as
  // it was.
  ProjectContext context = projectContext(host, arguments, call);
  const fs::path bundle = context.bundle.url;
  const auto given = arguments.find("parts");
  // The test for an empty list can't be dropped: all_of is true for no elements, and parts.front()
  // further down needs at least one part.
  if (given == arguments.end() || !given->is_array() || given->empty() ||
      !std::ranges::all_of(*given, [](const Json& part) { return part.is_object(); }))
    throw ToolError(std::string(kPassParts));

  std::vector<VersionCombine::Part> parts;
  std::vector<std::string> labels;
  for (const Json& part : *given) {
    const auto wanted = stringArgument(part, "version");
    std::optional<EditVersion> version;
    if (wanted) version = EditVersion::load(*wanted, bundle);
    if (!version) throw ToolError("No version \"" + wanted.value_or("") + "\". See versions(action: list).");
    // Taken while the document is still in the version, since the document is moved into the part
    // at the end of the loop.
    const double length = version->document.timeline.durationMs();
    // Clamped as numbers first: a stretch given as 1e300 seconds is the version's end.
    const double fromMs = std::max(0.0, numberArgument(part, "from_s").value_or(0) * 1000);
    const auto to = numberArgument(part, "to_s");
    const double toMs = to ? std::min(*to * 1000, length) : length;
    // For a 90 s version, from_s 40 without to_s gives 40,000 to 90,000 ms and passes; from_s 100
    // gives a length of -10,000 and is refused. Written as a negated comparison, the test also
    // refuses NaN, for which a plain "less than" would be false.
    if (!(toMs - fromMs >= kShortestPartMs))
      throw ToolError(version->name + ": from_s must be before to_s and inside its " +
                      std::to_string(wholeSeconds(length)) + " s.");
    // Built from the clamped times, so the label tells what is really used: to_s 500 on a 90 s
    // version reads "0–90 s". It has to come before the push below, which moves out of the
    // version.
    labels.push_back(version->name + " " + std::to_string(wholeSeconds(fromMs)) + "\u2013" +
                     std::to_string(wholeSeconds(toMs)) + " s");
    parts.push_back({std::move(version->document), fromMs, toMs});
  }

  // Without a `look` argument the first part's document supplies it. This is a copy, as the parts
  // themselves go to combine unchanged.
  EditDocument look = parts.front().document;
  if (const auto lookName = stringArgument(arguments, "look")) {
    auto version = EditVersion::load(*lookName, bundle);
    // A look that was named but can't be found is an error; falling back to the first part would
    // give the person another look than the one asked for.
    if (!version) throw ToolError("No version \"" + *lookName + "\" for the look.");
    look = std::move(version->document);
  }
  std::optional<EditDocument> combined = VersionCombine::combine(parts, look);
  if (!combined) throw ToolError(std::string(VersionCombine::coversNothing));

  const ProjectContext kept = context;
  // Copied and not moved, because the same document is saved as a version after the change has
  // gone through.
  std::vector<DocumentChange> combining{DocumentChange::ReplaceEdit{*combined}};
  co_await changeProject(std::move(combining), std::move(context), QStringLiteral("Combine Versions"));
  recordSignal(host, CreatorBrain::Signal::Kind::versionsCombined, joined(labels, " + "), kept);
  // Parts of 0 to 40 s from "Long cut" and 40 to 90 s from "Short cut" give "Combined · Long cut
  // 0–40 s + Short cut 40–90 s" when the call names nothing.
  const std::string name =
      stringArgument(arguments, "name").value_or(std::string(kCombinedPrefix) + joined(labels, " + "));
  // The combined edit stays in place when it cannot be kept as a version; the
  // failure is what the call answers.
  const EditVersion saved = EditVersion::save(*combined, name, bundle, std::nullopt, Clock::now());
  co_return Json("Combined " + joined(labels, ", then ") + " into one edit (" + saved.summary() + "), saved as " +
                 saved.name + ". One undo step.");
}

QCoro::Task<ToolValue> deleteVersion(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const auto wanted = stringArgument(arguments, "version");
  std::optional<EditVersion::Stored> found;
  // find is used here where restore uses load, because deleting needs the file the version is
  // stored in as well as its contents.
  if (wanted) found = EditVersion::find(*wanted, context.bundle.url);
  if (!found) throw ToolError(std::string(kNoVersionToDelete));
  // The file the version was read from, whatever id it holds; only its absence
  // afterwards counts as deleted.
  std::error_code ec;
  // A file that is already gone makes remove return false without setting an error, so a second
  // delete racing the first still answers as deleted.
  fs::remove(found->file, ec);
  std::error_code statusError;
  // symlink_status looks at the entry itself: if the name is still there as a link, it counts as
  // staying even when its target is missing.
  const bool stays = !ec && fs::exists(fs::symlink_status(found->file, statusError));
  if (ec || stays) {
    const std::string why = ec ? ec.message() : std::string("the file is still there");
    throw ToolError("Couldn't delete " + found->version.name + " (" + found->file.string() + "): " + why + ".");
  }
  co_return Json("Deleted " + found->version.name + ".");
}

AgentTool versionTool(std::string name, std::string title, std::string description, bool readOnly, bool confirm,
                      std::vector<ToolParameter> parameters) {
  AgentTool tool = editingTool(std::move(name), std::move(title), std::move(description), std::move(parameters));
  // Set after editingTool has filled the tool in, so these two values win over whatever it chose
  // for them.
  tool.readOnly = readOnly;
  tool.confirm = confirm;
  return tool;
}

}  // namespace

std::vector<AgentTool> versionTools(ToolHost& host) {
  // Each handler keeps this bare pointer, so the host has to outlive the tools returned here.
  ToolHost* h = &host;
  std::vector<AgentTool> tools;

  AgentTool save =
      versionTool("version_save", "Save a version",
                  "Save the project's current edit as a named version (e.g. before trying a different "
                  "cut), so it can be restored later.",
                  false, false, {param::project(), param::string("name", "What to call it, e.g. \"Long cut\"")});
  // The lambda is a plain function that starts the coroutine and hands its arguments over by
  // value. They then live in the coroutine's own frame; if the lambda were itself a coroutine, its
  // captures would have to outlive each suspension. The handlers below follow the same shape.
  save.run = [h](Json arguments, ToolCallContext call) { return saveVersion(*h, std::move(arguments), call); };
  tools.push_back(std::move(save));

  AgentTool list = versionTool("version_list", "List versions",
                               "The project's saved versions, newest first, each with its id, name, when it was "
                               "saved and its length, pieces and items.",
                               true, false, {param::project()});
  list.run = [h](Json arguments, ToolCallContext call) { return listVersions(*h, std::move(arguments), call); };
  tools.push_back(std::move(list));

  AgentTool restore =
      versionTool("version_restore", "Restore a version",
                  "Replace the project's edit with a saved version (`version`: its id or name). One undo step in an "
                  "open editor; save the current edit first if it should be kept.",
                  false, false,
                  {param::project(), param::string("version", "A version id or name from version_list")
                                         .needed()
                                         .whenMissing(std::string(kNoVersionToRestore))});
  restore.run = [h](Json arguments, ToolCallContext call) { return restoreVersion(*h, std::move(arguments), call); };
  tools.push_back(std::move(restore));

  // The schema of one entry of `parts`. It marks no field as required; combineVersions does the
  // checking, refusing an entry without a version and filling in 0 for from_s and the version's
  // length for to_s.
  const Json partItems{{"type", "object"},
                       {"properties",
                        {{"version", {{"type", "string"}, {"description", "Version id or name"}}},
                         {"from_s", {{"type", "number"}, {"description", "Start, seconds of that version"}}},
                         {"to_s", {{"type", "number"}, {"description", "End, seconds (default its end)"}}}}}};
  AgentTool combine = versionTool(
      "version_combine", "Combine versions",
      "Make one edit from parts of several versions, in order: `parts` is a list of {version (id or name), from_s, "
      "to_s} stretches of each version's edited video (to_s omitted = its end), e.g. Claude's 0–40 s then OpenAI's "
      "40 s to the end. Each part brings its cuts, layouts, graphics, sounds and zooms; the look (captions, colour, "
      "background, music bed) comes from `look` (a version; default the first part's). Replaces the edit as one undo "
      "step and is saved as a version too. Use version_list to see versions (the assistant names its edits for the "
      "model that made them) and timeline_get after restoring one to find times.",
      false, false,
      {param::project(),
       param::list("parts", "The stretches, in play order", partItems).needed().whenMissing(std::string(kPassParts)),
       param::string("look", "Version whose look and music to keep (default the first part's)"),
       param::string("name", "Name for the combined version")});
  combine.run = [h](Json arguments, ToolCallContext call) { return combineVersions(*h, std::move(arguments), call); };
  tools.push_back(std::move(combine));

  // The one tool of this family with confirm set: the others replace the edit as an undoable
  // change or add a version, while this one removes a file.
  AgentTool remove = versionTool(
      "version_delete", "Delete a version",
      "Delete a saved version (`version`: its id or name). The current edit isn't touched.", false, true,
      {param::project(),
       param::string("version", "A version id or name").needed().whenMissing(std::string(kNoVersionToDelete))});
  remove.run = [h](Json arguments, ToolCallContext call) { return deleteVersion(*h, std::move(arguments), call); };
  tools.push_back(std::move(remove));
  return tools;
}

}  // namespace brevanto
