// The looks of a whole edit for the assistant: set_effect gives the picture a
// print or screen look (or takes it away), set_grade colours the camera or one clip
// or image; each as one undo step.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "model/looks/FrameEffectLook.h"
#include "model/looks/Grade.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// The ranges looks are held to: a share (amounts, sizes, film effects, the
// intensity and the vignette), a signed adjustment, and the exposure in stops.
struct Bounds {
  double low;
  double high;
};
constexpr Bounds kShare{0, 1};
constexpr Bounds kSigned{-1, 1};
constexpr Bounds kStops{-2, 2};
// A grade is cleared only when asked.
constexpr bool kKeepGrade = false;

ToolParameter within(ToolParameter parameter, Bounds bounds, std::string_view unit = {}) {
  return std::move(parameter).range(bounds.low, bounds.high, unit).clamped();
}

std::string kindList() {
  std::string out;
  for (auto kind : allCases<FrameEffectLook::Kind>()) out += (out.empty() ? "" : ", ") + std::string(toText(kind));
  return out;
}

// A number argument that must be finite when it is given at all.
std::optional<double> finiteArgument(const Json& arguments, std::string_view key) {
  if (!arguments.is_object() || !arguments.contains(std::string(key))) return std::nullopt;
  const auto v = doubleArgument(arguments, key);
  if (!v || !std::isfinite(*v)) throw ToolError(fmt::format("`{}` must be a number from 0 to 1.", key));
  return v;
}

QCoro::Task<ToolValue> setEffect(ToolHost& host, Json arguments, ToolCallContext call) {
  const auto kindText = stringArgument(arguments, "kind");
  std::optional<FrameEffectLook::Kind> kind;
  if (kindText && *kindText != "none") {
    kind = fromText<FrameEffectLook::Kind>(*kindText);
    if (!kind) throw ToolError("The kind must be one of " + kindList() + ", or none.");
  }
  // Checked before anything is read, so a bad call changes nothing.
  const auto amount = finiteArgument(arguments, "amount");
  const auto size = finiteArgument(arguments, "size");
  const auto color = boolArgument(arguments, "color");

  ProjectContext context = projectContext(host, arguments, call);
  const std::optional<FrameEffect>& effect = context.document.effect;
  if (kindText && *kindText == "none") {
    if (!effect) co_return Json("There is no frame effect to clear.");
    std::vector<DocumentChange> changes{DocumentChange::SetEffect{std::nullopt}};
    co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Effect"));
    co_return Json("Frame effect removed.");
  }
  // An effect the edit holds in a form that does not read is replaced whole.
  std::optional<FrameEffectLook> look;
  if (effect) look = FrameEffectLook::read(effect->value.get());
  if (!look && !kind) throw ToolError("Name a kind for the frame effect: " + kindList() + ".");
  // A kind passed starts that kind's own size, as choosing it in the inspector does.
  if (kind) look = FrameEffectLook::ofKind(*kind, look);
  if (amount) look->amount = std::clamp(*amount, kShare.low, kShare.high);
  if (size) look->size = std::clamp(*size, kShare.low, kShare.high);
  if (color) look->color = *color;
  std::vector<DocumentChange> changes{DocumentChange::SetEffect{FrameEffect{look->toJson()}}};
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Effect"));
  co_return Json{
      {"effect", look->toJson()},
      {"message", fmt::format("{} at {:.0f}%.", FrameEffectLook::displayName(look->kind), look->amount * 100)}};
}

std::string lookList() {
  std::string out;
  for (auto look : Grade::allLooks()) out += (out.empty() ? "" : ", ") + std::string(toText(look));
  return out;
}

// The film effects: a number above 0 is stored (at most 1), 0 or less turns it off.
void setFilmEffect(std::optional<double>& field, const Json& arguments, std::string_view key) {
  const auto v = doubleArgument(arguments, key);
  if (!v || std::isnan(*v)) return;
  if (*v > kShare.low)
    field = std::min(*v, kShare.high);
  else
    field.reset();
}

