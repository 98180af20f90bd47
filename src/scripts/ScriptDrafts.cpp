#include "scripts/ScriptDrafts.h"

namespace brevanto {

ScriptDrafts::ScriptDrafts() = default;

}  // namespace brevanto
