/*
 * Learns an editing style from example videos and improves it in a loop of trial, rating and
 * revision. The state the steps share is a profile, kept as style.json in the style's skill
 * folder: loadStyle reads it, and teaching, rating and revising write it back through
 * saveStyleOffMainThread, which then has the host reload its skills. Trying a style leaves the
 * profile alone; it runs the style's steps on takes in scratch sessions and saves the results as
 * versions. A style has to be taught before the other three tools find it, and a revision needs at
 * least one review that no earlier revision used.
 */
#include "tools/StyleTeacherTools.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <QDir>
#include <QTemporaryDir>

#include "assistant/AgentTool.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OwnFiles.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "memory/CreatorBrain.h"
#include "model/edit/EditVersion.h"
#include "model/transcript/Transcript.h"
#include "platform/async/OffMainThread.h"
#include "tools/InstantVersionTools.h"
#include "tools/ProjectContext.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The most that is read of a style file and, below, of a transcript.
constexpr std::uintmax_t kLargestStyleBytes = 4'000'000;
constexpr std::uintmax_t kLargestTranscriptBytes = 256'000'000;
// The numbers of takes and the ratings are used twice, in the declared parameters and in the
// handlers' own clamps, so the two stay the same.
constexpr std::int64_t kDefaultTakes = 3;
constexpr std::int64_t kFewestTakes = 1;
constexpr std::int64_t kMostTakes = 6;
constexpr std::int64_t kLowestRating = 1;
constexpr std::int64_t kHighestRating = 5;
// Stands in when a review comes without a rating.
constexpr std::int64_t kMiddleRating = 3;
constexpr std::string_view kStyleFile = "style.json";

// Sets what the four tools have in common. `heavy`, `consent` and `run` are left to the caller,
// which sets them where a tool needs them.
AgentTool styleTool(std::string name, std::string title, std::string description, std::vector<ToolParameter> parameters,
                    bool remote) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  tool.declare(std::move(parameters));
  tool.remote = remote;
  tool.toolset = "core";
  return tool;
}

// Turns a host without skill folders into an error for the caller. The handlers ask for the
// folders before their costly work, so they fail early.
SkillFolders folders(const ToolHost& host) {
  auto found = host.skillFolders();
  if (!found) throw ToolError("Skills aren't kept here.");
  return std::move(*found);
}

std::string fileName(const fs::path& path) { return path.filename().string(); }

// "~/Movies/a.mp4" becomes "Movies/a.mp4" in the home folder. Other forms, such as "~name/a.mp4",
// are left as they are.
fs::path expandedHome(const std::string& path) {
  if (path == "~" || path.starts_with("~/")) return fs::path(QDir::homePath().toStdString()) / path.substr(2);
  return path;
}

// What one example gave: its stats, or else the sentence saying why there are none.
struct Measured {
  std::optional<ReferenceAnalyzer::Stats> stats;
  std::string error;
};

