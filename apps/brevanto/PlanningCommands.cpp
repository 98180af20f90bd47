// New cuts of a take planned from its transcript: brevanto condense (a shorter
// long-form edit), shorts (vertical clips of its best moments, exported on request),
// instant-version (the kinetic or story version saved as a version) and punch-ins
// (short cuts to the camera on emphasised words). Each is a thin front end over one
// planning entry point; the ones that change the edit save it under the edit lock,
// merged with whatever was saved meanwhile.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "Commands.h"
#include "StopOnSignals.h"
#include "export/ExportError.h"
#include "export/Exporter.h"
#include "foundation/Formatting.h"
#include "log/EditorLog.h"
#include "model/analysis/TakeMoments.h"
#include "model/edit/EditVersion.h"
#include "model/edit/ProjectEdit.h"
#include "model/planning/Condense.h"
#include "model/planning/InstantVersions.h"
#include "model/planning/PunchIns.h"
#include "model/planning/ShortMaker.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

// Each command reads its arguments by hand, opens the project and its transcript, hands both to a
// planner and prints what came of it. Condensing and punch-ins plan inside the callback given to
// ProjectEdit::replace, so the plan is made from the edit passed in there and the counts and
// lengths for the report are carried out through captured variables. The other two read the edit
// once: shorts only lists or exports clips, and an instant version is saved beside the edit.
// Errors thrown on the way end in fail(), which gives exit code 2.
constexpr const char* kCondenseUsage = "Usage: brevanto condense PROJECT.brevn --minutes N [--dry-run]";
constexpr const char* kShortsUsage =
    "Usage: brevanto shorts PROJECT.brevn [--count N] [--camera-layout] [--export FOLDER] [--overwrite]";
constexpr const char* kInstantUsage = "Usage: brevanto instant-version PROJECT.brevn kinetic|story";
constexpr const char* kPunchInsUsage = "Usage: brevanto punch-ins PROJECT.brevn [--per-minute N]";
constexpr int kDefaultShorts = 3;
constexpr double kShortWidth = 1080;
constexpr double kShortHeight = 1920;
constexpr int kMostShorts = 20;
// Applies to the words quoted in listings; whole sentences such as notes and refusals use
// kLongestSentence instead.
constexpr std::size_t kQuotedCharacters = 70;

// The whole text must be a number: "1.5x" is refused because strtod stops at the x. Empty text
// needs its own test, since there the stop position equals the end. "inf" and "nan" parse but are
// refused as not finite, so callers can compare the result without thinking of NaN.
std::optional<double> parseNumber(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A transcript without a locale gives no value rather than an empty one. The view points into the
// transcript, which must stay alive while it is used.
std::optional<std::string_view> localeOf(const Transcript& t) {
  return t.locale.empty() ? std::nullopt : std::optional<std::string_view>(t.locale);
}

std::string seconds(double ms) { return fmt::format("{:.1f} s", ms / 1000); }

// A passage's or moment's words, cut short for one line.
std::string quoted(const std::string& text) { return "\"" + printable(text, kQuotedCharacters) + "\""; }

// Goes by the tracks the manifest lists; the disk is not looked at.
bool recorded(const Manifest& manifest, ProjectBundle::Track track) {
  return std::find(manifest.tracks.begin(), manifest.tracks.end(), track) != manifest.tracks.end();
}

}  // namespace

