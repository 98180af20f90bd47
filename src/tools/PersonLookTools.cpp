// set_atmosphere, set_person_look, focus_pull and add_callout: the looks that act on
// the person while the camera fills the frame, each tool one undo step of the edit.
// The looks are only stored here; the compositor draws them (the fog, light and
// focus pulls once the depth model is installed).
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "looks/DepthModelDownload.h"
#include "model/analysis/SpokenWindows.h"
#include "model/analysis/TakeMoments.h"
#include "model/looks/Atmosphere.h"
#include "model/looks/Callout.h"
#include "model/looks/PersonLook.h"
#include "platform/async/OffMainThread.h"
#include "tools/DepthModelInstall.h"
#include "tools/HeadText.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// This sentence is both the handler's ToolError and the text given to the parameter's whenOutside,
// so the two must stay one constant. It names the same three values as the parameter's list; a new
// background has to be added in both places.
constexpr std::string_view kLookBackgrounds = "background is none, mono or dim.";
constexpr std::string_view kCalloutBackgrounds = "background is color, halftone or mono.";

// The default hold and its two ends, in milliseconds. addCallout clamps to the same numbers the
// `duration_ms` parameter declares, so what the tool promises and what the handler does change
// together.
constexpr double kCalloutMs = 1600;
constexpr double kShortestCalloutMs = 600;
constexpr double kLongestCalloutMs = 6000;
constexpr double kCalloutOutline = 0.7;
// How far a freeze segment's start may lie from the asked time and still count as the hold just
// made. The comparison is strict: for a hold at 5000 ms, a start at 5059 is taken and one at 5060
// is not.
constexpr double kFreezeFoundWithinMs = 60;
constexpr std::size_t kLabelFailureCharacters = 120;
// The one `text_style` that goes through the accent-title graphic. Every other value takes the
// head-text path in addCallout.
constexpr std::string_view kLineLabel = "line";
constexpr double kLightLabelLuma = 0.55;
constexpr std::string_view kCalloutColor = "#FFD60A";
constexpr std::string_view kCalloutTitle = "Callout: ";
constexpr std::string_view kLabelBehind = "behind";
constexpr double kStickerAsFilmed = 1;  // the sticker's size when the call gives none
// The looks' strengths run from none to full; a value beyond is held at the end.
constexpr double kNoStrength = 0;
constexpr double kFullStrength = 1;
// What a switch is when the call leaves it out.
constexpr bool kSwitchLeftOut = false;

// A switch boolArgument finds no value for reads as kSwitchLeftOut, the same constant
// switchParameter declares as the default, so a call without `off` goes on to set the look.
bool isTrue(const Json& arguments, std::string_view key) {
  return boolArgument(arguments, key).value_or(kSwitchLeftOut);
}

// The windows of a list of {from_s, to_s} objects, in recording ms; an element
// lacking either number is skipped. None when the value is not a list of objects.
std::optional<std::vector<PersonLook::Window>> windowsArgument(const Json& arguments, std::string_view key) {
  const auto found = arguments.find(key);
  // A missing key or a value that is no array gives nullopt, but an empty array gives an engaged,
  // empty list. Callers rely on the difference: an empty `spotlight` clears the stretches and an
  // empty `pulls` means no pulls, while nullopt means the argument wasn't given.
  if (found == arguments.end() || !found->is_array()) return std::nullopt;
  // One element that is no object refuses the whole list, unlike an object lacking a number, which
  // is dropped on its own further down. An empty array passes this check.
  if (!std::ranges::all_of(*found, [](const Json& v) { return v.is_object(); })) return std::nullopt;
  std::vector<PersonLook::Window> out;
  for (const auto& v : *found) {
    const auto from = numberArgument(v, "from_s"), to = numberArgument(v, "to_s");
    // Seconds become milliseconds here: {from_s 2.5, to_s 4} is stored as {2500, 4000}. Order and
    // range are not looked at in this function; both callers run sanitized() on the look that
    // receives the windows.
    if (from && to) out.push_back({*from * 1000, *to * 1000});
  }
  return out;
}

