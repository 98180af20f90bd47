// add_emoji_pops and add_reactions: small emoji pictures that pop onto the edit
// where the words call for them, each tool one undo step. The pictures are written
// into the project's assets, so the edit only names files inside the project.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "assistant/llm/LocalModel.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "log/Log.h"
#include "looks/EmojiPictures.h"
#include "model/analysis/EmojiPops.h"
#include "model/looks/KeyPoint.h"
#include "model/transcript/Transcript.h"
#include "platform/async/OffMainThread.h"
#include "recorded/HandGestures.h"
#include "tools/EffectsHelpers.h"
#include "tools/ProjectContext.h"
#include "tools/ReactionGifs.h"
#include "tools/ReactionsModel.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The length an emoji pop stays on screen. addEmojiPops uses it three times, for the item's
// duration, its keyframes and the search for a free track, so those three have to stay the same
// number.
constexpr double kPopMs = 1300;
constexpr double kStickerMs = 1500;
constexpr double kEarliestPopMs = 1500;
// The default and the limits serve twice: addEmojiPops clamps with them, and effectsExtraTools
// declares them as the parameter's range. Changing them here keeps the handler and the declared
// range in step.
constexpr int kDefaultPops = 3;
constexpr int kFewestPops = 1;
constexpr int kMostPops = 20;
constexpr double kDefaultEverySeconds = 20;
constexpr double kLeastEverySeconds = 2;
constexpr std::string_view kDefaultStyle = "kinetic";
constexpr std::string_view kNoPops = "No words in this take call for an emoji.";
constexpr std::string_view kNoReactions =
    "No line in this take clearly calls for a reaction (with room to play before the end).";
// This prefix is how isReaction recognises a sticker. If it changes, stickers already saved under
// the old title are no longer found, so a later call would neither replace nor remove them.
constexpr std::string_view kReactionTitle = "Reaction \u00b7 ";
constexpr std::string_view kStickerCredit = "Noto Color Emoji by Google (OFL)";
// A sticker starts this long before the last word of its line ends. A line whose last word ends at
// 12000 ms gets its sticker at 11850 ms of the recording.
constexpr double kBeforeLineEndMs = 150;
constexpr double kStickerWidth = 0.15;  // of the frame's width; square on the canvas
constexpr double kNearSide = 0.115;     // the sticker's centre from the frame's side

// Adapts LocalModel to the ReactionsModel interface, so that detectReactions can run on this model
// or on whatever a ReactionsModelMaker supplies.
class LocalReactionsModel : public ReactionsModel {
 public:
  explicit LocalReactionsModel(LLMProviderSettings settings) : model_(std::move(settings)) {}
  bool isAvailable() const override { return model_.isAvailable(); }
  // The arguments are taken by value and moved on, so they live in the coroutine's frame while the
  // model works. The object itself must also outlive the await; addReactions holds it in a local
  // for that reason.
  QCoro::Task<Json> respond(std::string instructions, std::string prompt, Json schema) override {
    co_return co_await model_.respond(std::move(instructions), std::move(prompt), std::move(schema), "ReactionsDraft");
  }

 private:
  LocalModel model_;
};

// An emoji's picture in the project's assets at `relative`, written there the first
// time; `what` names it in the failure ("the emoji picture").
void keepEmojiPicture(const fs::path& bundle, const std::string& png, const std::string& relative,
                      std::string_view what) {
  const fs::path path = bundle / relative;
  std::error_code ec;
  // An identical file is left untouched, while one with other bytes is written again. The
  // error_code form makes a missing or unreadable path count as "not a file" instead of throwing.
  if (fs::is_regular_file(path, ec) && readFile(path) == png) return;
  try {
    // The first picture of a project may come before its assets folder exists. Both steps sit in
    // the try, so a failure of either reaches the caller as one ToolError.
    fs::create_directories(path.parent_path());
    writeFileAtomically(path, png);
  } catch (const std::exception& e) {
    throw ToolError("Couldn't put " + std::string(what) + " into the project: " + std::string(e.what()));
  }
}

// The emoji's picture in the project's assets, written there the first time.
std::string emojiAsset(const fs::path& bundle, std::string_view name) {
  // A missing picture is an error here, unlike in reactionAsset, which returns an empty name.
  // addEmojiPops tests for the picture first, so one unknown emoji doesn't end its whole run.
  const auto png = emojiPicture(name);
  if (!png) throw ToolError("Brevanto has no picture of the emoji " + std::string(name) + ".");
  const std::string relative = "assets/" + emojiFileName(name);
  keepEmojiPicture(bundle, *png, relative, "the emoji picture");
  return relative;
}

