// brevanto remix: the passes after a person swap from the shell. Sharpens the face
// of a swapped video on the GPU, puts everyone else back as filmed from the
// reference, or runs both in the Remix order, printing each step's stages as they
// come and its status at the end. Ctrl+C cancels the step under way.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stop_token>
#include <string>

#include <fmt/format.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "CommandLineTools.h"
#include "Commands.h"
#include "StopOnSignals.h"
#include "app/Folders.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "generate/GenerateCenter.h"
#include "generate/PodManager.h"
#include "generate/remix/FaceRefineStep.h"
#include "generate/remix/KeepOthersStep.h"
#include "platform/async/OffMainThread.h"
#include "platform/faces/FaceDetector.h"
#include "platform/video/BgraVideo.h"

extern "C" {
#include <libavutil/log.h>
}

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: brevanto remix sharpen VIDEO [--face PICTURE] | keep-others SWAPPED REFERENCE [--point X,Y] "
    "[--keep-background] | follow-up SWAPPED REFERENCE [--keep-others yes|no] [--sharpen PICTURE]";

struct Asked {
  std::string what;
  std::vector<std::string> files;
  std::optional<std::string> face, sharpen, keepOthers;
  std::vector<std::string> points;
  bool keepBackground = false;
};

std::optional<Asked> parse(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  Asked a;
  a.what = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&](std::optional<std::string>& into) {
      if (into || i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (arg == "--face" && a.what == "sharpen") {
      if (!value(a.face)) return std::nullopt;
    } else if (arg == "--sharpen" && a.what == "follow-up") {
      if (!value(a.sharpen)) return std::nullopt;
    } else if (arg == "--keep-others" && a.what == "follow-up") {
      if (!value(a.keepOthers) || (*a.keepOthers != "yes" && *a.keepOthers != "no")) return std::nullopt;
    } else if (arg == "--point" && a.what == "keep-others") {
      if (i + 1 >= args.size()) return std::nullopt;
      a.points.push_back(args[++i]);
    } else if (arg == "--keep-background" && a.what == "keep-others") {
      a.keepBackground = true;
    } else if (arg.empty() || arg.starts_with("--")) {
      return std::nullopt;
    } else {
      a.files.push_back(arg);
    }
  }
  const std::size_t wanted = a.what == "sharpen" ? 1 : 2;
  if ((a.what != "sharpen" && a.what != "keep-others" && a.what != "follow-up") || a.files.size() != wanted)
    return std::nullopt;
  return a;
}