// Measures the examples one by one and makes a profile of those that worked. A single usable
// example is enough; the rest are reported as `skipped`.
QCoro::Task<ToolValue> teach(ToolHost& host, std::shared_ptr<std::function<ReferenceAnalyzer::Readers()>> makeReaders,
                             Json arguments) {
  const auto name = stringArgument(arguments, "name");
  if (!name) throw ToolError(std::string(StyleText::nameIt));
  const auto paths = stringListArgument(arguments, "examples");
  // The upper limit itself is allowed. A list that is too long is refused as a whole, not
  // shortened.
  if (paths.empty() || paths.size() > StyleText::mostExamples) throw ToolError(std::string(StyleText::examplesCount));
  // Taken before the measuring, so that a host that keeps no skills fails at once and not after
  // minutes of analysis.
  const SkillFolders skills = folders(host);

  // One set of readers for all the examples. The shared pointer is copied into the work, which
  // keeps the readers alive while a worker uses them.
  auto readers = std::make_shared<ReferenceAnalyzer::Readers>(*makeReaders ? (*makeReaders)()
                                                                           : ReferenceAnalyzer::Readers::standard());
  std::vector<ReferenceAnalyzer::Stats> measured;
  std::vector<std::string> misses;
  for (const auto& path : paths) {
    const fs::path file = expandedHome(path);
    std::error_code error;
    // The error code keeps the check from throwing: a path that can't be looked up counts as not
    // found, and the loop goes on.
    if (!fs::exists(file, error)) {
      misses.push_back(fileName(file) + ": not found");
      continue;
    }
    if (!fs::is_regular_file(file, error)) {
      misses.push_back(fileName(file) + std::string(StyleText::notAFile));
      continue;
    }
    // When the size can't be read, file_size gives the largest possible number, so such a file is
    // skipped here as too large.
    if (fs::file_size(file, error) > StyleText::largestExampleBytes) {
      misses.push_back(fileName(file) + std::string(StyleText::tooLarge));
      continue;
    }
    const std::string label = file.stem().string();
    // The failure comes back as its sentence: nothing is thrown across the wait.
    auto measure = [file, label, readers]() -> Measured {
      try {
        return {ReferenceAnalyzer::analyze(file, label, *readers), {}};
      } catch (const std::exception& e) {
        return {std::nullopt, e.what()};
      }
    };
    // Waited for before the next example starts, so one video is analyzed at a time and the
    // results keep the order of the paths.
    Measured one = co_await offMainThread(std::move(measure));
    if (one.stats)
      measured.push_back(std::move(*one.stats));
    else
      misses.push_back(fileName(file) + ": " + one.error);
  }
  // With nothing measured, the reasons are joined into the error, as in "a.mp4: not found; b.mp4:
  // not found", and no style is saved.
  if (measured.empty()) {
    std::string joined;
    for (const auto& m : misses) joined += (joined.empty() ? "" : "; ") + m;
    throw ToolError(std::string(StyleText::noneMeasured) + joined);
  }
  StyleTeacher::Profile profile = StyleTeacher::describe(*name, measured, stringArgument(arguments, "notes"));
  std::string kept;
  try {
    // Teaching under a name already in use keeps that style's reviews, revision number and list of
    // changes, while the settings come from the new examples. If the old file was unreadable and
    // set aside, loadStyle fills `kept` before it throws, so the note survives the catch and
    // reaches the answer.
    const StyleTeacher::Profile old = loadStyle(skills, *name, &kept).second;
    profile.feedback = old.feedback;
    profile.revision = old.revision;
    profile.changes = old.changes;
  } catch (const std::exception&) {
    // Nothing to carry over.
  }
  // The skill's name is known only from the save, so the answer is built after it.
  const Skill saved = co_await saveStyleOffMainThread(host, skills, profile);
  Json answer{{"style", saved.name},
              {"measured", profile.measured},
              {"settings", profile.settings.toJson()},
              {"next", "try_style"}};
  if (!misses.empty()) answer["skipped"] = misses;
  if (!kept.empty()) answer["kept"] = kept;
  co_return answer;
}

// The edit the steps made, with a note for each step that failed on the way.
struct StyleRun {
  EditDocument draft;
  std::vector<std::string> failed;
};

// The style's steps on one take, in a throwaway session of its edit.
QCoro::Task<StyleRun> runStyle(ToolHost& host, ToolRegistry& registry, StyleTeacher::Profile style, std::string path) {
  // The key ties the steps together: each call below carries it, so they work on one scratch edit
  // and not on the take's own.
  const std::string key = beginScratchSession(host, path, "Style: " + style.name, "Style teacher");
  StyleRun run;
  auto steps = StyleTeacher::steps(style.settings);
  for (auto& step : steps) {
    // The steps come from the style alone and know no take, so the project is filled in here.
    step.second["project"] = path;
    ToolCallContext context = ToolCallContext::assistant();
    context.scratchSession = key;
    const ToolResult result = co_await registry.call(step.first, std::move(step.second), context);
    // A failed step is noted and the next one still runs; a take may end up with part of the
    // style.
    if (!result.ok) run.failed.push_back(stepNote(step.first, result.text));
  }
  // Read after the last step, so it holds what they all did. Without a draft there is nothing to
  // save as a version, and this take ends in an error.
  auto draft = storeSessionDraft(host, key);
  if (!draft) throw ToolError(std::string(StyleText::sessionClosed));
  if (!run.failed.empty()) {
    std::string joined;
    for (const auto& f : run.failed) joined += (joined.empty() ? "" : "; ") + f;
    qCInfo(Log::ai(), "Style %s skipped: %s", style.name.c_str(), joined.c_str());
  }
  run.draft = std::move(*draft);
  co_return run;
}

