/*
 * Plans a recipe for a recorded project, runs its generation jobs and puts the results on the
 * timeline. `prepare` reads the project and yields a plan with its blocks, licences and estimate;
 * `start` either refuses that plan or gives it to the kitchen, whose callback enters `runJobs`.
 * There the jobs run one after another, each from a frame, a clip or nothing to a file in the
 * project's assets, and one placing step follows. Progress travels through the kitchen's phase,
 * which `status` turns into JSON. Files copied in but not used on the timeline are deleted at the
 * end or on cancelling.
 */
#include "tools/RecordingRecipeKitchen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include <QCoro/QCoroFuture>
#include <QMimeDatabase>
#include <QtConcurrent>

#include "assistant/AgentTool.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "generate/PodManager.h"
#include "generate/writing/ProjectMetadata.h"
#include "library/ProjectAssets.h"
#include "log/Log.h"
#include "model/recipes/RecipeFlows.h"
#include "model/recipes/RecipePlacer.h"
#include "model/recipes/RecipePlanner.h"
#include "platform/faces/FaceDetector.h"
#include "recorded/RecipeMedia.h"
#include "tools/ComfyTools.h"
#include "tools/ProjectContext.h"

namespace brevanto::RecordingRecipeKitchen {

namespace fs = std::filesystem;

namespace {

bool hasTrack(const Manifest& manifest, ProjectBundle::Track track) {
  return std::ranges::find(manifest.tracks, track) != manifest.tracks.end();
}

// A side must be more than 10% longer than the other to count: 1920 by 1080 is "16:9", while 1100
// by 1080 is "1:1" because 1.1 × 1080 is 1188. Only these three answers exist, so 1440 by 1080
// also becomes "16:9".
std::string aspectOf(CanvasStyle::Size canvas) {
  if (canvas.width > 1.1 * canvas.height) return "16:9";
  if (canvas.height > 1.1 * canvas.width) return "9:16";
  return "1:1";
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// How often a second the recording's picture is compared.
constexpr double kFrameChangesPerSecond = 3;
// The flow that makes a shot with its own sound.
// Fixed costs of a run beside the flows' own seconds: installing missing model
// sets, and setting up a pod that is not ready.
constexpr double kInstallSeconds = 240;
constexpr double kSetupSeconds = 390;
// Frames handed to a flow are at most this large.
constexpr int kLargestFrame = 1600;
// Face moments looked at per speaker.
constexpr int kFaceMoments = 10;

// The settings given, else the person's.
template <class F>
auto withSettings(Settings* given, F use) {
  // `use` must give back a value and keep no reference to the settings: without given ones, the
  // object made here is destroyed on return.
  if (given) return use(*given);
  const std::unique_ptr<Settings> own = Settings::standard();
  return use(*own);
}

// The pointer leads into `object` itself, so it is good only while that stays alive and unchanged.
// Null covers both a missing key and a value that is not an object.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// Only a real JSON boolean counts; 1 or "yes" is treated as not given, which leaves the default in
// place.
std::optional<bool> flag(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
}

// Folds every kind other than video and audio into image, so `pickOutput` and `measuredResult`
// have three cases to deal with.
ComfyFlow::Output wantedKind(ComfyFlow::Output made) {
  return made == ComfyFlow::Output::video || made == ComfyFlow::Output::audio ? made : ComfyFlow::Output::image;
}

// Judges by the extension alone and never opens the file. What is neither audio nor image counts
// as video, including a file with no extension or an unknown one.
ComfyFlow::Output kindOf(const fs::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // The character is taken as unsigned because `tolower` is undefined for negative values, which
  // bytes beyond ASCII would be where `char` is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const QMimeDatabase types;
  const QMimeType type = types.mimeTypeForFile("x." + QString::fromStdString(ext), QMimeDatabase::MatchExtension);
  if (type.name().startsWith("audio/") || type.inherits("audio/basic")) return ComfyFlow::Output::audio;
  if (type.name().startsWith("image/")) return ComfyFlow::Output::image;
  return ComfyFlow::Output::video;
}

// The source recording frames and clips are taken from.
fs::path sourceRecording(const fs::path& project, const std::optional<Manifest>& manifest, RecordingRecipe recipe) {
  // The camera is preferred, except for a device mockup, which shows the screen. If the manifest
  // could not be read, its tracks are unknown and the screen recording is assumed.
  if (manifest && recipe != RecordingRecipe::deviceMockup && hasTrack(*manifest, ProjectBundle::Track::camera))
    return project / "camera.mov";
  return project / "screen.mov";
}

// The video title the hook is about: the publishing metadata's, else the project
// folder's name unless it is an automatic one.
std::optional<std::string> hookTitle(const ProjectBundle& bundle) {
  // Failing to read the metadata is no error here; the folder's name is tried next.
  try {
    return ProjectMetadata::read(bundle.url).title;
  } catch (const std::exception&) {
  }
  std::string name = bundle.url.filename().string();
  // A path ending in a slash has an empty file name, so the name is taken from the parent path,
  // which is the same folder without the slash.
  if (name.empty()) name = bundle.url.parent_path().filename().string();
  name = fs::path(name).stem().string();
  // No title is returned for such a name, so the hook is planned without one and not around a
  // date.
  if (name.starts_with("Recording 20")) return std::nullopt;
  return name;
}

}  // namespace

RecipePlanner::Options optionsFrom(const Json& arguments) {
  // Starts from the planner's defaults and overwrites what was given. Most values of the wrong
  // type are passed over, so a bad option falls back to its default and does not refuse the call.
  RecipePlanner::Options options = RecipePlanner::defaultOptions();
  const Json* given = member(arguments, "options");
  if (!given || !given->is_object()) return options;
  const Json& o = *given;
  if (auto v = stringArgument(o, "device")) options.device = *v;
  if (auto v = stringArgument(o, "place")) options.place = *v;
  if (auto v = flag(o, "whole_video")) options.mockupAll = *v;
  if (auto v = stringArgument(o, "product")) options.product = *v;
  // Assigned without a test, as are `prompts` and `about` below: leaving them out replaces
  // whatever the defaults held. An empty `revealMs` later tells the preparation to look for the
  // reveal itself.
  options.revealMs = numberArgument(o, "reveal_ms");
  if (auto v = flag(o, "sound")) options.withSound = *v;
  if (auto v = flag(o, "broll")) options.generateShots = *v;
  if (const Json* t = member(o, "topics"); t && t->is_number()) {
    const double n = t->get<double>();
    // Whole numbers only, held to 0 through 6: 9 becomes 6, -2 becomes 0 and 2.5 is ignored.
    // Clamping before the conversion keeps a huge number from overflowing the int.
    if (std::isfinite(n) && n == std::floor(n)) options.topics = int(std::clamp(n, 0.0, 6.0));
  }
  options.prompts = stringListArgument(o, "prompts");
  options.about = stringArgument(o, "about");
  return options;
}

// Indexes count from 0 and the fallback name from 1, so index 2 without a name is "Speaker 3". A
// negative index is tested first, before the cast to an unsigned type could make it large.
std::string speakerName(const PreparedRecipe& prepared, int index) {
  if (index >= 0 && std::size_t(index) < prepared.speakerNames.size()) return prepared.speakerNames[std::size_t(index)];
  return "Speaker " + std::to_string(index + 1);
}

// Times are cut to whole milliseconds, and a job without a length of its own reports null and not
// 0.
Json stepSummary(const RecipePlan::Job& job) {
  return {{"id", job.id},
          {"flow", job.flow},
          {"what", job.title},
          {"lane", std::string(toText(job.lane))},
          {"atMs", static_cast<long long>(std::trunc(job.sourceMs))},
          {"durationMs", job.durationMs ? Json(static_cast<long long>(std::trunc(*job.durationMs))) : Json(nullptr)}};
}

Json summary(const PreparedRecipe& prepared) {
  Json steps = Json::array();
  for (const RecipePlan::Job& job : prepared.plan.jobs) steps.push_back(stepSummary(job));
  // Cents, halves away from zero; a tiny nudge keeps 0.005 from reading as 0.00499….
  const double cents = std::round(prepared.estimateDollars * 100 * (1 + 1e-12));
  // These keys are always there, while `closeUps`, `speakersFramed`, `licences` and `blocked`
  // appear only when there is something to tell. Minutes are rounded up, so 61 seconds are shown
  // as 2.
  Json out{{"recipe", std::string(RecordingRecipes::rawValue(prepared.recipe))},
           {"title", std::string(RecordingRecipes::title(prepared.recipe))},
           {"steps", std::move(steps)},
           {"notes", prepared.plan.notes},
           {"estimate",
            {{"minutes", static_cast<long long>(std::ceil(prepared.estimateSeconds / 60))}, {"dollars", cents / 100}}}};
  if (!prepared.plan.shots.empty()) {
    // Only a speaker whose face was found gets a close-up placed.
    long long closeUps = 0;
    // Shots without a speaker are not counted, nor are those of a speaker missing from `faces`;
    // the number can therefore be smaller than the number of shots.
    for (const auto& shot : prepared.plan.shots)
      if (shot.speaker && prepared.faces.contains(*shot.speaker)) ++closeUps;
    out["closeUps"] = closeUps;
    Json framed = Json::array();
    for (const auto& [index, _] : prepared.faces) framed.push_back(speakerName(prepared, index));
    out["speakersFramed"] = std::move(framed);
  }
  if (!prepared.licences.empty()) {
    Json licences = Json::array();
    for (const auto& l : prepared.licences)
      licences.push_back({{"flow", l.flow}, {"licence", l.name}, {"note", l.note}});
    out["licences"] = std::move(licences);
  }
  if (!prepared.blocked.empty()) out["blocked"] = prepared.blocked;
  return out;
}

namespace {

// Everything one preparation needs, held by shared pointer so that it stays alive while the
// coroutine waits for worker threads.
struct Request {
  RecordingRecipe recipe;
  RecipePlanner::Options options;
  Json arguments;
  std::string caller;
  Services services;
};

// Null when there is no generation center. `planned` then finds no flow for any job, and so each
// job ends up blocked.
const FlowCatalogStore* catalogOf(const Services& services) {
  return services.generate ? &services.generate->catalog() : nullptr;
}

// What preparation reads before planning: the transcript and the analyses the
// recipe needs, made off the main thread.
struct Reading {
  // Stays empty when the project has no transcript; the planner is then called without words.
  std::vector<Word> words;
  std::vector<std::string> speakers;
  // Filled only for an unboxing recipe without `reveal_ms`; otherwise no measuring was done and it
  // stays empty.
  std::optional<std::vector<RecipeMoments::Motion>> motion;
};

// The plan once the project is read: the recipe's own step, then the flows, the
// licences and the estimate.
PreparedRecipe planned(const ProjectContext& context, const Request& request, const Reading& reading) {
  // A working copy, since the request is const. The aspect, the sound choice and perhaps the
  // reveal are filled in below, and the finished copy is stored in the result, so it shows what
  // the plan was really made with.
  RecipePlanner::Options options = request.options;
  PreparedRecipe prepared;
  prepared.recipe = request.recipe;
  prepared.project = context.bundle.url;
  prepared.caller = request.caller;
  const std::vector<Word>& words = reading.words;
  const double D = context.document.timeline.sourceDurationMs;
  prepared.durationMs = D;
  const auto canvas = context.document.canvas.renderSize(
      {double(context.manifest.screenSize.width), double(context.manifest.screenSize.height)});
  prepared.canvas = {canvas.width, canvas.height};
  options.aspect = aspectOf(canvas);
  const FlowCatalogStore* catalog = catalogOf(request.services);
  // Decided by whether the catalogue has that flow, whatever the options held before.
  options.shotWithSound = catalog && catalog->flow(std::string(recipe_flows::shotWithSound)).has_value();

  switch (request.recipe) {
    case RecordingRecipe::deviceMockup: {
      // A ToolError thrown in here does not reach the caller as an exception; `prepareRequest`
      // turns it into the outcome's error text.
      if (!hasTrack(context.manifest, ProjectBundle::Track::screen))
        throw ToolError("Device mockup needs a screen recording; this take has none.");
      prepared.plan = RecipePlanner::deviceMockup(words, options, D);
      static thread_local std::mt19937 random{std::random_device{}()};
      // Only the first job gets a seed, and `front()` needs the test because a plan may be empty.
      // The seed is drawn from 1 to 999999, so preparing the same project twice will usually give
      // different ones.
      if (!prepared.plan.jobs.empty())
        prepared.plan.jobs.front().inputs["seed"] =
            StoredJson(Json(std::uniform_int_distribution<int>(1, 999999)(random)));
      break;
    }
    case RecordingRecipe::unboxingPolish: {
      // A reveal time passed in wins and nothing is searched. Otherwise it is worked out from
      // motion and words, and without a result the recipe can't be planned at all, as
      // `revealReplayJobs` needs the moment.
      if (!options.revealMs) {
        const auto reveal =
            RecipeMoments::reveal(reading.motion ? *reading.motion : std::vector<RecipeMoments::Motion>{}, words, D);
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
      prepared.plan = RecipePlanner::podcastMulticam(words, reading.speakers, options, D);
      break;
    case RecordingRecipe::hookIntro:
      prepared.plan = RecipePlanner::hookIntro(words, hookTitle(context.bundle), options, D);
      break;
  }

  // Every job's flow must be in the catalogue; each found flow costs its seconds.
  std::vector<RecipePlanner::FlowCost> costs;
  // The list is copied out because the settings object may exist only during the call.
  const std::vector<std::string> accepted =
      withSettings(request.services.settings, [](Settings& settings) { return FlowLicences{settings}.accepted(); });
  for (const auto& job : prepared.plan.jobs) {
    const auto flow = catalog ? catalog->flow(job.flow) : std::nullopt;
    // An unknown flow blocks its job and is left out of costs and licences, but planning goes on
    // so that all blocks are reported together. `start` refuses the plan if there is even one.
    if (!flow) {
      if (catalog && catalog->flowNeedingToken(job.flow))
        prepared.blocked.push_back(job.title + ": needs a Hugging Face token (Settings \u203A AI).");
      else
        prepared.blocked.push_back(job.title + ": this app's flow catalog has no \u201c" + job.flow + "\u201d.");
      continue;
    }
    costs.push_back({flow->estimatedSeconds, flow->modelSets});
    // `emplace` leaves an existing entry alone, so several jobs with the same flow give one title.
    prepared.flowTitles.emplace(job.flow, flow->title);
    const auto& licence = flow->licence;
    // A licence is listed only if it is opt-in, not accepted yet and not listed already. Two flows
    // under the same licence give one entry, which carries the title of the first.
    if (licence.optIn && std::ranges::find(accepted, licence.name) == accepted.end() &&
        std::ranges::none_of(prepared.licences, [&](const auto& l) { return l.name == licence.name; }))
      prepared.licences.push_back({flow->title, licence.name, licence.note.value_or("")});
  }
  const PodManager* pods = request.services.generate ? &request.services.generate->pods() : nullptr;
  // The conditional yields a temporary optional, and binding it to a const reference keeps it
  // alive to the end of the function.
  const auto& record = pods ? pods->record() : std::optional<PodManager::Record>{};
  if (!costs.empty()) {
    // Model sets the present pod already has are passed along with whether a server is there, so
    // the total can tell work already done from work still to come.
    const std::set<std::string> installed =
        record ? std::set<std::string>(record->sets.begin(), record->sets.end()) : std::set<std::string>{};
    prepared.estimateSeconds = RecipePlanner::totals(costs, pods && pods->server().has_value(), installed);
  }
  // A recorded pod is priced at its own hourly rate. Without one, the rate is the community one
  // only if a pod manager exists and is not set to the secure cloud.
  const double rate = record ? record->ratePerHour
                             : (!pods || pods->secureCloud() ? PodManager::kSecureRate : PodManager::kCommunityRate);
  // Seconds to hours times the rate: 900 seconds at 2 dollars an hour come to 0.50.
  prepared.estimateDollars = prepared.estimateSeconds / 3600 * rate;
  prepared.speakerNames = reading.speakers;
  // The height is tested because it is the divisor; with no usable camera size the aspect keeps
  // its default.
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
    Reading reading;
    // The context's transcript comes first and the project's file second. With neither, planning
    // goes on without words.
    std::optional<Transcript> transcript = context.transcript;
    if (!transcript) {
      try {
        transcript = readJsonFile<Transcript>(context.bundle.url / ProjectBundle::transcriptFile);
      } catch (const std::exception&) {
        // Planned without words.
      }
    }
    if (transcript) {
      reading.words = transcript->words;
      if (transcript->speakers) reading.speakers = *transcript->speakers;
    }
    const bool camera = hasTrack(context.manifest, ProjectBundle::Track::camera);
    // The camera recording is read where there is one, otherwise the screen; both the motion
    // measuring and the face search use this choice.
    const fs::path source =
        context.bundle.fileURL(camera ? ProjectBundle::Track::camera : ProjectBundle::Track::screen);
    const double durationMs = context.document.timeline.sourceDurationMs;
    // Measuring reads the recording, so it is done on a worker thread and only when the reveal has
    // to be found. The lambda holds copies, because it runs outside this coroutine's thread.
    if (request->recipe == RecordingRecipe::unboxingPolish && !request->options.revealMs) {
      // The future is a named local, not a temporary of the co_await: a temporary
      // holding the path there was destroyed twice once the work came back.
      QFuture<std::vector<RecipeMoments::Motion>> measuring = QtConcurrent::run(
          [source, durationMs] { return RecipeMedia::frameChanges(source, durationMs, kFrameChangesPerSecond); });
      std::vector<RecipeMoments::Motion> measured = co_await measuring;
      reading.motion = std::move(measured);
    }
    PreparedRecipe prepared = planned(context, *request, reading);
    // Faces matter only when there are at least two speakers to tell apart and a camera recording
    // to find them in.
    if (request->recipe == RecordingRecipe::podcastMulticam && reading.speakers.size() >= 2 && camera) {
      const std::vector<RecipeMoments::Turn> turns = RecipeMoments::turns(reading.words);
      QFuture<std::map<int, RecipeMoments::Face>> finding = QtConcurrent::run([source, turns] {
        // A missing detector or a failed search gives no faces and not an error: the recipe can
        // still be prepared, only without close-ups.
        const auto detector = HaarFaceDetector::shared();
        if (!detector) return std::map<int, RecipeMoments::Face>{};
        try {
          return RecipeMedia::speakerFaces(source, turns, *detector);
        } catch (const std::exception&) {
          return std::map<int, RecipeMoments::Face>{};
        }
      });
      std::map<int, RecipeMoments::Face> faces = co_await finding;
      // The camera is shown mirrored unless its look says otherwise.
      const bool mirrored = !context.document.bubble || context.document.bubble->mirrored;
      // The position is a fraction of the width, so mirroring turns 0.3 into 0.7. Without it a
      // close-up would frame the opposite side of the picture.
      for (auto& [_, face] : faces)
        if (mirrored) face.x = 1 - face.x;
      prepared.faces = std::move(faces);
    }
    // Set as the last step, so a failure anywhere above leaves only the error in the outcome.
    outcome.prepared = std::move(prepared);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  co_return outcome;
}

}  // namespace

// Not a coroutine itself: it moves its arguments into the shared request and passes that on. Only
// `host` stays a reference, so it must live until the returned task is done.
QCoro::Task<RecipePreparation> prepare(const ToolHost& host, Services services, RecordingRecipe recipe,
                                       RecipePlanner::Options options, Json arguments, std::string caller) {
  auto request = std::make_shared<Request>();
  request->recipe = recipe;
  request->options = std::move(options);
  // Anything that is not an object is replaced by an empty one, as the readers of the arguments
  // look up keys in it.
  request->arguments = arguments.is_object() ? std::move(arguments) : Json::object();
  request->caller = std::move(caller);
  request->services = std::move(services);
  return prepareRequest(host, std::move(request));
}

// All refusals come before the first change: a call that throws has neither recorded a licence nor
// started the kitchen.
void start(RecipeKitchen& kitchen, const Services& services, const PreparedRecipe& prepared, bool acceptLicence) {
  if (kitchen.phase().busy()) throw ToolError("A recipe is already running; see recipe_status.");
  if (!prepared.blocked.empty()) throw ToolError(joined(prepared.blocked, " "));
  if (!prepared.licences.empty() && !acceptLicence) {
    std::vector<std::string> list;
    for (const auto& l : prepared.licences) list.push_back(l.name + " (" + l.flow + "): " + l.note);
    throw ToolError("This recipe uses opt-in licences: " + joined(list, " ") +
                    " Ask the person; with their agreement call again with accept_licence: true.");
  }
  // A plan without jobs needs no GPU, so it may run beside a generation or a take; the three
  // checks inside are for plans that do generate.
  if (!prepared.plan.jobs.empty()) {
    if (services.generate && services.generate->runner().job() && services.generate->runner().job()->underWay())
      throw ToolError("A generation is running; wait for it (generate_status).");
    // An existing pod keeps the model sets it was made with, so a set it lacks is refused here and
    // not halfway through the run. With no pod there is nothing to compare.
    if (services.generate && services.generate->pods().record()) {
      const auto& have = services.generate->pods().record()->sets;
      std::vector<std::string> missing;
      for (const std::string& id : RecipePlan::distinctFlows(prepared.plan.jobs))
        if (const auto flow = services.generate->catalog().flow(id))
          for (const std::string& set : flow->modelSets)
            if (std::ranges::find(have, set) == have.end() && std::ranges::find(missing, set) == missing.end())
              missing.push_back(set);
      if (!missing.empty())
        throw ToolError("The running GPU pod doesn't have this recipe's models (" + joined(missing, ", ") +
                        "). Delete it (generate_cancel with delete_pod) and run again; a new pod installs them.");
    }
    if (services.takeInProgress && services.takeInProgress()) throw ToolError("Not while a take is recording.");
  }
  // Reached only after the refusals above, so agreement is not stored for a run that did not
  // start.
  if (acceptLicence && !prepared.licences.empty()) {
    withSettings(services.settings, [&](Settings& settings) {
      for (const auto& l : prepared.licences) FlowLicences{settings}.accept(l.name);
      return 0;
    });
  }
  // The services are captured by copy, since the reference given to this function may be gone by
  // the time the kitchen calls back.
  kitchen.start(prepared, [services](RecipeKitchen& k, const PreparedRecipe& p, RecipeKitchen::Task task) {
    // The run lives on by itself; the kitchen's phase reports it.
    runJobs(k, services, p, std::move(task));
  });
}

// Searches from the end, so the last file of the wanted kind wins: from a.png, b.mp4, c.png a
// video flow gets b.mp4 and an image flow c.png. If no kind fits, the last file is taken; an empty
// list gives an empty path.
fs::path pickOutput(const std::vector<fs::path>& files, ComfyFlow::Output made) {
  const ComfyFlow::Output wanted = wantedKind(made);
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    if (kindOf(*it) == wanted) return *it;
  return files.empty() ? fs::path() : files.back();
}

std::optional<std::string> relativePath(const fs::path& file, const fs::path& folder) {
  std::error_code failed;
  // Both paths are resolved first, so links and ".." can't make an outside file look as if it were
  // inside. The weak form also accepts a path whose last parts don't exist.
  const fs::path f = fs::weakly_canonical(file, failed);
  if (failed) return std::nullopt;
  const fs::path d = fs::weakly_canonical(folder, failed);
  if (failed) return std::nullopt;
  // Compared part by part and not as text: a file in "Take2" is not inside "Take", because the
  // relative path begins with "..". The folder itself comes out as "." and is refused too.
  const fs::path inside = f.lexically_relative(d);
  if (inside.empty() || inside == "." || *inside.begin() == "..") return std::nullopt;
  return inside.generic_string();
}

void discardUnused(const fs::path& project, const std::vector<fs::path>& written,
                   const std::set<std::string>& keeping) {
  // `keeping` must hold paths in the form `relativePath` gives, relative to the project and with
  // forward slashes; in another form a used file would not be recognised and would be deleted.
  for (const fs::path& file : written) {
    const auto inside = relativePath(file, project);
    if (!inside || keeping.contains(*inside)) continue;  // never anything outside the project
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// Tries the given parent, then the user's runtime folder if it is set and really is a directory,
// and last the system's temporary folder.
fs::path makeWorkFolder(const fs::path& parent) {
  fs::path base = parent;
  if (base.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code failed;
    base = runtime && *runtime && fs::is_directory(runtime, failed) ? fs::path(runtime) : fs::temp_directory_path();
  }
  // `mkdtemp` replaces the six X characters in this very string, so it must be writable, and
  // afterwards it holds the real folder name that is returned.
  std::string pattern = (base / "Brevanto-recipes-XXXXXX").string();
  // mkdtemp makes the folder readable and writable by this user alone, and never one
  // that already exists (or a link someone else left under that name).
  if (::mkdtemp(pattern.data()) == nullptr) throw Error("Couldn't make a work folder in " + base.string() + ".");
  return pattern;
}

namespace {

// The files in the assets folder now, to tell the copies this run makes from
// files that were there before.
std::set<fs::path> assetsNow(const fs::path& project) {
  // A project without an assets folder yet gives an empty set, as the error ends the loop before
  // it starts; every copy then counts as new.
  std::set<fs::path> names;
  std::error_code failed;
  for (fs::directory_iterator it(project / "assets", failed), end; !failed && it != end; it.increment(failed))
    names.insert(it->path().filename());
  return names;
}

// Why a run that failed nowhere still placed nothing.
std::string nothingPlaced(const PreparedRecipe& prepared) {
  // Tells apart a plan that asked for close-ups but found no face, which gets advice, from one
  // that simply produced nothing.
  const bool closeUpsAsked =
      std::ranges::any_of(prepared.plan.shots, [](const auto& s) { return s.speaker.has_value(); });
  if (closeUpsAsked && prepared.faces.empty())
    return "Nothing was placed: close-ups need two or more labelled speakers whose faces the camera recording "
           "shows, and none were found.";
  return "Nothing was placed: the recipe made nothing to put on the timeline.";
}

// Turns the stored caller name back into a call context. Any name but the person's starts from the
// assistant's context, and a name beginning with "agent" is marked as an outside agent.
ToolCallContext callOf(const std::string& caller) {
  if (caller == ToolCaller::person) return ToolCallContext::person();
  ToolCallContext call = ToolCallContext::assistant();
  call.caller = caller;
  call.outsideAgent = caller.starts_with("agent");
  return call;
}

QCoro::Task<std::vector<fs::path>> runOnGenerateCenter(GenerateCenter* generate, ComfyFlow flow, RunValues values,
                                                       std::map<std::string, fs::path> files,
                                                       std::function<bool()> cancelled) {
  if (!generate) throw Error("This program has no GPU machine to run flows on.");
  co_return co_await generate->runOnPod(std::move(flow), std::move(values), std::move(files), std::move(cancelled));
}

// The file job's flow starts from: a frame or a clip of the recording, written into
// the work folder; none when the flow starts from nothing.
QCoro::Task<std::optional<fs::path>> jobInput(const RecipePlan::Job& job, fs::path source,
                                              std::optional<fs::path> work) {
  // Each branch waits for its file to be finished before returning the path, so the flow never
  // gets a half-written one. The paths and times are copied into the worker's lambda.
  if (const auto* at = std::get_if<RecipePlan::Source::Frame>(&job.source.value)) {
    // Without a work folder the path points to a place that can't be written, so only jobs that
    // need an input fail; those that start from nothing still run. The job's id keeps the file
    // names apart.
    const fs::path png = (work ? *work : fs::path("/nonexistent")) / (job.id + ".png");
    const double ms = at->sourceMs;
    QFuture<void> writing = QtConcurrent::run(
        [source, png, ms] { RecipeMedia::writePNG(RecipeMedia::frame(source, ms, kLargestFrame), png); });
    co_await writing;
    co_return png;
  }
  if (const auto* clip = std::get_if<RecipePlan::Source::Clip>(&job.source.value)) {
    const fs::path mov = (work ? *work : fs::path("/nonexistent")) / (job.id + ".mov");
    const double from = clip->fromMs, to = clip->toMs;
    QFuture<void> exporting =
        QtConcurrent::run([source, mov, from, to] { RecipeMedia::exportClip(source, mov, from, to); });
    co_await exporting;
    co_return mov;
  }
  co_return std::nullopt;
}

// What the placer needs to know of a result copied to `copy` (`file` in the project):
// its length and sound unless it is a picture, and the green screen of a scene.
QCoro::Task<RecipePlacer::Result> measuredResult(fs::path copy, fs::path file, ComfyFlow::Output wanted,
                                                 RecipePlan::Lane lane) {
  RecipePlacer::Result result;
  result.file = std::move(file);
  // A picture has neither length nor sound, so for one both fields stay at their defaults.
  if (wanted != ComfyFlow::Output::image) {
    QFuture<RecipeMedia::MediaFacts> measuring = QtConcurrent::run([copy] { return RecipeMedia::mediaInfo(copy); });
    const RecipeMedia::MediaFacts facts = co_await measuring;
    result.mediaMs = facts.mediaMs;
    result.hasSound = facts.hasSound;
  }
  // Only a job in this lane needs the green area. Without a scene the recording has nowhere to go,
  // so the throw fails this job while the others continue.
  if (lane == RecipePlan::Lane::look) {
    QFuture<std::optional<RecipeMedia::Scene>> finding =
        QtConcurrent::run([copy] { return RecipeMedia::sceneInfo(copy); });
    const std::optional<RecipeMedia::Scene> scene = co_await finding;
    if (!scene)
      throw ToolError("The scene has no clear green screen to put your recording in; run it again for another scene.");
    result.sceneSize = scene->size;
    result.quad = scene->quad;
  }
  co_return result;
}

// Puts the jobs' results on the project's timeline as one change and tells the kitchen
// how it went; `used` is left with the files the timeline now uses.
QCoro::Task<> placeResults(RecipeKitchen& kitchen, const Services& services, const PreparedRecipe& prepared,
                           const std::map<std::string, RecipePlacer::Result>& results, std::vector<std::string>& failed,
                           std::set<std::string>& used, std::function<bool()> cancelled) {
  const auto& jobs = prepared.plan.jobs;
  try {
    if (!services.host) throw ToolError("There is no project editing here to place the results with.");
    const Json arguments{{"project", prepared.project.string()}};
    // The project is read again and not taken from the preparation, so edits made while the jobs
    // ran are part of what the results are placed into.
    ProjectContext context = projectContext(*services.host, arguments, callOf(prepared.caller));
    context.caller = prepared.caller;
    const auto render = context.document.canvas.renderSize(
        {double(context.manifest.screenSize.width), double(context.manifest.screenSize.height)});
    RecipePlacer::Placement placement =
        RecipePlacer::place(jobs, prepared.plan.shots, results, prepared.faces, prepared.speakerNames, context.document,
                            prepared.cameraAspect, {render.width, render.height});
    // An unchanged document writes nothing. Otherwise the difference goes in as a single change
    // under the recipe's title.
    if (!(placement.document == context.document)) {
      std::vector<DocumentChange> changes = DocumentChange::between(context.document, placement.document);
      co_await changeProject(std::move(changes), context,
                             QString::fromUtf8(std::string(RecordingRecipes::title(prepared.recipe))));
    }
    // Set only once the change has gone through, because `runJobs` deletes every copy not named
    // here.
    used = placement.usedFiles;
    for (auto& line : placement.skipped) failed.push_back(std::move(line));
    // A run with something placed counts as done and carries its failures along. With nothing
    // placed it has failed, and the reason is either the collected lines or, if there are none,
    // the text from `nothingPlaced`.
    if (placement.placed.empty() && failed.empty())
      kitchen.setPhase(RecipeKitchen::Phase::failed(nothingPlaced(prepared)));
    else if (placement.placed.empty())
      kitchen.setPhase(RecipeKitchen::Phase::failed(joined(failed, "\n")));
    else
      kitchen.setPhase(RecipeKitchen::Phase::done(placement.placed, failed));
  } catch (const std::exception& e) {
    // Nothing refers to the copies after a failure, so an empty set lets the clean-up remove them
    // all. After a cancel the phase is left alone.
    used.clear();
    if (!cancelled()) kitchen.setPhase(RecipeKitchen::Phase::failed(e.what()));
  }
}

}  // namespace

// Services, plan and task are taken by value because this coroutine goes on after its caller has
// returned. One job's failure doesn't end the run; a cancel does, and then removes all copies.
QCoro::Task<> runJobs(RecipeKitchen& kitchen, Services services, PreparedRecipe prepared, RecipeKitchen::Task task) {
  // Whatever outlives the kitchen's own task is reached through the kitchen, which
  // the application keeps for as long as it runs.
  const auto cancelled = [task] { return task && task->load(); };
  std::optional<fs::path> work;
  try {
    work = makeWorkFolder(services.workParent);
  } catch (const std::exception&) {
    // Frame and clip jobs then fail as they try to write there.
  }
  std::optional<Manifest> manifest;
  try {
    manifest = readJsonFile<Manifest>(prepared.project / ProjectBundle::manifestFile);
  } catch (const std::exception&) {
  }
  const fs::path source = sourceRecording(prepared.project, manifest, prepared.recipe);
  std::map<std::string, RecipePlacer::Result> results;
  std::vector<std::string> failed;
  // Holds the copies this run added to the assets; `used` is filled by `placeResults`, and the
  // clean-up deletes what is in the first but not in the second.
  std::vector<fs::path> written;
  std::set<std::string> used;

  // Every way out of this function has to call it, or the work folder and unused copies stay
  // behind. An empty set means that nothing is kept.
  const auto cleanUp = [&](const std::set<std::string>& keeping) {
    discardUnused(prepared.project, written, keeping);
    if (work) {
      std::error_code ignored;
      fs::remove_all(*work, ignored);
    }
  };

  const auto& jobs = prepared.plan.jobs;
  const int N = int(jobs.size());
  const std::vector<std::string> distinct = RecipePlan::distinctFlows(jobs);
  // Counted from 1 because `n` goes into the phase and is shown as "2 of 5"; the index takes 1 off
  // again.
  for (int n = 1; n <= N; ++n) {
    if (cancelled()) {
      cleanUp({});
      co_return;
    }
    const RecipePlan::Job& job = jobs[std::size_t(n - 1)];
    kitchen.setPhase(RecipeKitchen::Phase::running(n, N, job.title));
    try {
      // The catalogue is asked again at run time; a flow that has gone since the preparation fails
      // this job only.
      const auto flow = services.generate ? services.generate->catalog().flow(job.flow) : std::nullopt;
      if (!flow) throw ToolError("This catalog has no \u201c" + job.flow + "\u201d flow.");
      const std::optional<fs::path> input = co_await jobInput(job, source, work);
      if (cancelled()) throw Cancelled();
      std::map<std::string, fs::path> files;
      // The file is passed only if the job names a key for it and an input was really made.
      if (job.fileKey && input) files[*job.fileKey] = *input;
      RunValues values;
      for (const auto& [key, value] : job.inputs) values[key] = value.get();
      // The plan's other flows, each once: for jobs using A, B, A, a job with A gets just B. They
      // are handed to `runFlow` along with the current one.
      std::vector<std::string> further;
      for (const std::string& id : distinct)
        if (id != job.flow) further.push_back(id);
      // Each co_await stands in a statement of its own, and the work handed to a
      // worker is a named future: the compiler mishandles temporaries and
      // conditional expressions around a co_await.
      std::vector<fs::path> outputs;
      if (services.runFlow) {
        outputs = co_await services.runFlow(*flow, std::move(values), std::move(files), std::move(further), cancelled);
      } else {
        outputs =
            co_await runOnGenerateCenter(services.generate, *flow, std::move(values), std::move(files), cancelled);
      }
      if (cancelled()) throw Cancelled();
      if (outputs.empty()) throw ToolError("The flow made nothing.");
      const fs::path picked = pickOutput(outputs, flow->output);
      // The snapshot has to be taken before the copy, otherwise the new file would look as if it
      // had been there all along and never be cleaned up.
      const std::set<fs::path> before = assetsNow(prepared.project);
      const fs::path copy = copyGeneratedIntoAssets(picked, prepared.project);
      // Only a copy this run made is its own to delete; a same file already there
      // belongs to whatever used it before.
      if (!before.contains(copy.filename())) written.push_back(copy);
      const auto inside = relativePath(copy, prepared.project);
      if (!inside) throw ToolError("The result landed outside the project.");
      RecipePlacer::Result result = co_await measuredResult(copy, *inside, wantedKind(flow->output), job.lane);
      // Stored only when all steps have succeeded; a failed job has no entry, and the placer works
      // with the results there are.
      results[job.id] = std::move(result);
    } catch (const Cancelled&) {
      cleanUp({});
      co_return;
    } catch (const std::exception& e) {
      // A step interrupted by a cancel may throw some other error, so the flag decides: it is then
      // treated as a cancel and not listed as a failure.
      if (cancelled()) {
        cleanUp({});
        co_return;
      }
      const std::string message = e.what();
      failed.push_back(job.title + ": " + message);
      qCCritical(Log::ai(), "Recipe step %s failed: %s", job.id.c_str(), message.c_str());
    }
  }
  // Covers a cancel that came during the last job, after which the loop makes no further check.
  if (cancelled()) {
    cleanUp({});
    co_return;
  }
  kitchen.setPhase(RecipeKitchen::Phase::placing());
  co_await placeResults(kitchen, services, prepared, results, failed, used, cancelled);
  cleanUp(used);
  // Cleared only if the kitchen still holds this run's task, so that a newer run's task is not
  // dropped by an older one finishing.
  if (kitchen.task() == task) kitchen.setTask(nullptr);
}

Json status(const RecipeKitchen& kitchen, const GenerateCenter* generate) {
  using K = RecipeKitchen::Phase::Kind;
  const auto& phase = kitchen.phase();
  Json out{
      {"recipe", kitchen.recipe() ? Json(std::string(RecordingRecipes::rawValue(*kitchen.recipe()))) : Json(nullptr)}};
  switch (phase.kind) {
    case K::running:
      out["status"] = "running";
      // Reads like "2 of 5: " followed by the job's title.
      out["step"] = std::to_string(phase.step) + " of " + std::to_string(phase.of) + ": " + phase.title;
      break;
    case K::placing:
      out["status"] = "placing";
      break;
    case K::done:
      out["status"] = "done";
      out["placed"] = phase.placed;
      // A finished recipe can still have failed lines, because one failed job doesn't stop the
      // others from being placed.
      if (!phase.failedLines.empty()) out["failed"] = phase.failedLines;
      break;
    case K::failed:
      out["status"] = "failed";
      out["error"] = phase.message;
      break;
    case K::idle:
      out["status"] = "idle";
      break;
  }
  // Added whenever the generation center has a job under way, independently of the recipe's own
  // phase.
  if (generate && generate->runner().job() && generate->runner().job()->underWay())
    out["flow"] = jobStatusObject(*generate->runner().job(), generate->runner().record());
  return out;
}

}  // namespace brevanto::RecordingRecipeKitchen