// Emoji pops are found again by their title, so a later call replaces them.
constexpr std::string_view kPopPrefix = "Emoji \u00B7 ";
constexpr std::string_view kPopCredit = "Noto Color Emoji by Google (OFL)";

// A pop high beside the speaker, the first on the right and then alternating, sized
// for the output's aspect `a` (width / height).
Box popBox(std::size_t index, double a) {
  // Width is a share of the frame's width and height a share of its height, so the aspect turns
  // one into the other. At 1920x1080 a is 1.778 and h is 0.196: both sides come to about 211
  // pixels. The cap keeps a very wide frame's pop within the frame's height.
  const double h = std::min(0.11 * a, 1.0);
  // The vertical centre is half the height plus a margin that grows with the aspect, so the top
  // edge sits at 0.04a + 0.06. At 16:9 the centre is about 0.229 down the frame, at 9:16 about
  // 0.113.
  return Box{index % 2 == 0 ? 0.905 : 0.095, 0.5 * h + 0.04 * a + 0.06, 0.11, h};
}

// Picks the words from the transcript and the timeline, then reads the project again and does all
// its editing on a copy. The difference between the copy and the document just read goes to
// changeProject as a single change, so removing old pops and adding new ones happen together.
QCoro::Task<ToolValue> addEmojiPops(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  if (boolArgument(arguments, "remove").value_or(false)) {
    EditDocument document = context.document;
    removeItemsEverywhere(kPopPrefix, document.timeline);
    // The difference has to be taken before the next line moves context away, since it reads
    // context.document.
    std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
    co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Remove Emoji"));
    co_return Json{{"removed", true}};
  }
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  // Read as numbers first, so that a huge one is the most rather than nothing.
  const double most = numberArgument(arguments, "max").value_or(kDefaultPops);
  // Truncating and clamping happen while the value is still a double, because converting an
  // out-of-range double to int is undefined. So 7.9 becomes 7, 0 becomes 1 and 1e12 becomes 20.
  const auto max = static_cast<int>(std::clamp(std::trunc(most), double(kFewestPops), double(kMostPops)));
  // A shorter spacing is raised to 2 seconds. The argument is in seconds but the picker takes
  // milliseconds, so the default 20 is handed on as 20000.
  const double every =
      std::max(numberArgument(arguments, "every_seconds").value_or(kDefaultEverySeconds), kLeastEverySeconds);

  const std::vector<Word> words = transcript.words;
  const auto pops = EmojiPops::pick(words, max, context.document.timeline, every * 1000, kEarliestPopMs);
  // This return comes before anything is removed, so a take with no matching words keeps the pops
  // it already has.
  if (pops.empty()) co_return Json{{"added", 0}, {"note", std::string(kNoPops)}};

  // The person may have edited while the transcript was made.
  context = projectContext(host, arguments, call);
  // The picks were made against the earlier timeline, but they hold recording times, so they can
  // still be mapped through this newer one below.
  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  // Old pops go before new ones are placed, so a repeated call replaces them instead of stacking,
  // and they don't take up room when overlayTrack looks for a track.
  removeItemsEverywhere(kPopPrefix, timeline);
  const CanvasStyle::Size output =
      document.canvas.renderSize({static_cast<double>(context.manifest.screenSize.width),
                                  static_cast<double>(context.manifest.screenSize.height)});
  // The floor of 1 keeps a frame with no height from causing a division by zero.
  const double aspect = output.width / std::max(1.0, output.height);
  Json lines = Json::array();
  for (std::size_t i = 0; i < pops.size(); ++i) {
    const EmojiPops::Pop& pop = pops[i];
    if (!emojiPicture(pop.name)) continue;
    const std::string file = emojiAsset(context.bundle.url, pop.name);
    // Maps the word's recording time to edit time. There is none when the word was cut, possibly
    // while the transcript was being made, and that pop is skipped.
    const auto at = timeline.outputMs(pop.atMs);
    if (!at) continue;
    TrackItem item;
    item.id = timeline.nextItemID();
    item.kind = TrackItem::Kind::image;
    item.file = file;
    item.title = std::string(kPopPrefix) + pop.word;
    item.credit = std::string(kPopCredit);
    // Pinned to the word, so the pop follows later cuts.
    item.anchor = Anchor::source(pop.atMs);
    item.durationMs = kPopMs;
    // The side follows the pop's place among the picks, not among those placed. If pick 1 is
    // skipped, picks 0 and 2 both land on the right.
    item.box = popBox(i, aspect);
    item.fit = TrackItem::Fit::cover;
    item.keyframes = KeyPoint::popKeyframes(kPopMs);
    // The track is chosen in edit time, although the item is anchored in recording time. Asking
    // inside the loop matters: the pops placed so far are already in the timeline by then.
    const std::size_t track = timeline.overlayTrack(*at, kPopMs);
    timeline.tracks[track].items.push_back(std::move(item));
    lines.push_back(fmt::format("{} at {} s", pop.word, static_cast<std::int64_t>(std::trunc(pop.atMs / 1000))));
  }
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Emoji Pops"));
  // Counted before the list is moved into the answer, because a moved-from list can no longer be
  // relied on for its size.
  const std::size_t added = lines.size();
  co_return Json{{"added", added}, {"pops", std::move(lines)}};
}

