// The page program: `brevanto read-page …` reads a web page (ReadPage.h), and
// brevanto render-composition PAGE --size WxH --fps F --duration S --out DIR
// [--root FOLDER] [--variables FILE.json] [--load-limit MS] [--frame-limit MS]: draws an HTML composition page to one
// PNG per frame (frame-00000.png, ...; a frame exactly like an earlier one is a hard
// link to that frame's file). With --still-size WxH it draws one picture instead, at the larger
// of
// --still-share times the page's length and --still-least seconds, scaled to that size, into the file --out. A program
// of its own so that Chromium, its processes and its memory never live in the editor or in an export: the builder runs
// it with a time limit and reads the files it leaves.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QImageWriter>

#include "MetaLogin.h"
#include "ReadPage.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "model/composition/CompositionCheck.h"
#include "model/composition/CompositionFonts.h"
#include "model/composition/ProgramResources.h"
#include "platform/web/OffscreenPage.h"

namespace {

namespace fs = std::filesystem;
using brevanto::Error;

constexpr const char* kUsage =
    "Usage: brevanto render-composition PAGE --size WIDTHxHEIGHT --fps F --duration S --out DIR [--root FOLDER] "
    "[--variables FILE.json] [--load-limit MS] [--frame-limit MS] [--still-size WxH --still-share F --still-least S]";
constexpr int kLargestSide = 8192;
// Qt's PNG writer takes 0 to 100 and hands zlib compression × 9 / 91 (so 1 would be
// level 0, frames stored uncompressed at 8 MB a 1080p frame): 11 is zlib's level 1.
constexpr int kPngCompression = 11;
constexpr double kLongestSeconds = 3600;

struct Request {
  fs::path page, out, root, variables;
  int width = 0, height = 0;
  double fps = 0, duration = -1;
  int stillWidth = 0, stillHeight = 0;  // one picture of this size in place of the frames
  double stillShare = 0.6, stillLeast = 0.5;
  std::chrono::milliseconds loadLimit{15000}, frameLimit{2000};
};

std::optional<double> number(const std::string& text) {
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Request> parse(const std::vector<std::string>& args) {
  if (args.empty() || args[0].starts_with("--")) return std::nullopt;
  Request r;
  r.page = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& key = args[i];
    const std::string& value = args[++i];
    if (key == "--size" || key == "--still-size") {
      int w = 0, h = 0;
      char rest = 0;
      if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &rest) != 2) return std::nullopt;
      if (w < 1 || h < 1 || w > kLargestSide || h > kLargestSide) return std::nullopt;
      (key == "--size" ? r.width : r.stillWidth) = w;
      (key == "--size" ? r.height : r.stillHeight) = h;
    } else if (key == "--still-share" || key == "--still-least") {
      const auto v = number(value);
      if (!v || *v < 0 || *v > kLongestSeconds) return std::nullopt;
      (key == "--still-share" ? r.stillShare : r.stillLeast) = *v;
    } else if (key == "--fps") {
      const auto f = number(value);
      if (!f || *f <= 0 || *f > 240) return std::nullopt;
      r.fps = *f;
    } else if (key == "--duration") {
      const auto d = number(value);
      if (!d || *d < 0 || *d > kLongestSeconds) return std::nullopt;
      r.duration = *d;
    } else if (key == "--load-limit" || key == "--frame-limit") {
      const auto ms = number(value);
      if (!ms || *ms < 1 || *ms > 600000) return std::nullopt;
      (key == "--load-limit" ? r.loadLimit : r.frameLimit) = std::chrono::milliseconds(std::lround(*ms));
    } else if (key == "--out") {
      r.out = value;
    } else if (key == "--root") {
      r.root = value;
    } else if (key == "--variables") {
      r.variables = value;
    } else {
      return std::nullopt;
    }
  }
  if (r.stillWidth > 0 && r.fps == 0) r.fps = 30;
  if (r.width == 0 || r.fps == 0 || r.duration < 0 || r.out.empty()) return std::nullopt;
  if (r.root.empty()) r.root = fs::absolute(r.page).parent_path();
  return r;
}

// The anime library the program ships with its other resources; empty when missing.
fs::path animeLibrary() {
  const fs::path folder = brevanto::programResourcesFolder();
  std::error_code ec;
  if (folder.empty() || !fs::is_regular_file(folder / "anime.umd.min.js", ec)) return {};
  return folder / "anime.umd.min.js";
}

