// analyze_reference: a video the person likes (a file on this computer, or an https
// link straight to a video file) measured and turned into a direction, saved among
// their own directions unless the caller says not to.
#include "tools/AnalyzeReferenceTool.h"

#include <algorithm>

#include <QUrl>

#include "assistant/ToolRegistry.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "model/directions/CustomDirections.h"
#include "model/recipes/ReferenceDirection.h"
#include "platform/async/OffMainThread.h"
#include "platform/net/WebDownload.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPassFileOrUrl = "Pass `file` or an https `url` to a video file.";
constexpr std::string_view kDefaultExtension = "mp4";
constexpr std::size_t kLongestExtension = 5;

// One of the two is filled: stats when the measuring worked, otherwise the sentence to show.
struct Measured {
  std::optional<ReferenceAnalyzer::Stats> stats;
  std::string error;
};

// Removes a downloaded video on every way out of the call.
struct DownloadedVideo {
  // Empty until a download has arrived, then the partial file's path, then the renamed one's. A
  // local file named by the caller is never put here, so it is never deleted.
  fs::path file;
  ~DownloadedVideo() {
    if (!file.empty()) removeTemporaryFile(file);
  }
};

// A server's generic type for binary data passes too, as the measuring finds out whether it can be
// read. A web page ("text/html") is turned away.
bool acceptedType(const std::string& type) {
  return type.starts_with("video/") || type.starts_with("audio/") || type == "application/octet-stream";
}

// Arguments and services come by value so that they live in the coroutine's frame across the
// waits. The host is only referred to and must outlive the call.
QCoro::Task<ToolValue> analyze(ToolHost& host, ReferenceToolServices services, Json arguments) {
  const auto fileArgument = stringArgument(arguments, "file");
  const auto urlArgument = stringArgument(arguments, "url");
  const auto nameArgument = stringArgument(arguments, "name");
  const auto saveArgument = findKey(arguments, "save");
  // Only a JSON false turns saving off; a missing value, 0 or the string "false" still saves.
  const bool save = !(saveArgument && saveArgument->is_boolean() && !saveArgument->get<bool>());

  DownloadedVideo downloaded;
  fs::path video;
  // A download is kept under a name of the program's own; its default name is the
  // link's file name.
  std::optional<std::string> linkName;
  // `file` wins when both are given; the link is then ignored.
  if (fileArgument) {
    video = expandedPath(*fileArgument);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone passes here and is
    // refused by the next check, which follows it.
    if (!fs::exists(fs::symlink_status(video, ec))) throw ToolError("No file at " + *fileArgument + ".");
    // A folder, a device or a pipe is no video to measure, and reading one could hang.
    if (!fs::is_regular_file(video, ec)) throw ToolError(*fileArgument + " isn't a regular file.");
  } else if (urlArgument) {
    const QUrl url(QString::fromStdString(*urlArgument), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
      throw ToolError(std::string(kPassFileOrUrl));
    // Lower case, because refusedVideoHost compares letters exactly.
    const std::string site = url.host().toLower().toStdString();
    if (refusedVideoHost(site))
      throw ToolError("Brevanto can't download from " + site +
                      " pages. Save the video to this computer and pass `file`.");
    const fs::path folder = services.downloadFolder ? services.downloadFolder() : fs::temp_directory_path();
    // The random part keeps two calls running at once from writing to the same file.
    const fs::path partial = folder / ("brevanto-reference-" + Uuid::random().text() + ".download");
    removeOnSignal(partial);
    DownloadedFile got;
    try {
      got = co_await safeDownloadFile(url, partial, services.downloadLimit);
    } catch (...) {
      // The guard doesn't know the path yet, so a download that fails or passes the limit has to
      // be cleaned up here.
      removeTemporaryFile(partial);
      throw;
    }
    // Set before the type check, so that the guard deletes the file when the check throws.
    downloaded.file = partial;
    if (!acceptedType(got.mimeType))
      throw ToolError("That link isn't a video file (" + (got.mimeType.empty() ? "unknown" : got.mimeType) + ").");
    // Swaps ".download" for the link's extension: a link ending in "clip.mov" is kept as a ".mov"
    // file.
    video = fs::path(partial).replace_extension(referenceExtension(url.path().toStdString()));
    // Decoded, so "My%20clip.mp4" gives the name "My clip". A path that ends in a slash has no
    // stem and leaves linkName unset.
    const std::string last = fs::path(url.path(QUrl::FullyDecoded).toStdString()).stem().string();
    if (!trimWhitespace(last).empty()) linkName = std::string(trimWhitespace(last));
    std::error_code ec;
    fs::remove(video, ec);
    removeOnSignal(video);
    fs::rename(partial, video, ec);
    // When the rename fails the guard still holds the partial path and removes that file as the
    // exception leaves.
    if (ec) {
      removeTemporaryFile(video);
      throw ToolError("The downloaded video couldn't be kept: " + ec.message() + ".");
    }
    removeTemporaryFile(partial);
    // The guard has to follow the rename, or the video would stay behind under its new name.
    downloaded.file = video;
  } else {
    throw ToolError(std::string(kPassFileOrUrl));
  }

  // The link's name comes before the file's stem because a download's stem is the generated one
  // with the random part.
  const std::string name = nameArgument.value_or(linkName.value_or(video.stem().string()));
  auto readers = std::make_shared<ReferenceAnalyzer::Readers>(
      services.readers ? services.readers() : ReferenceAnalyzer::Readers::standard());
  // The failure comes back as its sentence: nothing is thrown across the wait.
  auto measure = [video, name, readers]() -> Measured {
    try {
      return {ReferenceAnalyzer::analyze(video, name, *readers), {}};
    } catch (const std::exception& e) {
      return {std::nullopt, e.what()};
    }
  };
  // The lambda owns copies of the path and the name and shares the readers, so the work touches
  // nothing in this frame. The guard stays alive in the frame meanwhile, which keeps the video on
  // disk until it is measured.
  Measured measured = co_await offMainThread(std::move(measure));
  if (!measured.stats) throw ToolError(measured.error);
  const Direction direction = ReferenceAnalyzer::direction(*measured.stats);
  if (save) {
    // Asked for only when saving, so a call with `save` false also works where there is no folder
    // for directions.
    const fs::path file = ReferenceAnalyzer::directionsURL(host.supportFolder());
    if (file.empty()) throw ToolError("There is nowhere to keep directions in this program.");
    ReferenceAnalyzer::saveDirection(file, direction);
  }
  Json answer = Json::object();
  answer["direction"] = direction.toJson();
  answer["measured"] = measured.stats->toJson();
  answer["saved"] = save;
  co_return answer;
}

}  // namespace

