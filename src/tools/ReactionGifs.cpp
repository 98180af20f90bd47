/*
 * Finds a GIF for a reaction moment, puts it on the edit and dresses it as a reaction.
 * placeReactionGif drives the work: the moment's kind becomes search phrases, the frame checks
 * screen the candidates, the chosen file is downloaded, faceCenterX picks the corner, and the
 * registry's add_clip places it. Only then can the new item be found in the project and given its
 * title, credit, anchor and looping in a second save. Decoding, face finding and text reading for
 * the checks run off the main thread, each on its own copies. The caller's `used` set carries the
 * downloaded GIF ids from one moment to the next.
 */
#include "tools/ReactionGifs.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QStandardPaths>

#include "assistant/ToolRegistry.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "model/transcript/Transcript.h"
#include "platform/async/OffMainThread.h"
#include "platform/faces/FaceDetector.h"
#include "platform/ocr/ScreenTextReader.h"
#include "platform/video/FrameGrabber.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Taken off the end of the moment's last word: a word ending at 5200 ms puts the GIF at 5050 ms of
// the recording.
constexpr double kBeforeLineEndMs = 150;
// Added to the GIF's start on the edit, so the corner is chosen from where the face is while the
// GIF is showing.
constexpr double kFaceLookAfterMs = 300;
constexpr double kGifMs = 3000;
constexpr double kGifShare = 0.3;
constexpr double kTallestDrawnFace = 0.12;  // of the picture's height
// The comparison is strict, so a line read at exactly 0.5 is dropped.
constexpr double kReadableText = 0.5;       // the reader's confidence in a line
constexpr std::string_view kReactionTitle = "Reaction \u00b7 ";

// The views point at string literals, so they stay valid after the vector is gone. A new kind
// needs its own case here.
std::vector<std::string_view> terms(Reactions::Kind kind) {
  using K = Reactions::Kind;
  switch (kind) {
    case K::facepalm:
      return {"facepalm", "smh", "disappointed facepalm"};
    case K::mindBlown:
      return {"mind blown", "head explode", "amazed"};
    case K::shocked:
      return {"shocked", "jaw drop", "gasp"};
    case K::sideEye:
      return {"side eye", "skeptical", "doubt"};
    case K::celebrate:
      return {"celebrate", "lets go", "happy dance"};
    case K::dealWithIt:
      return {"deal with it", "sunglasses", "smug"};
    case K::confused:
      return {"confused", "math thinking", "huh"};
    case K::crying:
      return {"crying", "dead inside"};
    case K::waiting:
      return {"waiting", "skeleton waiting", "bored"};
    case K::money:
      return {"money printer", "make it rain"};
    case K::cringe:
      return {"cringe", "awkward"};
    case K::respect:
      return {"respect", "slow clap"};
    case K::thinking:
      return {"thinking", "hmm"};
    case K::dead:
      return {"i'm dead", "dying laughing"};
  }
  // Reached only by a value outside the cases above; reactionQueries then still has its one
  // cartoon phrase.
  return {};
}

