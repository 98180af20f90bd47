#include "compositor/CompositionPages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/HelperProcess.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "foundation/StoredJson.h"
#include "foundation/Text.h"
#include "model/edit/EditDocument.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Bumped when what the renderer draws for the same inputs changes.
constexpr int kRendererGeneration = 1;
std::atomic<std::size_t> rendered{0};

int evenSide(double fraction, double side) {
  const auto pixels = static_cast<long>(std::lround(std::clamp(fraction, 0.0, 4.0) * side / 2)) * 2;
  return static_cast<int>(std::clamp<long>(pixels, 2, 8192));
}

// What the picture depends on besides the request: the page's bytes and the files
// it names (pictures, fonts, scripts beside it) by name, size and change time. The
// project's own records changing beside a page leave its frames as they are.
std::string pageDigest(const fs::path& page) {
  const std::string text = readFile(page);
  static const std::regex named(R"re((?:src|href)\s*=\s*["']([^"'#?]+)|url\(\s*["']?([^"')#?]+))re", std::regex::icase);
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  Json files = Json::array();
  std::error_code ec;
  for (const auto& name : names) {
    if (name.find(':') != std::string::npos) continue;  // data: and the refused network
    const fs::path file = page.parent_path() / name;
    if (!fs::is_regular_file(file, ec)) continue;
    files.push_back(
        Json::array({name, fs::file_size(file, ec), fs::last_write_time(file, ec).time_since_epoch().count()}));
  }
  return sha256Hex(sha256(text + "\n" + files.dump()));
}

std::optional<FrameSequence> readBack(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_regular_file(folder / "index.json", ec)) return std::nullopt;
  try {
    const Json index = parseJsonFile(folder / "index.json");
    FrameSequence frames;
    frames.fps = index.at("fps").get<double>();
    for (const auto& name : index.at("files")) {
      const fs::path file = folder / fs::path(name.get<std::string>()).filename();
      if (!fs::is_regular_file(file, ec)) return std::nullopt;
      frames.files.push_back(file);
    }
    if (frames.files.empty() || !(frames.fps > 0)) return std::nullopt;
    return frames;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The page renderer, ended at its limit; its sentence when it fails.
void runRenderer(const std::vector<std::string>& args, const fs::path& errors, std::chrono::milliseconds limit) {
  runHelper(args, errors, limit, "page renderer");
}

}  // namespace

fs::path defaultPageRenderer() { return defaultWebHelper(); }

fs::path defaultCompositionCache() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
    return fs::path(xdg) / "Brevanto" / "compositions";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return fs::path(home) / ".cache" / "Brevanto" / "compositions";
  return {};
}

fs::path defaultMemoryFile() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return fs::path(xdg) / "Brevanto" / "memory.json";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return fs::path(home) / ".local" / "share" / "Brevanto" / "memory.json";
  return {};
}

