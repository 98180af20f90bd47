/*
 * Turns a composition page into a cached folder of PNG frames, or into a single still.
 * renderCompositionItem works out size, length and variables, hashes them with the page and the
 * files it names into a key, and returns the folder of that key if readBack accepts it. Otherwise
 * it renders into a private work folder, through CompositionWorker or the external renderer, and
 * renames the result into place. Calls in this process that want the same key meet in inFlight,
 * guarded by inFlightLock, and share one result or one exception. renderPageStill uses the same
 * external renderer but neither the key nor the cache.
 */
#include "compositor/CompositionPages.h"

#include "compositor/CompositionWorker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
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
#include "foundation/Uuid.h"
#include "log/EditorLog.h"
#include "model/composition/CompositionCheck.h"
#include "model/composition/TextPatterns.h"
#include "model/edit/EditDocument.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Bumped when what the renderer draws for the same inputs changes.
constexpr int kFormatVersion = 5;
constexpr int kLargestSide = 8192;
constexpr double kLongestMs = 3'600'000;
// Only a count: no other data is published through it, so relaxed ordering is enough.
std::atomic<std::size_t> rendered{0};

// A side in pixels: the box's share of the frame, its lowest bit cleared.
int evenSide(double fraction, double side) {
  // 0.3333 of 1920 is 639.9, floored to 639 and then made even as 638. NaN and infinity are
  // refused before the cast to int, which is undefined for them.
  const double pixels = std::floor(fraction * side);
  if (!std::isfinite(pixels) || pixels > kLargestSide)
    throw Error(fmt::format("its size is more than {} pixels a side", kLargestSide));
  const auto even = static_cast<int>(pixels) & ~1;
  if (even < 2) throw Error("it is too small to draw");
  return even;
}

// The files a page names (pictures, fonts, scripts beside it) by name, size and
// change time: a picture replaced beside the page gives new frames.
std::string namedFiles(const std::string& text, const fs::path& page) {
  // ICU keeps its backtracking on the heap and stops at a limit: a long run in a
  // page of megabytes is no risk to the stack.
  static const auto named = TextPatterns::compile(R"re((?:src|href)\s*=\s*["']([^"'#?]+)|url\(\s*["']?([^"')#?]+))re",
                                                  UREGEX_CASE_INSENSITIVE);
  const icu::UnicodeString page16 = TextPatterns::unicode(text);
  // A set drops repeats and fixes the order, so the same references always give the same text for
  // the key, wherever they stand in the page.
  std::set<std::string> names;
  for (const auto& m : TextPatterns::findAll(*named, page16))
    names.insert(TextPatterns::utf8Slice(page16, m.groups[0].start >= 0 ? m.groups[0] : m.groups[1]));
  Json files = Json::array();
  std::error_code ec;
  for (const auto& name : names) {
    if (name.find(':') != std::string::npos) continue;  // data: and the refused network
    // Names are taken relative to the page's folder. One that is not a regular file adds nothing
    // to the key, so a file that appears there later changes it.
    const fs::path file = page.parent_path() / name;
    if (!fs::is_regular_file(file, ec)) continue;
    files.push_back(
        Json::array({name, fs::file_size(file, ec), fs::last_write_time(file, ec).time_since_epoch().count()}));
  }
  return files.dump();
}

bool isFrameName(const std::string& name) {
  static const std::regex frame(R"(^f\d{5}\.png$)");
  return std::regex_match(name, frame);
}

