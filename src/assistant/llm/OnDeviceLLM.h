#pragma once
// Thread: main for the model calls; the bridge's conversions on any thread.
//
// The route to a language model the operating system provides on this computer.
// Linux provides none: the route tells so in one sentence, its calls end at once
// with that sentence, and the bridge still turns the program's tool specifications
// into the small generation schema such a model takes, so only the tools it can
// express would be offered.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/llm/LLMStream.h"
#include "assistant/llm/LLMTool.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

// An object schema built at run time: named properties of plain types or a choice
// among fixed strings.
struct GenerationSchema {
  enum class Kind { text, integer, number, boolean, choice };

  struct Property {
    std::string name;
    std::optional<std::string> description;
    Kind kind = Kind::text;
    // A choice's name ("tool_property") and its strings.
    std::string choiceName;
    std::vector<std::string> choices;
    bool isOptional = true;
    bool operator==(const Property&) const = default;
  };

  std::string name;
  std::string description;
  std::vector<Property> properties;  // in ascending order of their names
  bool operator==(const GenerationSchema&) const = default;
};

// One of the program's tools as the model's conversation calls it.
struct OnDeviceTool {
  using Execute = std::function<QCoro::Task<std::string>(LLMToolCall)>;

  std::string name;
  std::string description;
  GenerationSchema parameters;
  Execute execute;  // callable from any thread; cannot fail

  // The model's arguments as one call with an id of its own; answers the tool's text.
  QCoro::Task<std::string> call(Json arguments) const;
  // "ondevice_" and eight upper-case hexadecimal digits of a fresh UUID.
  static std::string makeCallID();
};

struct OnDeviceToolBridge {
  // Throws LLMError::decoding naming the tool (and the property).
  static GenerationSchema generationSchema(const LLMToolSpec& spec);
  // One tool per spec whose schema converts, in order; the rest are left out.
  static std::vector<OnDeviceTool> tools(const std::vector<LLMToolSpec>& specs, const OnDeviceTool::Execute& execute);
  static std::vector<std::string> supportedToolNames(const std::vector<LLMToolSpec>& specs);
};

class OnDeviceLLM {
 public:
  static constexpr std::string_view kUnavailable =
      "There is no on-device model on this computer: set up a cloud provider or a model server with brevanto llm use "
      "(and brevanto llm key for its key).";

  explicit OnDeviceLLM(std::optional<std::string> given = std::nullopt) : instructions(std::move(given)) {}

  std::optional<std::string> instructions;

  static bool isAvailable();
  // Nothing when the model is ready, else the sentence that says why not.
  static std::optional<std::string> unavailableMessage();

  // One answer matching the schema, as JSON.
  QCoro::Task<Json> generate(std::string prompt, GenerationSchema schema) const;
  // The answer's text as it grows; the model calls the tools by itself.
  LLMStream<std::string> stream(const std::string& prompt, const std::vector<OnDeviceTool>& tools) const;
};

}  // namespace brevanto
