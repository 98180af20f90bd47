// `brevanto shoot`: the Director's shoot plans from the command line.
//   shoot formats                     the seven formats: beats, length, teaser
//   shoot plan FORMAT ANSWERS.json [--lines model|none] [--id ID]
//                                     plans, has the lines written, saves, prints
//   shoot list                        the saved plans, newest first
//   shoot show ID [--order shooting] [--script]
//                                     warnings, starts, setups and teaser; or the script
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <fmt/format.h>

#include "CommandLineTools.h"
#include "Commands.h"
#include "app/Folders.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "director/DirectorModel.h"
#include "foundation/Files.h"
#include "memory/CreatorMemory.h"

namespace brevanto::cli {

namespace {

// Lists the formats, plans a shoot and saves it, or prints a saved one. Each call enters through
// shoot, which sets up the application object, and run, which picks the action by its first
// argument. Planning checks its options and answers first, then builds the host, registry, chat
// and Director model in that order and waits for the model's coroutine. Showing a shoot loads it
// by id and, unless the script is asked for, ends in the same printout as planning.
constexpr const char* kUsage =
    "Usage: brevanto shoot formats | plan FORMAT ANSWERS.json [--lines model|none] [--id ID] | list | show ID "
    "[--order shooting] [--script]";
// Larger answers are no questionnaire's.
constexpr std::uintmax_t kLargestAnswers = 1'000'000;

std::string seconds(double s) { return fmt::format("{:g} s", std::round(s * 100) / 100); }

// Rounds to whole tenths before splitting, so a carry reaches the minutes: 59.96 becomes 600
// tenths and prints 1:00.0, not 0:60.0. In the same way 75.26 becomes 753 tenths and prints
// 1:15.3. Negative times print as 0:00.0 and times past a day stop at 1440:00.0.
std::string clock(double s) {
  const auto whole = static_cast<long long>(std::clamp(s, 0.0, 86'400.0) * 10 + 0.5);
  return fmt::format("{}:{:02}.{}", whole / 600, (whole / 10) % 60, whole % 10);
}

std::string teaserLine(const std::vector<Direction::TeaserShot>& cut) {
  std::string out;
  for (const auto& t : cut) out += (out.empty() ? "" : ", ") + t.id + " " + seconds(t.seconds);
  return out.empty() ? "none" : out;
}

int formats() {
  for (const auto& d : DirectorInfo::catalog()) {
    fmt::print("{} \u00B7 {} ({})\n", d.id, d.title, seconds(d.defaultDurationS));
    fmt::print("  {}\n", d.director->tagline);
    std::string beats;
    for (const auto& b : d.beatTemplate)
      beats += (beats.empty() ? "" : ", ") + b.role + " " + seconds(b.seconds.value_or(0));
    fmt::print("  Beats: {}\n", beats);
    fmt::print("  Cameras: {}; people: {}; lines: {}\n",
               d.director->minCameras == 1 ? "1 camera" : fmt::format("{} cameras", d.director->minCameras),
               d.director->people, d.director->prompter);
    fmt::print("  Teaser: {}\n", teaserLine(d.teaserCut()));
  }
  return 0;
}

// An empty path stands for having no application data folder; plan tests for it before it builds
// any model.
std::filesystem::path shootsFolder() {
  const auto support = applicationSupportFolder();
  return support.empty() ? std::filesystem::path() : Shoot::folderURL(support);
}

// Shared by plan, in story order, and show, in either order. The shot count in the heading covers
// every shot, skipped ones included, so it can exceed the number of lines listed in shooting
// order.
void printShoot(const Shoot& s, bool shooting) {
  fmt::print("{} ({})\n", printable(s.title), s.id);
  fmt::print("Format: {} \u00B7 {} \u00B7 {} \u00B7 {} shots\n", printable(s.formatID), seconds(s.seconds),
             printable(s.aspect), s.shots.size());
  fmt::print("Lines by: {}\n", s.linesBy ? printable(*s.linesBy) : "nobody yet");
  if (s.note) fmt::print("Note: {}\n", printable(*s.note));
  const auto warnings = s.planWarnings();
  fmt::print("Warnings:{}\n", warnings.empty() ? " none" : "");
  for (const auto& w : warnings) fmt::print("  - {}\n", printable(w));

  const auto starts = s.shotStarts();
  // Looks the start up by shot id with at, which throws for an id that shotStarts left out. The
  // slate and the camera's label are added only when the shot has them and the shoot knows the
  // device.
  const auto shotLine = [&](const ShootShot& shot) {
    std::string extra;
    if (shot.slate) extra += fmt::format(" \u00B7 slate {}", *shot.slate);
    if (shot.spec && shot.spec->camera)
      if (const auto device = s.device(*shot.spec->camera)) extra += " \u00B7 " + ShootAnswers::deviceLabel(*device);
    fmt::print("  {}  {}  {}  {}{}\n", clock(starts.at(shot.id)), printable(shot.id), printable(shot.title),
               seconds(shot.seconds.value_or(0)), extra);
  };
  const auto groups = s.setupGroups();
  if (shooting) {
    fmt::print("Shots (shooting order):\n");
    for (const auto& g : groups) {
      fmt::print(" {}{}\n", printable(g.location), g.setup.empty() ? "" : " \u00B7 " + printable(g.setup));
      for (const auto& shot : g.shots)
        if (shot.status != ShootShot::Status::skipped) shotLine(shot);
    }
  } else {
    fmt::print("Shots (story order, start in the cut):\n");
    for (const auto& shot : s.shots) shotLine(shot);
    fmt::print("Setups:\n");
    for (const auto& g : groups) {
      std::string ids;
      for (const auto& shot : g.shots) ids += (ids.empty() ? "" : ", ") + printable(shot.id);
      fmt::print("  {}{}: {}\n", printable(g.location), g.setup.empty() ? "" : " \u00B7 " + printable(g.setup), ids);
    }
  }
  fmt::print("Teaser: {}\n", teaserLine(s.teaserCut()));
}

// The options after the positional arguments: each --name takes one value, except
// the switches.
std::optional<std::map<std::string, std::string>> options(const std::vector<std::string>& args, std::size_t from,
                                                          const std::vector<std::string>& valued,
                                                          const std::vector<std::string>& switches) {
  // Gives nullopt for an unknown argument or for a valued option that comes last with nothing
  // after it, and the callers answer that with the usage. A repeated option keeps its last value.
  // The word after a valued option is taken as it stands, even if it begins with dashes.
  std::map<std::string, std::string> out;
  for (std::size_t i = from; i < args.size(); ++i) {
    if (std::ranges::find(switches, args[i]) != switches.end()) {
      // Only the key matters for a switch; callers ask whether it is there.
      out[args[i]] = "";
    } else if (std::ranges::find(valued, args[i]) != valued.end() && i + 1 < args.size()) {
      out[args[i]] = args[i + 1];
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

int plan(const std::vector<std::string>& args) {
  if (args.size() < 3) return fail(kUsage);
  // The options start at index 3, after the action, the format and the answers file.
  const auto given = options(args, 3, {"--lines", "--id"}, {});
  if (!given) return fail(kUsage);
  const std::string lines = given->contains("--lines") ? given->at("--lines") : "model";
  if (lines != "model" && lines != "none") return fail("--lines is model or none.");
  std::optional<std::string> id;
  if (given->contains("--id")) {
    id = given->at("--id");
    // The id becomes part of a file name, so it is checked before anything is read or planned.
    if (!Shoot::isValidID(*id))
      return fail("The shoot id " + printable(*id) +
                  " can't name a file: use 1 to 64 letters, digits, \".\", \"_\" or \"-\", not starting with \".\".");
  }
  ShootAnswers answers;
  try {
    // Reading, parsing and converting share one handler, so a file that is too large, malformed or
    // of the wrong shape is reported against the same path.
    answers = ShootAnswers::fromJson(parseJson(readFile(args[2], ReadBounds(kLargestAnswers))));
  } catch (const Error& e) {
    return fail(printable(args[2]) + " can't be read as answers: " + e.what());
  }
  const auto folder = shootsFolder();
  if (folder.empty()) return fail("There is no application data folder to keep shoots in.");

  CommandLineToolHost host;
  ToolRegistry registry(commandLineEnvironment(host));
  ChatModel chat(registry, std::nullopt, ChatModel::Environment{});
  // The lambda holds chat by reference, so chat has to be declared before model and thus destroyed
  // after it.
  DirectorModel model(
      folder, [&chat](const std::optional<ChatModel::ModelChoice>& choice) { return chat.clientSettings(choice); });
  const std::optional<CreatorBrand> brand = host.creatorMemory().preferences.brand;
  // Goes to stderr, so that stdout carries only the plan.
  if (lines == "model") fmt::print(stderr, "Planning and writing the lines\u2026\n");
  std::optional<Shoot> saved;
  // The failure travels as a value: an exception leaving the awaited task would
  // leave the waiting loop running.
  std::optional<std::string> failure;
  // Takes the inputs by value, so they live in the coroutine's frame across suspensions. The model
  // and the two results are references to this function's locals, which stay alive because awaited
  // returns only once the task has ended.
  const auto planning = [](DirectorModel& m, std::string format, ShootAnswers a, std::optional<CreatorBrand> b,
                           bool byModel, std::optional<std::string> i, std::optional<Shoot>& out,
                           std::optional<std::string>& failed) -> QCoro::Task<> {
    DirectorModel::PlanLines how;  // the model's lines
    if (!byModel) how.emplace<DirectorModel::NoLines>();
    try {
      out = co_await m.plan(std::move(format), std::move(a), std::move(b), std::move(how), std::move(i));
    } catch (const std::exception& e) {
      failed = e.what();
    }
  };
  awaited(planning(model, args[1], answers, brand, lines == "model", id, saved, failure));
  if (failure) return fail(printable(*failure));
  // Reached only without a failure, which means the coroutine assigned saved; dereferencing it
  // before the check above would break that rule.
  printShoot(*saved, false);
  fmt::print("Saved {}\n", printable(Shoot::fileURL(saved->id, folder).string()));
  return 0;
}

// Prints in the order loadAll returns and does no sorting of its own. Having no shoots is not an
// error: it prints a hint and ends with status 0.
int list() {
  const auto shoots = Shoot::loadAll(shootsFolder());
  if (shoots.empty()) fmt::print("No shoots yet. Plan one with: brevanto shoot plan FORMAT ANSWERS.json\n");
  for (const auto& s : shoots)
    fmt::print("{}  {}  {}  {} shots  {}\n", s.id, encodeInternetDate(s.updated), printable(s.formatID), s.shots.size(),
               printable(s.title));
  return 0;
}

int show(const std::vector<std::string>& args) {
  if (args.size() < 2) return fail(kUsage);
  const auto given = options(args, 2, {"--order"}, {"--script"});
  if (!given) return fail(kUsage);
  const std::string order = given->contains("--order") ? given->at("--order") : "story";
  if (order != "story" && order != "shooting") return fail("--order is story or shooting.");
  // Checked before the id is made into a path. An id of the wrong form gets the same answer as one
  // with no shoot behind it.
  if (!Shoot::isValidID(args[1])) return fail("No shoot " + printable(args[1]) + "; see brevanto shoot list.");
  const auto shoot = Shoot::load(Shoot::fileURL(args[1], shootsFolder()));
  if (!shoot) return fail("No shoot " + printable(args[1]) + "; see brevanto shoot list.");
  if (given->contains("--script")) {
    // Left empty for story order, so scriptText gets no list of its own to follow. For shooting
    // order the setup groups are joined one after another, keeping the order inside each.
    std::optional<std::vector<ShootShot>> shots;
    if (order == "shooting") {
      shots.emplace();
      for (const auto& g : shoot->setupGroups()) shots->insert(shots->end(), g.shots.begin(), g.shots.end());
    }
    fmt::print("{}\n", printableLines(shoot->scriptText(shots)));
    return 0;
  }
  printShoot(*shoot, order == "shooting");
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  const std::string& action = args[0];
  // formats and list take nothing further, so an extra word falls through to the usage; plan and
  // show count their own arguments.
  if (action == "formats" && args.size() == 1) return formats();
  if (action == "list" && args.size() == 1) return list();
  if (action == "plan") return plan(args);
  if (action == "show") return show(args);
  return fail(kUsage);
}

}  // namespace

// Planning waits on an event loop, which needs an application object. makeApplication creates one
// around run, or uses the one already there.
int shoot(const std::vector<std::string>& args) { return makeApplication(run, args); }

}  // namespace brevanto::cli