// Whether an item is one of add_reactions' own: they are known by their title alone.
bool isReaction(const TrackItem& item) { return item.title.starts_with(kReactionTitle); }

// The emoji's picture in the project's assets under the name given.
std::string reactionAsset(const fs::path& bundle, std::string_view name) {
  const auto png = emojiPicture(name);
  // An empty name tells addReactions to leave this sticker out and go on with the others.
  if (!png) return {};
  const std::string relative = "assets/reaction-" + std::string(name) + ".png";
  keepEmojiPicture(bundle, *png, relative, "the reaction sticker");
  return relative;
}

// The words of a moment's line joined by single spaces.
std::string reactionLine(const Reactions::Moment& moment, const std::vector<Word>& words) {
  std::string line;
  // A negative first index would become a huge unsigned number, so it is raised to 0 before the
  // cast. The last index is inclusive: words 3 to 5 give three words, and the loop also stops at
  // the end of the list.
  const auto first = static_cast<std::size_t>(std::max(0, moment.words.first));
  for (std::size_t i = first; i <= static_cast<std::size_t>(moment.words.last) && i < words.size(); ++i)
    line += (line.empty() ? "" : " ") + words[i].text;
  return line;
}

// `remove` as a switch: true, or a non-zero number.
bool removeArgument(const Json& arguments) {
  const auto found = arguments.find("remove");
  if (found == arguments.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  // Any non-zero number switches removal on, so 1 works like true. A string, even "true", or a
  // null falls through to false.
  if (found->is_number()) return found->get<double>() != 0;
  return false;
}

// Works in stages: wait for the words, take out earlier reactions, detect and plan moments, try a
// GIF for each, then place stickers for the rest. The project is read again after the long waits,
// since it may have been edited meanwhile. Clearing and sticker placement are separate changes to
// the project.
QCoro::Task<ToolValue> addReactions(ToolHost& host, ToolRegistry* registry, ReactionsModelMaker maker,
                                    ReactionMedia media, Json arguments, ToolCallContext call) {
  const bool remove = removeArgument(arguments);
  ProjectContext context = projectContext(host, arguments, call);
  // The words come first: a wait that fails leaves the reactions there were.
  std::optional<Transcript> transcript;
  if (!remove) {
    transcript = co_await waitForTranscript(host, context, kTranscriptWait);
    context = projectContext(host, arguments, call);
  }
  // The removal is done on a copy, leaving context.document as the "before" side of the
  // comparison.
  EditDocument cleared = context.document;
  std::size_t removed = 0;
  for (auto& track : cleared.timeline.tracks) removed += std::erase_if(track.items, isReaction);
  if (removed > 0) {
    std::vector<DocumentChange> changes = DocumentChange::between(context.document, cleared);
    // context is moved away here and must not be read until projectContext fills it again after
    // the detection.
    co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Remove Reactions"));
  }
  // The removal path has to end here: it never waited for a transcript, so the optional read on
  // the next line is empty in that case.
  if (remove) co_return Json{{"removed", removed}};

  const std::vector<Word> words = transcript->words;
  const std::string style = stringArgument(arguments, "style").value_or(std::string(kDefaultStyle));
  // With no maker given, the local model is used. The pointer stays in this coroutine's frame
  // because detectReactions gets only a raw pointer and suspends while using it. A maker that
  // returns null is allowed and leads to the rules.
  const std::unique_ptr<ReactionsModel> model = maker ? maker() : localReactionsModel();
  const auto found = co_await detectReactions(words, model.get());
  context = projectContext(host, arguments, call);
  // Planning uses the document as it stands after the old reactions were removed and the model has
  // answered, so the stickers just cleared don't count among its tracks.
  const auto planned =
      Reactions::plan(found, words, style, context.document.timeline, context.document.timeline.tracks);
  if (planned.empty()) co_return Json{{"added", 0}, {"note", std::string(kNoReactions)}};

  // KLIPY is asked about only when GIFs may be wanted.
  const std::optional<std::string> asked = stringArgument(arguments, "source");
  std::shared_ptr<Klipy::Client> klipy;
  // Asking for "sticker" skips the client altogether. With no source given, the client is needed
  // to learn whether there is a key, which decides the default.
  if (!asked || *asked == "gif") {
    klipy = media.klipy ? media.klipy() : nullptr;
    if (!klipy) klipy = standardKlipyClient();
  }
  const bool keyed = klipy && klipy->hasKey();
  const std::string source = asked.value_or(keyed ? "gif" : "sticker");
  // All three conditions are needed for GIFs. A request for "gif" without a key or without a
  // registry therefore ends in stickers, as does any source with another name.
  const bool gifs = source == "gif" && keyed && registry;
  std::set<std::string> used;
  Json records = Json::array();
  // Moments left for a sticker, each with its place in the plan. Keeping the original index
  // preserves the alternation of sides: if moment 1 got a GIF, moments 0 and 2 both go on the
  // left.
  std::vector<std::pair<std::size_t, Reactions::Moment>> stickers;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    if (gifs)
      if (auto record =
              co_await placeReactionGif(host, *registry, arguments, call, planned[i], i, words, used, *klipy, media)) {
        records.push_back(std::move(*record));
        continue;
      }
    // Reached when GIFs are off and also when placeReactionGif returned nothing, so a moment
    // without a GIF still gets its chance at a sticker.
    stickers.emplace_back(i, planned[i]);
  }

  if (!stickers.empty()) {
    // Placing GIFs awaits and may have changed the project, so the stickers are added to a fresh
    // copy. Using the earlier document would compare against an outdated state.
    context = projectContext(host, arguments, call);
    EditDocument document = context.document;
    Timeline& timeline = document.timeline;
    const CanvasStyle::Size canvas =
        document.canvas.renderSize({static_cast<double>(context.manifest.screenSize.width),
                                    static_cast<double>(context.manifest.screenSize.height)});
    const double a = canvas.width / std::max(1.0, canvas.height);
    for (const auto& [index, moment] : stickers) {
      const auto& kind = Reactions::info(moment.kind);
      const std::string file = reactionAsset(context.bundle.url, kind.emojiName);
      if (file.empty()) continue;
      // A time in the recording, not in the edit. It serves as the anchor, and the next line maps
      // it to edit time to see whether that moment is still in the edit.
      const double t = words[static_cast<std::size_t>(moment.words.last)].endMs - kBeforeLineEndMs;
      const auto at = timeline.outputMs(t);
      if (!at) continue;
      TrackItem item;
      item.id = timeline.nextItemID();
      item.kind = TrackItem::Kind::image;
      item.file = file;
      item.title = std::string(kReactionTitle) + std::string(kind.rawValue);
      item.credit = std::string(kStickerCredit);
      item.anchor = Anchor::source(t);
      item.durationMs = kStickerMs;
      const double h = std::min(kStickerWidth * a, 1.0);
      // Even places go left and odd ones right, the reverse of popBox. At 16:9 h is about 0.267
      // and the centre lies about 0.284 down the frame; at 9:16 these are about 0.084 and 0.145.
      item.box = Box{index % 2 == 0 ? kNearSide : 1 - kNearSide, 0.5 * h + 0.04 * a + 0.08, kStickerWidth, h};
      item.fit = TrackItem::Fit::cover;
      item.keyframes = KeyPoint::popKeyframes(kStickerMs);
      const std::size_t track = timeline.overlayTrack(*at, kStickerMs);
      timeline.tracks[track].items.push_back(std::move(item));
      // Sticker records follow the GIF records already in the list, so when both kinds are placed
      // the answer isn't necessarily in the order of the take.
      records.push_back(Json{{"reaction", kind.rawValue},
                             {"sticker", kind.emojiName},
                             {"confidence", moment.confidence},
                             {"line", reactionLine(moment, words)}});
    }
    std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
    co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Reactions"));
  }
  const std::size_t added = records.size();
  co_return Json{{"added", added}, {"reactions", std::move(records)}};
}