// The middle frame of a downloaded file; none when no frame can be had.
std::optional<QImage> middleFrame(const fs::path& file) {
  // A file that can't be opened or decoded counts as having no frame, and both frame checks then
  // answer false instead of failing the search.
  try {
    FrameGrabber grabber(file, FrameGrabber::Options{.toleranceSeconds = 0.5, .largestSide = 640});
    // A 4 second file is read at 2.0. The clamp keeps a negative duration from asking for a time
    // before the start.
    const auto frame = grabber.frame(std::max(0.0, grabber.durationSeconds() / 2));
    if (!frame) return std::nullopt;
    // QImage only wraps the pixels it is given, so the copy is what lets the picture outlive the
    // frame and the grabber, which both end with this function.
    return QImage(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                  QImage::Format_RGBA8888)
        .copy();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string lineOf(const Reactions::Moment& moment, const std::vector<Word>& words) {
  std::string line;
  const auto first = static_cast<std::size_t>(std::max(0, moment.words.first));
  // The last index is included: first 3 and last 5 join three words. The second test stops at the
  // end of the transcript.
  for (std::size_t i = first; i <= static_cast<std::size_t>(moment.words.last) && i < words.size(); ++i)
    line += (line.empty() ? "" : " ") + words[i].text;
  return line;
}

}  // namespace

std::vector<std::string> reactionQueries(Reactions::Kind kind) {
  std::vector<std::string> out;
  for (const auto term : terms(kind)) out.emplace_back(term);
  out.push_back(std::string(Reactions::info(kind).rawValue) + " cartoon");
  return out;
}

// The key, address and install id are given as functions, so each is read when the client asks and
// a changed setting needs no new client. The lambdas share ownership of the settings and keep them
// alive as long as the client holds them.
std::shared_ptr<Klipy::Client> standardKlipyClient() {
  std::shared_ptr<Settings> settings(Settings::standard());
  Klipy::Client::Environment e;
  e.key = [] { return SecretStore::shared().string(secret_keys::klipyApiKey); };
  e.baseURL = [settings] { return settings->text(klipy_settings::baseURL, ""); };
  e.installID = [settings]() -> std::optional<std::string> {
    std::string id = settings->text(klipy_settings::installID, "");
    // An empty setting means no id yet; storeInstallID below writes to the same setting, so a
    // stored id is found on the next read.
    return id.empty() ? std::nullopt : std::optional(id);
  };
  e.storeInstallID = [settings](const std::string& id) {
    settings->set(klipy_settings::installID, QString::fromStdString(id));
  };
  // Qt's generic cache folder is shared by all programs, so the program's own folder is added by
  // hand.
  e.cacheFolder = fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) /
                  "Brevanto" / "klipy";
  return std::make_shared<Klipy::Client>(std::move(e));
}

Klipy::FrameChecks standardFrameChecks(FaceDetectorMaker faces) {
  Klipy::FrameChecks checks;
  checks.showsRealPerson = [faces](fs::path file) -> QCoro::Task<bool> {
    // An empty maker, or one that returns null, falls back to the built-in detector; with neither,
    // no person is reported.
    std::shared_ptr<FaceDetector> detector = faces ? faces() : nullptr;
    if (!detector) detector = HaarFaceDetector::shared();
    if (!detector) co_return false;
    // Named: a temporary in the awaited expression is destroyed twice by GCC 12.
    auto look = [file, detector] {
      const auto image = middleFrame(file);
      if (!image) return false;
      const auto found = detector->faces(*image);
      // Box heights are shares of the picture: in a frame 480 pixels high, a face counts once it
      // is taller than 57.6 pixels.
      return std::ranges::any_of(found, [](const DetectedFace& f) { return f.box.height() > kTallestDrawnFace; });
    };
    co_return co_await offMainThread(std::move(look));
  };
  checks.hasUnrelatedCaption = [](fs::path file, std::vector<std::string> queries) -> QCoro::Task<bool> {
    auto read = [file, queries] {
      const auto image = middleFrame(file);
      if (!image) return false;
      try {
        // The reader is made inside the worker's function, so no two checks share one across
        // threads.
        TesseractTextReader reader;
        std::vector<std::string> texts;
        for (const auto& line : reader.lines(*image))
          if (line.confidence > kReadableText) texts.push_back(line.text);
        return Klipy::unrelatedCaption(texts, queries);
      } catch (const std::exception&) {
        return false;
      }
    };
    co_return co_await offMainThread(std::move(read));
  };
  return checks;
}

// The context is held by reference across the wait, so the caller must keep it alive until the
// task ends. Output time is turned into recording time first, because the head is looked for in
// the recording.
QCoro::Task<std::optional<double>> faceCenterX(const ProjectContext& context, double atOutputMs,
                                               FaceDetectorMaker faces) {
  const auto shown = context.document.timeline.sourcePosition(atOutputMs);
  if (!shown) co_return std::nullopt;
  const auto head = co_await locateHead(context, shown->sourceMs, std::move(faces));
  if (!head) co_return std::nullopt;
  co_return head->x;
}