QCoro::Task<ToolValue> setGrade(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const auto id = stringArgument(arguments, "id");
  // The edit's grade, or the item's.
  std::optional<Grade> edited = context.document.grade;
  std::optional<TrackItem> item;
  if (id) {
    const auto at = context.document.timeline.locateItem(*id);
    if (!at) throw ToolError("No item with that id.");
    item = context.document.timeline.tracks[at->track].items[at->item];
  }
  std::optional<Grade>* target = item ? &item->grade : &edited;
  Grade grade = target->value_or(Grade{});
  if (boolArgument(arguments, "clear").value_or(kKeepGrade)) grade = Grade{};
  if (const auto look = stringArgument(arguments, "look"))
    grade.look = *look == "none" ? std::nullopt : fromText<Grade::Look>(*look);
  if (const auto amount = doubleArgument(arguments, "lut_amount"); amount && std::isfinite(*amount))
    grade.lutAmount = std::clamp(*amount, kShare.low, kShare.high);
  const std::tuple<std::string_view, double Grade::*, Bounds> adjustments[] = {
      {"intensity", &Grade::intensity, kShare},      {"exposure", &Grade::exposure, kStops},
      {"contrast", &Grade::contrast, kSigned},       {"saturation", &Grade::saturation, kSigned},
      {"temperature", &Grade::temperature, kSigned}, {"tint", &Grade::tint, kSigned},
      {"vignette", &Grade::vignette, kShare},
  };
  for (const auto& [key, field, bounds] : adjustments) {
    const auto v = doubleArgument(arguments, key);
    if (!v || !std::isfinite(*v)) continue;
    grade.*field = std::clamp(*v, bounds.low, bounds.high);
  }
  setFilmEffect(grade.grain, arguments, "grain");
  setFilmEffect(grade.bloom, arguments, "bloom");
  setFilmEffect(grade.aberration, arguments, "aberration");
  if (grade.isNeutral())
    target->reset();
  else
    *target = grade;
  const bool removed = !target->has_value();
  std::vector<DocumentChange> changes;
  if (item)
    changes.push_back(DocumentChange::SetItem{std::move(*item)});
  else
    changes.push_back(DocumentChange::SetGrade{std::move(edited)});
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Colour"));
  if (removed) co_return Json("Grade removed.");
  std::string answer = "Graded " + (id ? *id : std::string("the camera"));
  if (grade.look) answer += ": " + std::string(Grade::label(*grade.look));
  co_return Json(answer + ".");
}

}  // namespace

std::vector<AgentTool> lookTools(ToolHost& host) {
  ToolHost* h = &host;
  std::vector<std::string> kinds{"none"};
  for (auto kind : allCases<FrameEffectLook::Kind>()) kinds.emplace_back(toText(kind));
  AgentTool tool = editingTool(
      "set_effect", "Set frame effect",
      "Give the whole picture a print or screen look, drawn under the captions: dither, halftone, ascii, riso "
      "(two-ink print), glass (fluted glass) or pixel; `none` removes it. Only what is passed changes.",
      {
          param::project(),
          param::string("kind", "Which effect, or none to remove it", kinds),
          within(param::number("amount", "How much of the effect, 0 to 1 (a new effect: 1)"), kShare),
          within(param::number("size", "Pattern size, 0 (small cells) to 1 (large); left out: the kind's own"), kShare),
          param::boolean("color", "Keep the picture's colours (dither, halftone, ascii)"),
      });
  tool.run = [h](Json arguments, ToolCallContext call) { return setEffect(*h, std::move(arguments), std::move(call)); };

  std::vector<std::string> looks;
  for (auto look : Grade::allLooks()) looks.emplace_back(toText(look));
  looks.emplace_back("none");
  AgentTool grade = editingTool(
      "set_grade", "Colour",
      "Colour the camera (default) or a clip/image (`id`): a `look` (" + lookList() +
          ") at `intensity` 0\u20131, `exposure` (stops, \u22122\u20262), `contrast`, `saturation`, `temperature`, "
          "`tint` (\u22121\u20261), `vignette` (0\u20131), and film effects `grain`, `bloom` (highlights glow) and "
          "`aberration` (red/blue fringes), each 0\u20131 (0 turns one off). Only what you pass changes; `clear: true` "
          "removes the grade.",
      {
          param::project(),
          param::string("id", "A clip or image id; omit for the camera"),
          param::string("look", "Look", looks),
          within(param::number("lut_amount", "How much of the colour look file, 0\u20131 (default 1)"), kShare),
          within(param::number("intensity", "0\u20131"), kShare),
          within(param::number("exposure", "Stops"), kStops, "stops"),
          within(param::number("contrast", "\u22121\u20261"), kSigned),
          within(param::number("saturation", "\u22121\u20261"), kSigned),
          within(param::number("temperature", "\u22121\u20261"), kSigned),
          within(param::number("tint", "\u22121\u20261"), kSigned),
          within(param::number("vignette", "0\u20131"), kShare),
          within(param::number("grain", "Film grain 0\u20131"), kShare),
          within(param::number("bloom", "Glow 0\u20131"), kShare),
          within(param::number("aberration", "Chromatic aberration 0\u20131"), kShare),
          param::boolean("clear", "Remove the grade").defaultsTo(kKeepGrade),
      });
  grade.run = [h](Json arguments, ToolCallContext call) { return setGrade(*h, std::move(arguments), std::move(call)); };
  return {std::move(tool), std::move(grade)};
}

}  // namespace brevanto