// The hook's and key phrases' spoken stretches of the take.
QCoro::Task<std::vector<PersonLook::Window>> keyPhraseWindows(ToolHost& host, const ProjectContext& context) {
  // This wait can suspend for as long as kTranscriptWait allows, and the project may change
  // meanwhile. Callers therefore fetch their context again afterwards before committing anything.
  const Transcript transcript = co_await waitForTranscript(host, context, kTranscriptWait);
  co_return spokenWindows(transcript.words, TakeMoments::byRules(transcript.words));
}

// Turns a share into whole per cent for the answers: 0.6 becomes "60 %".
std::string percent(double share) { return fmt::format("{:.0f} %", share * 100); }

}  // namespace

// The depth model access used when the tools were given no maker of their own. A hub named in the
// settings replaces the one in the options; otherwise the options keep their default.
DepthModelAccess programDepthModel() {
  DepthDownloadOptions options;
  const std::string hub = Settings::standard()->text(DepthDownloadOptions::kHubSetting, "");
  if (!hub.empty()) options.hub = QUrl(QString::fromStdString(hub));
  return DepthModelAccess::standard(std::move(options));
}

namespace {

// Installs the depth model when it is missing; true when it waited for that. A
// failed download is no failure: the look is saved all the same and drawn once the
// model is there.
QCoro::Task<bool> installDepthModelIfMissing(const std::function<DepthModelAccess()>& depth) {
  // An empty `depth` function falls back to the program's own access, since calling an empty
  // std::function would throw.
  const DepthModelAccess access = depth ? depth() : programDepthModel();
  // The two function members are tested before installed() is called, so an access lacking either
  // is treated as nothing to install. False tells setAtmosphere that no download was awaited and
  // its context still holds.
  if (!access.installed || !access.install || access.installed()) co_return false;
  std::string failure;
  try {
    // Named: GCC 12 mishandles a temporary awaited in place.
    QCoro::Task<> installing = installDepthModel([access] { return access; });
    co_await std::move(installing);
  } catch (const std::exception& e) {
    // The message is kept and logged below instead of being thrown on, so a failed download ends
    // here and the caller goes on to save the look.
    failure = e.what();
  }
  if (!failure.empty()) qCWarning(Log::ai()).noquote() << QString::fromStdString(failure);
  // True even after a failed download: time has passed either way, so the caller has to read the
  // project again.
  co_return true;
}

// Builds the new Atmosphere from the current one, installs the model if needed, then commits the
// whole value as one change. An argument left out keeps what the edit has: with fog 0.5 stored, a
// call giving just light 0.6 ends with both. With `off`, `next` stays empty, the download is
// skipped and the atmosphere is removed.
QCoro::Task<ToolValue> setAtmosphere(ToolHost& host, std::function<DepthModelAccess()> depth, Json arguments,
                                     ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // A reference into `context`, which is assigned anew after the download. It is read just while
  // `next` is being built, before that happens; a later use would see the newer document.
  const std::optional<Atmosphere>& current = context.document.atmosphere;
  std::optional<Atmosphere> next;
  if (!isTrue(arguments, "off")) {
    Atmosphere a;
    a.fog = numberArgument(arguments, "fog").value_or(current ? current->fog : 0);
    a.light = numberArgument(arguments, "light").value_or(current ? current->light : 0);
    if (const auto color = stringArgument(arguments, "color")) {
      // Checked before the model is fetched and before any change, so a malformed colour costs no
      // download and leaves the edit as it was.
      if (!hexRGB(*color)) throw ToolError("color is #RRGGBB.");
      a.color = *color;
    } else if (current) {
      a.color = current->color;
    }
    // The focus pulls live in the same Atmosphere value that focus_pull writes. Without this line,
    // setting fog or light would erase them, because the change replaces the whole value.
    if (current) a.pulls = current->pulls;
    next = a.sanitized();
  }
  // Edits that reached the project while the model came stay: the look goes on the edit as it is then.
  if (next && co_await installDepthModelIfMissing(depth)) context = projectContext(host, arguments, call);
  // The change takes a copy of `next`, so the answer below can still report the sanitized
  // strengths and colour, not the raw arguments.
  std::vector<DocumentChange> changes{DocumentChange::SetAtmosphere{next}};
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Fog and Light"));
  if (!next) co_return Json("No fog or light.");
  co_return Json(fmt::format("Fog {}, light {} in {}, while the camera fills the frame.", percent(next->fog),
                             percent(next->light), next->color));
}

// The colour argument trimmed; a blank one leaves the look's colour.
void readColor(const Json& arguments, std::string_view key, std::string& color) {
  // A missing key or a value that is no string leaves `color` untouched, as a blank one does. Text
  // that is present but malformed throws with the key in the message, such as "glow_color is
  // #RRGGBB.", so the caller learns which of the two colours was refused.
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->is_string()) return;
  const std::string text(trimWhitespace(found->get_ref<const std::string&>()));
  if (text.empty()) return;
  if (!hexRGB(text)) throw ToolError(std::string(key) + " is #RRGGBB.");
  color = text;
}