// Host, registry, `used` and klipy are references used after several waits, so they must outlive
// the task.
QCoro::Task<std::optional<Json>> placeReactionGif(ToolHost& host, ToolRegistry& registry, Json arguments,
                                                  ToolCallContext call, Reactions::Moment moment, std::size_t index,
                                                  std::vector<Word> words, std::set<std::string>& used,
                                                  Klipy::Client& klipy, ReactionMedia media) {
  const std::vector<std::string> queries = reactionQueries(moment.kind);
  const Klipy::FrameChecks checks = media.checks ? *media.checks : standardFrameChecks(media.faces);
  const auto match = co_await Klipy::firstMatch(klipy, queries, Klipy::Product::gifs, used, checks);
  if (!match) co_return std::nullopt;
  fs::path file;
  try {
    file = co_await klipy.download(match->item);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  // Entered before placing, so the id stays used even when a later step gives none.
  used.insert(match->item.id);

  // The index isn't checked here: `words` must be the list the moment was found in. The result is
  // recording time; with 2000 ms cut earlier, 5050 becomes 3050 on the edit.
  const double t = words[static_cast<std::size_t>(moment.words.last)].endMs - kBeforeLineEndMs;
  ProjectContext context = projectContext(host, arguments, call);
  const auto at = context.document.timeline.outputMs(t);
  // A cut moment has no clip to place; its sticker is skipped the same way.
  if (!at) co_return std::nullopt;
  // Without a face, corners alternate by index, even ones left. A face at 0.7 sends the GIF left,
  // one at 0.3 or exactly 0.5 sends it right.
  std::string corner = index % 2 == 0 ? "topLeft" : "topRight";
  if (const auto x = co_await faceCenterX(context, *at + kFaceLookAfterMs, media.faces))
    corner = *x > 0.5 ? "topLeft" : "topRight";

  // Read again because the project may have changed during the face search; the ids gathered next
  // must be those just before add_clip.
  context = projectContext(host, arguments, call);
  std::set<std::string> before;
  for (const auto& item : context.document.allItems()) before.insert(item.id);
  Json clip{{"project", context.bundle.url.string()},
            {"file", file.string()},
            {"output_ms", *at},
            {"duration_ms", kGifMs},
            {"placement", corner},
            {"size", kGifShare},
            {"volume", 0}};
  // Placed with the rights of whoever asked for the reactions: as the assistant, a
  // person's own call from a command on a project outside the library would be
  // refused, and the GIF silently left for a sticker.
  const ToolResult placed = co_await registry.call("add_clip", std::move(clip), call);
  if (!placed.ok) co_return std::nullopt;
  try {
    // The earlier context doesn't hold the item add_clip just made.
    context = projectContext(host, arguments, call);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  // Reported only after add_clip succeeded, so a refused placement doesn't count as a share.
  klipy.reportShare(match->item, match->query);

  const std::string mark = "gifs-" + Klipy::fileSafe(match->item.id);
  std::optional<TrackItem> gif;
  // Both tests are needed: the same GIF may already be on the edit, and another item may have
  // arrived meanwhile. It relies on the placed file's name keeping the mark.
  for (const auto& item : context.document.allItems())
    if (!before.contains(item.id) && item.file.find(mark) != std::string::npos) gif = item;
  if (!gif) co_return std::nullopt;
  gif->title = std::string(kReactionTitle) + std::string(Reactions::info(moment.kind).rawValue);
  gif->credit = "GIF via KLIPY";
  // Anchored to the recording time, not to the edit time that add_clip was given.
  gif->anchor = Anchor::source(t);
  // A GIF shorter than its time on screen plays round again.
  gif->loops = true;
  gif->durationMs = kGifMs;
  std::vector<DocumentChange> changes{DocumentChange::SetItem{std::move(*gif)}};
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Reaction GIF"));
  co_return Json{{"reaction", Reactions::info(moment.kind).rawValue},
                 {"gif", match->item.title},
                 {"query", match->query},
                 {"confidence", moment.confidence},
                 {"line", lineOf(moment, words)}};
}

}  // namespace brevanto