// A dry run plans on the edit as read and lists every passage. A real run makes the same planning
// call inside the save and prints only the closing summary and the note from saving.
int condense(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  std::optional<double> minutes;
  bool dryRun = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option given twice fails its "not yet seen" test, falls through to the last branch and
    // ends in the usage line. The same pattern guards the options of the other commands here.
    if (args[i] == "--dry-run" && !dryRun) {
      dryRun = true;
    } else if (args[i] == "--minutes" && !minutes && i + 1 < args.size()) {
      minutes = parseNumber(args[++i]);
      // The index has already moved on to the value, so args[i] quotes what was typed after
      // --minutes. A value such as -5 is therefore reported as a bad length and not as an unknown
      // option.
      if (!minutes || !(*minutes > 0))
        return fail(fmt::format("The length \"{}\" is not a number of minutes above 0.", printable(args[i])));
    } else if (!args[i].starts_with("--") && !path) {
      path = args[i];
    } else {
      return fail(kCondenseUsage);
    }
  }
  if (!path || !minutes) return fail(kCondenseUsage);
  // The planner and timelines count in milliseconds: 2.5 minutes becomes 150000.
  const double targetMs = *minutes * 60000;
  try {
    const OpenProject project = openProject(*path);
    const Transcript transcript = projectTranscript(project);
    Condense::Plan plan;
    std::string note;
    double beforeMs = 0;
    if (dryRun) {
      const EditDocument edit = readEdit(project);
      beforeMs = edit.timeline.durationMs();
      plan = Condense::condense(edit.timeline, transcript.words, localeOf(transcript), targetMs);
    } else {
      // Planning happens in the callback so that it works on the edit being replaced, not on a
      // copy read earlier. The length before and the plan are assigned, not added to, because the
      // report below needs the values that belong to that edit.
      const auto saved = ProjectEdit::replace(project.bundle.url, project.manifest, [&](const EditDocument& current) {
        beforeMs = current.timeline.durationMs();
        plan = Condense::condense(current.timeline, transcript.words, localeOf(transcript), targetMs);
        EditDocument changed = current;
        changed.timeline = plan.condensed;
        return changed;
      });
      note = saved.note;
    }
    const auto& selection = plan.selection;
    std::string out;
    if (dryRun) {
      out += fmt::format("Passages: {}\n", selection.passages.size());
      for (std::size_t i = 0; i < selection.passages.size(); ++i) {
        const auto& p = selection.passages[i];
        // The kept list holds passage indexes counted from 0 and must be in ascending order for
        // the binary search. The listing counts from 1, so index 4 is shown as passage 5.
        const bool kept = std::binary_search(selection.kept.begin(), selection.kept.end(), static_cast<int>(i));
        out += fmt::format("  {:>3}. {} {:>9} to {:>9}  score {:.2f}  section {:>2}  {:<15} {}{}\n", i + 1,
                           kept ? "kept" : "    ", seconds(p.startMs), seconds(p.endMs), p.score, p.section + 1,
                           p.note ? printable(*p.note) : "", p.locked ? "(locked) " : "", quoted(p.text));
      }
    }
    // One sentence serves both modes. formatElapsed is given seconds, hence the division of each
    // length by 1000.
    out += fmt::format("{} {} of {} passages: the edit {} from {} to {} (target {}).\n", dryRun ? "Would keep" : "Kept",
                       selection.kept.size(), selection.passages.size(), dryRun ? "would go" : "went",
                       formatElapsed(beforeMs / 1000), formatElapsed(plan.condensed.durationMs() / 1000),
                       formatElapsed(targetMs / 1000));
    if (!note.empty()) out += printable(note, kLongestSentence) + "\n";
    std::fputs(out.c_str(), stdout);
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

// Planning and listing always come first; files are written only when --export names a folder. The
// edit itself is never saved here.
int shorts(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  int count = kDefaultShorts;
  bool countGiven = false;
  bool cameraLayout = false;
  bool overwrite = false;
  std::optional<fs::path> folder;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--camera-layout" && !cameraLayout) {
      cameraLayout = true;
    } else if (args[i] == "--overwrite" && !overwrite) {
      overwrite = true;
    } else if (args[i] == "--count" && !countGiven && i + 1 < args.size()) {
      // The count starts at its default, so its value can't show whether the option was already
      // given; this flag does.
      countGiven = true;
      const auto n = parseNumber(args[++i]);
      // The range is checked on the double before the cast, as converting a value too large for an
      // int is undefined. "3.0" passes as 3, while 2.5 differs from its floor and is refused.
      if (!n || *n != std::floor(*n) || *n < 1 || *n > kMostShorts)
        return fail(
            fmt::format("The count \"{}\" is not a whole number from 1 to {}.", printable(args[i]), kMostShorts));
      count = static_cast<int>(*n);
    } else if (args[i] == "--export" && !folder && i + 1 < args.size()) {
      folder = fs::path(args[++i]);
    } else if (!args[i].starts_with("--") && !path) {
      path = args[i];
    } else {
      return fail(kShortsUsage);
    }
  }
  if (!path) return fail(kShortsUsage);
  // Built only when files will be written, and held outside the try block so that it lasts through
  // all the exports.
  std::optional<TextDrawing> text;
  if (folder) text.emplace();
  std::stop_source stop;
  try {
    const OpenProject project = openProject(*path);
    const Transcript transcript = projectTranscript(project);
    const EditDocument edit = readEdit(project);
    const std::vector<Manifest::CameraInfo> cameras =
        project.manifest.cameras.value_or(std::vector<Manifest::CameraInfo>{});
    // Without the option, the camera layout is chosen when the take has two cameras or more.
    const bool layout = cameraLayout || cameras.size() >= 2;
    // The planner may return fewer shorts than asked for, along with sentences on those it
    // refused. Both are printed, and the code below goes by the size of the returned list, not by
    // the count.
    const auto planned = ShortMaker::plan(edit, transcript.words, cameras, count, layout);
    std::string out = fmt::format("Moments: {}\n", planned.shorts.size());
    for (std::size_t i = 0; i < planned.shorts.size(); ++i) {
      const auto& s = planned.shorts[i];
      std::string angles;
      for (const auto& c : s.cameras) angles += (angles.empty() ? "" : ", ") + printable(c);
      out += fmt::format("  {}. {} to {} ({} in the short, score {:.2f}; {})  {}\n", i + 1, seconds(s.moment.fromMs),
                         seconds(s.moment.toMs), seconds(s.document.timeline.durationMs()), s.moment.score, angles,
                         quoted(s.moment.text));
    }
    for (const auto& r : planned.refused) out += printable(r, kLongestSentence) + "\n";
    if (planned.shorts.empty() && planned.refused.empty())
      out += "No moment of 15 to 60 seconds lies whole inside one piece of the edit.\n";
    // Flushed so the list is visible before the exports start, and comes ahead of their log lines
    // even when the output is piped.
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    // With no short to write, the folder is not created and the command still succeeds.
    if (!folder || planned.shorts.empty()) return 0;

    // A folder that already exists is not an error to create_directories; ec is set only when it
    // can't be made.
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return fail(fmt::format("{}: The folder cannot be made ({}).", folder->string(), ec.message()));
    const ExportPreset preset = ExportPreset::standard().front();
    const std::string stem = project.bundle.url.stem().string();
    // Each export below gets a token from the same stop source, so a single stop request holds for
    // the short being written and for those after it.
    StopOnSignals cancelling(stop);
    // Log lines go to stderr, leaving stdout to the list and the "Wrote" lines. The sink is
    // cleared both after the loop and in the error handler, so it doesn't stay set for later code
    // in the process.
    setEditorLogSink([](const std::string& line) { std::fprintf(stderr, "%s\n", printable(line).c_str()); });
    for (std::size_t i = 0; i < planned.shorts.size(); ++i) {
      const auto& s = planned.shorts[i];
      // A short is upright full HD whatever the size of the recording: the canvas
      // is drawn at that size rather than cut from the screen's.
      const auto fps = project.manifest.framesPerSecond;
      // The frame rate is checked before it is cast to int. A rate of 0 or above 1000 gives no
      // plan and ends in the same error as a preset that can't plan the short. The length is
      // passed in seconds: 30000 ms becomes 30.
      const auto plan = fps > 0 && fps <= 1000 ? preset.plan({kShortWidth, kShortHeight}, static_cast<int>(fps),
                                                             s.document.timeline.durationMs() / 1000)
                                               : std::nullopt;
      // Shorts written in earlier rounds stay on disk when a later one fails.
      if (!plan) throw Error("The short has no frame rate or length to export.");
      // The second short of Talk.brevn is named "Talk short 2" plus the extension that fits the
      // preset's container. The names depend only on project and position, so a second run into
      // the same folder meets the first run's files.
      const fs::path destination =
          *folder /
          fmt::format("{} short {}{}", stem, i + 1, preset.container() == ExportContainer::quickTime ? ".mov" : ".mp4");
      ExportOptions options;
      options.replaceExisting = overwrite;
      options.stop = stop.get_token();
      const ExportedProject written = Exporter::exportProject(
          project.bundle, project.manifest, s.document, preset, *plan, false, -14.0, destination, [](double) {},
          options);
      fmt::print("Wrote {} ({} x {}, {:.3f} s)\n", printable(written.file.string()), int(plan->size.width),
                 int(plan->size.height), s.document.timeline.durationMs() / 1000);
      for (const auto& sentence : written.leftOut) fmt::print("{}\n", sentence);
      // Reports each file as soon as it is done, since a long export may follow.
      std::fflush(stdout);
    }
    setEditorLogSink({});
  } catch (const Error& e) {
    setEditorLogSink({});
    return fail(e.what());
  }
  return 0;
}