// A finished folder: its index names only frame files that are there.
std::optional<FrameSequence> readBack(const fs::path& folder, double fps) {
  std::error_code ec;
  if (!fs::is_regular_file(folder / "index.json", ec)) return std::nullopt;
  try {
    const Json index = parseJsonFile(folder / "index.json", ReadBounds{64'000'000});
    if (!index.is_array() || index.empty()) return std::nullopt;
    FrameSequence frames;
    frames.fps = fps;
    for (const auto& name : index) {
      if (!name.is_string() || !isFrameName(name.get<std::string>())) return std::nullopt;
      const fs::path file = folder / name.get<std::string>();
      if (!fs::is_regular_file(file, ec)) return std::nullopt;
      frames.files.push_back(file);
    }
    return frames;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The page renderer, ended at its limit; its sentence when it fails.
void runRenderer(const std::vector<std::string>& args, const fs::path& errors, std::chrono::milliseconds limit) {
  runHelper(args, errors, limit, "page renderer");
}

// The renderer's frames (frame-00000.png …, a repeated picture a link to its first
// file) as the cache keeps them: one "f%05d.png" per picture, named after the first
// frame that shows it, and index.json naming a file for each frame, written last.
void indexFrames(const fs::path& folder, long frameCount) {
  Json names = Json::array();
  // Hard links to one picture share device and inode, and renaming the first keeps its inode, so
  // later links still find it. If frame 1 is a link to frame 0 and frame 2 is new, the index reads
  // f00000.png, f00000.png, f00002.png.
  std::map<std::pair<dev_t, ino_t>, std::string> firstOf;
  for (long i = 0; i < frameCount; ++i) {
    const fs::path frame = folder / fmt::format("frame-{:05}.png", i);
    struct stat info {};
    // lstat doesn't follow symbolic links, so a symbolic link fails here just as an absent frame
    // does.
    if (::lstat(frame.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) throw Error("the page renderer left frames out");
    const auto [first, isNew] = firstOf.try_emplace({info.st_dev, info.st_ino}, fmt::format("f{:05}.png", i));
    if (isNew)
      fs::rename(frame, folder / first->second);
    else
      fs::remove(frame);
    names.push_back(first->second);
  }
  writeFileAtomically(folder / "index.json", names.dump());
}

// Renders of one key in this process share one: the second waits for the first.
std::mutex inFlightLock;
// An entry is added by the call that renders and removed when that call ends, so it covers only
// running work; finished frames are found on disk.
std::map<std::string, std::shared_future<FrameSequence>> inFlight;

}  // namespace

std::string compositionCacheKey(std::string_view page, const Json& variables, int width, int height, double durationMs,
                                double fps, std::string_view namedFiles) {
  std::string bytes(page);
  try {
    bytes += variables.dump();  // keys in order: the same values give the same bytes
  } catch (const std::exception&) {
  }
  // Everything that changes the picture has to go in here, or old frames would be served for new
  // input. A whole rate is written with one decimal, so 30 gives "30.0", while 29.97 stays
  // "29.97".
  bytes += fmt::format("{}x{}|{}|{}|{}", width, height, static_cast<std::int64_t>(durationMs),
                       fps == std::floor(fps) ? fmt::format("{:.1f}", fps) : fmt::format("{}", fps), kFormatVersion);
  bytes += namedFiles;
  return sha256Hex(sha256(bytes)).substr(0, 32);
}

fs::path defaultPageRenderer() { return defaultWebHelper(); }

fs::path defaultCompositionCache() {
  // A relative value counts as unset and falls through to HOME. With neither usable the path is
  // empty, which renderCompositionItem turns into an error.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
    return fs::path(xdg) / "Brevanto" / "compositions";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return fs::path(home) / ".cache" / "Brevanto" / "compositions";
  return {};
}

fs::path defaultMemoryFile() {
  // Follows the same order as the cache folder, but under the data directory; an empty result
  // means there is no place for the file.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return fs::path(xdg) / "Brevanto" / "memory.json";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return fs::path(home) / ".local" / "share" / "Brevanto" / "memory.json";
  return {};
}

// No path, no file and a file that can't be parsed all give nullopt, so a caller sees no brand
// instead of an exception.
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

// Counts finished renders, stills included. Frames taken from the cache or from another call's
// render don't add to it.
std::size_t pagesRendered() { return rendered.load(std::memory_order_relaxed); }

// Returns the frames of one item, rendering only when the cache has no whole folder for its key.
// It blocks until they are there, either rendering itself or waiting for a call that already is.
// Input that can't be drawn throws an Error before any folder is made.
FrameSequence renderCompositionItem(const TrackItem& item, const fs::path& projectFolder,
                                    const CompositionVariables& variables, double width, double height,
                                    const PageRendering& rendering) {
  const auto page = EditDocument::resolveMediaPath(item.file, projectFolder);
  if (!page) throw Error(fmt::format("its page \"{}\" is not a file inside the project", printable(item.file)));
  const std::string text = readFile(*page, ReadBounds{CompositionCheck::kLargestPage});
  // The composition's own length: where its remapped time ends, else the item's.
  double durationMs = item.durationMs;
  // The last point of the warp gives the length: an item of 2000 ms whose warp ends at 4000 is
  // rendered for 4000 ms.
  if (item.warp && !item.warp->points.empty()) durationMs = item.warp->points.back().to;
  // NaN would slip through the comparison with the longest length, so it is refused first.
  if (!std::isfinite(durationMs) || durationMs < 0) throw Error("its length is not a number of seconds");
  if (durationMs > kLongestMs) throw Error("it is longer than an hour");
  Box box = item.box;
  // A box within a thousandth of the full, centred frame is taken as the full frame. Otherwise a
  // width of 0.9995 on 1920 would give 1919 and, made even, 1918 pixels.
  if (std::abs(box.w - 1) < 0.001 && std::abs(box.h - 1) < 0.001 && std::abs(box.x - 0.5) < 0.001 &&
      std::abs(box.y - 0.5) < 0.001)
    box.w = box.h = 1;
  const int w = evenSide(box.w, width), h = evenSide(box.h, height);
  // Zero, negative, NaN and infinite rates all fall back to 30.
  const double fps = rendering.fps > 0 && std::isfinite(rendering.fps) ? rendering.fps : 30;
  // A started frame counts as a whole one: 1010 ms at 30 fps is 30.3, so 31 frames. The small
  // subtraction keeps a rounding error just above 30 from adding a frame, and a length of zero
  // still gives one.
  const long frameCount = std::max<long>(1, std::lround(std::ceil(durationMs / 1000 * fps - 1e-9)));

  Json values = Json::object();
  for (const auto& [name, value] : variables) values[name] = value;
  // Written after the shared variables, so the item's own value wins where both have the name.
  if (item.variables)
    for (const auto& [name, value] : *item.variables) values[name] = value.get();

  const fs::path cache = rendering.cache.empty() ? defaultCompositionCache() : rendering.cache;
  if (cache.empty()) throw Error("there is no cache folder for its frames");
  const std::string key = compositionCacheKey(text, values, w, h, durationMs, fps, namedFiles(text, *page));
  const fs::path folder = cache / key;
  // Checked before the lock, so a cached item never waits for a render in progress.
  if (auto frames = readBack(folder, fps)) return *frames;

  std::promise<FrameSequence> mine;
  std::shared_future<FrameSequence> waiting;
  {
    // Looking up and adding happen under one lock, so two calls can't both become the renderer of
    // a key. The wait comes after the lock is released; otherwise the rendering call could not
    // take it to remove its entry.
    std::lock_guard lock(inFlightLock);
    if (const auto it = inFlight.find(key); it != inFlight.end())
      waiting = it->second;
    else
      inFlight.emplace(key, mine.get_future().share());
  }
  // Rethrows the first call's exception if that render failed.
  if (waiting.valid()) return waiting.get();
  const auto done = [&] {
    std::lock_guard lock(inFlightLock);
    inFlight.erase(key);
  };

  const auto started = std::chrono::steady_clock::now();
  fs::create_directories(cache);
  // Inside the cache, so the finished frames can be renamed into place without crossing file
  // systems. The process id and random part keep two builds of the same key apart.
  const fs::path work = cache / fmt::format(".{}.partial-{}-{}", key, ::getpid(), Uuid::random().text());
  std::error_code ec;
  try {
    fs::create_directories(work / "frames");
    bool outside = false;
    if (CompositionWorker::isNeeded(text)) {
      outside = true;
      const auto names = CompositionWorker::render(*page, fs::weakly_canonical(projectFolder), durationMs, values,
                                                   work / "frames", rendering.worker);
      // The worker returns its own list of names, written here in the form indexFrames uses.
      // readBack then holds both routes to the same naming rule.
      writeFileAtomically(work / "frames" / "index.json", Json(names).dump());
    } else {
      const fs::path program = rendering.program.empty() ? defaultPageRenderer() : rendering.program;
      if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        throw Error("the page renderer (brevanto-web) is not installed");
      writeFileAtomically(work / "variables.json", values.dump());
      // The renderer keeps its own limits per load and frame; this one is for a
      // renderer that stops answering altogether.
      const auto limit = rendering.loadLimit + rendering.frameLimit * (frameCount + 1);
      runRenderer(
          {program.string(), "render-composition", page->string(), "--size", fmt::format("{}x{}", w, h), "--fps",
           fmt::format("{}", fps), "--duration", fmt::format("{}", durationMs / 1000), "--out",
           (work / "frames").string(), "--root", fs::weakly_canonical(page->parent_path()).string(), "--variables",
           (work / "variables.json").string(), "--load-limit", std::to_string(rendering.loadLimit.count()),
           "--frame-limit", std::to_string(rendering.frameLimit.count())},
          work / "errors.txt", limit);
      indexFrames(work / "frames", frameCount);
    }
    auto frames = readBack(work / "frames", fps);
    // Only the external renderer is held to the computed frame count; the worker's frames need a
    // valid, non-empty index.
    if (!frames || (!outside && frames->files.size() != static_cast<std::size_t>(frameCount)))
      throw Error("the page renderer left frames out");
    // Whole or not at all: the folder appears with its index. Another build that put
    // the same frames in place first wins; a folder there without a whole index goes.
    fs::rename(work / "frames", folder, ec);
    if (ec && !readBack(folder, fps)) {
      fs::remove_all(folder, ec);
      fs::rename(work / "frames", folder);
    }
    fs::remove_all(work, ec);
    // Read again because the earlier list holds paths in the work folder, which has just been
    // removed.
    auto kept = readBack(folder, fps);
    if (!kept) throw Error("its frames could not be kept");
    rendered.fetch_add(1, std::memory_order_relaxed);
    if (!outside) {
      std::set<fs::path> unique(kept->files.begin(), kept->files.end());
      logEditorInfo(fmt::format("Rendered composition {}: {} frames, {} unique, {:.2f} s", printable(item.id),
                                kept->files.size(), unique.size(),
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
    }
    // The frames are in place before the entry goes, so a call that starts afterwards can find
    // them in the cache.
    mine.set_value(*kept);
    done();
    return *kept;
  } catch (...) {
    fs::remove_all(work, ec);
    // Waiting calls get the same exception instead of blocking for good. With the entry gone, a
    // later call for this key starts a new render.
    mine.set_exception(std::current_exception());
    done();
    throw;
  }
}

// Draws one picture of a page straight to `out`, with no cache lookup and no sharing between
// calls. The page is laid out for the frame size, while the still has its own size; share and
// least are handed to the renderer as they are.
void renderPageStill(const fs::path& page, const CompositionVariables& variables, double durationSeconds,
                     int frameWidth, int frameHeight, int stillWidth, int stillHeight, const fs::path& out,
                     const PageRendering& rendering, double share, double least) {
  const fs::path program = rendering.program.empty() ? defaultPageRenderer() : rendering.program;
  if (program.empty() || ::access(program.c_str(), X_OK) != 0)
    throw Error("the page renderer (brevanto-web) is not installed");
  Json values = Json::object();
  for (const auto& [name, value] : variables) values[name] = value;
  // Placed beside `out` so that the final rename stays on one file system.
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
    // `out` is replaced only once the renderer has succeeded; a failure before this leaves an
    // earlier still as it was.
    fs::rename(work / "still.png", out);
  } catch (...) {
    fs::remove_all(work, ec);
    throw;
  }
  fs::remove_all(work, ec);
  rendered.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace brevanto
