// The looks of a whole edit for the assistant: after the motion tools, set_effect
// gives the picture a print or screen look (or takes it away), set_grade colours the
// camera or one clip or image, from a look, adjustments and a .cube file; each as
// one undo step.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/looks/CubeLUT.h"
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
constexpr std::string_view kLocalLutOnly = "A LUT file can only be added on this computer.";

ToolParameter within(ToolParameter parameter, Bounds bounds, std::string_view unit = {}) {
  return std::move(parameter).range(bounds.low, bounds.high, unit).clamped();
}

// The line each look is listed with in the tool's description.
std::string_view kindLine(FrameEffectLook::Kind kind) {
  using K = FrameEffectLook::Kind;
  switch (kind) {
    case K::dither:
      return "1-bit ordered dither, ink on paper";
    case K::halftone:
      return "newspaper dots on paper";
    case K::ascii:
      return "characters on black, like a terminal";
    case K::riso:
      return "two inks slightly off register, on paper";
    case K::glass:
      return "ribbed glass in front of the picture";
    case K::pixel:
      return "big square pixels";
  }
  return {};
}

// A string parameter whose schema lists the words while the handler judges what
// it is given.
ToolParameter listing(std::string name, std::string text, const std::vector<std::string>& words) {
  return param::string(std::move(name), std::move(text)).withShape({{"enum", words}});
}

QCoro::Task<ToolValue> setEffect(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const std::optional<FrameEffect>& effect = context.document.effect;
  // An effect the edit holds in a form that does not read is replaced whole.
  std::optional<FrameEffectLook> look;
  if (effect) look = FrameEffectLook::read(effect->value.get());
  if (const auto kindText = stringArgument(arguments, "kind")) {
    if (*kindText == "none") {
      look.reset();
    } else {
      const auto kind = fromText<FrameEffectLook::Kind>(*kindText);
      if (!kind) throw ToolError("Unknown effect " + *kindText + ".");
      // A kind passed starts that kind's own size, as choosing it in the inspector does.
      look = FrameEffectLook::ofKind(*kind, look);
    }
  } else if (!look) {
    throw ToolError("Pass `kind` first.");
  }
  if (!look) {
    // Nothing to take away makes no step.
    if (effect) {
      std::vector<DocumentChange> changes{DocumentChange::SetEffect{std::nullopt}};
      co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Effect"));
    }
    co_return Json("No effect.");
  }
  if (const auto amount = numberArgument(arguments, "amount"))
    look->amount = std::clamp(*amount, kShare.low, kShare.high);
  if (const auto size = numberArgument(arguments, "size")) look->size = std::clamp(*size, kShare.low, kShare.high);
  if (const auto color = boolArgument(arguments, "color")) look->color = *color;
  std::vector<DocumentChange> changes{DocumentChange::SetEffect{FrameEffect{look->toJson()}}};
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Effect"));
  co_return Json("Effect: " + std::string(FrameEffectLook::displayName(look->kind)) + ".");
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
  const auto lut = stringArgument(arguments, "lut");
  // A remote caller never reaches a file of this computer by naming it: refused
  // before anything is read.
  if (lut && *lut != "none" && call.remote) throw ToolError(std::string(kLocalLutOnly));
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
  if (lut && *lut == "none") {
    grade.lut.reset();
  } else if (lut) {
    // Read only as a regular file of bounded size, checked as a table, then copied
    // into the project; a failure stores nothing of this call.
    try {
      grade.lut = CubeLUT::importFile(std::filesystem::path(*lut), context.bundle.url);
    } catch (const Error& e) {
      throw ToolError(e.what());
    }
  }
  if (const auto amount = numberArgument(arguments, "lut_amount"))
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
  std::vector<AgentTool> tools = motionTools(host);
  std::vector<std::string> kinds;
  std::string kindEntries;
  for (auto kind : allCases<FrameEffectLook::Kind>()) {
    kinds.emplace_back(toText(kind));
    kindEntries += (kindEntries.empty() ? "" : ", ") + kinds.back() + " (" + std::string(kindLine(kind)) + ")";
  }
  kinds.emplace_back("none");
  AgentTool tool = editingTool(
      "set_effect", "Stylised look",
      "A stylised look over the whole picture (captions stay sharp): `kind` " + kindEntries +
          ", or none. `amount` 0\u20131 mixes it over the picture, `size` 0\u20131 sets cells or ribs small to large, "
          "`color` keeps the picture's colours (dither, halftone, ascii). Only what you pass changes.",
      {
          param::project(),
          listing("kind", "The look", kinds),
          within(param::number("amount", "0\u20131").defaultsTo(1), kShare),
          within(param::number("size", "0\u20131"), kShare),
          param::boolean("color", "Keep the picture's colours"),
      });
  tool.idempotent = true;
  tool.run = [h](Json arguments, ToolCallContext call) { return setEffect(*h, std::move(arguments), std::move(call)); };
  tools.push_back(std::move(tool));

  std::vector<std::string> looks;
  for (auto look : Grade::allLooks()) looks.emplace_back(toText(look));
  looks.emplace_back("none");
  AgentTool grade = editingTool(
      "set_grade", "Colour",
      "Colour the camera (default) or a clip/image (`id`): a `look` (" + lookList() +
          ") at `intensity` 0\u20131, `exposure` (stops, \u22122\u20262), `contrast`, `saturation`, `temperature`, "
          "`tint` (\u22121\u20261), `vignette` (0\u20131), and film effects `grain`, `bloom` (highlights glow) and "
          "`aberration` (red/blue fringes), each 0\u20131 (0 turns one off), and `lut`, a .cube colour look file (from "
          "a colourist or camera maker) with `lut_amount`. Only what you pass changes; `clear: true` removes the "
          "grade.",
      {
          param::project(),
          param::string("id", "A clip or image id; omit for the camera"),
          // A word of no look removes the look, as none does.
          param::string("look", "Look").suggesting(looks),
          param::string("lut", "A .cube colour look file (absolute path; copied into the project), or \"none\""),
          within(param::number("lut_amount", "How much of the LUT, 0\u20131").defaultsTo(1), kShare),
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
  grade.idempotent = true;
  grade.run = [h](Json arguments, ToolCallContext call) { return setGrade(*h, std::move(arguments), std::move(call)); };
  tools.push_back(std::move(grade));
  return tools;
}

}  // namespace brevanto
