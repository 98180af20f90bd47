// The camera angles of a multi-camera take: multicam_autocut cuts between the
// take's cameras along what is said (and may even out their colours), and
// clear_angles takes the cuts away again, back to one camera.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "model/cameras/AutoSwitch.h"
#include "platform/video/FrameGrabber.h"
#include "tools/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr int kColourSamples = 5;      // moments compared between two cameras
constexpr int kColourSampleSide = 96;  // frames are compared this small

Json typed(std::string_view type, std::string_view description) {
  return {{"type", type}, {"description", description}};
}

AgentTool multicamTool(std::string name, std::string title, std::string description, Json properties) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  tool.properties = std::move(properties);
  tool.remote = true;
  return tool;
}

double linear(std::uint8_t v) {
  const double s = v / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// The mean colour of a frame, in linear light (as the compositor applies gains).
Multicam::ColorFix::Mean meanColour(const VideoFrame& f) {
  Multicam::ColorFix::Mean sum{0, 0, 0};
  const double count = std::max(1.0, double(f.width) * f.height);
  for (int y = 0; y < f.height; ++y) {
    const std::uint8_t* row = f.pixels + y * f.bytesPerRow;
    for (int x = 0; x < f.width; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += linear(row[4 * x + c]);
  }
  for (auto& v : sum) v /= count;
  return sum;
}

// Gains that bring each angle's colour to the main camera's, from frames taken at
// the same moments (the angle's own sync shift applied); an angle that cannot be
// read, or shares no moment with the main camera, keeps its colour.
std::map<std::string, Multicam::ColorFix> matchedColours(const fs::path& project,
                                                         const std::vector<Multicam::Angle>& angles,
                                                         const Multicam& plan) {
  std::map<std::string, Multicam::ColorFix> out;
  const FrameGrabber::Options options{0.25, kColourSampleSide};
  std::optional<FrameGrabber> main;
  try {
    main.emplace(project / Multicam::mainFile, options);
  } catch (const Error&) {
    return out;
  }
  for (const auto& angle : angles) {
    if (angle.isMain || angle.file == Multicam::mainFile) continue;
    const auto file = EditDocument::resolveMediaPath(angle.file, project);
    if (!file) continue;
    try {
      FrameGrabber other(*file, options);
      const double shift = plan.offset(angle.file) / 1000;
      Multicam::ColorFix::Mean a{0, 0, 0}, b{0, 0, 0};
      int pairs = 0;
      for (int i = 0; i < kColourSamples; ++i) {
        const double t = main->durationSeconds() * (i + 0.5) / kColourSamples;
        if (t + shift < 0 || t + shift > other.durationSeconds()) continue;
        const auto m = main->frame(t);
        const auto o = other.frame(t + shift);
        if (!m || !o) continue;
        const auto mm = meanColour(*m), om = meanColour(*o);
        for (int c = 0; c < 3; ++c) {
          a[c] += mm[c];
          b[c] += om[c];
        }
        ++pairs;
      }
      if (pairs == 0) continue;
      for (int c = 0; c < 3; ++c) {
        a[c] /= pairs;
        b[c] /= pairs;
      }
      out[angle.file] = Multicam::ColorFix::matching(a, b);
    } catch (const Error&) {
      // An angle that cannot be read keeps its colour.
    }
  }
  return out;
}

QCoro::Task<ToolValue> autoCut(ToolHost& host, Json arguments) {
  ProjectContext context = callerContext(host, arguments);
  const std::string presetName = stringArgument(arguments, "preset").value_or(std::string(Multicam::defaultPreset));
  const auto preset = Multicam::AutoCutPreset::named(presetName);
  if (!preset) throw ToolError("The preset must be calm, lively or tutorial.");
  const std::vector<Multicam::Angle> angles = Multicam::angles(context.manifest);
  if (angles.size() < 2) throw ToolError("This recording has one camera, so there is nothing to cut between.");
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);

  std::vector<MsRange> kept;
  for (const auto& s : context.document.timeline.segments) kept.push_back({s.sourceStartMs, s.sourceEndMs});
  const std::vector<Multicam::Switch> cuts = autoSwitch(transcript.words, angles, kept, *preset);

  EditDocument document = context.document;
  Multicam plan = document.multicam.value_or(Multicam{});
  plan.switches = cuts;
  const bool matchColours = boolArgument(arguments, "match_colors").value_or(false);
  if (matchColours && !cuts.empty()) {
    const fs::path folder = context.bundle.url;
    auto measure = [folder, angles, plan] { return matchedColours(folder, angles, plan); };
    for (auto& [file, fix] : co_await offMainThread(std::move(measure))) plan.color[file] = fix;
  }
  const auto count = static_cast<std::int64_t>(cuts.size());
  if (count > 0) {
    document.multicam = std::move(plan);
    co_await editProject(std::move(document), std::move(context), QString::fromLatin1("Auto Cut"));
  }
  co_return Json{{"cuts", count},
                 {"cameras", static_cast<std::int64_t>(angles.size())},
                 {"preset", preset->name},
                 {"matchedColors", matchColours && count > 0}};
}

QCoro::Task<ToolValue> clearAngles(ToolHost& host, Json arguments) {
  ProjectContext context = callerContext(host, arguments);
  EditDocument document = context.document;
  const bool colours = boolArgument(arguments, "colours").value_or(false);
  if (!document.multicam || (document.multicam->switches.empty() && (!colours || document.multicam->color.empty())))
    co_return Json("There are no camera angles to clear.");
  const auto removed = static_cast<std::int64_t>(document.multicam->switches.size());
  document.multicam->switches.clear();
  if (colours) document.multicam->color.clear();
  // Sync shifts are kept: they say how the recordings line up, whatever is cut.
  const auto& offsets = document.multicam->offsets;
  if (document.multicam->color.empty() && (!offsets || offsets->empty())) document.multicam.reset();
  co_await editProject(std::move(document), std::move(context), QString::fromLatin1("Clear Angles"));
  co_return Json{{"cleared", removed}, {"message", "Back to one camera."}};
}

}  // namespace

std::vector<AgentTool> multicamTools(ToolHost& host) {
  ToolHost* h = &host;
  std::vector<AgentTool> tools;
  AgentTool cut = multicamTool(
      "multicam_autocut", "Auto-cut cameras",
      "Cut between the recording's cameras along what is said: hold the main camera, cut away at sentence ends and "
      "pauses, to the desk view when the words point at something, never into a camera that stalls, and change "
      "camera wherever the edit jumps. Replaces earlier angle cuts. Answers the number of cuts as `cuts`.",
      {{"project", projectProperty()},
       {"preset", stringProperty("How often to cut: calm (default), lively, tutorial", {"calm", "lively", "tutorial"})},
       {"match_colors", typed("boolean", "Even out the cameras' colours to the main camera's (default false)")}});
  cut.run = [h](Json arguments) { return autoCut(*h, std::move(arguments)); };
  tools.push_back(std::move(cut));

  AgentTool clear = multicamTool(
      "clear_angles", "Clear camera angles",
      "Remove the camera-angle cuts, back to the main camera alone; with `colours`, the angles' colour fixes too.",
      {{"project", projectProperty()}, {"colours", typed("boolean", "Also remove the colour fixes (default false)")}});
  clear.run = [h](Json arguments) { return clearAngles(*h, std::move(arguments)); };
  tools.push_back(std::move(clear));
  return tools;
}

}  // namespace brevanto
