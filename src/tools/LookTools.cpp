// The looks of a whole edit for the assistant: set_effect gives the picture a
// print or screen look (or takes it away) as one undo step.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "model/looks/FrameEffectLook.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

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

QCoro::Task<ToolValue> setEffect(ToolHost& host, Json arguments) {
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

  ProjectContext context = callerContext(host, arguments);
  EditDocument document = context.document;
  if (kindText && *kindText == "none") {
    if (!document.effect) co_return Json("There is no frame effect to clear.");
    document.effect.reset();
    co_await editProject(std::move(document), std::move(context), QString::fromLatin1("Effect"));
    co_return Json("Frame effect removed.");
  }
  // An effect the edit holds in a form that does not read is replaced whole.
  std::optional<FrameEffectLook> look;
  if (document.effect) look = FrameEffectLook::read(document.effect->value.get());
  if (!look) {
    if (!kind) throw ToolError("Name a kind for the frame effect: " + kindList() + ".");
    look = FrameEffectLook{*kind, 1, std::nullopt, false};
  }
  if (kind) look->kind = *kind;
  if (amount) look->amount = std::clamp(*amount, 0.0, 1.0);
  if (size) look->size = std::clamp(*size, 0.0, 1.0);
  if (color) look->color = *color;
  document.effect = FrameEffect{look->toJson()};
  co_await editProject(std::move(document), std::move(context), QString::fromLatin1("Effect"));
  co_return Json{
      {"effect", look->toJson()},
      {"message", fmt::format("{} at {:.0f}%.", FrameEffectLook::displayName(look->kind), look->amount * 100)}};
}

}  // namespace

std::vector<AgentTool> lookTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "set_effect";
  tool.title = "Set frame effect";
  tool.description =
      "Give the whole picture a print or screen look, drawn under the captions: dither, halftone, ascii, riso "
      "(two-ink print), glass (fluted glass) or pixel; `none` removes it. Only what is passed changes.";
  auto number = [](std::string_view description) { return Json{{"type", "number"}, {"description", description}}; };
  std::vector<std::string> kinds{"none"};
  for (auto kind : allCases<FrameEffectLook::Kind>()) kinds.emplace_back(toText(kind));
  tool.properties = {
      {"project", projectProperty()},
      {"kind", stringProperty("Which effect, or none to remove it", kinds)},
      {"amount", number("How much of the effect, 0 to 1 (a new effect: 1)")},
      {"size", number("Pattern size, 0 (small cells) to 1 (large); left out: the kind's own")},
      {"color", Json{{"type", "boolean"}, {"description", "Keep the picture's colours (dither, halftone, ascii)"}}},
  };
  tool.remote = true;
  tool.run = [h](Json arguments) { return setEffect(*h, std::move(arguments)); };
  return {std::move(tool)};
}

}  // namespace brevanto
