#include "tools/ToolFamilies.h"

namespace brevanto {

ToolRegistry::Families toolFamilies(ToolHost& host) {
  ToolHost* h = &host;
  return {
      {"projectTools", [h](ToolRegistry&) { return projectTools(*h); }},
      {"transcriptTools", [h](ToolRegistry&) { return transcriptTools(*h); }},
      {"quickTools", [h](ToolRegistry&) { return quickTools(*h); }},
      {"exportTools", [h](ToolRegistry&) { return exportTools(*h); }},
      {"compressTools", [](ToolRegistry&) { return compressTools(); }},
  };
}

}  // namespace brevanto