// Lists just the parts that are on, joined by commas. An outline of 0.7 with the mono background
// reads "Speaker look: outline 70 %, mono background, while the camera fills the frame."
std::string personLookText(const PersonLook& look, const EditDocument& document) {
  std::vector<std::string> parts;
  if (look.outline > 0) parts.push_back("outline " + percent(look.outline));
  if (look.glow > 0) parts.push_back("glow " + percent(look.glow));
  if (look.background != PersonLook::Background::none)
    parts.push_back(std::string(toText(look.background)) + " background");
  // The flag shows the document's own effect on the background, so when no effect is set the
  // answer names the tool that sets one.
  if (look.effectBehind)
    parts.emplace_back(document.effect ? "effect behind" : "effect behind (set one with set_effect)");
  if (const auto n = look.spotlight.size()) parts.push_back(fmt::format("{} spotlight{}", n, n == 1 ? "" : "s"));
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return "Speaker look: " + joined + ", while the camera fills the frame.";
}

// Starts from the look already on the edit and overwrites just what the call gives, then commits
// the whole look as one change. `off` leaves `next` empty, which removes the look and ignores the
// other arguments.
QCoro::Task<ToolValue> setPersonLook(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  std::optional<PersonLook> next;
  if (!isTrue(arguments, "off")) {
    PersonLook look = context.document.personLook.value_or(PersonLook{});
    if (const auto v = numberArgument(arguments, "outline")) look.outline = *v;
    if (const auto v = numberArgument(arguments, "glow")) look.glow = *v;
    readColor(arguments, "outline_color", look.outlineColor);
    readColor(arguments, "glow_color", look.glowColor);
    if (const auto found = arguments.find("background"); found != arguments.end()) {
      // A background that is present but is no string becomes nullopt and is refused like an
      // unknown word, while a missing one keeps the current background.
      const auto background =
          found->is_string() ? fromText<PersonLook::Background>(found->get_ref<const std::string&>()) : std::nullopt;
      if (!background) throw ToolError(std::string(kLookBackgrounds));
      look.background = *background;
    }
    if (const auto behind = boolArgument(arguments, "effect_behind")) look.effectBehind = *behind;
    // Given stretches replace the stored ones as a whole; they are not added to them. When
    // `spotlight_key_phrases` is also true, the windows found below take the place of these.
    if (auto windows = windowsArgument(arguments, "spotlight")) look.spotlight = std::move(*windows);
    if (isTrue(arguments, "spotlight_key_phrases")) {
      look.spotlight = co_await keyPhraseWindows(host, context);
      // Edits that reached the project while the transcript was awaited stay.
      context = projectContext(host, arguments, call);
    }
    next = look.sanitized();
  }
  // Built before the commit because it reads context.document, and `context` is moved into
  // changeProject two lines on.
  const std::string text = next ? personLookText(*next, context.document) : "No outline, glow or background look.";
  std::vector<DocumentChange> changes{DocumentChange::SetPersonLook{next}};
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Speaker Look"));
  co_return Json(text);
}

// Replaces just the pulls inside the edit's Atmosphere. `off` leaves the list empty, a given
// `pulls` list is used as it is, even an empty one, and with no such list the key phrases of the
// transcript are used.
QCoro::Task<ToolValue> focusPull(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  std::vector<PersonLook::Window> pulls;
  if (!isTrue(arguments, "off")) {
    if (auto given = windowsArgument(arguments, "pulls")) {
      pulls = std::move(*given);
    } else {
      // Waiting for the transcript lets other edits in, so the context is fetched again right
      // after.
      pulls = co_await keyPhraseWindows(host, context);
      context = projectContext(host, arguments, call);
    }
  }
  // Read after any wait, so the fog, light and colour written back with the pulls are those of the
  // edit as it is now.
  Atmosphere a = context.document.atmosphere.value_or(Atmosphere{});
  a.pulls = std::move(pulls);
  const std::optional<Atmosphere> next = a.sanitized();
  std::vector<DocumentChange> changes{DocumentChange::SetAtmosphere{next}};
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Focus Pulls"));
  // Counted on the sanitized value, so the answer tells what was stored and not how many stretches
  // were asked for. Either optional being empty counts as none.
  const std::size_t n = next && next->pulls ? next->pulls->size() : 0;
  if (n == 0) co_return Json("No focus pulls.");
  co_return Json(fmt::format("{} focus pull{}, while the camera fills the frame.", n, n == 1 ? "" : "s"));
}

