// The recording recipes from the command line:
//   brevanto recipes PROJECT.brevn: the recipes that suit the take, best first;
//   brevanto recipe-plan PROJECT.brevn NAME [options]: the plan of one recipe, with
//     the moments it is built on found in the take;
//   brevanto recipe-place PROJECT.brevn PLAN.json RESULTS.json: generated media
//     placed on the take's edit and saved.
#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include <fmt/format.h>

#include "Commands.h"
#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "model/edit/ProjectEdit.h"
#include "model/recipes/RecipePlacer.h"
#include "model/recipes/RecipePlanner.h"
#include "model/recipes/RecipeSuggestion.h"
#include "platform/faces/FaceDetector.h"
#include "recorded/RecipeMedia.h"

namespace brevanto::cli {

namespace {

// Turns a take into a ranked list of recipes, a printed plan, or an edit with generated media
// placed on it. Each command opens the project, gathers what the take offers (words, speakers,
// picture size, motion, faces) and hands it to the suggestion, planner or placer code, which makes
// the actual choices. Work happens inside a try block, where an Error ends the command through
// fail. Output is collected in one string and printed at the end, so a failing step is not
// preceded by half a result.
constexpr const char* kPlanUsage =
    "Usage: brevanto recipe-plan PROJECT.brevn NAME [--product P] [--device D --place P] [--all] [--topics N] "
    "[--about TEXT] [--prompt TEXT]...";
constexpr const char* kPlaceUsage = "Usage: brevanto recipe-place PROJECT.brevn PLAN.json RESULTS.json";

// The transcript when the take has one; none otherwise.
std::optional<Transcript> transcriptOf(const OpenProject& project) {
  // Any Error from reading the transcript counts as having none, so the commands carry on with an
  // empty word list instead of ending.
  try {
    return projectTranscript(project);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Asks the manifest's list of tracks, not the disk, so a listed track whose file is gone still
// counts as there.
bool has(const Manifest& m, ProjectBundle::Track track) {
  return std::find(m.tracks.begin(), m.tracks.end(), track) != m.tracks.end();
}

// The main camera's picture size, else the screen's.
std::pair<double, double> cameraSize(const Manifest& m) {
  // Starts from the first camera and lets a later one take over only if it is main and the chosen
  // one is not. With cameras A, B (main) and C (main) the result is B; with no main camera it is
  // A.
  if (m.cameras) {
    const Manifest::CameraInfo* chosen = nullptr;
    for (const auto& c : *m.cameras)
      if (chosen == nullptr || (c.isMain && !chosen->isMain)) chosen = &c;
    // A camera with a zero side can't give an aspect, so such a size falls through to the
    // screen's.
    if (chosen != nullptr && chosen->size.width > 0 && chosen->size.height > 0)
      return {static_cast<double>(chosen->size.width), static_cast<double>(chosen->size.height)};
  }
  return {static_cast<double>(m.screenSize.width), static_cast<double>(m.screenSize.height)};
}

// The flows' aspect: the nearest of the three ratios they make.
std::string aspectOf(std::pair<double, double> size) {
  const auto [w, h] = size;
  // Catches a zero, negative or NaN side before the division below; written as a negated "greater
  // than" so that NaN fails it too.
  if (!(w > 0 && h > 0)) return "16:9";
  const double r = w / h;
  // 1920x1080 gives 1.78 and so 16:9, 1080x1920 gives 0.56 and so 9:16, and 1080x1080 gives 1:1. A
  // 4:3 picture (1.33) counts as 16:9, and exactly 1.2 or 0.8 still counts as square.
  if (r > 1.2) return "16:9";
  if (r < 0.8) return "9:16";
  return "1:1";
}

// What a run of each flow takes on a generation server, and the model files it
// loads, until the kitchen reports its own figures.
RecipePlanner::FlowCost costOf(const std::string& flow) {
  // Built once, on the first call, and shared by later ones. The names must match the flow names
  // in the plan's jobs, or the fallback below is used.
  static const std::map<std::string, RecipePlanner::FlowCost> costs{
      {"mockupScene", {90, {"mockupScene"}}},
      {"slowMotion", {120, {"slowMotion"}}},
      {"product", {90, {"product"}}},
      {"soundEffect", {30, {"soundEffect"}}},
      {"ltxVideoText", {150, {"ltxVideoText"}}},
      {"cameraMoves", {120, {"cameraMoves"}}},
  };
  auto it = costs.find(flow);
  // A flow missing from the table still gets a middling figure of 120 and its own name as its one
  // model file, so a new flow adds to the estimate instead of failing.
  return it == costs.end() ? RecipePlanner::FlowCost{120, {flow}} : it->second;
}

// Used for the error about an unknown recipe. An empty string marks the first title, which gets no
// comma before it.
std::string recipeList() {
  std::string out;
  for (auto r : RecordingRecipes::all()) out += (out.empty() ? "" : ", ") + std::string(RecordingRecipes::title(r));
  return out;
}

// The recipe named on the command line: as the assistant's tools name it, or by
// the start of its title when only one title starts so ("unboxing", "hook").
std::optional<RecordingRecipe> recipeNamed(const std::string& name) {
  // An exact name wins before the looser title match, so it can't be turned down as ambiguous.
  if (auto r = RecordingRecipes::named(name)) return r;
  // Keeps letters only, in lower case, so "Hook-Intro", "hook intro" and "HOOKINTRO" compare
  // equal. The casts to unsigned char are needed because isalpha and tolower are undefined for
  // negative values, which the bytes of non-ASCII text can be.
  auto letters = [](std::string_view text) {
    std::string out;
    for (char c : text)
      if (std::isalpha(static_cast<unsigned char>(c)))
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string wanted = letters(name);
  // Counted after the other characters are dropped: "a-1 b" leaves two letters and is refused.
  // Without this check a name with no letters would be the start of every title.
  if (wanted.size() < 3) return std::nullopt;
  std::optional<RecordingRecipe> found;
  for (auto r : RecordingRecipes::all()) {
    if (!letters(RecordingRecipes::title(r)).starts_with(wanted)) continue;
    // A second title with the same start makes the name ambiguous, and the caller then reports it
    // like an unknown one.
    if (found) return std::nullopt;
    found = r;
  }
  return found;
}

// Reads the whole text as one number. "12" uses both characters and passes; "12a" uses two of
// three and "5.0" one of three, so both are refused.
double parseCount(const std::string& text) {
  std::size_t used = 0;
  int n = -1;
  try {
    n = std::stoi(text, &used);
  } catch (const std::exception&) {
  }
  // When stoi throws, used stays 0 and n stays -1. The check on n is what catches an empty text,
  // where used and the size are both 0.
  if (used != text.size() || n < 0 || n > 20) throw Error("--topics takes a whole number from 0 to 20.");
  return n;
}

}  // namespace

// Lists the suggestions in the order they are returned, each with its score, title, key and
// reason, and a second line for what it still needs.
int recipes(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].starts_with("--")) return fail("Usage: brevanto recipes PROJECT.brevn");
  try {
    const OpenProject project = openProject(args[0]);
    const auto transcript = transcriptOf(project);
    const EditDocument edit = readEdit(project);
    // Stands in for the words of a take without a transcript, so the signals then rest on the
    // tracks and the length.
    const std::vector<Word> none;
    const auto found =
        RecipeSuggestion::signalsOf(project.manifest.tracks, transcript ? transcript->words : none,
                                    transcript ? transcript->speakers : std::nullopt, edit.timeline.sourceDurationMs);
    std::string out;
    for (const auto& s : RecipeSuggestion::suggestions(found)) {
      out += fmt::format("{:.2f}  {} ({}): {}\n", s.score, RecordingRecipes::title(s.recipe),
                         RecordingRecipes::key(s.recipe), s.reason);
      if (s.needs) out += "      Needs: " + *s.needs + "\n";
    }
    std::fputs(out.c_str(), stdout);
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

// Sorts the arguments into options and plain words, finds the recipe, and fills the planner's
// options from the take. Each recipe's case then checks what that recipe can't do without before
// it asks for a plan. The plan is printed first, followed by the reveal time if there is one, the
// notes, the flows and the estimate.
int recipePlan(const std::vector<std::string>& args) {
  std::vector<std::string> plain;
  RecipePlanner::Options options;
  std::optional<std::string> device, place;
  bool topicsGiven = false;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Takes the next argument and moves i past it, so the loop doesn't also read it as a plain
      // word. It is taken as it stands: in "--about --all" the text is "--all" and the switch is
      // not set.
      auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw Error(kPlanUsage);
        return args[++i];
      };
      if (a == "--product")
        options.product = value();
      else if (a == "--device")
        device = value();
      else if (a == "--place")
        place = value();
      else if (a == "--all")
        options.mockupAll = true;
      else if (a == "--topics") {
        options.topics = static_cast<int>(parseCount(value()));
        // Remembered apart from the number, so that the planner's own default count is not
        // mistaken for a request.
        topicsGiven = true;
      } else if (a == "--about")
        options.about = value();
      else if (a == "--prompt")
        options.prompts.push_back(value());
      else if (a.starts_with("--"))
        throw Error(kPlanUsage);
      else
        plain.push_back(a);
    }
  } catch (const Error& e) {
    return fail(e.what());
  }
  // The project and the recipe name, in that order, with options allowed before, between or after
  // them. A name of two words needs quotes: hook intro without them makes three plain words and
  // brings up the usage.
  if (plain.size() != 2) return fail(kPlanUsage);
  std::string out;
  try {
    // Looked up before the project is opened, so a misspelt recipe is reported without reading the
    // take.
    const auto recipe = recipeNamed(plain[1]);
    if (!recipe)
      throw Error(
          fmt::format("No recording recipe is called \"{}\". The recipes: {}.", printable(plain[1]), recipeList()));
    const OpenProject project = openProject(plain[0]);
    const auto transcript = transcriptOf(project);
    const std::vector<Word> none;
    // Both sides are const lists, so the reference binds to one of them without a copy. The
    // transcript and the empty list must therefore live as long as words does.
    const std::vector<Word>& words = transcript ? transcript->words : none;
    // The length of the source in milliseconds, as the edit's timeline has it; every recipe's plan
    // is built against it.
    const double D = readEdit(project).timeline.sourceDurationMs;
    options.aspect = aspectOf(cameraSize(project.manifest));
    // The flow that makes a shot with sound is taken to be there: whether the
    // server can run it is the kitchen's to say when it runs the plan.
    options.shotWithSound = true;
    // Shots are generated only on request: "--topics 3" turns them on, while "--topics 0" or no
    // --topics leaves them off.
    options.generateShots = topicsGiven && options.topics > 0;
    options.withSound = true;
    RecipePlan plan;
    switch (*recipe) {
      case RecordingRecipe::deviceMockup:
        if (!has(project.manifest, ProjectBundle::Track::screen))
          throw Error(fmt::format("{} has no screen recording to show in a device.", printable(plain[0])));
        // A value of nothing but spaces counts as missing. The trimmed texts are what the planner
        // gets.
        if (!device || !place || trimWhitespace(*device).empty() || trimWhitespace(*place).empty())
          throw Error("The device mockup needs the device and the place: --device D --place P.");
        options.device = std::string(trimWhitespace(*device));
        options.place = std::string(trimWhitespace(*place));
        plan = RecipePlanner::deviceMockup(words, options, D);
        break;
      case RecordingRecipe::unboxingPolish: {
        if (trimWhitespace(options.product).empty())
          throw Error("The unboxing polish needs the product's name: --product P.");
        options.product = std::string(trimWhitespace(options.product));
        // Stays empty without a camera track, and the reveal is then sought in the spoken words
        // alone.
        std::vector<RecipeMoments::Motion> motion;
        if (has(project.manifest, ProjectBundle::Track::camera))
          motion = RecipeMedia::frameChanges(project.bundle.fileURL(ProjectBundle::Track::camera), D, 3);
        const auto reveal = RecipeMoments::reveal(motion, words, D);
        if (!reveal)
          throw Error(
              fmt::format("No reveal was found in {}: nothing like \"finally\" or \"here's\" is said, and "
                          "there is no camera picture to watch.",
                          printable(plain[0])));
        // Kept in the options as well, because the output below prints a reveal line when this is
        // set.
        options.revealMs = *reveal;
        plan = RecipePlan::revealReplayJobs(options, *reveal, D);
        break;
      }
      case RecordingRecipe::podcastMulticam:
        if (!has(project.manifest, ProjectBundle::Track::camera))
          throw Error(fmt::format("{} has no camera recording to cut close-ups from.", printable(plain[0])));
        // Speakers' names are optional: without a transcript, or with one that names nobody, the
        // planner gets an empty list.
        plan = RecipePlanner::podcastMulticam(
            words, transcript && transcript->speakers ? *transcript->speakers : std::vector<std::string>{}, options, D);
        break;
      case RecordingRecipe::hookIntro: {
        std::optional<std::string> name = project.bundle.name();
        // A project called "Recording 2030" hands no name to the planner, while "Recording tips"
        // is passed on as it is.
        if (name->starts_with("Recording 20")) name.reset();
        plan = RecipePlanner::hookIntro(words, name, options, D);
        break;
      }
    }
    out += dumpForTerminal(plan.toJson(), true) + "\n";
    if (options.revealMs) out += fmt::format("Reveal: {}\n", RecipePlacer::timeLabel(*options.revealMs));
    out += "Notes:\n";
    for (const auto& n : plan.notes) out += "  " + printable(n, kLongestSentence) + "\n";
    const auto flows = RecipePlan::distinctFlows(plan.jobs);
    std::string flowList;
    std::vector<RecipePlanner::FlowCost> costs;
    for (const auto& f : flows) {
      flowList += (flowList.empty() ? "" : ", ") + printable(f);
      // One cost for each distinct flow, in the same order as the flows.
      costs.push_back(costOf(f));
    }
    out += "Flows: " + (flowList.empty() ? std::string("none") : flowList) + "\n";
    // A plan without jobs costs nothing, so the totals, which would otherwise bring in the
    // server's start, are not asked for.
    const double seconds = flows.empty() ? 0 : RecipePlanner::totals(costs, false, {});
    out += fmt::format("Estimate: {} (with a generation server to start and its models to fetch)\n",
                       RecipePlacer::timeLabel(seconds * 1000));
  } catch (const Error& e) {
    return fail(e.what());
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

namespace {

// A generated file named in the results, as the edit names it: a file inside the
// project keeps its place; any other is copied into the project's "generated"
// folder, under a name of its own there.
std::string intoProject(const std::filesystem::path& file, const ProjectBundle& bundle) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Both paths have their links resolved before they are compared, so a project opened through a
  // symbolic link still recognises its own files.
  const fs::path canonicalFile = fs::weakly_canonical(file, ec);
  const fs::path canonicalBundle = fs::weakly_canonical(bundle.url, ec);
  if (!fs::is_regular_file(canonicalFile, ec)) throw Error(fmt::format("{} is not a file.", file.string()));
  const fs::path relative = canonicalFile.lexically_relative(canonicalBundle);
  // With the project at /t/P.brevn, /t/P.brevn/media/a.mp4 gives media/a.mp4 and stays where it
  // is, while /t/b.mp4 gives ../b.mp4 and is copied. An empty path means that no relative one
  // exists, which also leads to a copy.
  if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
  const fs::path folder = bundle.url / "generated";
  // A folder that is already there is not an error, so this can run for every copied file.
  fs::create_directories(folder, ec);
  if (ec) throw Error(fmt::format("The folder {} could not be made ({}).", folder.string(), ec.message()));
  fs::path target;
  try {
    target = copyOutputFile(canonicalFile, folder / file.filename(), WhenTaken::numbered);
  } catch (const FileError& e) {
    throw Error(fmt::format("{} could not be copied into the project ({}).", file.string(),
                            std::system_category().message(e.code())));
  }
  // Built from the name the copy really got, which can differ from the file's own when that was
  // taken. Forward slashes keep the path relative to the project and the same on any system.
  return ("generated" / target.filename()).generic_string();
}

}  // namespace

// Reads the plan and the results, brings each result's file into the project, looks for the
// speakers' faces if shots need them, and then places everything in one change of the edit.
int recipePlace(const std::vector<std::string>& args) {
  if (args.size() != 3) return fail(kPlaceUsage);
  for (const auto& a : args)
    if (a.starts_with("--")) return fail(kPlaceUsage);
  std::string out;
  try {
    const OpenProject project = openProject(args[0]);
    const RecipePlan plan = readRecordFile<RecipePlan>(args[1]);
    const Json listed = readJsonFile(args[2]);
    if (!listed.is_object())
      throw Error(fmt::format("{}: the results must be an object of files by job id.", printable(args[2])));
    // Relative files are looked up beside the results file, not in the current folder: "a.mp4"
    // listed in /tmp/r/results.json means /tmp/r/a.mp4.
    const std::filesystem::path base = std::filesystem::path(args[2]).parent_path();
    std::map<std::string, RecipePlacer::Result> results;
    for (auto it = listed.begin(); it != listed.end(); ++it) {
      RecipePlacer::Result given;
      try {
        // A plain string is the short form of an object that gives just the file.
        if (it->is_string())
          given.file = it->get<std::string>();
        else
          given = decodeJson<RecipePlacer::Result>(*it);
      } catch (JsonError& e) {
        // Adds the job id and the file's path to the error, so the message says which entry is
        // wrong.
        e.prependKey(it.key());
        e.setFile(args[2]);
        throw namingFile(e);
      }
      std::filesystem::path file(given.file);
      if (file.is_relative()) file = base / file;
      // The facts come from the file itself, under the name it has in the project. Whatever the
      // results state explicitly replaces them in the lines below.
      RecipePlacer::Result described = RecipeMedia::describe(file, intoProject(file, project.bundle));
      if (given.mediaMs) described.mediaMs = given.mediaMs;
      // Looks for the key itself, since a plain value can't show whether it was written or left at
      // its default.
      if (it->is_object() && it->contains("hasSound")) described.hasSound = given.hasSound;
      if (given.sceneSize) described.sceneSize = given.sceneSize;
      if (given.quad) described.quad = given.quad;
      results.emplace(it.key(), std::move(described));
    }

    const auto transcript = transcriptOf(project);
    std::map<int, RecipeMoments::Face> faces;
    // Looking for faces means reading the camera file, so it is done only for a plan with shots
    // and a take with both words and a camera.
    if (!plan.shots.empty() && transcript && has(project.manifest, ProjectBundle::Track::camera)) {
      // Without a detector the map stays empty and the placing goes on without faces.
      if (auto detector = HaarFaceDetector::shared()) {
        const auto turns = RecipeMoments::turns(transcript->words);
        faces = RecipeMedia::speakerFaces(project.bundle.fileURL(ProjectBundle::Track::camera), turns, *detector);
      }
    }
    const auto [cw, ch] = cameraSize(project.manifest);
    // A height of zero would divide by zero; 16:9 is used instead.
    const double aspect = ch > 0 ? cw / ch : 16.0 / 9;
    const RecipePlacer::ScreenSize screen{static_cast<double>(project.manifest.screenSize.width),
                                          static_cast<double>(project.manifest.screenSize.height)};
    const std::vector<std::string> names =
        transcript && transcript->speakers ? *transcript->speakers : std::vector<std::string>{};
    // Declared outside the callback so that the placed and skipped lines are still there to print
    // after the save.
    RecipePlacer::Placement placement;
    // The placing works on the document handed to the callback, and what the callback returns
    // becomes the new edit. Calling place on a copy read earlier could lose changes made since.
    const auto saved = ProjectEdit::replace(project.bundle.url, project.manifest, [&](const EditDocument& current) {
      placement = RecipePlacer::place(plan.jobs, plan.shots, results, faces, names, current, aspect, screen);
      return placement.document;
    });
    for (const auto& line : placement.placed) out += "Placed: " + printable(line, kLongestSentence) + "\n";
    for (const auto& line : placement.skipped) out += "Skipped: " + printable(line, kLongestSentence) + "\n";
    if (placement.placed.empty() && placement.skipped.empty())
      out += "Nothing to place: no job of the plan has a result.\n";
    if (!saved.note.empty()) out += printable(saved.note, kLongestSentence) + "\n";
  } catch (const Error& e) {
    return fail(e.what());
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace brevanto::cli