int instantVersion(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0].starts_with("--")) return fail(kInstantUsage);
  // kindNamed also knows the clean kind, which this command refuses with the same sentence as an
  // unknown name.
  const auto kind = InstantVersions::kindNamed(args[1]);
  if (!kind || *kind == InstantVersions::Kind::clean)
    return fail(fmt::format("The version \"{}\" is not kinetic or story.", printable(args[1])));
  try {
    const OpenProject project = openProject(args[0]);
    const Transcript transcript = projectTranscript(project);
    const EditDocument edit = readEdit(project);
    // The same moments are used to build the version and, further down, to find the words of each
    // beat, whose phrase number is an index into their key phrases. Working them out again by
    // another method could pair beats with the wrong words.
    const TakeMoments moments = TakeMoments::byRules(transcript.words);
    const auto built = InstantVersions::build(*kind, edit, transcript.words, moments,
                                              recorded(project.manifest, ProjectBundle::Track::camera),
                                              recorded(project.manifest, ProjectBundle::Track::screen));
    const std::string name = *kind == InstantVersions::Kind::story ? "Story version" : "Kinetic version";
    // Saved as a version of its own, stamped with the current time cut to whole seconds.
    const auto version =
        EditVersion::save(built.document, name, project.bundle.url, std::nullopt,
                          std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    std::string out = fmt::format("Saved \"{}\" as version {} ({}): {} span(s) applied.\n", printable(version.name),
                                  printable(version.id), printable(version.summary()), built.spans);
    if (*kind == InstantVersions::Kind::kinetic) {
      out += fmt::format("Beats: {}\n", built.beats.size());
      for (const auto& beat : built.beats) {
        // The cast turns a negative phrase number into a huge one, so this one comparison covers
        // both ends of the range. A beat without a matching phrase is listed with empty quotes.
        const auto phrase = std::size_t(beat.phrase) < moments.keyPhrases.size()
                                ? moments.keyPhrases[std::size_t(beat.phrase)].text
                                : std::string();
        out += fmt::format("  {:<9} {:>9} to {:>9}  {}\n", KineticEmphasis::rawText(beat.effect), seconds(beat.fromMs),
                           seconds(beat.toMs), quoted(phrase));
      }
    }
    std::fputs(out.c_str(), stdout);
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

// The number of punch-ins made inside the save is carried out in a local variable, because the
// save's own result is used here only for its note.
int punchIns(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  std::optional<double> rate;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--per-minute" && !rate && i + 1 < args.size()) {
      rate = parseNumber(args[++i]);
      // Zero is accepted here, unlike the minutes of condense, which must be above 0.
      if (!rate || *rate < 0)
        return fail(fmt::format("The rate \"{}\" is not a number of punch-ins a minute.", printable(args[i])));
    } else if (!args[i].starts_with("--") && !path) {
      path = args[i];
    } else {
      return fail(kPunchInsUsage);
    }
  }
  if (!path) return fail(kPunchInsUsage);
  try {
    const OpenProject project = openProject(*path);
    const Transcript transcript = projectTranscript(project);
    int count = 0;
    const auto saved = ProjectEdit::replace(project.bundle.url, project.manifest, [&](const EditDocument& current) {
      const auto made = PunchIns::make(current, transcript.words, rate.value_or(PunchIns::defaultPerMinute));
      count = made.count;
      // With nothing to add, the edit is handed back as it came. The command then prints the
      // planner's "no moments" sentence and still returns 0.
      if (made.count == 0) return current;
      EditDocument changed = current;
      changed.timeline = made.timeline;
      return changed;
    });
    if (count == 0)
      fmt::print("{}\n", PunchIns::noMoments);
    else
      fmt::print("Made {} punch-in{}.\n", count, count == 1 ? "" : "s");
    if (!saved.note.empty()) fmt::print("{}\n", printable(saved.note, kLongestSentence));
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
