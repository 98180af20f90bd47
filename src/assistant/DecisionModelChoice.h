#pragma once
// Thread: any. Which decision model answers the program's quick judgments, as the
// assistant's decision_model tool and `brevanto decisions` both read and store it.

#include "foundation/Json.h"

namespace brevanto {

class SecretStore;
class Settings;

// The provider chosen, whether it is ready, what it lacks, its model, endpoint and
// what it can do (never a key).
Json decisionModelReport(const Settings& settings, SecretStore& secrets);
// Stores the given choices (provider, mirn_account, mirn_model, teyo_endpoint,
// teyo_model) in that order, each once it passes its check; throws ToolError at the
// first that does not (those before it stay stored). Returns the report.
Json configureDecisionModel(Settings& settings, SecretStore& secrets, const Json& arguments);

}  // namespace brevanto
