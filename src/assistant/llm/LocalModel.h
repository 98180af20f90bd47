#pragma once
// Thread: main. The language model on this computer: the provider set up as "This
// computer (local)", reached only at a loopback address, so that what it is asked
// (a take's words) stays on the machine. Used where a feature wants a model's
// answer without sending anything away; with no such provider it is unavailable.

#include <memory>
#include <string>

#include <QCoro/QCoroTask>

#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

class LocalModel {
 public:
  explicit LocalModel(LLMProviderSettings settings);

  // Whether the provider is this computer's, at an address on this computer.
  bool isAvailable() const;

  // One answer to the prompt under the instructions, asked to follow the JSON
  // schema (named schemaName) and read as JSON. Throws LLMError when the request
  // fails and DecodingError when the answer is not JSON; refuses (LLMError) when
  // the model is not available.
  QCoro::Task<Json> respond(std::string instructions, std::string prompt, Json schema, std::string schemaName) const;

  // Where requests go; the program's own transport unless a test gives another.
  std::shared_ptr<HttpLineTransport> transport = HttpLineTransport::standard();

 private:
  LLMProviderSettings settings_;
};

}  // namespace brevanto
