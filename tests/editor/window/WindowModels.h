#pragma once
// The editor model of the offscreen window tests: the player on a clock the test
// moves, and the composition built as the editor builds it, without graphics (their
// pages would need the page renderer).

#include <memory>
#include <stop_token>
#include <utility>

#include "compositor/CompositionBuilder.h"
#include "editor/EditorModel.h"
#include "foundation/Error.h"
#include "player/TimeSource.h"

namespace brevanto::testing {

class NoPages : public BuildServices {
 public:
  FrameSequence renderComposition(const TrackItem&, const ProjectBundle&, const CompositionVariables&, double,
                                  double) override {
    throw Error("no page renderer in this test");
  }
};

inline EditorModel::Environment modelWithoutPages() {
  EditorModel::Environment model;
  model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  model.build = [](const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                   std::stop_token stop) {
    BuildOptions options;
    options.stop = std::move(stop);
    NoPages services;
    return buildComposition(bundle, manifest, document, options, services);
  };
  return model;
}

}  // namespace brevanto::testing