// "X,Y" in pixels of the swapped video's frame; nothing for anything else, numbers
// that are not finite included.
std::optional<KeepOthersMath::Point> pixelPoint(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const auto number = [](const std::string& s) -> std::optional<double> {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  const auto x = number(text.substr(0, comma)), y = number(text.substr(comma + 1));
  if (!x || !y || *x < 0 || *y < 0) return std::nullopt;
  return KeepOthersMath::Point{*x, *y};
}

// The steps' stages as they change, one line each on standard error.
struct Printing {
  GenerateCenter& center;
  std::string lastFace, lastKeep;
  int faceObserver = 0, keepObserver = 0;
  explicit Printing(GenerateCenter& c) : center(c) {
    faceObserver = center.faceRefine().observe([this](const std::optional<FaceRefineStatus>& s) {
      const std::string line = s ? "Face: " + s->stage.statusText() : "Face: cancelled";
      if (line != lastFace) std::fprintf(stderr, "%s\n", line.c_str());
      lastFace = line;
    });
    keepObserver = center.keepOthers().observe([this](const std::optional<KeepOthersStatus>& s) {
      std::string line = "Everyone else: cancelled";
      if (s) {
        const Json d = s->dictionary();
        line = "Everyone else: " + d["status"].get<std::string>();
        // Progress in steps of ten percent.
        if (d.contains("percent")) line += fmt::format(" {}%", d["percent"].get<std::int64_t>() / 10 * 10);
      }
      if (line != lastKeep) std::fprintf(stderr, "%s\n", line.c_str());
      lastKeep = line;
    });
  }
  ~Printing() {
    center.faceRefine().stop(faceObserver);
    center.keepOthers().stop(keepObserver);
  }
};

// A file named that is not there.
std::optional<int> missingInput(const Asked& asked) {
  for (const std::string& f : asked.files)
    if (!fs::is_regular_file(f)) return fail("There is no video at " + f + ".");
  for (const auto& picture : {asked.face, asked.sharpen})
    if (picture && !fs::is_regular_file(*picture)) return fail("There is no picture at " + *picture + ".");
  return std::nullopt;
}

// The "X,Y" points in the video's frame as the keep-others step takes them; a
// failure's exit code for a video that can't be read or a point outside its frame.
std::optional<int> readPoints(const std::vector<std::string>& asked, const fs::path& video,
                              std::vector<KeepOthersMath::Point>& points) {
  int width = 0, height = 0;
  try {
    const BgraVideoReader probe(
        video, {.turned = BgraVideoReader::Turned::refuse, .largestSide = KeepOthersVideo::kLargestSwappedSide});
    width = probe.width();
    height = probe.height();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::vector<KeepOthersMath::Point> pixels;
  for (const std::string& p : asked) {
    const auto point = pixelPoint(p);
    if (!point || point->x >= width || point->y >= height)
      return fail(fmt::format("“points” should be X,Y inside the {} × {} frame.", width, height));
    pixels.push_back(*point);
  }
  points = KeepOthersVideo::normalizedPoints(pixels, width, height);
  return std::nullopt;
}

// Keep-others first (when asked, or when the reference shows more than one
// person), then the face on what it gave.
QCoro::Task<fs::path> keepOthersThenFace(GenerateCenter& c, Asked a, fs::path current, std::optional<fs::path> ref,
                                         ComfyServer srv, FaceRefineStep::Environment env,
                                         KeepOthersVideo::PersonMasks m, std::stop_token token) {
  bool keep = a.keepOthers == "yes";
  if (!a.keepOthers) {
    const fs::path counted = *ref;
    auto counting = offMainThread([counted, m] { return KeepOthersVideo::peopleCount(counted, 5, m); });
    try {
      keep = co_await std::move(counting) > 1;
    } catch (const std::exception&) {
      keep = false;
    }
  }
  if (keep) {
    try {
      auto step = KeepOthersStep::run(c, current, *ref, {}, false, m, token);
      current = co_await std::move(step);
    } catch (const RunCancelled&) {
      throw;
    } catch (const std::exception&) {
      // The step published its failure; the face goes on with the swap.
    }
  }
  if (a.sharpen && !token.stop_requested()) {
    const std::optional<fs::path> face = fs::absolute(*a.sharpen);
    auto step = FaceRefineStep::run(c, current, face, srv, env, token);
    current = co_await std::move(step);
  }
  co_return current;
}

// The asked steps on the video; what they made, or why not, is left in the
// references and the loop quits. Every argument is a copy the steps keep.
QCoro::Task<> remixWork(GenerateCenter& c, Asked a, fs::path v, std::optional<fs::path> ref,
                        std::vector<KeepOthersMath::Point> pts, ComfyServer srv, FaceRefineStep::Environment env,
                        KeepOthersVideo::PersonMasks m, std::stop_token token, std::optional<fs::path>& out,
                        std::optional<std::string>& failed, bool& wasCancelled, bool& finished, QEventLoop& waiting) {
  try {
    fs::path current = v;
    if (a.what == "sharpen") {
      const std::optional<fs::path> face = a.face ? std::optional<fs::path>(fs::absolute(*a.face)) : std::nullopt;
      auto step = FaceRefineStep::run(c, current, face, srv, env, token);
      current = co_await std::move(step);
    } else if (a.what == "keep-others") {
      auto step = KeepOthersStep::run(c, current, *ref, pts, a.keepBackground, m, token);
      current = co_await std::move(step);
    } else {
      auto steps = keepOthersThenFace(c, a, current, ref, srv, env, m, token);
      current = co_await std::move(steps);
    }
    out = current;
  } catch (const RunCancelled&) {
    wasCancelled = true;
  } catch (const std::exception& e) {
    failed = e.what();
  }
  finished = true;
  waiting.quit();
}

int runRemix(const std::vector<std::string>& args) {
  const auto asked = parse(args);
  if (!asked) return fail(kUsage);
  if (const auto failed = missingInput(*asked)) return *failed;
  av_log_set_level(AV_LOG_ERROR);
  const fs::path video = fs::absolute(asked->files[0]);
  const std::optional<fs::path> reference =
      asked->files.size() > 1 ? std::optional<fs::path>(fs::absolute(asked->files[1])) : std::nullopt;

  const auto settings = Settings::standard();
  const fs::path support = applicationSupportFolder();
  PodManager pods(
      support / PodManager::kStateFile, [] { return std::optional<std::string>(); },
      std::vector<std::chrono::seconds>{}, nullptr, [] { return false; });
  const auto huggingFace = SecretStore::shared().string(secret_keys::huggingFaceToken);
  GenerateCenter center(pods, huggingFace && !huggingFace->empty(), support, settings.get());
  // The pod's ComfyUI while it is ready, else the one the settings name.
  ComfyServer server;
  try {
    server = pods.server().value_or(ComfyServer::local(*settings));
  } catch (const Error& e) {
    return fail(e.what());
  }
  std::vector<KeepOthersMath::Point> points;
  if (!asked->points.empty())
    if (const auto failed = readPoints(asked->points, video, points)) return *failed;

  FaceRefineStep::Environment faces{.settings = settings.get(), .faces = HaarFaceDetector::shared()};
  const KeepOthersVideo::PersonMasks masks = KeepOthersVideo::personMasks(DnnPersonSegmenter::shared());
  const Printing printing(center);
  std::stop_source stop;
  const StopOnSignals stopping(stop);
  std::optional<fs::path> result;
  std::optional<std::string> failure;
  bool cancelled = false, done = false;
  QEventLoop loop;
  auto task = remixWork(center, *asked, video, reference, points, server, faces, masks, stop.get_token(), result,
                        failure, cancelled, done, loop);
  if (!done) loop.exec();
  if (cancelled) {
    std::fprintf(stderr, "Cancelled.\n");
    return 130;
  }
  if (failure) return fail(*failure);
  Json summary = Json::object();
  if (center.keepOthers().get()) summary["keepOthers"] = center.keepOthers().get()->dictionary();
  if (center.faceRefine().get()) summary["faceRefine"] = center.faceRefine().get()->dictionary();
  summary["video"] = result ? result->string() : video.string();
  fmt::print("{}\n", dumpForTerminal(summary, true));
  return 0;
}

}  // namespace

int remix(const std::vector<std::string>& args) { return makeApplication(runRemix, args); }

}  // namespace brevanto::cli
