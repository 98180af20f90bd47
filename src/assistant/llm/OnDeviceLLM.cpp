#include "assistant/llm/OnDeviceLLM.h"

#include <algorithm>

#include <QUuid>

#include "assistant/llm/LLMError.h"
#include "assistant/llm/StreamedAnswer.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

LLMError notReady() {
  return LLMError::unavailable(OnDeviceLLM::unavailableMessage().value_or("On-device model unavailable."));
}

}  // namespace

QCoro::Task<std::string> OnDeviceTool::call(Json arguments) const {
  LLMToolCall toolCall{makeCallID(), name, dumpCompact(arguments)};
  co_return co_await execute(std::move(toolCall));
}

std::string OnDeviceTool::makeCallID() {
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  return "ondevice_" + uuid.left(8).toStdString();
}

GenerationSchema OnDeviceToolBridge::generationSchema(const LLMToolSpec& spec) {
  const auto parameters = streamed::object(spec.parametersJSON);
  if (!parameters) throw LLMError::decoding(spec.name + ": parameters are not a JSON object");
  std::vector<std::string> required;
  if (const Json* list = findKey(*parameters, "required");
      list != nullptr && list->is_array() &&
      std::all_of(list->begin(), list->end(), [](const Json& v) { return v.is_string(); }))
    for (const auto& name : *list) required.push_back(name.get<std::string>());

  GenerationSchema out{spec.name, spec.description, {}};
  const Json* properties = findKey(*parameters, "properties");
  if (properties == nullptr || !properties->is_object()) return out;
  // The object keeps its keys in ascending byte order, whatever the text's order.
  for (const auto& [name, value] : properties->items()) {
    const Json* type = value.is_object() ? findKey(value, "type") : nullptr;
    if (type == nullptr || !type->is_string())
      throw LLMError::decoding(spec.name + "." + name + ": property has no type");
    GenerationSchema::Property property;
    property.name = name;
    if (const Json* description = findKey(value, "description"); description != nullptr && description->is_string())
      property.description = description->get<std::string>();
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "string") {
      property.kind = GenerationSchema::Kind::text;
      const Json* choices = findKey(value, "enum");
      if (choices != nullptr && choices->is_array() && !choices->empty() &&
          std::all_of(choices->begin(), choices->end(), [](const Json& v) { return v.is_string(); })) {
        property.kind = GenerationSchema::Kind::choice;
        property.choiceName = spec.name + "_" + name;
        for (const auto& choice : *choices) property.choices.push_back(choice.get<std::string>());
      }
    } else if (kind == "integer") {
      property.kind = GenerationSchema::Kind::integer;
    } else if (kind == "number") {
      property.kind = GenerationSchema::Kind::number;
    } else if (kind == "boolean") {
      property.kind = GenerationSchema::Kind::boolean;
    } else {
      throw LLMError::decoding(spec.name + "." + name + ": unsupported type " + kind);
    }
    property.isOptional = std::find(required.begin(), required.end(), name) == required.end();
    out.properties.push_back(std::move(property));
  }
  return out;
}

std::vector<OnDeviceTool> OnDeviceToolBridge::tools(const std::vector<LLMToolSpec>& specs,
                                                    const OnDeviceTool::Execute& execute) {
  std::vector<OnDeviceTool> out;
  for (const auto& spec : specs) {
    try {
      out.push_back({spec.name, spec.description, generationSchema(spec), execute});
    } catch (const LLMError&) {
      // A tool the model cannot express is simply not offered.
    }
  }
  return out;
}

std::vector<std::string> OnDeviceToolBridge::supportedToolNames(const std::vector<LLMToolSpec>& specs) {
  std::vector<std::string> out;
  for (const auto& tool : tools(specs, nullptr)) out.push_back(tool.name);
  return out;
}

bool OnDeviceLLM::isAvailable() { return false; }

std::optional<std::string> OnDeviceLLM::unavailableMessage() {
  if (isAvailable()) return std::nullopt;
  return std::string(kUnavailable);
}

QCoro::Task<Json> OnDeviceLLM::generate(std::string, GenerationSchema) const {
  if (!isAvailable()) throw notReady();
  co_return Json();
}

LLMStream<std::string> OnDeviceLLM::stream(const std::string&, const std::vector<OnDeviceTool>&) const {
  return LLMStream<std::string>::failed(notReady());
}

}  // namespace brevanto