std::optional<CreatorBrand> personsBrand() {
  const fs::path file = defaultMemoryFile();
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) return std::nullopt;
  try {
    return brandOfMemory(parseJsonFile(file, ReadBounds{16'000'000}));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::size_t pagesRendered() { return rendered.load(std::memory_order_relaxed); }

FrameSequence renderCompositionItem(const TrackItem& item, const fs::path& projectFolder,
                                    const CompositionVariables& variables, double width, double height,
                                    const PageRendering& rendering) {
  const auto page = EditDocument::resolveMediaPath(item.file, projectFolder);
  if (!page) throw Error(fmt::format("its page \"{}\" is not a file inside the project", printable(item.file)));
  double seconds = item.durationMs / 1000;
  if (item.warp) seconds = std::max(item.warp->map(0), item.warp->map(item.durationMs)) / 1000;
  if (!(seconds > 0)) throw Error("it has no length");
  const int w = evenSide(item.box.w, width), h = evenSide(item.box.h, height);

  Json values = Json::object();
  for (const auto& [name, value] : variables) values[name] = value;
  if (item.variables)
    for (const auto& [name, value] : *item.variables) values[name] = value.get();

  const fs::path cache = rendering.cache.empty() ? defaultCompositionCache() : rendering.cache;
  if (cache.empty()) throw Error("there is no cache folder for its frames");
  const Json inputs = {{"generation", kRendererGeneration},
                       {"page", pageDigest(*page)},
                       {"file", item.file},
                       {"variables", values},
                       {"size", {w, h}},
                       {"fps", rendering.fps},
                       {"duration", seconds}};
  const fs::path folder = cache / sha256Hex(sha256(inputs.dump()));
  if (auto frames = readBack(folder)) return *frames;

  const fs::path program = rendering.program.empty() ? defaultPageRenderer() : rendering.program;
  if (program.empty() || ::access(program.c_str(), X_OK) != 0)
    throw Error("the page renderer (brevanto-web) is not installed");
  fs::create_directories(cache);
  const fs::path work = cache / fmt::format("{}.partial-{}", folder.filename().string(), ::getpid());
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work / "frames");
  try {
    writeFileAtomically(work / "variables.json", values.dump());
    const long frameCount = std::max<long>(1, std::lround(std::ceil(seconds * rendering.fps - 1e-9)));
    // The renderer keeps its own limits per load and frame; this one is for a
    // renderer that stops answering altogether.
    const auto limit = rendering.loadLimit + rendering.frameLimit * (frameCount + 1);
    runRenderer({program.string(), "render-composition", page->string(), "--size", fmt::format("{}x{}", w, h), "--fps",
                 fmt::format("{}", rendering.fps), "--duration", fmt::format("{}", seconds), "--out",
                 (work / "frames").string(), "--root", fs::weakly_canonical(projectFolder).string(), "--variables",
                 (work / "variables.json").string(), "--load-limit", std::to_string(rendering.loadLimit.count()),
                 "--frame-limit", std::to_string(rendering.frameLimit.count())},
                work / "errors.txt", limit);
    // A repeated frame is the earlier frame's file linked again: the list names the
    // first, so a repeat is read (and kept in memory) once.
    Json names = Json::array();
    std::map<std::pair<dev_t, ino_t>, std::string> firstOf;
    for (long i = 0; i < frameCount; ++i) {
      const std::string name = fmt::format("frame-{:05}.png", i);
      struct stat info {};
      if (::stat((work / "frames" / name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw Error("the page renderer left frames out");
      names.push_back(firstOf.try_emplace({info.st_dev, info.st_ino}, name).first->second);
    }
    writeFileAtomically(work / "frames" / "index.json", Json{{"fps", rendering.fps}, {"files", names}}.dump());
    fs::rename(work / "frames", folder, ec);
    // Another build may have put the same frames in place first: theirs are as good.
    fs::remove_all(work, ec);
  } catch (...) {
    fs::remove_all(work, ec);
    throw;
  }
  rendered.fetch_add(1, std::memory_order_relaxed);
  if (auto frames = readBack(folder)) return *frames;
  throw Error("its frames could not be kept");
}

void renderPageStill(const fs::path& page, const CompositionVariables& variables, double durationSeconds,
                     int frameWidth, int frameHeight, int stillWidth, int stillHeight, const fs::path& out,
                     const PageRendering& rendering, double share, double least) {
  const fs::path program = rendering.program.empty() ? defaultPageRenderer() : rendering.program;
  if (program.empty() || ::access(program.c_str(), X_OK) != 0)
    throw Error("the page renderer (brevanto-web) is not installed");
  Json values = Json::object();
  for (const auto& [name, value] : variables) values[name] = value;
  const fs::path work = out.parent_path() / fmt::format(".{}.partial-{}", out.filename().string(), ::getpid());
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) throw Error(fmt::format("the folder {} could not be made", work.string()));
  try {
    writeFileAtomically(work / "variables.json", values.dump());
    runRenderer({program.string(),
                 "render-composition",
                 page.string(),
                 "--size",
                 fmt::format("{}x{}", frameWidth, frameHeight),
                 "--duration",
                 fmt::format("{}", durationSeconds),
                 "--still-size",
                 fmt::format("{}x{}", stillWidth, stillHeight),
                 "--still-share",
                 fmt::format("{}", share),
                 "--still-least",
                 fmt::format("{}", least),
                 "--out",
                 (work / "still.png").string(),
                 "--root",
                 fs::weakly_canonical(page.parent_path()).string(),
                 "--variables",
                 (work / "variables.json").string(),
                 "--load-limit",
                 std::to_string(rendering.loadLimit.count()),
                 "--frame-limit",
                 std::to_string(rendering.frameLimit.count())},
                work / "errors.txt", rendering.loadLimit + rendering.frameLimit * 2);
    fs::rename(work / "still.png", out);
  } catch (...) {
    fs::remove_all(work, ec);
    throw;
  }
  fs::remove_all(work, ec);
  rendered.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace brevanto
