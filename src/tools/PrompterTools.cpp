// prompter_status, list_scripts, prompter_load and prompter_control: the assistant
// and outside agents read and drive the program's one teleprompter. They touch no
// project; a new script is saved into the library's Scripts folder.
#include <algorithm>
#include <cmath>
#include <limits>

#include <QDir>

#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "prompter/PrompterModel.h"
#include "scripts/ScriptLibrary.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

constexpr std::string_view kModeWords = "mode is voice or auto.";

// load refuses a script only when its count is above this, so 299,999 code points still pass and
// 300,000 do not.
constexpr std::size_t kLongestScript = 299'999;  // code points
constexpr std::size_t kUpcomingWords = 12;
// These bounds serve twice: as the declared range of prompter_control's `speed` and as the clamp
// in control. The tool's description also spells them out as plain text, so a change here has to
// be made there too.
constexpr double kSlowest = 10, kFastest = 400;
// Where prompter_load shows a script when the call does not say.
constexpr std::string_view kDefaultShow = "window";

constexpr std::string_view kNoPrompter = "There is no prompter in this program.";
constexpr std::string_view kNoScript = "No script loaded. Use prompter_load first.";
constexpr std::string_view kOutsideLibrary =
    "That script isn't in the library (its Scripts folder included) or among the recent scripts. Pass its text as "
    "`markdown` instead.";

// These are offered as suggestions for `command`; what is accepted is decided by the chain of
// branches in control. A new verb needs a branch there as well as an entry here, and a place in
// withoutScript if it can run with nothing loaded.
const std::vector<std::string>& commands() {
  static const std::vector<std::string> verbs{"play",      "pause",     "toggle",   "restart",   "next_beat",
                                              "prev_beat", "goto_beat", "set_mode", "set_speed", "mark",
                                              "show",      "show_pill", "hide_pill"};
  return verbs;
}

// Each tool body reaches the model through this, so a host that has no prompter ends in one
// readable ToolError instead of a null dereference.
PrompterModel& prompterOf(ToolHost& host) {
  PrompterModel* prompter = host.prompter();
  if (!prompter) throw ToolError(std::string(kNoPrompter));
  return *prompter;
}

// Listing, saving and the path check in load all take the folder from here, so they agree on one
// place.
std::filesystem::path scriptsFolder(const ToolHost& host) { return ScriptLibrary::folderIn(host.videosFolder()); }

// A number's integer part, held to what the integer holds; absent when it is no
// finite number.
std::optional<std::int64_t> saturatedInteger(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_number()) return std::nullopt;
  // The JSON library counts unsigned values as integers too, so this test has to come first. A
  // value such as 2^63 doesn't fit the signed type; read through the signed branch below it would
  // turn negative, while here it becomes the largest signed value.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // A fraction is cut toward zero by the final cast: 2.9 gives 2, and -0.5 gives 0.
  const double value = it->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  // Casting a double outside the integer's range is undefined, so the limits sit just inside it:
  // 2^63 is about 9.223e18. A value of 1e300 gives the maximum, and -1e300 the minimum.
  if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx). An "é" is stored as C3 A9: C3