// The first freeze segment starting less than 60 ms from an edit time.
std::optional<std::size_t> freezeSegmentIndex(const Timeline& timeline, double nearOutputMs) {
  // The starts run parallel to timeline.segments, so one index serves both. The first freeze
  // within reach is returned, not the nearest.
  const auto starts = timeline.segmentStartsMs();
  for (std::size_t i = 0; i < timeline.segments.size(); ++i)
    if (timeline.segments[i].isFreeze() && std::abs(starts[i] - nearOutputMs) < kFreezeFoundWithinMs) return i;
  return std::nullopt;
}

// Whether a label reads in the light theme over the sticker's background.
bool lightLabel(Callout::Background background, std::string_view color) {
  // Halftone and mono have a fixed answer; just the flat colour background depends on `color`, and
  // leaves the switch to be measured below.
  switch (background) {
    case Callout::Background::halftone:
      return true;
    case Callout::Background::mono:
      return false;
    case Callout::Background::color:
      break;
  }
  // Brightness is the usual weighted sum of red, green and blue. With channels as shares of 1, the
  // default #FFD60A gives about 0.299 + 0.493 + 0.004 = 0.80, above 0.55, so its label takes the
  // light theme. A colour that can't be read counts as dark.
  const auto rgb = hexRGB(color);
  return rgb && 0.299 * (*rgb)[0] + 0.587 * (*rgb)[1] + 0.114 * (*rgb)[2] > kLightLabelLuma;
}