// The transcript is read and decoded in full, so a file that is present but damaged counts as no
// transcript.
bool transcribed(const fs::path& project) {
  try {
    (void)readJsonFile<Transcript>(project / ProjectBundle::transcriptFile,
                                   ReadBounds(kLargestTranscriptBytes, project));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Takes come from `projects` or, when none of those can be used, from the newest transcribed ones.
// The takes are then worked through in turn, and each gets an entry in the answer, with a version
// or an error.
QCoro::Task<ToolValue> tryStyle(ToolHost& host, ToolRegistry& registry, Json arguments, ToolCallContext call) {
  const SkillFolders skills = folders(host);
  const StyleTeacher::Profile style = loadStyle(skills, stringArgument(arguments, "style").value_or("")).second;
  std::vector<ProjectBundle> takes;
  // The try stands around each path, so one that can't be resolved costs only itself. If they all
  // fail, the list stays empty and the recent takes are used instead.
  for (const auto& path : stringListArgument(arguments, "projects")) try {
      takes.push_back(resolveProject(host, Json{{"project", path}}, call));
    } catch (const std::exception&) {
      // Dropped without a word.
    }
  if (takes.empty()) {
    // Held to the range here as well: 0 becomes 1 and 9 becomes 6. It plays no part when projects
    // were given.
    const std::int64_t count =
        std::clamp<std::int64_t>(intArgument(arguments, "count").value_or(kDefaultTakes), kFewestTakes, kMostTakes);
    host.refreshLibrary();
    auto projects = host.projects();
    // Newest first, with takes of the same time left in the library's order.
    std::ranges::stable_sort(projects, [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    for (const auto& p : projects) {
      // Checked before the transcript is read, so the walk stops as soon as there are enough takes
      // and older transcripts stay unopened.
      if (std::int64_t(takes.size()) >= count) break;
      if (transcribed(p.url)) takes.push_back(ProjectBundle{p.url});
    }
  }
  if (takes.empty()) throw ToolError(std::string(StyleText::noTakes));

  Json tried = Json::array();
  for (const auto& take : takes) {
    const std::string path = take.url.string();
    // An error in one take becomes its entry, so the versions already saved for others are still
    // reported.
    try {
      const StyleRun run = co_await runStyle(host, registry, style, path);
      // The draft goes into the take's folder as a version named after the style, from where the
      // person can restore it.
      const EditVersion saved = EditVersion::save(run.draft, std::string(StyleTeacher::versionPrefix) + style.name,
                                                  take.url, std::nullopt, std::chrono::system_clock::now());
      Json entry{{"project", path},
                 {"name", projectDisplayName(take, Manifest::load(take.url))},
                 {"version", saved.name},
                 {"summary", saved.summary()}};
      if (!run.failed.empty()) entry["skipped"] = run.failed;
      tried.push_back(std::move(entry));
    } catch (const std::exception& e) {
      tried.push_back({{"project", path}, {"error", e.what()}});
    }
  }
  co_return Json{
      {"tried", std::move(tried)},
      {"next",
       "Ask the person to restore each version, watch it, and rate it (rate_style: 1\u20135 and what to change)."}};
}

// Adds one review to the profile and saves it. The settings don't move here; that is left to
// reviseStyle.
QCoro::Task<ToolValue> rateStyle(ToolHost& host, Json arguments, ToolCallContext call) {
  const SkillFolders skills = folders(host);
  StyleTeacher::Profile style = loadStyle(skills, stringArgument(arguments, "style").value_or("")).second;
  StyleTeacher::Feedback review;
  // A rating outside the scale moves to its nearest end, so 9 counts as 5.
  review.rating =
      std::clamp<std::int64_t>(intArgument(arguments, "rating").value_or(kMiddleRating), kLowestRating, kHighestRating);
  // A review is still worth keeping when its take can't be found, so it is then stored without a
  // project.
  try {
    review.project = resolveProject(host, arguments, call).url.string();
  } catch (const std::exception&) {
    review.project.clear();
  }
  review.comment = stringArgument(arguments, "comment").value_or("");
  // Whole seconds: the fraction is cut off.
  review.date = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // This and the signal's text are copied out first, because the review is moved into the profile
  // two lines below.
  const std::string rated = review.project;
  const std::string signal = style.name + " " + std::to_string(review.rating) + "/5";
  style.feedback.push_back(std::move(review));
  // Comes before the signal, so a save that fails leaves no trace of a review the style doesn't
  // hold.
  co_await saveStyleOffMainThread(host, skills, style);
  if (const auto brain = host.brainFile())
    CreatorBrain::recordSignal(*brain, CreatorBrain::Signal::Kind::styleRated, signal,
                               rated.empty() ? std::nullopt : std::optional<fs::path>(rated));
  // Counts the reviews that no revision has taken up yet.
  const auto waiting = std::ranges::count_if(style.feedback, [](const auto& f) { return !f.revision; });
  co_return Json{{"reviews", static_cast<std::int64_t>(style.feedback.size())},
                 {"waiting", static_cast<std::int64_t>(waiting)},
                 {"next", "revise_style when the person has reviewed the takes"}};
}

// Turns the waiting reviews into new settings. The answer separates what was changed from the
// comments that the assistant has to judge itself.
QCoro::Task<ToolValue> reviseStyle(ToolHost& host, Json arguments) {
  const SkillFolders skills = folders(host);
  StyleTeacher::Profile style = loadStyle(skills, stringArgument(arguments, "style").value_or("")).second;
  // Only reviews no revision has used make a new one; a second call in a row says so.
  const bool pending = !StyleTeacher::pendingFeedback(style).empty();
  // Works on the loaded profile in place: the revision number and the settings in the answer are
  // read from it afterwards. Whether reviews were pending is therefore settled before this call.
  const auto revised = StyleTeacher::revise(style);
  const std::vector<std::string>& changed = revised.first;
  const std::vector<std::string>& judgment = revised.second;
  if (!pending)
    co_return Json{{"changed", Json::array()}, {"note", "No new reviews since the last revision. rate_style first."}};
  // Reached only with new reviews. Without them the function has already answered, and the stored
  // style keeps its revision.
  co_await saveStyleOffMainThread(host, skills, style);
  co_return Json{{"revision", style.revision},
                 {"changed", changed},
                 {"settings", style.settings.toJson()},
                 {"forYourJudgment", judgment},
                 {"next", "try_style to see the revised style"}};
}

}  // namespace

// Accepts a style's name or its skill's name. "style-fast-tech" is used as it stands, whatever the
// case of its prefix, while "Fast tech" first goes through profileID. No value means that the text
// gives no usable folder name.
std::optional<std::string> styleSkillName(std::string_view name) {
  const std::string trimmed(trimWhitespace(name));
  return SkillLibrary::folderName(lowercased(trimmed).starts_with("style-") ? trimmed
                                                                            : StyleTeacher::profileID(trimmed));
}

// Gives the skill with its profile or throws ToolError. A style file that is missing, one that
// can't be read and one that was set aside end differently in the text, but none of them gives a
// profile.
std::pair<Skill, StyleTeacher::Profile> loadStyle(const SkillFolders& folders, std::string_view name,
                                                  std::string* setAside) {
  const auto skillName = styleSkillName(name);
  if (!skillName) throw ToolError(std::string(StyleText::badFolder));
  // Looks in both the person's own skills and the bundled ones, so a built-in style can be tried
  // without having been taught here.
  Skill skill = SkillLibrary::lookup(*skillName, folders.root, folders.bundled);
  OwnFile<StyleTeacher::Profile> read;
  try {
    OwnFileReading how;
    // Ties the read to the skill's own folder.
    how.within = skill.folder;
    read = readOwnFile<StyleTeacher::Profile>(
        skill.folder / kStyleFile, OwnFileKind{"style-unreadable-", kLargestStyleBytes},
        [](const std::string& bytes) { return decodeJson<StyleTeacher::Profile>(parseJson(bytes)); }, how);
  } catch (const std::exception&) {
    // The cause is dropped; the caller learns only that this skill has no taught style.
    throw ToolError(skill.name + std::string(StyleText::notTaught));
  }
  if (read) return {std::move(skill), std::move(*read)};
  // Kept in the skill's folder, where saving the style again leaves it.
  if (read.wasSetAside()) {
    // Handed over before the throw, because the exception carries nothing but text. A caller that
    // goes on after the error, as teach does, can still tell the person where the old file went.
    if (setAside) *setAside = read.note();
    throw ToolError(read.note() + " " + skill.name + std::string(StyleText::notTaught));
  }
  // Neither a profile nor a file set aside: the skill exists but has no style in it.
  throw ToolError(skill.name + std::string(StyleText::notTaught));
}

// Writes the profile as a whole skill: the description and the instructions are made anew from it,
// so they follow the settings and reviews at each save.
Skill saveStyle(const SkillFolders& folders, const StyleTeacher::Profile& profile) {
  const auto name = styleSkillName(StyleTeacher::profileID(profile.name));
  if (!name) throw ToolError(std::string(StyleText::badFolder));
  std::error_code error;
  // Refuses a built-in name only while the person has no skill of that name. Once their own folder
  // holds the instruction file, that copy can be saved again.
  if (SkillLibrary::loadBuiltIn(*name, folders.bundled) &&
      !fs::exists(folders.root / *name / SkillLibrary::kInstructionFile, error))
    throw ToolError("\"" + *name + "\" is built into Brevanto and can't be changed. Save under another name.");
  // style.json goes in with SKILL.md in one save of the library, from a folder of its own.
  const QTemporaryDir scratch;
  if (!scratch.isValid())
    throw FileError("Could not make a temporary folder: " + scratch.errorString().toStdString(), EIO);
  // Bears the name loadStyle looks for in the skill's folder. The scratch folder is deleted when
  // this function returns, which is after the library's save is done with it.
  const fs::path styleFile = fs::path(scratch.path().toStdString()) / kStyleFile;
  writeFileAtomically(styleFile, dumpPretty(profile.toJson()) + "\n");
  return SkillLibrary::save(*name, StyleTeacher::skillDescription(profile), StyleTeacher::skillText(profile),
                            {styleFile}, folders.root);
}

// The way the handlers save: the files are written on a worker, while the host is touched only
// after the wait.
QCoro::Task<Skill> saveStyleOffMainThread(ToolHost& host, const SkillFolders& folders, StyleTeacher::Profile profile) {
  // The work owns copies of the folders and the profile, so it doesn't lean on the caller's
  // variables while it runs.
  QCoro::Task<Skill> saving =
      offMainThread([folders, profile = std::move(profile)] { return saveStyle(folders, profile); });
  Skill saved = co_await std::move(saving);
  // Needed for the host to see the new text of the skill. A failed save throws at the wait above,
  // so nothing is reloaded then.
  host.reloadSkills();
  co_return saved;
}

// Builds the four tools in the order they are meant to be used. They hold plain pointers to the
// host and the registry, which must outlive them.
std::vector<AgentTool> styleTeacherTools(ToolHost& host, ToolRegistry& registry,
                                         std::function<ReferenceAnalyzer::Readers()> readers) {
  ToolHost* h = &host;
  ToolRegistry* r = &registry;
  // The pointer is set in any case, but the function in it may be empty; teach tests the function
  // and falls back to the standard readers.
  auto makeReaders = std::make_shared<std::function<ReferenceAnalyzer::Readers()>>(std::move(readers));
  std::vector<AgentTool> tools;

  // The one tool of the four that isn't offered to remote callers; its examples are files on this
  // computer.
  AgentTool teachTool = styleTool(
      "teach_style", "Teach a style",
      "Learn an editing style from example videos (local files, 1\u20138; save YouTube or TikTok videos first): each "
      "is measured on this computer (cuts a minute, framing, burned-in captions, pace) and the middle values become "
      "settings (pauses kept, punch-ins a minute, caption words, position and look, audio lead). Saved as the skill "
      "style-<name> (readable by any agent) with its settings. Next: try_style to re-edit recent takes with it, "
      "rate_style on each, revise_style.",
      {param::string("name", "What to call the style, e.g. \"Fast tech\"")
           .needed()
           .whenMissing(std::string(StyleText::nameIt)),
       param::strings("examples", "Absolute paths of example video files")
           .needed()
           .whenMissing(std::string(StyleText::examplesCount)),
       param::string("notes", "Optional: what the person likes about them, in their words")},
      false);
  teachTool.heavy = true;
  // The sentence to agree to names the style. Without a name there is no sentence, and the call
  // then ends in teach's own error about the missing name.
  teachTool.consent = ToolConsent::when({ToolConsent::Reach::memory}, [](const Json& arguments) {
    const auto name = stringArgument(arguments, "name");
    if (!name) return std::optional<std::string>();
    return std::optional<std::string>("Saves the style \u201C" + printable(*name) +
                                      "\u201D in your skills, where every assistant and agent reads and follows it.");
  });
  teachTool.run = [h, makeReaders](Json arguments) -> QCoro::Task<ToolValue> {
    return teach(*h, makeReaders, std::move(arguments));
  };
  tools.push_back(std::move(teachTool));

  // Has no consent of its own, unlike the other three: it adds versions to takes and leaves the
  // style and its skill as they were.
  AgentTool tryTool = styleTool(
      "try_style", "Try a style on recent takes",
      "Re-edit takes with a taught style (teach_style): its steps run on each take in a throwaway session and the "
      "result is saved as the version \"Style \u00b7 <name>\"; the takes' own edits don't change. `projects` (paths) "
      "or the `count` most recent transcribed takes. Then the person watches each (versions \u203a "
      "restore) and you call rate_style.",
      {param::string("style", "The style's name or skill name").needed(),
       param::strings("projects", "Optional project paths"),
       param::integer("count", "Recent takes to try it on when no projects are given (1\u20136)")
           .range(kFewestTakes, kMostTakes)
           .clamped()
           .defaultsTo(kDefaultTakes)},
      true);
  tryTool.heavy = true;
  // Needs the registry as well as the host, because the style's steps are run as calls to other
  // tools.
  tryTool.run = [h, r](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return tryStyle(*h, *r, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(tryTool));

  AgentTool rateTool = styleTool(
      "rate_style", "Rate a style on a take",
      "Record the person's review of a take edited with a taught style: `rating` 1\u20135 and a `comment` in their "
      "words (\"too choppy\", \"captions too big\", \"love the zooms\"). revise_style reads them.",
      {param::string("style", "The style's name").needed(), param::project(),
       param::integer("rating", "1 (bad) to 5 (great)").range(kLowestRating, kHighestRating).clamped().needed(),
       param::string("comment", "What to change or keep")},
      true);
  // A review is written into the style's profile, so the person is asked as for teaching. A call
  // without a style gets no question.
  rateTool.consent = ToolConsent::when({ToolConsent::Reach::memory}, [](const Json& arguments) {
    const auto style = stringArgument(arguments, "style");
    if (!style) return std::optional<std::string>();
    return std::optional<std::string>("Keeps a review of your style \u201C" + printable(*style) +
                                      "\u201D, which a revision of the style turns into changes to it.");
  });
  rateTool.run = [h](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return rateStyle(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(rateTool));

  AgentTool reviseTool = styleTool(
      "revise_style", "Revise a style from reviews",
      "Turn the new reviews of a taught style into changes: comments that name a fix (too choppy / too slow, more or "
      "fewer zooms, captions bigger, smaller, fewer words, on or off, top or bottom) move its settings; every comment "
      "is written into the skill for the assistant to follow. Returns what changed and the comments that need your "
      "judgment. Then try_style again.",
      {param::string("style", "The style's name").needed()}, true);
  // Asked even when no reviews are waiting, since that comes out only when the style is loaded in
  // reviseStyle.
  reviseTool.consent = ToolConsent::when({ToolConsent::Reach::memory}, [](const Json& arguments) {
    const auto style = stringArgument(arguments, "style");
    if (!style) return std::optional<std::string>();
    return std::optional<std::string>("Changes your style \u201C" + printable(*style) +
                                      "\u201D and its skill from its reviews: every assistant that follows it edits "
                                      "differently.");
  });
  // Takes no call context: the style is found by its name alone, and no project is resolved.
  reviseTool.run = [h](Json arguments) -> QCoro::Task<ToolValue> { return reviseStyle(*h, std::move(arguments)); };
  tools.push_back(std::move(reviseTool));
  return tools;
}

}  // namespace brevanto
