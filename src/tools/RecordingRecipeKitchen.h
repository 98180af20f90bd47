#pragma once
// Thread: main. Preparing a recording recipe for one project (reading the take,
// planning it, checking each job's flow and estimating the GPU time) and starting a
// prepared one on the application's recipe kitchen, as the editor's recipe sheet
// and the recipe tools ask.

#include <functional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"
#include "generate/RecipeKitchen.h"

namespace brevanto {

class GenerateCenter;
class ToolHost;

namespace RecordingRecipeKitchen {

// What preparing and starting read of the program besides the project.
struct Services {
  const GenerateCenter* generate = nullptr;  // flows, their catalogue and the GPU machine
  std::function<bool()> takeInProgress;
};

// The recipe planned for the project the arguments name ("project"), with the
// options as planned, the jobs whose flows cannot run and the estimate; or the
// sentence for the person saying why not (no such project, a take without the
// recording the recipe needs, a reveal that cannot be found). `caller` is who asks
// ("you" for the person), as a tool call's context names it.
QCoro::Task<RecipePreparation> prepare(const ToolHost& host, Services services, RecordingRecipe recipe,
                                       RecipePlanner::Options options, Json arguments, std::string caller);

// Starts the prepared recipe on the kitchen after its checks; throws ToolError
// saying why it did not start ("A recipe is already running; see recipe_status.",
// the blocked jobs, the licences to accept, "A generation is running; wait for it
// (generate_status).", "Not while a take is recording.").
void start(RecipeKitchen& kitchen, const Services& services, const PreparedRecipe& prepared, bool acceptLicence);

// The run itself. Generating on the GPU machine and placing the results come with
// the generation services; until then a run ends failed, saying so.
void runJobs(RecipeKitchen& kitchen, const PreparedRecipe& prepared, RecipeKitchen::Task task);
inline constexpr std::string_view kCannotRunYet =
    "This version can't run recording recipes on a GPU machine yet; nothing was changed.";

}  // namespace RecordingRecipeKitchen

}  // namespace brevanto
