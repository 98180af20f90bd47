#pragma once
// Thread: any; pure functions. Plans for the recording recipes: the generation jobs
// in order, the speaker shots for close-ups and the notes shown before anything
// runs, from the recording's words, its length and the person's choices; and the
// estimate of a run.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "model/recipes/RecipeMoments.h"
#include "model/recipes/RecipePlan.h"
#include "model/transcript/Transcript.h"

namespace brevanto::RecipePlanner {

RecipePlan deviceMockup(std::span<const Word> words, const Options& options, double durationMs);

// `speakers` are the transcript's labelled speaker names; only their count matters.
RecipePlan podcastMulticam(std::span<const Word> words, const std::vector<std::string>& speakers,
                           const Options& options, double durationMs);

// `projectName` is absent while the recording keeps its default name.
RecipePlan hookIntro(std::span<const Word> words, const std::optional<std::string>& projectName, const Options& options,
                     double durationMs);

// Wide and close shots following the speaker turns.
std::vector<RecipePlan::Shot> shots(std::span<const RecipeMoments::Turn> turns, double durationMs);

// Where the device mock-up stops when it does not cover the whole video: just
// after the first sentence that ends between 5 and 12 s, else at 8 s.
double mockupEndMs(std::span<const Word> words, double durationMs);

// The first 24 words, or "this recording".
std::string subject(std::span<const Word> words);

// One flow the run needs: its expected seconds and the model files it loads.
struct FlowCost {
  double seconds = 0;
  std::vector<std::string> models;
};

// The estimated seconds of a run: the flows' seconds, 240 more when a model file
// must be fetched first, 390 more when no generation server is up yet.
double totals(const std::vector<FlowCost>& flows, bool serverRunning, const std::set<std::string>& presentModels);

}  // namespace brevanto::RecipePlanner