// counts and A9 does not, so it adds one, not two.
std::size_t codePoints(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Empty without a script or with an index outside its beats, so status and control can ask for the
// current beat's title without checking first.
std::string beatTitle(const PrompterModel& prompter, std::int64_t index) {
  const auto& script = prompter.parsed();
  if (!script || index < 0 || index >= static_cast<std::int64_t>(script->beats.size())) return {};
  return script->beats[static_cast<std::size_t>(index)].title;
}

// Minutes are not folded into hours: 125.9 seconds reads "2:05" and 3700 reads "61:40". Negative
// input reads "0:00", and so does NaN, because std::max keeps its first argument when the
// comparison is false.
std::string clockText(double seconds) {
  const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

Json status(ToolHost& host) {
  PrompterModel& p = prompterOf(host);
  // Without a script the answer has just these two keys, so a reader must look at `loaded` before
  // asking for the others. It also keeps the dereference below from touching an empty script.
  if (!p.parsed()) return {{"loaded", false}, {"shown", p.isShown()}};
  const Script& script = *p.parsed();
  const double wpm = p.wordsPerMinute();
  const auto count = static_cast<std::int64_t>(script.words.size());
  // The cursor is held to 0..count, and count itself is allowed: it means every word is behind the
  // reader, with no upcoming words and a progress of 1.
  const std::int64_t at = std::clamp<std::int64_t>(p.cursor(), 0, count);
  std::string upcoming;
  // Near the end fewer words are left: with 100 words and the cursor at 95 this joins words 95 to
  // 99, and progress is 0.95.
  for (std::int64_t i = at; i < std::min<std::int64_t>(count, at + kUpcomingWords); ++i)
    upcoming += (upcoming.empty() ? "" : " ") + script.words[static_cast<std::size_t>(i)].token;
  Json beats = Json::array();
  for (const auto& beat : script.beats)
    beats.push_back({{"index", beat.id},
                     {"title", beat.title},
                     {"estimatedSeconds", static_cast<std::int64_t>(beat.estimatedSeconds(wpm))}});
  return {{"loaded", true},
          {"shown", p.isShown()},
          {"pill", p.isPill()},
          {"recording", p.isRecording()},
          {"title", p.scriptTitle()},
          {"path", p.script() ? Json(p.script()->string()) : Json(nullptr)},
          {"playing", p.isPlaying()},
          {"mode", std::string(PrompterModel::modeName(p.mode()))},
          {"speed", p.speed()},
          {"currentBeat", {{"index", p.currentBeat()}, {"title", beatTitle(p, p.currentBeat())}}},
          {"progress", count == 0 ? 0.0 : static_cast<double>(at) / static_cast<double>(count)},
          {"upcomingWords", upcoming},
          {"lastHeard", p.lastHeard()},
          {"elapsedSeconds", static_cast<std::int64_t>(p.elapsed())},
          {"estimatedSeconds", static_cast<std::int64_t>(script.estimatedSeconds(wpm))},
          {"beats", std::move(beats)}};
}

Json listScripts(ToolHost& host) {
  PrompterModel& p = prompterOf(host);
  const auto folder = scriptsFolder(host);
  Json scripts = Json::array();
  // The error-code forms of the iterator don't throw. A Scripts folder that can't be opened gives
  // an empty list, and an error part way through ends the loop with the files found so far. The
  // order is whatever the file system returns, and the extension must be exactly ".md".
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".md") scripts.push_back(it->path().string());
  Json recent = Json::array();
  for (const auto& file : p.recentScripts()) recent.push_back(file.string());
  return {{"folder", folder.string()}, {"scripts", std::move(scripts)}, {"recent", std::move(recent)}};
}

// The model's callback is used when one is set; without one the model is only marked as shown.
// Both load and control's `show` come through here, so they open the prompter in the same way.
void openWindow(PrompterModel& p) {
  if (p.openWindow)
    p.openWindow();
  else
    p.setShown(true);
}

// Works in four steps: find or save the file, load it into the model, show it, then describe it.
// When both `markdown` and `path` are given, `markdown` wins and the path is not looked at.
std::string load(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  PrompterModel& p = prompterOf(host);
  // Before the script is saved or loaded: the call changes nothing when it can't show the pill.
  if (stringArgument(arguments, "show") == "pill" && !PrompterModel::makesWindows())
    throw ToolError(
        "The pill is a window, and this Brevanto runs without windows (brevanto serve, brevanto tool): pass show "
        "\"window\" or \"none\" to load the script, or start Brevanto to show the pill.");
  std::filesystem::path file;
  const auto markdown = stringArgument(arguments, "markdown");
  if (markdown) {
    // The text is taken straight from the JSON, so the length check and the saved file both work
    // on the script exactly as it was sent.
    const std::string& raw = arguments.at("markdown").get_ref<const std::string&>();
    if (codePoints(raw) > kLongestScript) throw ToolError("The script is too long.");
    // Without a `title` argument the title comes from parsing the script itself, and it is then
    // what the library saves under.
    const std::string title = stringArgument(arguments, "title").value_or(Script::parse(raw).title);
    try {
      file = ScriptLibrary(scriptsFolder(host)).save(title, raw);
    } catch (const Error& e) {
      throw ToolError(e.what());
    }
  } else if (auto path = stringArgument(arguments, "path")) {
    // This check comes before the path is expanded or compared with anything, so a remote caller
    // gets the same answer for every path.
    if (call.remote) throw ToolError("Remote callers send the script as `markdown`, not a path.");
    if (path->starts_with("~")) *path = QDir::homePath().toStdString() + path->substr(1);
    file = *path;
    // Two ways lead to acceptance: the file lies inside the Scripts folder or a library root, or
    // it is the same place as a recent script. A recent script may therefore sit anywhere on the
    // disk.
    const auto roots = host.libraryRoots();
    const bool library = liesInside(file, scriptsFolder(host)) ||
                         std::ranges::any_of(roots, [&](const auto& root) { return liesInside(file, root); });
    const bool recent = std::ranges::any_of(p.recentScripts(), [&](const auto& r) { return samePlace(r, file); });
    if (!library && !recent) throw ToolError(std::string(kOutsideLibrary));
  } else {
    throw ToolError("Pass `markdown` or `path`.");
  }
  // Failures of the model arrive as Error and are passed on as ToolError with the same sentence.
  // Nothing has been shown yet at this point, so a failed load opens no window.
  try {
    p.load(file);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  const std::string show = stringArgument(arguments, "show").value_or(std::string(kDefaultShow));
  // A full-screen main window turns every choice but "none" into the pill: "window" while full
  // screen shows the pill, and "window" otherwise opens the window.
  if (show == "pill" || (show != "none" && host.mainWindowFullScreen()))
    p.showPill();
  else if (show != "none")
    openWindow(p);
  const Script& script = *p.parsed();
  return fmt::format("Loaded \"{}\" ({}): {} beats, {} words, about {}.", p.scriptTitle(), file.string(),
                     script.beats.size(), script.words.size(), clockText(script.estimatedSeconds(p.wordsPerMinute())));
}

// What the prompter is doing: a first play counts down before it scrolls.
std::string playState(const PrompterModel& p) {
  if (p.isPlaying()) return "playing";
  // Countdown is asked only after isPlaying, so a value here means that playing has been requested
  // but has not begun.
  if (const auto left = p.countdown()) return fmt::format("counting down from {}, then playing", *left);
  return "paused";
}

// Checks the verb against the loaded script, runs it on the model, then reports the state read
// back from the model. The report therefore shows where the prompter ended up, not what was asked
// for.
std::string control(ToolHost& host, const Json& arguments) {
  PrompterModel& p = prompterOf(host);
  // The verb is `command`; `action` is read when it is missing (the grouped
  // prompter tool spends `action` on choosing this tool).
  const std::string verb =
      stringArgument(arguments, "command").value_or(stringArgument(arguments, "action").value_or(""));
  // These verbs change the window, the mode or the speed and need no beats or words, so they are
  // let through before a script is loaded.
  static const std::vector<std::string> withoutScript{"show", "show_pill", "hide_pill", "set_mode", "set_speed"};
  if (!p.parsed() && std::ranges::find(withoutScript, verb) == withoutScript.end())
    throw ToolError(std::string(kNoScript));
  if (verb == "play") {
    // The model may count down first.
    p.play(false);
  } else if (verb == "pause") {
    p.stop();
  } else if (verb == "toggle") {
    // A running countdown counts as playing here, so a toggle during it stops the prompter instead
    // of starting it a second time.
    if (p.isPlaying() || p.countdown())
      p.stop();
    else
      p.play(false);
  } else if (verb == "restart") {
    p.rewind();
  } else if (verb == "next_beat") {
    // The guard keeps the addition from overflowing when the current beat is already the largest
    // integer.
    if (p.currentBeat() < std::numeric_limits<std::int64_t>::max()) p.goToBeat(p.currentBeat() + 1);
  } else if (verb == "prev_beat") {
    p.previousBeat();
  } else if (verb == "goto_beat") {
    // `beat` is zero-based, and a huge number is held to the integer's limits before it reaches
    // the model.
    const auto beat = saturatedInteger(arguments, "beat");
    if (!beat) throw ToolError("goto_beat needs `beat`.");
    p.goToBeat(*beat);
  } else if (verb == "set_mode") {
    const auto mode = stringArgument(arguments, "mode");
    // A missing mode differs from both words and is refused here as well, so the dereference below
    // has a value.
    if (mode != "voice" && mode != "auto") throw ToolError(std::string(kModeWords));
    p.setMode(PrompterModel::modeNamed(*mode));
  } else if (verb == "set_speed") {
    const auto it = arguments.find("speed");
    // Anything that is not a finite number is refused before the clamp, which could not bring a
    // NaN into range. Finite values are moved to the nearest bound: 5 becomes 10 and 1000 becomes
    // 400.
    if (it == arguments.end() || !it->is_number() || !std::isfinite(it->get<double>()))
      throw ToolError("set_speed needs `speed`.");
    p.setSpeed(std::clamp(it->get<double>(), kSlowest, kFastest));
  } else if (verb == "mark") {
    p.markRetake();
  } else if (verb == "show") {
    openWindow(p);
  } else if (verb == "show_pill") {
    p.showPill();
  } else if (verb == "hide_pill") {
    p.hidePill();
  } else {
    throw ToolError("Unknown action " + verb + ".");
  }
  // Beats are numbered from one in this sentence but from zero in `beat` and in status: the beat
  // with index 2 reads "Beat 3".
  return fmt::format("OK: {}. Beat {} \"{}\", {}.", verb, p.currentBeat() + 1, beatTitle(p, p.currentBeat()),
                     playState(p));
}

AgentTool prompterTool(std::string name, std::string title, std::string description,
                       std::vector<ToolParameter> parameters, bool readOnly) {
  AgentTool tool = editingTool(std::move(name), std::move(title), std::move(description), std::move(parameters));
  tool.readOnly = readOnly;
  return tool;
}

// The body's answer as the tool's value; a body that reads who asked is given the
// call's context too.
template <class F>
AgentTool::Run handler(ToolHost* host, F body) {
  // The choice is made at compile time from the body's parameters: load takes the call context and
  // gets the first form, while the other bodies take two parameters and get the second.
  if constexpr (std::is_invocable_v<F&, ToolHost&, const Json&, const ToolCallContext&>)
    return [host, body](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
      // The body runs to its end without suspending, and whatever it returns, Json or text, is
      // wrapped as Json here. A ToolError thrown in it leaves through the task.
      co_return Json(body(*host, arguments, call));
    };
  else
    return [host, body](Json arguments) -> QCoro::Task<ToolValue> { co_return Json(body(*host, arguments)); };
}

}  // namespace

std::vector<AgentTool> prompterTools(ToolHost& host) {
  // The tools keep this pointer, not a copy of the host, so the host has to outlive every tool
  // returned here.
  ToolHost* h = &host;
  AgentTool statusTool = prompterTool("prompter_status", "Prompter status",
                                      "What's on the prompter: script, beats with time estimates, current beat, "
                                      "progress, the next words, what the mic last heard, mode, and whether it's "
                                      "recording along.",
                                      {}, true);
  statusTool.run = handler(h, [](ToolHost& on, const Json&) { return status(on); });

  AgentTool list = prompterTool("list_scripts", "List scripts",
                                "Markdown scripts in the library's Scripts folder and recently opened ones.", {}, true);
  list.run = handler(h, [](ToolHost& on, const Json&) { return listScripts(on); });

  AgentTool loading = prompterTool(
      "prompter_load", "Load a script",
      "Put a script on the prompter: `markdown` (+ optional `title`) saves a new script to the Scripts folder; or "
      "`path` to an existing Markdown file. `show`: window, pill (the small one under the camera), or none. Later "
      "edits to the file appear live.",
      {param::string("markdown", "The whole script"), param::string("title", "File name for a new script"),
       param::string("path", "An existing .md file"),
       // Any other word opens the window.
       param::string("show", "Where to show it")
           .suggesting({"window", "pill", "none"})
           .defaultsTo(std::string(kDefaultShow))},
      false);
  loading.run = handler(
      h, [](ToolHost& on, const Json& arguments, const ToolCallContext& call) { return load(on, arguments, call); });

  AgentTool controlTool = prompterTool(
      "prompter_control", "Drive the prompter",
      "play, pause, toggle, restart, next_beat, prev_beat, goto_beat (`beat`), set_mode (`mode`: voice follows the "
      "reader's voice, auto scrolls), set_speed (`speed`, 10\u2013400), mark (a retake marker; lands on the recording "
      "if one is running), show, show_pill, hide_pill. Pass the verb as `command` (`action` is read when it is "
      "missing).",
      // The handler reads the verb and the mode: a call without a script is told so before an
      // unknown verb, and the mode only matters to set_mode.
      {param::string("command", "What to do").suggesting(commands()),
       param::integer("beat", "Zero-based beat for goto_beat"),
       param::string("mode", "For set_mode").suggesting({"voice", "auto"}),
       param::number("speed", "For set_speed").range(kSlowest, kFastest).clamped()},
      false);
  controlTool.run = handler(h, [](ToolHost& on, const Json& arguments) { return control(on, arguments); });

  return {std::move(statusTool), std::move(list), std::move(loading), std::move(controlTool)};
}

}  // namespace brevanto
