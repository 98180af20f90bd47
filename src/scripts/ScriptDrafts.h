#pragma once
// Thread: main. The script draft being written and the report on it; made empty at
// start-up.

namespace brevanto {

class ScriptDrafts {
 public:
  ScriptDrafts();
  bool hasCurrent() const { return false; }
};

}  // namespace brevanto
