#pragma once
// Thread: main. Preparing a recording recipe for one project (reading the take,
// planning it, checking each job's flow against the flow catalogue and estimating
// the GPU time and money), starting a prepared one on the application's recipe
// kitchen, and the run itself: each job's flow on the GPU machine, its output
// copied into the project's assets, everything placed on the timeline as one change
// named after the recipe. Also the JSON the recipe tools show of a plan and of the
// kitchen.

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"
#include "generate/ComfyFlow.h"
#include "generate/RecipeKitchen.h"

namespace brevanto {

class GenerateCenter;
class Settings;
class ToolHost;

namespace RecordingRecipeKitchen {

// Runs one flow with its values and input files and gives its output files;
// `further` names the flows the recipe runs after it. `cancelled` turns true when
// the recipe is stopped: the run then ends by throwing Cancelled.
using RunFlow = std::function<QCoro::Task<std::vector<std::filesystem::path>>(
    ComfyFlow flow, RunValues values, std::map<std::string, std::filesystem::path> files,
    std::vector<std::string> further, std::function<bool()> cancelled)>;

// What preparing, starting and running read of the program besides the project.
struct Services {
  GenerateCenter* generate = nullptr;  // flows, their catalogue and the GPU machine
  std::function<bool()> takeInProgress;
  // Where the run places its results (the project context, the edit); none: a run
  // places nothing and ends failed.
  ToolHost* host = nullptr;
  // The accepted licences; the person's settings when none.
  Settings* settings = nullptr;
  // How a job's flow runs; the generate center on the ready pod when empty.
  RunFlow runFlow;
  // Where the run's private work folder is made; the runtime folder (else the
  // temporary folder) when empty.
  std::filesystem::path workParent;
};

// A stop asked while a job's flow ran.
class Cancelled : public Error {
 public:
  Cancelled() : Error("Stopped.") {}
};

// run_recipe's `options` as the recipe's choices, every missing or mistyped one
// at its default.
RecipePlanner::Options optionsFrom(const Json& arguments);

// "Speaker " and the index plus one unless the names hold one for the index.
std::string speakerName(const PreparedRecipe& prepared, int index);
// One job as the tools show it: id, flow, what, lane, atMs, durationMs.
Json stepSummary(const RecipePlan::Job& job);
// A prepared recipe as the tools show it: recipe, title, steps, notes, estimate and,
// when they apply, closeUps, speakersFramed, licences and blocked.
Json summary(const PreparedRecipe& prepared);

// The recipe planned for the project the arguments name ("project"), with the
// options as planned, the jobs whose flows cannot run and the estimate; or the
// sentence for the person saying why not (no such project, a take without the
// recording the recipe needs, a reveal that cannot be found). `caller` is who asks
// ("you" for the person), as the call's dispatch names it.
QCoro::Task<RecipePreparation> prepare(const ToolHost& host, Services services, RecordingRecipe recipe,
                                       RecipePlanner::Options options, Json arguments, std::string caller);

// Starts the prepared recipe on the kitchen after its checks; throws ToolError
// saying why it did not start ("A recipe is already running; see recipe_status.",
// the blocked jobs, the licences to accept, "A generation is running; wait for it
// (generate_status).", the pod's missing models, "Not while a take is recording.").
// Accepted licences are kept, sorted, in "flows.acceptedLicences".
void start(RecipeKitchen& kitchen, const Services& services, const PreparedRecipe& prepared, bool acceptLicence);

// The run the kitchen starts: every job in order, then the placement; it reports
// only through the kitchen's phase and leaves nothing behind but the results the
// placement uses.
QCoro::Task<> runJobs(RecipeKitchen& kitchen, Services services, PreparedRecipe prepared, RecipeKitchen::Task task);

// The output to keep of a flow's files: the last of the kind the flow makes
// (image for every kind but video and audio), else the last file.
std::filesystem::path pickOutput(const std::vector<std::filesystem::path>& files, ComfyFlow::Output made);

// The file's path inside the folder ("assets/x.png"), both resolved (links
// followed); nothing when it does not lie inside.
std::optional<std::string> relativePath(const std::filesystem::path& file, const std::filesystem::path& folder);
// Deletes each of the files (those a run wrote into the project) whose path inside
// the project is not kept; never one outside the project. A failed deletion is
// passed over.
void discardUnused(const std::filesystem::path& project, const std::vector<std::filesystem::path>& written,
                   const std::set<std::string>& keeping);

// A new private folder (0700) for one run's inputs: under `parent`, else the
// runtime folder, else the temporary folder. Throws Error when none can be made.
std::filesystem::path makeWorkFolder(const std::filesystem::path& parent = {});

// The kitchen as recipe_status shows it, with the flow job under way.
Json status(const RecipeKitchen& kitchen, const GenerateCenter* generate);

}  // namespace RecordingRecipeKitchen

}  // namespace brevanto
