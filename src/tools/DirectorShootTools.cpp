// shoot_status, end_shooting and shoot_report, and the Director side of next_shot
// and shot_done: following guided filming of a shoot, ending it, the report before
// assembly, and filming a shoot shot by shot from outside.
#include <algorithm>

#include "assistant/ToolParameter.h"
#include "director/DirectorModel.h"
#include "director/ShootReport.h"
#include "director/ShootSession.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/project/Manifest.h"
#include "tools/DirectorTools.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Turns a host without a Director model into a ToolError, so the functions below can work with a
// reference and need no null checks of their own.
DirectorModel& shootsOf(ToolHost& host) {
  DirectorModel* model = host.director();
  if (!model) throw ToolError("Director shoots aren't kept here.");
  return *model;
}

// Missing text becomes a JSON null, so the key is still present in the record and a reader can
// tell "none" from "not reported".
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Prints the pair as it stands, with no offset: (2, 7) gives "Shot 2 of 7", so the first number
// must already count from 1.
std::string positionText(const std::pair<std::int64_t, std::int64_t>& at) {
  return "Shot " + std::to_string(at.first) + " of " + std::to_string(at.second);
}

// Whether the session stands on this shot of this shoot.
bool onShot(const ShootSession* session, const Shoot& shoot, const std::string& shotID) {
  // Accepts a null session and answers false. The shoot is compared as well as the shot, because
  // the shot's id is only looked up within one shoot.
  return session && session->shootID() == shoot.id && session->shotID() == shotID;
}

// The shoot as saved now, else the copy at hand.
Shoot reread(DirectorModel& model, const Shoot& local) { return model.shoot(local.id).value_or(local); }