int render(const Request& r) {
  brevanto::Json variables = brevanto::Json::object();
  if (!r.variables.empty()) variables = brevanto::parseJsonFile(r.variables);
  brevanto::web::OffscreenPage::Options options;
  options.width = r.width;
  options.height = r.height;
  options.readFolder = r.root;
  options.variables = &variables;
  options.durationSeconds = r.duration;
  options.loadLimit = r.loadLimit;
  options.frameLimit = r.frameLimit;
  options.animeLibrary = animeLibrary();
  // Fonts the page names and the map data it draws, from the program's resources:
  // the page never reaches the network for them.
  try {
    const std::string text = brevanto::readFile(r.page, brevanto::ReadBounds{brevanto::CompositionCheck::kLargestPage});
    if (const std::string css = brevanto::CompositionFonts::css(text); !css.empty())
      options.fontScript = brevanto::CompositionFonts::styleScript(css);
    if (brevanto::CompositionD3::usesMaps(text))
      if (auto maps = brevanto::CompositionD3::script(text)) options.mapScript = std::move(*maps);
  } catch (const std::exception&) {
    // An unreadable page fails its load below, with the reason.
  }
  brevanto::web::OffscreenPage page(options);
  const brevanto::web::PageInfo info = page.load(r.page);
  if (r.stillWidth > 0) {
    const double at = std::max(r.stillShare * info.duration, r.stillLeast);
    const QImage still =
        page.frame(at).scaled(r.stillWidth, r.stillHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!r.out.parent_path().empty()) fs::create_directories(r.out.parent_path());
    QImageWriter writer(QString::fromStdString(r.out.string()), "png");
    if (still.isNull() || !writer.write(still))
      throw Error(fmt::format("The picture {} could not be written.", r.out.string()));
    return 0;
  }
  fs::create_directories(r.out);
  const auto frames = std::max<long>(1, std::lround(std::ceil(r.duration * r.fps - 1e-9)));
  // Frames are written while the page draws the next ones, a few at once: encoding
  // a large frame takes longer than drawing one.
  const std::size_t writers = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
  std::deque<std::pair<fs::path, std::future<bool>>> writing;
  auto finishOne = [&] {
    auto [file, written] = std::move(writing.front());
    writing.pop_front();
    if (!written.get()) throw Error(fmt::format("The frame {} could not be written.", file.string()));
  };
  auto finishAll = [&] {
    while (!writing.empty()) finishOne();
  };
  // A frame exactly like an earlier one (a held title, a pause) is that frame's
  // file again, linked rather than written: no encoding, no space, and whoever reads
  // the frames can tell the repeat by the file.
  std::map<brevanto::Sha256Digest, fs::path> firstOf;
  struct Drawn {
    fs::path file;
    QImage picture;
    std::future<brevanto::Sha256Digest> digest;
  };
  auto keep = [&](Drawn drawn) {
    const auto digest = drawn.digest.get();
    if (const auto seen = firstOf.find(digest); seen != firstOf.end()) {
      // The earlier file is linked once it is whole.
      finishAll();
      std::error_code ec;
      fs::create_hard_link(seen->second, drawn.file, ec);
      if (ec) fs::copy_file(seen->second, drawn.file, fs::copy_options::overwrite_existing);
      return;
    }
    firstOf.emplace(digest, drawn.file);
    while (writing.size() >= writers) finishOne();
    writing.emplace_back(drawn.file,
                         std::async(std::launch::async, [picture = std::move(drawn.picture), file = drawn.file] {
                           // Written beside its name and renamed: a frame file is whole or absent.
                           const fs::path partial = file.string() + ".partial";
                           QImageWriter writer(QString::fromStdString(partial.string()), "png");
                           // Written once and read back on every export: fast to write, small enough.
                           writer.setCompression(kPngCompression);
                           if (!writer.write(picture)) return false;
                           std::error_code ec;
                           fs::rename(partial, file, ec);
                           return !ec;
                         }));
  };
  // A frame's digest is taken while the page draws the next one.
  std::optional<Drawn> previous;
  for (long i = 0; i < frames; ++i) {
    Drawn drawn{r.out / fmt::format("frame-{:05}.png", i), page.frame(static_cast<double>(i) / r.fps), {}};
    drawn.digest = std::async(std::launch::async, [picture = drawn.picture] {
      return brevanto::sha256(
          std::string_view(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes()));
    });
    if (previous) keep(std::move(*previous));
    previous = std::move(drawn);
  }
  if (previous) keep(std::move(*previous));
  finishAll();
  if (const int refused = page.refusedRequests(); refused > 0)
    std::fprintf(stderr, "%d request(s) of the page to the network or outside its folder were refused.\n", refused);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The Meta sign-in window is shown on the person's desktop, not offscreen.
  if (argc > 1 && std::strcmp(argv[1], "meta-login") == 0) return brevanto::web::metaLoginMain(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool reading = !args.empty() && args[0] == "read-page";
  if (!args.empty() && (args[0] == "render-composition" || reading)) args.erase(args.begin());
  const auto request = reading ? std::optional<Request>() : parse(args);
  if (!reading && !request) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 64;
  }
  // Drawn in software without a display; Chromium's sandbox cannot start for root
  // (containers, CI), so only there it is turned off.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  flags +=
      " --disable-gpu --disable-background-networking --disable-component-update --disable-sync "
      "--no-pings --disable-domain-reliability --disable-breakpad --mute-audio "
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp --disable-logging --log-level=3";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  int status = 1;
  try {
    status = reading ? brevanto::web::readPageCommand(args) : render(*request);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  std::fflush(stderr);
  // Chromium's shutdown can wait on a renderer that hangs; the files are written.
  std::_Exit(status);
}
