#pragma once

// The example project with real media (test-pattern screen and camera, spoken
// words), made in the build folder by the project's own script and loaded, for
// the benchmarks that draw, play or export an edit.

#include <cstdlib>
#include <filesystem>

#include "foundation/Files.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "support/Processes.h"

namespace brevanto::bench {

struct ExampleProject {
  ProjectBundle bundle;
  Manifest manifest;
  EditDocument edit;
};

inline ExampleProject loadExampleProject() {
  const std::filesystem::path folder = BV_BINARY_DIR "/examples";
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", folder.string()});
  ExampleProject x;
  x.bundle = ProjectBundle{folder / "example.brevn"};
  x.manifest = Manifest::load(x.bundle.url);
  x.edit = EditDocument::decode(readFile(x.bundle.url / ProjectBundle::editFile));
  return x;
}

// Seconds of media a benchmark plays or exports: BREVANTO_BENCH_SECONDS, or the
// benchmark's own default.
inline double benchSeconds(double fallback) {
  const char* v = std::getenv("BREVANTO_BENCH_SECONDS");
  return v != nullptr && std::atof(v) > 0 ? std::atof(v) : fallback;
}

}  // namespace brevanto::bench