std::string_view gestureKindName(GestureFinder::Kind kind) {
  switch (kind) {
    case GestureFinder::Kind::point:
      return "point";
    case GestureFinder::Kind::palm:
      return "palm";
    case GestureFinder::Kind::count:
      return "count";
  }
  // The switch has no default, so a compiler can warn when a new kind is added. This return covers
  // a value outside the enum.
  return "point";
}

// A held gesture placed in the edit: its edit time (none when cut), where the hand
// is on the output frame and what was said meanwhile.
struct FoundGesture {
  GestureFinder::Gesture gesture;
  std::optional<double> outputMs;
  // Shares of the output frame from 0 to 1, not pixels; scanGestures keeps them between 0.03 and
  // 0.97.
  double x = 0, y = 0;
  std::string words;
};

constexpr double kWordsAroundMs = 300;
constexpr std::size_t kMostWords = 5;
constexpr std::size_t kMostCallouts = 6;

// Milliseconds to seconds with one decimal: 12345 becomes 123.45, rounds to 123 and gives 12.3.
double tenths(double ms) { return std::round(ms / 100) / 10; }

std::string trimmedPunctuation(std::string_view word) {
  // The unsigned char matters: ispunct is undefined for negative values, which bytes of non-ASCII
  // text can be when char is signed. Marks are stripped at both ends only, so "don't," becomes
  // "don't", and a word made of marks alone becomes empty.
  const auto isMark = [](unsigned char c) { return std::ispunct(c) != 0; };
  while (!word.empty() && isMark(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
  while (!word.empty() && isMark(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
  return std::string(word);
}

// Takes the words already loaded, or else reads the transcript file. Unlike the pops and
// reactions, gestures don't wait for a transcript: without a readable one they are still found,
// just with no words.
std::vector<Word> gestureWords(const ProjectContext& context) {
  if (context.transcript) return context.transcript->words;
  try {
    return Transcript::fromJson(parseJson(readFile(context.bundle.url / ProjectBundle::transcriptFile))).words;
  } catch (const std::exception&) {
    return {};
  }
}

// The held gestures of the take over the parts the edit keeps, in the finder's order.
QCoro::Task<std::vector<FoundGesture>> scanGestures(const ProjectContext& context, HandPoseDetectorMaker hands) {
  // context is a reference held across the await below, so the caller must keep it alive until
  // this task ends. Both callers hold it as a local of their own coroutine.
  const fs::path camera = context.bundle.fileURL(ProjectBundle::Track::camera);
  std::error_code ec;
  if (!fs::is_regular_file(camera, ec)) throw ToolError("This take has no camera.");
  std::shared_ptr<HandPoseDetector> detector = hands ? hands() : standardHandPoseDetector();
  if (!detector) throw ToolError(std::string(kNoHandModel));
  // The parts to search, in recording time. Footage cut from the edit is left out, and so are
  // freeze segments.
  std::vector<std::pair<double, double>> stretches;
  for (const auto& s : context.document.timeline.segments)
    if (!s.isFreeze()) stretches.emplace_back(s.sourceStartMs, s.sourceEndMs);
  // Decoding and reading hundreds of frames would hold the window still. The
  // failure comes back as a value: an exception rethrown into this coroutine was
  // freed twice (seen with GCC 12).
  auto scan = [camera, stretches, detector] {
    // Gestures first, failure text second. A non-empty text means the scan failed, and it is
    // turned into a ToolError once back in this coroutine.
    std::pair<std::vector<GestureFinder::Gesture>, std::string> out;
    try {
      out.first = findGestures(camera, stretches, GestureFinder::kMostSamples, GestureFinder::kStepMs, *detector);
    } catch (const std::exception& e) {
      out.second = e.what();
    }
    return out;
  };
  const auto scanned = co_await offMainThread(std::move(scan));
  if (!scanned.second.empty()) throw ToolError(scanned.second);

  const std::vector<Word> words = gestureWords(context);
  const CanvasStyle::Size output =
      context.document.canvas.renderSize({static_cast<double>(context.manifest.screenSize.width),
                                          static_cast<double>(context.manifest.screenSize.height)});
  // Without a usable camera size the picture is taken to be as large as the output, which makes
  // the scale 1 and the crop zero, so positions pass through unchanged.
  CanvasStyle::Size picture = output;
  if (context.manifest.cameraSize && context.manifest.cameraSize->width > 0 && context.manifest.cameraSize->height > 0)
    picture = {static_cast<double>(context.manifest.cameraSize->width),
               static_cast<double>(context.manifest.cameraSize->height)};
  // The camera is taken to fill the output frame, centred.
  const double scale = std::max(output.width / picture.width, output.height / picture.height);
  // A frame of no size has no crop to undo: the hand stays where the camera saw it
  // (the middle when even that is not a number), so no share that is not a number
  // is ever rounded into the answer.
  const auto place = [&](double share, double cameraSide, double outputSide) {
    // Half of what overflows the frame on this axis. A 1280x720 camera filling 1080x1920 is scaled
    // by 2.667 to 3413 wide, losing about 1167 on each side. A hand at 0.6 then lies at (2048 -
    // 1167) / 1080, about 0.82.
    const double crop = (scale * cameraSide - outputSide) / 2;
    double at = (scale * cameraSide * share - crop) / outputSide;
    if (!std::isfinite(at)) at = std::isfinite(share) ? share : 0.5;
    // A hand in the cropped-off part would fall outside the frame. In the same example a share of
    // 0.2 gives about -0.45 and is brought to 0.03, just inside the edge.
    return std::clamp(at, 0.03, 0.97);
  };
  std::vector<FoundGesture> out;
  for (const auto& g : scanned.first) {
    FoundGesture f;
    f.gesture = g;
    std::size_t said = 0;
    for (const auto& w : words) {
      if (said == kMostWords) break;
      // Keeps a word that overlaps the gesture widened by 300 ms on both sides. For a gesture from
      // 4000 to 5000 ms, that means words ending at 3700 or later and starting at 5300 or earlier.
      if (w.endMs < g.fromMs - kWordsAroundMs || w.startMs > g.toMs + kWordsAroundMs) continue;
      const std::string word = trimmedPunctuation(w.text);
      // The count is tested before it is raised, so the first word gets no space in front. The
      // count also enforces the limit of five words.
      if (said++) f.words += ' ';
      f.words += word;
    }
    // Only the start of the gesture decides whether it is still in the edit. An empty value is
    // kept, so the gesture is listed without an edit time and gets no callout.
    f.outputMs = context.document.timeline.outputMs(g.fromMs);
    f.x = place(g.x, picture.width, output.width);
    f.y = place(g.y, picture.height, output.height);
    out.push_back(std::move(f));
  }
  co_return out;
}

// from_s is recording time, while output_s is edit time and is left out for a gesture that was
// cut. Positions become whole percentages, so 0.816 is reported as 82.
Json gestureEntry(const FoundGesture& f, std::size_t index) {
  Json e = {{"index", index},
            {"kind", gestureKindName(f.gesture.kind)},
            {"from_s", tenths(f.gesture.fromMs)},
            {"seconds", tenths(f.gesture.toMs - f.gesture.fromMs)},
            {"x", static_cast<int>(std::round(f.x * 100))},
            {"y", static_cast<int>(std::round(f.y * 100))},
            {"words", f.words}};
  if (f.gesture.kind == GestureFinder::Kind::count) e["fingers"] = f.gesture.fingers;
  if (f.outputMs) e["output_s"] = tenths(*f.outputMs);
  return e;
}

QCoro::Task<ToolValue> findHandGestures(ToolHost& host, HandPoseDetectorMaker hands, Json arguments,
                                        ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const auto found = co_await scanGestures(context, std::move(hands));
  Json list = Json::array();
  // The index is the position in the scan's result. add_gesture_callouts scans again instead of
  // remembering this list, so the indexes may shift if the kept parts of the edit change between
  // the two calls.
  for (std::size_t i = 0; i < found.size(); ++i) list.push_back(gestureEntry(found[i], i));
  co_return Json{{"gestures", std::move(list)},
                 {"next", found.empty() ? "No held gestures in this edit."
                                        : "add_gesture_callouts with the indexes to place (or all)."}};
}

// The add_composition arguments of one gesture's graphic.
Json calloutArguments(const FoundGesture& f, const fs::path& project) {
  const double held = f.gesture.toMs - f.gesture.fromMs;
  // The graphic outlasts the gesture by 900 ms, within 1.5 to 3 seconds: 200 ms held gives 1500,
  // 1000 gives 1900 and 5000 gives 3000.
  const double duration = std::max(std::min(held + 900, 3000.0), 1500.0);
  Json a = {{"project", project.string()}, {"output_ms", f.outputMs.value_or(0)}, {"duration_ms", duration}};
  if (f.gesture.kind == GestureFinder::Kind::count) {
    a["template"] = "big-number";
    a["title"] = fmt::format("Gesture: {}", f.gesture.fingers);
    a["variables"] = {{"value", f.gesture.fingers}, {"suffix", ""}, {"label", f.words}};
  } else {
    a["template"] = "callout";
    a["title"] = "Gesture: " + f.words;
    // A callout needs some text even when nothing was said around the gesture, so a point then
    // reads "Look" and a palm "Wait".
    const std::string text =
        !f.words.empty() ? f.words : (f.gesture.kind == GestureFinder::Kind::point ? "Look" : "Wait");
    a["variables"] = {
        {"text", text}, {"x", static_cast<int>(std::round(f.x * 100))}, {"y", static_cast<int>(std::round(f.y * 100))}};
  }
  return a;
}

// The graphics are added on behalf of whoever asked for the callouts (the same
// call), so that they may touch what that caller may (the person's own project
// outside the library) and nothing more.
QCoro::Task<ToolValue> addGestureCallouts(ToolHost& host, ToolRegistry* registry, HandPoseDetectorMaker hands,
                                          Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const auto found = co_await scanGestures(context, std::move(hands));
  // An empty list, which includes leaving the argument out, means all gestures.
  const auto wanted = intListArgument(arguments, "indexes");
  std::vector<const FoundGesture*> chosen;
  // Going through the gestures rather than the requested indexes keeps the finder's order, takes a
  // repeated index once and ignores one that doesn't exist: [3, 1, 1] gives 1, then 3. The
  // pointers lead into found, which must stay unchanged until the loop below is done.
  for (std::size_t i = 0; i < found.size(); ++i)
    if (wanted.empty() || std::ranges::find(wanted, static_cast<std::int64_t>(i)) != wanted.end())
      chosen.push_back(&found[i]);
  if (chosen.size() > kMostCallouts) chosen.resize(kMostCallouts);
  Json labels = Json::array();
  for (const FoundGesture* f : chosen) {
    // A gesture cut from the edit still takes one of the places.
    if (!f->outputMs || !registry) continue;
    const ToolResult result =
        co_await registry->call("add_composition", calloutArguments(*f, context.bundle.url), call);
    // One graphic that fails is logged and passed over, so the rest are still placed. It gets no
    // label, which keeps it out of the count in the answer.
    if (!result.ok) {
      qCWarning(Log::ai()).noquote() << "A gesture callout was not added:" << QString::fromStdString(result.text);
      continue;
    }
    labels.push_back(fmt::format("{} at {} s", gestureKindName(f->gesture.kind),
                                 static_cast<std::int64_t>(std::trunc(*f->outputMs / 1000))));
  }
  const std::size_t added = labels.size();
  co_return Json{{"added", added}, {"callouts", std::move(labels)}};
}

}  // namespace

std::unique_ptr<ReactionsModel> localReactionsModel() {
  // The settings are loaded anew on every call. With no maker given, addReactions calls this for
  // each run, so a changed setting applies from the next one.
  return std::make_unique<LocalReactionsModel>(LLMProviderSettings::load(*Settings::standard()));
}

QCoro::Task<std::vector<Reactions::Moment>> detectReactions(std::vector<Word> words, ReactionsModel* model,
                                                            std::function<void(const std::string&)> log) {
  const auto sentences = Reactions::sentences(words);
  // The rules run first because their result is needed in two cases: when there is no usable model
  // or no sentence, and when the model fails. Since they are computed before the await, the
  // fallback is ready at once.
  auto rules = Reactions::ruleMoments(words, sentences);
  if (!model || sentences.empty() || !model->isAvailable()) co_return rules;
  std::string failure;
  try {
    const Json answer = co_await model->respond(Reactions::instructions(), Reactions::prompt(words, sentences),
                                                Reactions::draftSchema());
    // A model answer replaces the rules entirely and is not merged with them. Reading it inside
    // the try means an answer that makes moments throw also falls back to the rules.
    co_return Reactions::moments(answer, sentences);
  } catch (const std::exception& e) {
    // The text is copied out because the exception is gone once the handler ends.
    failure = e.what();
  }
  const std::string line = "Reactions fell back to rules: " + failure;
  if (log)
    log(line);
  else
    qCCritical(Log::ai()).noquote() << QString::fromStdString(line);
  co_return rules;
}

std::vector<AgentTool> effectsExtraTools(ToolHost& host, ReactionsModelMaker model, ToolRegistry* registry,
                                         HandPoseDetectorMaker hands, ReactionMedia media) {
  // The handlers keep this pointer, so the host must outlive the returned tools. The same goes for
  // the registry, which may be null; reactions then use stickers alone, and gesture callouts place
  // nothing.
  ToolHost* h = &host;
  std::vector<AgentTool> tools;
  tools.push_back(autoSfxTool(host));
  tools.push_back(cutToBeatTool(host));
  tools.push_back(maskTool(host));
  for (auto& tool : personLookTools(host, registry, media.faces)) tools.push_back(std::move(tool));

  AgentTool reactions;
  reactions.name = "add_reactions";
  reactions.title = "Reaction stickers by context";
  reactions.description =
      "Reaction stickers where a line calls for one (a mistake \u2192 facepalm, a reveal \u2192 mind blown, "
      "\"finally it works\" \u2192 celebrate, a dubious claim \u2192 side eye, relatable pain \u2192 crying, waiting "
      "\u2192 hourglass\u2026): chosen on this computer by the local language model from a fixed list (rules without "
      "one), only when confident, never by matching nouns. `style` sets how many: kinetic (up to 3, 30 s apart), "
      "story (up to 2, 45 s apart), clean (none). Each pops in beside the head at the end of its line for 1.5 s. "
      "`source` gif (KLIPY reaction GIFs, screened: no celebrities, shows or brands; the default when the KLIPY key "
      "is set) or sticker (bundled emoji art). `remove` true takes them out.";
  // Any other style places none, and any other source stickers: the handler reads them.
  reactions.declare(
      {param::project(),
       param::string("style", "How many").suggesting({"kinetic", "story", "clean"}).defaultsTo(kDefaultStyle),
       param::string("source", "GIFs from KLIPY or bundled stickers").suggesting({"gif", "sticker"}),
       param::boolean("remove", "Remove the reaction stickers").defaultsTo(false)});
  reactions.remote = true;
  // The maker and media are copied into the closure, not moved, since media.faces is needed again
  // further down. addReactions takes them by value too, so a running task has its own copies and
  // doesn't depend on the closure.
  reactions.run = [h, model, registry, media](Json arguments, ToolCallContext call) {
    return addReactions(*h, registry, model, media, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(reactions));
  AgentTool pops;
  pops.name = "add_emoji_pops";
  pops.title = "Emoji pops on words";
  pops.description =
      "Emoji that pop beside the speaker on the words that call for them (\"fire\" \u2192 \U0001F525, \"costs\" "
      "\u2192 \U0001F4B0, \"launch\" \u2192 \U0001F680, a question \u2192 \U0001F914), picked on this computer "
      "from the transcript: at most one every `every_seconds`, up to `max` (more reads as the tired "
      "emoji-on-every-line style), high on alternate sides so they stay off the face. Each pops in and fades "
      "out (1.3 s). `remove` true takes them all out.";
  // These bounds are the same constants the handler clamps with, so a value outside them is
  // brought into range in either place instead of being refused.
  pops.declare({param::project(),
                param::number("every_seconds", "The least time between two pops, in seconds")
                    .atLeast(kLeastEverySeconds, "s")
                    .clamped()
                    .defaultsTo(kDefaultEverySeconds),
                param::integer("max", "The most pops in the take")
                    .range(kFewestPops, kMostPops)
                    .clamped()
                    .defaultsTo(kDefaultPops),
                param::boolean("remove", "Remove the emoji pops").defaultsTo(false)});
  pops.remote = true;
  pops.run = [h](Json arguments, ToolCallContext call) {
    return addEmojiPops(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(pops));
  tools.push_back(headTextTool(host, registry, media.faces));
  tools.push_back(facecamTool(host));
  tools.push_back(focusPullTool(host));
  tools.push_back(parallaxStillsTool(host));

  AgentTool gestures;
  gestures.name = "find_gestures";
  gestures.title = "Find hand gestures";
  gestures.description =
      "Hand gestures the speaker makes on camera, found on this computer (hand pose, 4 times a second, held for half "
      "a second): point (index finger out), palm (an open hand held up), count (2\u20134 fingers). Each with its time "
      "(recording and edited video), where the hand is in the frame (x, y in % while the camera fills it) and the "
      "words said then. Suggestions only: add_gesture_callouts places the ones the person wants. Long takes take a "
      "while (about a minute per 10 minutes of edit).";
  gestures.declare({param::project()});
  // The handler scans and reports without calling changeProject; placing graphics is left to
  // add_gesture_callouts.
  gestures.readOnly = true;
  gestures.remote = true;
  gestures.run = [h, hands](Json arguments, ToolCallContext call) {
    return findHandGestures(*h, hands, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(gestures));

  AgentTool callouts;
  callouts.name = "add_gesture_callouts";
  callouts.title = "Callouts on gestures";
  callouts.description =
      "Place callouts on the speaker's hand gestures (find_gestures): a point or an open palm gets a ring at the hand "
      "with the words said then; a count gets a big number by the hand. `indexes` from find_gestures (default all, "
      "up to 6).";
  callouts.declare({param::project(), param::integers("indexes", "Which gestures (find_gestures indexes)")});
  callouts.remote = true;
  // Both gesture tools copy the same detector maker, and scanGestures calls it once per run, so
  // neither tool relies on the other having run first.
  callouts.run = [h, registry, hands](Json arguments, ToolCallContext call) {
    return addGestureCallouts(*h, registry, hands, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(callouts));
  tools.push_back(zoomMotionBlurTool(host));
  tools.push_back(cameraInSilenceTool(host));
  tools.push_back(voiceCleanupTool(host));
  return tools;
}

}  // namespace brevanto