// The line label: the accent (the last word unless given) and the rest of the text.
std::pair<std::string, std::string> labelParts(const std::string& text, std::optional<std::string> accent) {
  // Without a given accent, the loop walks the words and keeps the last one that isn't empty, so
  // doubled or trailing spaces don't produce a blank accent. "Ship it today" gives the accent
  // "today" and, after the removal below, the rest "Ship it".
  if (!accent) {
    accent = std::string();
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto space = rest.find(' ');
      const auto word = rest.substr(0, space);
      if (!word.empty()) *accent = std::string(word);
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
  std::string rest = text;
  // An empty accent must skip this loop: find() would match the empty string at the same place
  // again and again, and erasing nothing would never end it. After each removal the search goes on
  // from the same position, because the remaining text has moved up.
  if (!accent->empty())
    for (auto at = rest.find(*accent); at != std::string::npos; at = rest.find(*accent, at))
      rest.erase(at, accent->size());
  const std::string_view kept = trimHorizontalWhitespace(rest);
  // A text that is nothing but the accent would leave no rest, so the whole text is returned
  // instead: "Wow" gives "Wow" for both. `kept` is a view into the local `rest`, hence the copy.
  return {kept.empty() ? text : std::string(kept), *accent};
}

// Puts the label's graphic, the item add_composition has just added (its id, else
// the one of that title that was not there before), where its place says; a
// failure leaves the box it was given.
QCoro::Task<> placeLabel(ToolHost& host, const Json& arguments, ToolCallContext call, const std::string& title,
                         const std::optional<std::string>& addedID, const std::set<std::string>& before, bool above) {
  try {
    // Fetched anew because add_composition has changed the project since the caller's own context
    // was read.
    ProjectContext context = projectContext(host, arguments, call);
    for (const auto& track : context.document.timeline.tracks) {
      // The title must match in either case. With an id the item has to be that one; without it,
      // an item whose id was already there before the call is passed over, so an older callout
      // with the same text isn't moved.
      const auto item = std::ranges::find_if(track.items, [&](const TrackItem& i) {
        return i.title == title && (addedID ? i.id == *addedID : !before.contains(i.id));
      });
      if (item == track.items.end()) continue;
      TrackItem placed = *item;
      // A Box holds its centre, then its size, as shares of the canvas. The label above is a band
      // from 0.02 to 0.24 of the height. The one behind keeps the full canvas size but is centred
      // at 0.19, so it sits higher, spanning -0.31 to 0.69.
      placed.box = above ? Box{0.5, 0.13, 0.92, 0.22} : Box{0.5, 0.19, 1, 1};
      std::vector<DocumentChange> changes{DocumentChange::SetItem{std::move(placed)}};
      co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Callout Label"));
      // Leaving here is required as well as enough: `context`, whose tracks the loop walks, has
      // just been moved away.
      co_return;
    }
  } catch (const std::exception&) {
    // The label keeps the box the graphic was given.
  }
}

// The ids of the items titled so, wherever they are.
std::set<std::string> itemsTitled(const EditDocument& document, const std::string& title) {
  // Taken before add_composition runs, this is the `before` set by which placeLabel tells the new
  // graphic from older ones. Two callouts with the same text share a title, so the title alone
  // isn't enough.
  std::set<std::string> ids;
  for (const auto& track : document.timeline.tracks)
    for (const auto& item : track.items)
      if (item.title == title) ids.insert(item.id);
  return ids;
}

// The head-text label of a callout: the words around the sticker's head. The freeze
// is saved already, so a refusal here leaves it.
QCoro::Task<std::string> addHeadTextLabel(ToolHost& host, ToolRegistry* registry, FaceDetectorMaker faces,
                                          Json arguments, ToolCallContext call, std::string text, std::string style,
                                          Callout callout, double sourceMs, double startMs, double durationMs) {
  // Looks for the speaker's head in the held picture, fits its position to the sticker's size and
  // hands everything to addHeadWords. Its answer becomes the `label` of the callout's result.
  const std::string theme = lightLabel(callout.background, callout.color) ? "light" : "dark";
  ProjectContext context = projectContext(host, arguments, call);
  const std::string accent = stringArgument(arguments, "accent").value_or("");
  const std::string path = context.bundle.url.string();
  const std::optional<HeadAnchor> found = co_await locateHead(context, sourceMs, std::move(faces));
  // When no head is found, the usual position and radius stand in, and words.found passes on which
  // of the two it was.
  HeadAnchor head = found.value_or(HeadAnchor{kUsualHeadX, kUsualHeadY, kUsualHeadRadius});
  // The sticker grows or shrinks about the frame's bottom centre, and the head with it.
  if (const double e = callout.scale.value_or(kStickerAsFilmed); std::abs(e - 1) > 0.01) {
    // The centre of scaling is x 0.5, y 1. At size 1.4, a head at (0.6, 0.3) moves to x = 0.1 ×
    // 1.4 + 0.5 = 0.64 and y = 1 - 0.7 × 1.4 = 0.02, and its radius grows 1.4 times.
    head.x = (head.x - 0.5) * e + 0.5;
    head.y = 1 - (1 - head.y) * e;
    head.size *= e;
  }
  // Clamped after the scaling, so the limits hold for the radius the words are laid around,
  // whether it was found, assumed or resized.
  head.size = std::clamp(head.size, kSmallestHeadRadius, kLargestHeadRadius);
  HeadWords words;
  words.project = path;
  words.startMs = startMs;
  words.durationMs = durationMs;
  words.text = text;
  words.accent = accent;
  words.style = style;
  words.theme = theme;
  words.head = head;
  words.found = found.has_value();
  co_return co_await addHeadWords(*registry, std::move(words), call);
}

// Works in two stages. First it inserts a freeze, marks that segment as a callout and commits both
// as one change. Then, if there is `text`, it adds the label through other calls that change the
// project themselves. A label that add_composition refuses is reported in the answer and the saved
// freeze stays.
QCoro::Task<ToolValue> addCallout(ToolHost& host, ToolRegistry* registry, FaceDetectorMaker faces, Json arguments,
                                  ToolCallContext call) {
  // The labels are made through the registry and dereference it, so without one the call answers
  // with an empty object before touching the project.
  if (!registry) co_return Json::object();
  ProjectContext context = projectContext(host, arguments, call);
  // A working copy; context.document stays as it was so that DocumentChange::between can compare
  // the two at the commit.
  EditDocument document = context.document;
  double holdMs = 0;
  // `source_ms` wins when both times are given, and is turned into edited-video time first; a
  // moment with no place in the edit is refused. With neither, the hold is at 0.
  if (const auto source = numberArgument(arguments, "source_ms")) {
    const auto at = document.timeline.outputMs(*source);
    if (!at) throw ToolError("That moment of the recording is cut from the edit.");
    holdMs = *at;
  } else if (const auto output = numberArgument(arguments, "output_ms")) {
    holdMs = *output;
  }
  double durationMs = numberArgument(arguments, "duration_ms").value_or(kCalloutMs);
  Callout callout;
  callout.outline = kCalloutOutline;
  callout.color = std::string(kCalloutColor);
  if (const auto named = stringArgument(arguments, "background")) {
    const auto background = fromText<Callout::Background>(*named);
    if (!background) throw ToolError(std::string(kCalloutBackgrounds));
    callout.background = *background;
  }
  if (const auto color = stringArgument(arguments, "color")) {
    if (!hexRGB(*color)) throw ToolError("color is #RRGGBB.");
    callout.color = *color;
  }
  // A hold outside the range is brought to its end and not refused: 200 becomes 600 and 9000
  // becomes 6000.
  durationMs = std::clamp(durationMs, kShortestCalloutMs, kLongestCalloutMs);
  // A size within 0.01 of 1 leaves `scale` unset, which addHeadTextLabel reads as the person as
  // filmed. Others are held between Callout::kSmallest and kLargest.
  if (const auto size = numberArgument(arguments, "size"); size && std::abs(*size - kStickerAsFilmed) > 0.01)
    callout.scale = std::clamp(*size, Callout::kSmallest, Callout::kLargest);

  const ApplyResult applied = EditApplier::apply({EditOp::FreezeFrame{holdMs, durationMs}}, document.timeline);
  // Nothing applied means there is no freeze to mark, so the call stops before any commit and
  // passes on the first skip reason.
  if (applied.applied == 0) {
    const std::string reason = applied.skipped.empty() ? "no picture at that time" : applied.skipped.front().reason;
    throw ToolError("Can't hold there: " + reason + ".");
  }
  Timeline timeline = applied.timeline;
  // The new segment is found by its start time, as the callout has to be set on that very segment
  // before the timeline is committed.
  const auto held = freezeSegmentIndex(timeline, holdMs);
  if (!held) throw ToolError("The hold didn't land where expected.");
  timeline.segments[*held].callout = callout;
  // The label and the answer use the segment's real start, which may differ from the asked time by
  // up to the search tolerance. This and the source time are read now because `timeline` is moved
  // into the document next.
  const double startMs = timeline.segmentStartsMs()[*held];
  const double heldSourceMs = timeline.segments[*held].sourceStartMs;
  document.timeline = std::move(timeline);
  // Kept before `context` is moved into changeProject; the label request below still needs the
  // project's path.
  const std::string path = context.bundle.url.string();
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Callout"));

  Json answer{{"at_ms", static_cast<std::int64_t>(std::round(startMs))},
              {"duration_ms", durationMs},
              {"background", toText(callout.background)}};
  const auto text = stringArgument(arguments, "text");
  if (!text) co_return answer;
  // Any style but "line" is passed on to the head-text path as it is, with the recording time for
  // finding the head and the edit time for placing the words.
  if (const auto style = stringArgument(arguments, "text_style"); style && *style != kLineLabel) {
    std::string words = co_await addHeadTextLabel(host, registry, std::move(faces), arguments, call, *text, *style,
                                                  callout, heldSourceMs, startMs, durationMs);
    answer["label"] = std::move(words);
    co_return answer;
  }

  const auto [rest, accent] = labelParts(*text, stringArgument(arguments, "accent"));
  const bool above = stringArgument(arguments, "label").value_or(std::string(kLabelBehind)) == "above";
  // The title is also how placeLabel finds the graphic again, so it must be the same string in the
  // request, in itemsTitled and in placeLabel.
  const std::string title = std::string(kCalloutTitle) + *text;
  Json label{{"project", path},
             {"template", "accent-title"},
             {"output_ms", startMs},
             {"duration_ms", durationMs},
             {"title", title},
             {"variables",
              {{"text", rest},
               {"accent", accent},
               {"theme", lightLabel(callout.background, callout.color) ? "light" : "dark"}}}};
  if (!above) label["behind_person"] = true;
  // The inner call is made as the assistant's, but keeps the scratch session of the call being
  // answered.
  ToolCallContext asked = ToolCallContext::assistant();
  asked.scratchSession = call.scratchSession;
  // Read from a freshly fetched project and before add_composition runs; taken afterwards, the set
  // would contain the new graphic and placeLabel would pass over it.
  const std::set<std::string> before = itemsTitled(projectContext(host, arguments, call).document, title);
  const ToolResult added = co_await registry->call("add_composition", std::move(label), asked);
  if (!added.ok) {
    // The hold is already saved, so a refused label is told in the answer, cut to 120 characters,
    // and not thrown.
    answer["label"] = "not added: " + std::string(firstCharacters(added.text, kLabelFailureCharacters));
    co_return answer;
  }
  answer["label"] = *text + (above ? " (above the head)" : " (behind the speaker)");
  std::optional<std::string> addedID;
  // The id is optional in the result. Without a string here, placeLabel falls back on the title
  // and the `before` set.
  if (added.structured && added.structured->contains("id") && added.structured->at("id").is_string())
    addedID = added.structured->at("id").get<std::string>();
  co_await placeLabel(host, arguments, call, title, addedID, before, above);
  co_return answer;
}

// The callout label's ways: a line, or words around the head.
std::vector<std::string> calloutTextStyles() {
  // "line" comes first, followed by every head-text style, so a style added to kHeadTextStyles is
  // suggested here without further change.
  std::vector<std::string> styles{std::string(kLineLabel)};
  for (const auto style : kHeadTextStyles) styles.emplace_back(style);
  return styles;
}

// A list of {from_s, to_s} stretches, as windowsArgument reads it.
ToolParameter windowsParameter(std::string name, std::string description) {
  return param::list(std::move(name), std::move(description), {{"type", "object"}, {"description", "{from_s, to_s}"}});
}

// A strength from none to full, held there: the looks clamp what they are given.
ToolParameter strengthParameter(std::string name, std::string description) {
  return param::number(std::move(name), std::move(description)).range(kNoStrength, kFullStrength).clamped();
}

// Shares its default with isTrue, so the declared value and the one the handler assumes can't
// drift apart.
ToolParameter switchParameter(std::string name, std::string description) {
  return param::boolean(std::move(name), std::move(description)).defaultsTo(kSwitchLeftOut);
}

}  // namespace

