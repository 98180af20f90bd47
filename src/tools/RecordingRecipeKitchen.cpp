#include "tools/RecordingRecipeKitchen.h"

#include <algorithm>
#include <random>

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "generate/PodManager.h"
#include "model/recipes/RecipePlanner.h"
#include "recorded/RecipeMedia.h"
#include "tools/ProjectContext.h"

namespace brevanto::RecordingRecipeKitchen {

namespace {

bool hasTrack(const Manifest& manifest, ProjectBundle::Track track) {
  return std::ranges::find(manifest.tracks, track) != manifest.tracks.end();
}

std::string aspectOf(CanvasStyle::Size canvas) {
  if (canvas.width > 1.1 * canvas.height) return "16:9";
  if (canvas.height > 1.1 * canvas.width) return "9:16";
  return "1:1";
}

// How often a second the recording's picture is compared.
constexpr double kFrameChangesPerSecond = 3;

}  // namespace

namespace {

struct Request {
  RecordingRecipe recipe;
  RecipePlanner::Options options;
  Json arguments;
  std::string caller;
};

// The plan once the project is read (and, for an unboxing without its reveal, the
// recording's motion measured).
PreparedRecipe planned(const ProjectContext& context, const Request& request,
                       const std::optional<std::vector<RecipeMoments::Motion>>& motion) {
  RecipePlanner::Options options = request.options;
  PreparedRecipe prepared;
  prepared.recipe = request.recipe;
  prepared.project = context.bundle.url;
  prepared.caller = request.caller;
  std::optional<Transcript> transcript = context.transcript;
  if (!transcript) {
    try {
      transcript = readJsonFile<Transcript>(context.bundle.url / ProjectBundle::transcriptFile);
    } catch (const std::exception&) {
      // Planned without words.
    }
  }
  const std::vector<Word> words = transcript ? transcript->words : std::vector<Word>{};
  const std::vector<std::string> speakers =
      transcript && transcript->speakers ? *transcript->speakers : std::vector<std::string>{};
  const double D = context.document.timeline.sourceDurationMs;
  prepared.durationMs = D;
  const auto canvas = context.document.canvas.renderSize(
      {double(context.manifest.screenSize.width), double(context.manifest.screenSize.height)});
  prepared.canvas = {canvas.width, canvas.height};
  options.aspect = aspectOf(canvas);
  // The shot-with-sound flow is not in this program's flow catalogue.
  options.shotWithSound = false;

  switch (request.recipe) {
    case RecordingRecipe::deviceMockup: {
      if (!hasTrack(context.manifest, ProjectBundle::Track::screen))
        throw ToolError("Device mockup needs a screen recording; this take has none.");
      prepared.plan = RecipePlanner::deviceMockup(words, options, D);
      static thread_local std::mt19937 random{std::random_device{}()};
      if (!prepared.plan.jobs.empty())
        prepared.plan.jobs.front().inputs["seed"] =
            StoredJson(Json(std::uniform_int_distribution<int>(1, 999999)(random)));
      break;
    }
    case RecordingRecipe::unboxingPolish: {
      if (!options.revealMs) {
        const auto reveal = RecipeMoments::reveal(motion ? *motion : std::vector<RecipeMoments::Motion>{}, words, D);
        if (!reveal)
          throw ToolError("Couldn't find the reveal: pass `reveal_ms` (recording time) or pick it in the editor.");
        options.revealMs = *reveal;
      }
      prepared.plan = RecipePlan::revealReplayJobs(options, *options.revealMs, D);
      break;
    }
    case RecordingRecipe::podcastMulticam:
      if (!hasTrack(context.manifest, ProjectBundle::Track::camera))
        throw ToolError("Podcast multicam needs a camera recording.");
      prepared.plan = RecipePlanner::podcastMulticam(words, speakers, options, D);
      break;
    case RecordingRecipe::hookIntro: {
      std::optional<std::string> name = context.bundle.name();
      if (name->starts_with("Recording 20")) name.reset();
      prepared.plan = RecipePlanner::hookIntro(words, name, options, D);
      break;
    }
  }

  // Every job's flow must be in the catalogue; this program's catalogue has none yet.
  for (const auto& job : prepared.plan.jobs)
    prepared.blocked.push_back(job.title + ": this app's flow catalog has no \u201c" + job.flow + "\u201d.");
  prepared.estimateSeconds = 0;  // no job has a flow to cost
  prepared.estimateDollars = 0;
  prepared.speakerNames = speakers;
  if (const auto& camera = context.manifest.cameraSize; camera && camera->height >= 1)
    prepared.cameraAspect = double(camera->width) / double(camera->height);
  prepared.options = std::move(options);
  return prepared;
}

// Everything the coroutine keeps lives behind one pointer, and no failure leaves
// it as an exception: the outcome says what went wrong.
QCoro::Task<RecipePreparation> prepareRequest(const ToolHost& host, std::shared_ptr<const Request> request) {
  RecipePreparation outcome;
  try {
    // The project is found as for a call without a caller of its own, and read for
    // the one who asks.
    ProjectContext context = co_await projectContextOffMain(host, request->arguments, ToolCallContext::assistant());
    context.caller = request->caller;
    std::optional<std::vector<RecipeMoments::Motion>> motion;
    if (request->recipe == RecordingRecipe::unboxingPolish && !request->options.revealMs) {
      // The recording's motion, read on a worker: from the camera when there is one.
      const std::filesystem::path source = context.bundle.fileURL(
          hasTrack(context.manifest, ProjectBundle::Track::camera) ? ProjectBundle::Track::camera
                                                                   : ProjectBundle::Track::screen);
      const double durationMs = context.document.timeline.sourceDurationMs;
      // The future is a named local, not a temporary of the co_await: a temporary
      // holding the path there was destroyed twice once the work came back.
      QFuture<std::vector<RecipeMoments::Motion>> measuring = QtConcurrent::run(
          [source, durationMs] { return RecipeMedia::frameChanges(source, durationMs, kFrameChangesPerSecond); });
      std::vector<RecipeMoments::Motion> measured = co_await measuring;
      motion = std::move(measured);
    }
    outcome.prepared = planned(context, *request, motion);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  co_return outcome;
}

}  // namespace

QCoro::Task<RecipePreparation> prepare(const ToolHost& host, Services, RecordingRecipe recipe,
                                       RecipePlanner::Options options, Json arguments, std::string caller) {
  auto request = std::make_shared<Request>();
  request->recipe = recipe;
  request->options = std::move(options);
  request->arguments = arguments.is_object() ? std::move(arguments) : Json::object();
  request->caller = std::move(caller);
  return prepareRequest(host, std::move(request));
}

void start(RecipeKitchen& kitchen, const Services& services, const PreparedRecipe& prepared, bool acceptLicence) {
  if (kitchen.phase().busy()) throw ToolError("A recipe is already running; see recipe_status.");
  if (!prepared.blocked.empty()) {
    std::string joined;
    for (const auto& reason : prepared.blocked) joined += (joined.empty() ? "" : " ") + reason;
    throw ToolError(joined);
  }
  if (!prepared.licences.empty() && !acceptLicence) {
    std::string list;
    for (const auto& l : prepared.licences) list += (list.empty() ? "" : " ") + l.name + " (" + l.flow + "): " + l.note;
    throw ToolError("This recipe uses opt-in licences: " + list +
                    " Ask the person; with their agreement call again with accept_licence: true.");
  }
  if (!prepared.plan.jobs.empty()) {
    if (services.generate && services.generate->runner().job() && services.generate->runner().job()->underWay())
      throw ToolError("A generation is running; wait for it (generate_status).");
    if (services.takeInProgress && services.takeInProgress()) throw ToolError("Not while a take is recording.");
  }
  kitchen.start(prepared, runJobs);
}

void runJobs(RecipeKitchen& kitchen, const PreparedRecipe&, RecipeKitchen::Task task) {
  if (task && *task) return;
  kitchen.setTask(nullptr);
  kitchen.setPhase(RecipeKitchen::Phase::failed(std::string(kCannotRunYet)));
}

}  // namespace brevanto::RecordingRecipeKitchen