// The reload after the write makes the model see the saved shoot, which reread depends on. If
// saving fails, the ToolError leaves before the reload and before the caller moves the session.
void saveShoot(DirectorModel& model, const Shoot& shoot) {
  try {
    shoot.save(model.folder());
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  model.reload();
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Json nextShotRecord(const ShootShot& shot) { return {{"id", shot.id}, {"title", shot.title}}; }

Json shootStatus(ToolHost& host, const Json& arguments) {
  DirectorModel& model = shootsOf(host);
  ShootSession* session = host.shooting();
  std::optional<Shoot> chosen;
  // The shoot being filmed is the default only when no `shoot` is passed. If the session has none,
  // the choice falls to resolveShoot.
  if (!stringArgument(arguments, "shoot") && session) chosen = session->shoot();
  if (!chosen) chosen = director::resolveShoot(model, arguments);
  const Shoot& shoot = *chosen;
  Json record = director::shootProgressRecord(shoot);
  record["shoot"] = shoot.id;
  record["title"] = shoot.title;
  const bool shooting = session && session->shootID() == shoot.id;
  record["shooting"] = shooting;
  // A shoot that isn't being filmed gets its progress only. Past this line the session is known to
  // be non-null and to stand on this shoot.
  if (!shooting) return record;
  record["order"] = std::string(queueOrderName(session->order()));
  record["stage"] = director::stageRecord(session->stage());
  record["slate"] = textOrNull(session->takeLabel());
  record["framing"] = textOrNull(session->framingNote());
  record["cameras"] = session->assignment().roles;
  record["message"] = textOrNull(session->message());
  // The shoot is kept in a named variable because the iterator found below points into its shot
  // list; searching a temporary would leave it dangling. If the shot is no longer in the list,
  // `shot` and `position` are left out.
  if (const auto live = session->shoot(); live && session->shotID()) {
    const auto shot = std::ranges::find(live->shots, *session->shotID(), &ShootShot::id);
    if (shot != live->shots.end()) {
      record["shot"] = director::shotRecord(*shot, *live);
      if (const auto at = session->position()) record["position"] = positionText(*at);
    }
  }
  return record;
}

Json endShooting(ToolHost& host) {
  ShootSession* session = host.shooting();
  // Having nothing to end is a normal answer and not an error, so calling the tool twice does no
  // harm.
  if (!session || !session->shootID()) return "No shoot is being filmed.";
  const ShootPorts* ports = host.shootPorts();
  // Ending is refused during a recording, since it would change cameras and prompter under a
  // running take. A host without ports has no recorder to ask, so the test is passed over.
  if (ports && !ports->recorderIdle()) throw ToolError("A take is being recorded; stop it first.");
  session->end();
  return "Shooting ended.";
}

Json shootReport(ToolHost& host, const Json& arguments) {
  DirectorModel& model = shootsOf(host);
  const Shoot shoot = director::resolveShoot(model, arguments);
  const ShootAssembly::Report report = ShootAssembly::statusReport(shoot, ShootAssembly::spokenLengths(shoot));
  Json record = recordJson(report.toJson());
  // The string keys set below need an object, so any other kind of JSON is replaced by an empty
  // one first.
  if (!record.is_object()) record = Json::object();
  // Both lists must be empty: a shoot with a take for every shot but one open problem is still not
  // ready.
  record["ready"] = report.missing.empty() && report.problems.empty();
  record["shoot"] = shoot.id;
  record["assembled"] = textOrNull(shoot.project);
  return record;
}

}  // namespace

namespace director {

Json shootProgressRecord(const Shoot& shoot) {
  const Shoot::Progress progress = shoot.progress();
  Json places = Json::array();
  // A location can be left once its kept shots equal its total: 3 of 4 gives false, 4 of 4 gives
  // true.
  for (const auto& place : progress.places)
    places.push_back({{"location", place.location},
                      {"kept", place.done},
                      {"shots", place.total},
                      {"can_leave", place.done == place.total}});
  Json takes = Json::array();
  for (const auto& shot : shoot.shots) {
    // Shots without takes are left out of this list; they still count in the progress numbers.
    if (shot.takes.empty()) continue;
    Json list = Json::array();
    // `good` has three states: true, false, and null for a take nobody has judged. A take without
    // a number is reported as 0.
    for (const auto& take : shot.takes)
      list.push_back({{"number", take.number.value_or(0)},
                      {"project", take.project},
                      {"good", take.good ? Json(*take.good) : Json(nullptr)},
                      {"from", take.phoneItem ? "iphone" : "mac"}});
    takes.push_back({{"shot", shot.id}, {"takes", std::move(list)}});
  }
  return {{"to_record", progress.toRecord},       {"recorded", progress.recorded}, {"kept", progress.picked},
          {"skipped", progress.skipped},          {"places", std::move(places)},   {"takes", std::move(takes)},
          {"phone_takes", shoot.phoneTakeCount()}};
}

Json stageRecord(const ShootSession::Stage& stage) {
  Json record{{"stage", std::string(stageName(stage.kind))}};
  // The take number is given while recording and in review. The project and the choices are added
  // only in review, when there is a finished take to decide on.
  if (stage.kind == ShootSession::Stage::Kind::recording || stage.kind == ShootSession::Stage::Kind::review)
    record["take"] = stage.take;
  if (stage.kind == ShootSession::Stage::Kind::review) {
    record["project"] = stage.project;
    record["choices"] = Json::array({"keep", "retake", "next"});
  }
  return record;
}

// Builds the instructions from the shot's plan. Camera and voice shots share the first step, voice
// adds one of its own, screen shots get the walkthrough, and the last three steps are common to
// all.
std::vector<std::string> shotSteps(const ShootShot& shot, const Shoot& shoot) {
  std::vector<std::string> steps;
  const ShootShot::Capture capture = shot.captureKind();
  if (capture == ShootShot::Capture::camera || capture == ShootShot::Capture::voice) {
    // Parts missing from the plan fall back to neutral words, so a shot without a plan reads "at
    // the spot for the shot".
    const std::string spot = shot.spec && shot.spec->locationRole ? *shot.spec->locationRole : "spot";
    const std::string size =
        shot.spec && shot.spec->size ? lowered(shotSizeLabel(*shot.spec->size)) : std::string("the shot");
    // An unset eyeline compares unequal to "lens", so the phrase about looking into the lens is
    // added only when the plan says so.
    const bool lens = shot.spec && shot.spec->eyeline == std::optional<std::string>("lens");
    steps.push_back("The person sits or stands at the " + spot + " for " + size +
                    (lens ? ", looking into the lens" : "") + ". The prompter shows only this shot's lines.");
  } else if (capture == ShootShot::Capture::screen) {
    steps.push_back("The walkthrough: the app on screen" + (shot.app ? " (" + *shot.app + ")" : std::string()) +
                    ", the person in the corner card. One action per sentence.");
  }
  if (capture == ShootShot::Capture::voice)
    steps.emplace_back("It's a voice-over: the graphic covers the picture, so only the reading matters.");
  steps.emplace_back("shoot_status shows the framing check; it's a warning, never a block.");
  steps.emplace_back(
      "recorder_start (the shot's cameras are already set), the person reads the lines, recorder_stop. The slate "
      "goes into the take's events.");
  // The ids are written into the sentence so the caller can pass them to shot_done unchanged.
  steps.push_back("shot_done with shoot " + shoot.id + " and shot " + shot.id +
                  ": good true keeps the take, false asks for a retake, nothing moves on. Then next_shot.");
  return steps;
}

Json nextShot(ToolHost& host, const Json& arguments) {
  DirectorModel& model = shootsOf(host);
  const Shoot shoot = resolveShoot(model, arguments);
  const Shoot::QueueOrder order = queueOrderNamed(stringArgument(arguments, "order").value_or("shooting"));
  ShootSession* session = host.shooting();

  std::optional<ShootShot> chosen;
  if (const auto id = stringArgument(arguments, "shot")) {
    const auto it = std::ranges::find(shoot.shots, *id, &ShootShot::id);
    if (it == shoot.shots.end()) throw ToolError("No shot " + printable(*id) + " in this shoot; see list_shoot.");
    // A shot can be named even if it already has takes, but one that needs no filming is refused
    // here, before the session is touched.
    if (it->captureKind() == ShootShot::Capture::none)
      throw ToolError(printable(*id) + " is a " + lowered(shotSourceLabel(it->source)) +
                      " shot: nothing to film. assemble_shoot places it.");
    chosen = *it;
  } else {
    chosen = shoot.nextShot(order, std::nullopt);
    // An empty result means the queue has nothing left, so the answer reports completion and no
    // session is started or moved.
    if (!chosen)
      return {{"done", true},
              {"progress", shootProgressRecord(shoot)},
              {"next", "Every shot has a take. shoot_report to check, then assemble_shoot."}};
  }
  // Refers into `chosen`, which must not be reassigned below this line.
  const ShootShot& shot = *chosen;

  Shoot current = shoot;
  ShootPorts* ports = host.shootPorts();
  // An absent `prepare` compares unequal to false, so preparing is the default and only an
  // explicit false turns it off. The recorder must be idle, because the session is about to be
  // moved to another shot.
  if (boolArgument(arguments, "prepare") != false && session && ports && ports->recorderIdle()) {
    // A session already on this shoot in the same order just moves to the shot. A different shoot
    // or order needs a new start, since the queue it follows would differ.
    if (session->shootID() == shoot.id && session->order() == order)
      session->goToShot(shot.id);
    else
      session->start(shoot, order, shot.id, *ports);
    // Taken from the session again after the move, so the record describes the shoot the session
    // now holds.
    current = session->shoot().value_or(shoot);
  }
  const auto number = shot.nextTakeNumber();
  if (!number) throw ToolError(Shoot::TakeError::noNumber(shot.id).what());
  // The slate joins the shot's id and the coming take: a shot "s3" with number 2 reads "s3 · take
  // 2".
  Json record{{"shot", shotRecord(shot, current)},
              {"capture", std::string(captureName(shot.captureKind()))},
              {"slate", shot.id + " \u00B7 take " + std::to_string(*number)},
              {"take", *number},
              {"progress", shootProgressRecord(current)}};
  if (const auto at = current.position(shot.id, order)) record["position"] = positionText(*at);
  // Cameras and framing belong to the session's current shot. With `prepare` false, or while a
  // take is recorded, the session may stand elsewhere, and these fields are then left out.
  if (onShot(session, shoot, shot.id)) {
    record["cameras"] = session->assignment().roles;
    if (!session->assignment().missing.empty()) record["camera_notes"] = session->assignment().missing;
    record["framing"] = textOrNull(session->framingNote());
  }
  record["steps"] = shotSteps(shot, shoot);
  return record;
}

Json shotDone(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  DirectorModel& model = shootsOf(host);
  Shoot shoot = resolveShoot(model, arguments);
  ShootSession* session = host.shooting();
  const auto id = stringArgument(arguments, "shot");
  // A missing id and an unknown id both end at end(), so the single check below covers both.
  const auto found = id ? std::ranges::find(shoot.shots, *id, &ShootShot::id) : shoot.shots.end();
  if (found == shoot.shots.end()) throw ToolError(std::string(kPassShootShot));
  const std::string shotID = found->id;
  // Settled before anything changes and used again after the save, to decide whether the session
  // has to move along.
  const bool here = onShot(session, shoot, shotID);
  const auto note = stringArgument(arguments, "note");
  const auto takeError = [](const Error& e) { return ToolError(e.what()); };

  if (boolArgument(arguments, "skip") == true) {
    try {
      shoot.skipShot(shotID, note);
    } catch (const Error& e) {
      throw takeError(e);
    }
    // Saved before the session moves: if the write fails, the session stays on the shot.
    saveShoot(model, shoot);
    if (here) session->moveToNextShot();
    const Shoot now = reread(model, shoot);
    const auto next = now.nextShot(Shoot::QueueOrder::shooting, std::nullopt);
    return {{"skipped", shotID}, {"next", next ? Json(next->id) : Json(nullptr)}};
  }

  const auto good = boolArgument(arguments, "good");
  // The take is chosen in this order: the recording that was passed, the take under review in the
  // session, then the shot's last take if it has a number. With none of these the call fails.
  std::int64_t number = 0;
  try {
    if (const auto recording = stringArgument(arguments, "recording")) {
      // resolveProject gets a copy of the arguments with the recording placed under `project`, so
      // the caller's arguments stay unchanged.
      Json named = arguments;
      named["project"] = *recording;
      const ProjectBundle bundle = resolveProject(host, named, call);
      const std::string path = bundle.url.string();
      ShootShot& shot = *std::ranges::find(shoot.shots, shotID, &ShootShot::id);
      // A recording already on the shot keeps its number. Sending the same one again, say first
      // without a verdict and then with `good`, therefore doesn't add a second take.
      const auto known = std::ranges::find_if(
          shot.takes, [&](const ShootShot::Take& t) { return t.project == path && t.number.has_value(); });
      if (known != shot.takes.end()) {
        number = *known->number;
      } else {
        ShootShot::Take take;
        take.project = path;
        // The session's camera assignment is used only if it stands on this shot; otherwise the
        // main camera is looked up in the recording's manifest. If neither names one, the camera
        // stays unset.
        if (here && session->assignment().mainID) {
          take.camera = session->assignment().mainID;
        } else if (const auto manifest = Manifest::loadIfReadable(bundle.url); manifest && manifest->cameras) {
          const auto main = std::ranges::find_if(*manifest->cameras, [](const auto& c) { return c.isMain; });
          if (main != manifest->cameras->end()) take.camera = main->deviceID;
        }
        if (here && !session->assignment().roles.empty()) take.roles = session->assignment().roles;
        take.slateMs = ShootSession::slateMs(bundle.url);
        take.recorded = std::chrono::system_clock::now();
        number = shoot.addTake(std::move(take), shotID);
      }
    } else if (here && session->stage().kind == ShootSession::Stage::Kind::review) {
      number = session->stage().take;
    } else if (!found->takes.empty() && found->takes.back().number) {
      number = *found->takes.back().number;
    } else {
      throw ToolError(printable(shotID) +
                      " has no take yet. Record it (recorder_start / recorder_stop) and pass `recording`, or skip: "
                      "true.");
    }
    // Tests whether a verdict was given, not whether it is true: `good` false is passed on as
    // well, and only a missing value leaves the take unjudged.
    if (good) shoot.pickTake(shotID, number, good);
  } catch (const ToolError&) {
    // Listed before the Error handler so that messages written for the caller above pass through
    // unchanged.
    throw;
  } catch (const Error& e) {
    throw takeError(e);
  }
  if (note) std::ranges::find(shoot.shots, shotID, &ShootShot::id)->note = *note;
  // The only write on this path, made after the take, the verdict and the note are all in place.
  // An error above leaves the stored shoot as it was.
  saveShoot(model, shoot);
  if (here) {
    // Only an explicit false keeps the session on the shot for a retake; true or no verdict moves
    // it on.
    if (good == false)
      session->goToShot(shotID);
    else
      session->moveToNextShot();
  }
  // Progress and the next shot are computed from the reloaded shoot, so they include the take just
  // saved.
  const Shoot now = reread(model, shoot);
  const auto next = now.nextShot(Shoot::QueueOrder::shooting, std::nullopt);
  return {{"saved", shotID},
          {"take", number},
          {"kept", good == true},
          {"progress", shootProgressRecord(now)},
          {"next", next ? nextShotRecord(*next) : Json(nullptr)}};
}

}  // namespace director

std::vector<AgentTool> directorShootTools(ToolHost& host, ToolRegistry* registry) {
  // Captured by the tools' run functions, so the host must outlive them.
  ToolHost* h = &host;
  AgentTool status = coreFamilyTool(
      "shoot_status", "Shoot status",
      "The Director shoot being filmed now: the shot (id, title, Shot N of M in shooting or story order), the stage "
      "(ready to record, recording, review: Keep / Retake / Next, done), the slate, the framing check against the "
      "planned size, which camera takes which role, and per location how many shots are kept (\"you can leave this "
      "spot\"). Pass `shoot` for a shoot that isn't being filmed: its progress only.",
      true);
  status.declare({param::string("shoot", "Shoot id (default: the one being filmed, else the newest)")});
  status.run = [h](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> { co_return shootStatus(*h, arguments); };

  AgentTool end = coreFamilyTool("end_shooting", "End the shoot",
                                 "Stop guided shooting: the recorder's cameras and the prompter's script go back to "
                                 "what they were before the shoot. Takes stay on their shots.",
                                 false);
  end.run = [h](Json, ToolCallContext) -> QCoro::Task<ToolValue> { co_return endShooting(*h); };

  AgentTool report = coreFamilyTool(
      "shoot_report", "Shoot report",
      "A Director shoot's state before assembly: per shot its status and takes (and the kept one), what's recorded, "
      "what's missing (no take, or skipped), shots that need no filming, problems (lines over budget, no URL, no "
      "logo), and the length: planned, estimated from the takes trimmed to their lines, and the target.",
      true);
  report.declare({param::string("shoot", "Shoot id (default: the newest)")});
  report.run = [h](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> { co_return shootReport(*h, arguments); };
  std::vector<AgentTool> tools;
  tools.push_back(std::move(status));
  tools.push_back(std::move(end));
  // assemble_shoot needs a registry, so without one the list has three tools and not four.
  if (registry) tools.push_back(assembleShootTool(host, *registry));
  tools.push_back(std::move(report));
  return tools;
}

}  // namespace brevanto