// Builds the three tools whose handlers are above. The handlers keep plain pointers to the host
// and the registry, so both must outlive the returned tools; `faces` and `depth` are copied into
// the handlers that need them.
std::vector<AgentTool> personLookTools(ToolHost& host, ToolRegistry* registry, FaceDetectorMaker faces,
                                       std::function<DepthModelAccess()> depth) {
  ToolHost* h = &host;
  std::vector<AgentTool> tools;

  AgentTool atmosphere = editingTool(
      "set_atmosphere", "Fog and light behind you",
      "Depth on a talking head: `fog` (0\u20131) softens and hazes the room behind the speaker, `light` (0\u20131) "
      "puts a soft glow of their silhouette on the wall behind them, in `color` (#RRGGBB, default white). Only while "
      "the camera fills the frame; under graphics and captions. Uses the depth model (downloads 25 MB once) so things "
      "as near as the speaker stay sharp; `off` true removes it. Try fog 0.5, or light 0.6 with the brand colour.",
      {param::project(), strengthParameter("fog", "0\u20131 (0 is none)"),
       strengthParameter("light", "0\u20131 (0 is none)"), param::string("color", "#RRGGBB for the haze and glow"),
       switchParameter("off", "Remove it")});
  // Repeating the same call sets the same values again. set_person_look is marked likewise, but
  // add_callout is not, since each call adds another hold.
  atmosphere.idempotent = true;
  atmosphere.run = [h, depth](Json arguments, ToolCallContext call) {
    return setAtmosphere(*h, depth, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(atmosphere));

  AgentTool look = editingTool(
      "set_person_look", "Outline, glow and background looks",
      "Effects on the cut-out speaker while the camera fills the frame: `outline` (0\u20131, a sticker stroke) in "
      "`outline_color`, `glow` (0\u20131, a neon halo) in `glow_color`, `background` none / mono (black and white) / "
      "dim with the speaker in full colour, `effect_behind` (the video's stylised look from set_effect, e.g. "
      "halftone, on the background only), and `spotlight`: the background dims during stretches, either "
      "`spotlight_key_phrases` true (the hook and key phrases, found on this computer) or `spotlight` [{from_s, "
      "to_s}] in recording time. Under graphics and captions. `off` true removes it all.",
      {param::project(), strengthParameter("outline", "0\u20131"), param::string("outline_color", "#RRGGBB"),
       strengthParameter("glow", "0\u20131"), param::string("glow_color", "#RRGGBB"),
       param::string("background", "Behind the speaker", {"none", "mono", "dim"})
           .whenOutside(std::string(kLookBackgrounds)),
       param::boolean("effect_behind", "The stylised look on the background only"),
       switchParameter("spotlight_key_phrases", "Spotlight the hook and key phrases"),
       windowsParameter("spotlight", "Spotlight stretches, recording time"), switchParameter("off", "Remove it all")});
  look.idempotent = true;
  look.run = [h](Json arguments, ToolCallContext call) {
    return setPersonLook(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(look));

  AgentTool callout = editingTool(
      "add_callout", "Freeze-frame callout",
      "A sticker moment: the picture holds at `output_ms` (or `source_ms`, recording time) for `duration_ms`, "
      "the person becomes a cut-out sticker with a white stroke and a soft shadow over a swapped "
      "`background` (color: a flat `color`, default yellow; halftone; mono), and a label slides in: `text`, with "
      "`accent` the word set apart, `label` behind (default: big, behind the sticker, so the head overlaps it) or "
      "above (in the band over the head). Best on a punchline, a number or a name. One per idea; two or three in a "
      "video at most.",
      {param::project(), param::number("output_ms", "When, edited-video time"),
       param::number("source_ms", "Or when, recording time"),
       param::number("duration_ms", "Hold length")
           .range(kShortestCalloutMs, kLongestCalloutMs, "ms")
           .clamped()
           .defaultsTo(kCalloutMs),
       param::string("text", "The label"), param::string("accent", "One word of the label to set apart"),
       param::string("background", "Behind the sticker", {"color", "halftone", "mono"})
           .whenOutside(std::string(kCalloutBackgrounds))
           .defaultsTo(toText(Callout{}.background)),
       param::string("color", "#RRGGBB for the color background").defaultsTo(kCalloutColor),
       // Read by the handler: anything but above is behind, anything but line is a
       // head-text style the graphic reads (or falls back from).
       param::string("label", "Where the label goes").suggesting({"behind", "above"}).defaultsTo(kLabelBehind),
       param::string("text_style", "line or a head-text style around the head")
           .suggesting(calloutTextStyles())
           .defaultsTo(kLineLabel),
       param::number("size", "The sticker's size, \u00d7 the person as filmed (0.5\u20131.4)")
           .range(Callout::kSmallest, Callout::kLargest)
           .clamped()
           .defaultsTo(kStickerAsFilmed)});
  // The handler may run many times, so the coroutine gets its own copy of `faces` and just the
  // call's arguments are moved.
  callout.run = [h, registry, faces](Json arguments, ToolCallContext call) {
    return addCallout(*h, registry, faces, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(callout));
  return tools;
}

// Built apart from personLookTools and needing just the host: focusPull stores windows and neither
// downloads the depth model nor calls other tools. The host is kept as a pointer and must outlive
// the tool.
AgentTool focusPullTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool = editingTool(
      "focus_pull", "Focus pulls",
      "The room behind the speaker blurs by depth for a beat, as if the lens racked focus onto them, then eases "
      "back: on the hook and key phrases (`key_phrases` true, found on this computer) or `pulls` [{from_s, to_s}] in "
      "recording time. While the camera fills the frame; uses the depth model (downloads 25 MB once) so things as "
      "near as the speaker stay sharp. `off` true removes them (fog and light stay).",
      {param::project(), param::boolean("key_phrases", "Pull focus on the hook and key phrases"),
       windowsParameter("pulls", "Stretches, recording time"), switchParameter("off", "Remove the focus pulls")});
  tool.run = [h](Json arguments, ToolCallContext call) { return focusPull(*h, std::move(arguments), std::move(call)); };
  return tool;
}

}  // namespace brevanto
