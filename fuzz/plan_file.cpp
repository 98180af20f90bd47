// A project's plan.json as the plan tools read it, then everything done with a plan:
// written again, checked against a transcript, built into a cut and summarised for
// the decision model.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "assistant/decisions/PlanScoring.h"
#include "foundation/Error.h"
#include "model/plans/PlanCheck.h"
#include "model/plans/PlanEdits.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace {

brevanto::Word word(const char* text, double startMs, double endMs) {
  brevanto::Word w;
  w.text = text;
  w.startMs = startMs;
  w.endMs = endMs;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  static const std::vector<Word> words{word("Stop", 1000, 1400), word("editing", 1500, 2000), word("by", 2100, 2300),
                                       word("hand.", 2400, 2900), word("Now", 20000, 20500)};
  static const std::set<std::string> templates{"title-card"};
  VideoPlan plan;
  try {
    plan = VideoPlan::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Error&) {
    return 0;
  }
  // What was read writes and reads back as itself.
  if (VideoPlan::decode(plan.encoded()) != plan) std::abort();

  const auto checked = plan.storyboard.validate(plan.brief, words, templates, 60000);
  Timeline timeline;
  timeline.sourceDurationMs = 60000;
  Timeline::Segment whole;
  whole.id = "s1";
  whole.sourceEndMs = 60000;
  timeline.segments = {whole};
  for (const Storyboard* board : std::vector<const Storyboard*>{&plan.storyboard, &checked.storyboard}) {
    const auto cut = VideoPlan::buildCut(*board, timeline, words);
    if (cut.partStarts.size() != board->beats.size() + 1) std::abort();
  }
  PlanScoring::summary(checked.storyboard, words, checked.keptSeconds);
  return 0;
}