bool refusedVideoHost(std::string_view host) {
  // The pages of video sites are no video files: the host itself or any of its
  // subdomains ("m.youtube.com"), never a host that only ends in the same letters.
  static constexpr std::string_view refused[] = {"youtube.com",   "youtu.be", "tiktok.com",
                                                 "instagram.com", "x.com",    "twitter.com"};
  while (host.ends_with('.')) host.remove_suffix(1);
  // The size test goes first so that the index can't wrap below 0. For "m.youtube.com" the
  // character before the domain is a dot, so it is refused; for "notyoutube.com" it is a "t", so
  // it passes. Trailing dots are gone by now, as "youtube.com." names the same host.
  for (const std::string_view domain : refused) {
    if (host == domain) return true;
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

// Cuts at the last slash before looking for a dot, so "/v1.2/clip" gives "mp4" and not a piece of
// the folder's name. The letters' case is kept: "/clip.MOV" gives "MOV".
std::string referenceExtension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::string(kDefaultExtension);
  const std::string_view extension = last.substr(dot + 1);
  // The result becomes part of a file name, hence the narrow set. "clip." has an empty extension
  // and "clip.download" one of 8 letters; both fall back to "mp4".
  const bool plain =
      !extension.empty() && extension.size() <= kLongestExtension && std::ranges::all_of(extension, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
  return plain ? std::string(extension) : std::string(kDefaultExtension);
}

AgentTool analyzeReferenceTool(ToolHost& host, ReferenceToolServices services) {
  AgentTool tool;
  tool.name = "analyze_reference";
  tool.openWorld = true;
  tool.title = "Learn from a video you like";
  tool.description =
      "Measure a reference video on this computer (a file, or an https link straight to a video file; save YouTube or "
      "TikTok videos first) and turn it into a Direction: cuts a minute and shot length, how soon the first cut "
      "comes, framing (talking to camera, you low with a stage above, or mostly screen), burned-in caption style, "
      "words a minute and hook length. Saves it (it appears with the directions on the home screen and in "
      "list_directions) unless `save` is false. Use the direction for the script (propose_script direction), the "
      "plan, and timeline_check's pace.";
  tool.declare({param::string("file", "A local video file"), param::string("url", "Or an https link to a video file"),
                param::string("name", "What to call it (default: the file name)"),
                param::boolean("save", "Save it as a direction").defaultsTo(true)});
  tool.remote = false;
  // Gives a sentence only for a call that would save. With neither source there is none, as
  // analyze refuses that call anyway. `file` is named before `url`, in the order analyze picks
  // them, so the person reads the source that is really used.
  tool.consent = ToolConsent::when({ToolConsent::Reach::memory}, [](const Json& arguments) {
    if (!boolArgument(arguments, "save").value_or(true)) return std::optional<std::string>();
    const auto from = stringArgument(arguments, "file");
    const auto url = stringArgument(arguments, "url");
    if (!from && !url) return std::optional<std::string>();
    return std::optional<std::string>("Saves a direction learned from " + printable(from ? *from : *url) +
                                      " with your directions, which scripts, plans and timeline checks follow.");
  });
  // Not a coroutine itself: it hands copies to analyze, so the waits there don't depend on this
  // lambda's captures. The host is kept as a pointer and must outlive the tool.
  tool.run = [h = &host, services](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    return analyze(*h, services, std::move(arguments));
  };
  return tool;
}

}  // namespace brevanto
