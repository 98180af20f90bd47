// assemble_shoot: a filmed Director shoot's kept takes joined into a new project,
// cut in story order inside an edit session the person reviews, then finished in
// that session (graphics, missing shots, music, captions, click zooms, callouts
// clear of the face), the shoot linked to the new project, and the answer.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

#include "assistant/ToolParameter.h"
#include "assistant/ToolRegistry.h"
#include "compositor/BuiltInTemplates.h"
#include "director/CalloutPlacement.h"
#include "director/DirectorModel.h"
#include "director/ShootAssembly.h"
#include "director/ShootJoin.h"
#include "director/ShootReport.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/directions/Direction.h"
#include "model/edit/EditVersion.h"
#include "platform/async/OffMainThread.h"
#include "platform/faces/FaceDetector.h"
#include "recorded/FaceTrackMeasure.h"
#include "session/EditDrafts.h"
#include "tools/DirectorTools.h"
#include "tools/DroneAerials.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace fs = std::filesystem;

namespace brevanto {

namespace {

constexpr const char* kNext =
    "The person reviews it on the editor's card (or review_edit_session, then apply_edit_session). Export with "
    "export_project; pass version \"9:16\" (or 4:5, Teaser 15 s) for the other shapes.";
// The prefix counts towards this length: "Director: " takes 10 of the 60 characters, leaving 50
// for the shoot's title.
constexpr std::size_t kLongestSessionTitle = 60;
// 9 divided by 16, the same ratio as kTall. It is used when the cut itself is vertical, while the
// Shape constants serve the saved versions.
constexpr double kTallAspect = 0.5625;

// Each word's first letter upper case, the others lower case.
std::string capitalised(std::string_view text) {
  // Only white space starts a new word, so "call-to-action" becomes "Call-to-action" and "HOOK
  // line" becomes "Hook Line".
  std::string out(text);
  bool first = true;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isspace(u)) {
      first = true;
      continue;
    }
    c = static_cast<char>(first ? std::toupper(u) : std::tolower(u));
    first = false;
  }
  return out;
}

// Makes text for messages, with the decimal always shown: 4 becomes "4.0". The numbers in the JSON
// answer go through director::tenths instead.
std::string oneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The shapes each cut is also saved in, with the width over height its callouts
// are placed for.
struct Shape {
  // The name is also the name the version is saved under, which is what a caller passes to
  // export_project. The ratio must agree with the aspect, because callouts are placed by the ratio
  // while the canvas is set by the aspect.
  const char* name;
  CanvasStyle::Aspect aspect;
  double ratio;
};
constexpr Shape kWide{"16:9", CanvasStyle::Aspect::wide, 16.0 / 9};
constexpr Shape kTall{"9:16", CanvasStyle::Aspect::vertical, 0.5625};
constexpr Shape kPortrait{"4:5", CanvasStyle::Aspect::portrait, 0.8};
constexpr const char* kTeaserName = "Teaser 15 s";

// One run of the tool: the state its steps hand on.
struct Run {
  // The host and registry are held by reference and must outlive the run, across all its waits.
  // The fields below fill up in the order of the steps: media, then plan, then bundle and path,
  // then the session key, then the results that go into the answer.
  ToolHost& host;
  ToolRegistry& registry;
  Json arguments;
  Shoot shoot;
  // Keyed by shot id, holding only shots that have a usable take. A plan piece whose shot is not
  // found here is simply passed over by addClickZooms.
  std::map<std::string, ShootAssembly::TakeMedia> media{};
  bool vertical = false;
  ShootAssembly::Plan plan{};
  ProjectBundle bundle{};
  std::string path{};
  // Empty until the edit session has begun, so addSessionStep writes nothing before that.
  std::optional<std::string> sessionKey{};
  // Failures that do not stop the assembly: each step adds a line and the run goes on. They are
  // returned in the answer for the person to see.
  std::vector<std::string> problems{};
  Json graphicsAdded = Json::array();
  Json gapEntries = Json::array();
  Json musicTitle = nullptr;
  Json versions = Json::array();

  // Runs another tool as the assistant would. The steps look at `ok` in the result and decide for
  // themselves whether a failure ends the run or becomes a line in `problems`.
  QCoro::Task<ToolResult> call(const char* tool, Json args) const {
    co_return co_await registry.call(tool, std::move(args), ToolCallContext::assistant());
  }
  // A line on the session's review card; none once the session is closed.
  void addSessionStep(std::string line) const {
    if (EditDrafts* drafts = host.drafts(); drafts && sessionKey) drafts->addStep(*sessionKey, std::move(line));
  }
  // Reads the project anew at each call. A context that was moved into changeProject must not be
  // used again, so a step that needs the document afterwards asks here.
  ProjectContext context() const { return projectContext(host, Json{{"project", path}}, ToolCallContext::assistant()); }
};

// Adds each planned graphic through add_composition, timed by the plan. One that fails is reported
// in `problems` and the rest are still tried.
QCoro::Task<> addGraphics(Run& run) {
  for (const ShootAssembly::Graphic& graphic : run.plan.graphics) {
    // A graphic of a beat the shoot does not have (a negative index among them) is
    // not the plan's: it is left out.
    if (graphic.beat < 0 || static_cast<std::size_t>(graphic.beat) >= run.shoot.beats.size()) continue;
    std::string title = capitalised(run.shoot.beats[static_cast<std::size_t>(graphic.beat)].role);
    // A template that is not built in is titled with its raw name. For a beat with the role "hook"
    // the title reads "Hook: " followed by that name.
    const CompositionTemplate* known = builtInTemplate(graphic.templateName);
    title += ": " + (known ? known->name : graphic.templateName);
    Json args{{"project", run.path},          {"template", graphic.templateName},  {"variables", graphic.vars},
              {"source_ms", graphic.startMs}, {"duration_ms", graphic.durationMs}, {"title", title}};
    if (!graphic.images.empty()) args["images"] = graphic.images;
    const ToolResult added = co_await run.call("add_composition", std::move(args));
    if (added.ok)
      run.graphicsAdded.push_back(graphic.templateName);
    else
      run.problems.push_back(graphic.templateName + " wasn't added: " + added.text);
  }
}

// Each shot without a take covered from the person's footage, else from stock, else
// listed as missing.
QCoro::Task<> fillGaps(Run& run) {
  const bool filling = boolArgument(run.arguments, "fill_gaps").value_or(true);
  // Projects the search in the person's own footage must not draw from: the new cut itself, and
  // the projects its takes came from, whose material is already in the edit.
  std::set<std::string> exclude{run.path};
  for (const auto& [shot, media] : run.media) exclude.insert(media.project);
  for (const ShootAssembly::Gap& gap : run.plan.gaps) {
    std::optional<std::string> filled;
    // A gap without search words is not looked for and goes straight to the missing list, as do
    // all gaps when `fill_gaps` is off. Stock is asked only after the person's own footage gave
    // nothing.
    if (filling && !gap.query.empty()) {
      filled = co_await director::fillFromOwnFootage(run.registry, gap, run.path, exclude);
      if (!filled) filled = co_await director::fillFromStock(run.registry, gap, run.path);
    }
    Json entry{{"shot", gap.shotID},
               {"title", gap.title},
               {"seconds", director::tenths(gap.durationMs / 1000)},
               {"filled", filled ? Json(*filled) : Json(nullptr)}};
    // Present only when true, so a reader should treat its absence as false.
    if (gap.missingLines) entry["missing_lines"] = true;
    run.gapEntries.push_back(std::move(entry));
    if (filled) {
      // A filled gap is not a problem, but the filler brings no speech. The review card says so,
      // or the silence would come as a surprise.
      if (gap.missingLines)
        run.addSessionStep(gap.shotID +
                           ": its lines weren't recorded; the picture is filled, the voice is silent there");
      continue;
    }
    // The line goes both to the answer and to the review card, for instance "Missing: s3 (Demo),
    // 4.0 s of stage" for a gap of 4000 ms.
    std::string line =
        "Missing: " + gap.shotID + " (" + gap.title + "), " + oneDecimal(gap.durationMs / 1000) + " s of stage";
    if (gap.missingLines) line += "; its lines weren't recorded";
    run.problems.push_back(line);
    run.addSessionStep(std::move(line));
  }
}

// Picks a mood, searches the library for it and adds the first hit. Nothing here stops the
// assembly: a failed search, an unreadable answer or a refused track each become a line in
// `problems`.
QCoro::Task<> addMusic(Run& run) {
  if (!boolArgument(run.arguments, "music").value_or(true)) co_return;
  std::string mood = "upbeat";
  if (const auto format = Direction::find(run.shoot.formatID)) {
    // The first of the format's moods.
    const std::string& text = format->music.mood;
    // Walks the comma-separated moods and stops at the first piece that is not empty. "warm, calm"
    // gives "warm"; ",calm" skips the empty first piece and gives "calm". An empty text, or a
    // first piece of blanks alone, leaves "upbeat". The position ends one past the size at the
    // latest, which closes the loop.
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t comma = std::min(text.find(',', at), text.size());
      const std::string_view piece(text.data() + at, comma - at);
      at = comma + 1;
      if (piece.empty()) continue;
      if (const std::string_view trimmed = trimHorizontalWhitespace(piece); !trimmed.empty()) mood = trimmed;
      break;
    }
  }
  Json search{{"kind", "music"}, {"mood", mood}, {"limit", 3}};
  const ToolResult found = co_await run.call("library_search", std::move(search));
  Json hits;
  if (found.ok) {
    try {
      hits = parseJson(found.text);
    } catch (const std::exception&) {
      // An answer that is not JSON counts as no hits, so it takes the same path as an empty
      // result.
      hits = nullptr;
    }
  }
  // The tests run from left to right and each one makes the next possible: indexing is tried only
  // on a non-empty array, and the id is read only once it is known to be a string.
  if (hits.is_array() && !hits.empty() && hits[0].is_object() && hits[0].contains("id") && hits[0]["id"].is_string()) {
    Json music{{"project", run.path}, {"track_id", hits[0]["id"].get<std::string>()}};
    const ToolResult added = co_await run.call("add_music", std::move(music));
    if (!added.ok)
      run.problems.push_back("Music wasn't added: " + added.text);
    else if (hits[0].contains("title") && hits[0]["title"].is_string())
      run.musicTitle = hits[0]["title"];
    co_return;
  }
  run.problems.push_back("No music found for \u201c" + mood + "\u201d: " + (found.ok ? "nothing matched" : found.text));
}

// Zooms on clicks make sense only with a screen recording, so at least one planned piece must come
// from a take whose media has a screen. The shoot's format must also ask for zooms in "click"
// mode. If either is lacking, the step ends without a word in `problems`.
QCoro::Task<> addClickZooms(Run& run) {
  const auto screenPiece = std::ranges::find_if(run.plan.pieces, [&](const ShootAssembly::Piece& piece) {
    const auto* take = std::get_if<ShootAssembly::TakeSource>(&piece.source);
    if (!take) return false;
    const auto loaded = run.media.find(piece.shotID);
    return loaded != run.media.end() && loaded->second.hasScreen;
  });
  if (screenPiece == run.plan.pieces.end()) co_return;
  const auto format = Direction::find(run.shoot.formatID);
  if (!format || format->zoom.mode != "click") co_return;
  Json zoom{{"project", run.path}};
  const ToolResult zoomed = co_await run.call("auto_zoom", std::move(zoom));
  if (!zoomed.ok) run.problems.push_back("Click zooms weren't added: " + zoomed.text);
}

// The faces under the feature callouts, and a tall cut's callouts moved clear of
// them; then the cut saved in its other shapes and as its teaser.
QCoro::Task<> placeCalloutsAndSaveVersions(Run& run) {
  // Read here, after the earlier steps have made their changes, so the measuring and all the saved
  // versions start from the document with its graphics, fillers, music and captions.
  ProjectContext context = run.context();
  std::map<std::string, CalloutFaces::Measured> faces;
  {
    const EditDocument document = context.document;
    const fs::path bundle = run.bundle.url;
    const double totalMs = ShootAssembly::totalMs(run.plan.pieces);
    // The document, folder and length are captured by value because the work runs on another
    // thread: it shares nothing with the main thread's copies. The detector is also created there.
    auto measuring = offMainThread([document, bundle, totalMs] {
      HaarFaceDetector detector;
      const std::string camera = ProjectBundle::cameraFileName(1);
      // The face followed over the whole cut and stored with it: the callouts take
      // its position at their middle, and the tall versions' crop follows it.
      measureFaceTrack(camera, bundle, {{0, totalMs}}, detector);
      return CalloutFaces::measure(document, bundle, camera, detector);
    });
    faces = co_await std::move(measuring);
  }
  // Only a cut that is itself tall has its own callouts moved. For a wide cut the project's
  // document stays as it is, and callouts move only in the saved versions.
  if (run.vertical) {
    EditDocument placed = context.document;
    CalloutPlacement::apply(faces, placed, kTallAspect);
    // Without this test, a cut whose callouts were already clear would still get a change in its
    // session that changes nothing.
    if (!(placed == context.document)) {
      const QString title = QStringLiteral("Feature callouts placed clear of the face and captions");
      std::vector<DocumentChange> changes = DocumentChange::between(context.document, placed);
      co_await changeProject(std::move(changes), std::move(context), title);
      // The old context was given away in the call above. The new one holds the moved callouts, so
      // the versions below are derived from them.
      context = run.context();
    }
  }
  // A version that cannot be saved ends the tool with an error, unlike the earlier steps, which
  // only note a problem.
  const auto save = [&](const EditDocument& document, const std::string& name) {
    try {
      return EditVersion::save(document, name, run.bundle.url, std::nullopt, std::chrono::system_clock::now());
    } catch (const Error& e) {
      throw ToolError(e.what());
    }
  };
  const double width = static_cast<double>(context.manifest.screenSize.width);
  const double height = static_cast<double>(context.manifest.screenSize.height);
  // The cut's own shape is not saved again. A vertical shoot gets 16:9 and 4:5 versions, any other
  // gets 9:16 and 4:5.
  for (const Shape& shape :
       run.vertical ? std::vector<Shape>{kWide, kPortrait} : std::vector<Shape>{kTall, kPortrait}) {
    // Each version starts from the cut's document, not from the version before it, so the changes
    // for one shape do not carry into the next.
    EditDocument version =
        director::aspectVersion(context.document, run.plan.pieces, run.shoot, shape.aspect, width, height);
    CalloutPlacement::apply(faces, version, shape.ratio);
    const EditVersion saved = save(version, shape.name);
    run.versions.push_back({{"id", saved.id}, {"name", saved.name}});
  }
  if (run.shoot.answers.teaser) {
    std::vector<std::pair<std::string, double>> cut;
    for (const Direction::TeaserShot& shot : run.shoot.teaserCut()) cut.emplace_back(shot.id, shot.seconds);
    // Made only when the shoot asked for a teaser and its cut names some shots. It keeps the cut's
    // own shape, and the seconds reported are its real length, not the figure in its name.
    if (!cut.empty()) {
      const EditDocument teaser = director::teaserDocument(context.document, run.plan.pieces, cut);
      const EditVersion saved = save(teaser, kTeaserName);
      run.versions.push_back(
          {{"id", saved.id}, {"name", saved.name}, {"seconds", director::tenths(teaser.timeline.durationMs() / 1000)}});
    }
  }
}

// The order matters: load the takes, plan, join them into a new project, begin the session,
// replace the timeline, then add things on top, and save the versions last. Until the session has
// begun, a failure throws and no edit is made. After that, most failures are gathered in
// `problems` so the person still gets a cut to review.
QCoro::Task<ToolValue> assembleShoot(ToolHost& host, ToolRegistry& registry, Json arguments) {
  DirectorModel* model = host.director();
  if (!model) throw ToolError("Director shoots aren't kept here.");
  Run run{
      .host = host, .registry = registry, .arguments = arguments, .shoot = director::resolveShoot(*model, arguments)};
  Shoot& shoot = run.shoot;

  // The takes: each shot's kept one, else its newest not marked bad.
  if (std::ranges::none_of(shoot.shots, [](const ShootShot& shot) { return shot.chosenTake() != nullptr; }))
    throw ToolError("No shot of " + shoot.title +
                    " has a take yet. Film them first (Start shooting, or next_shot / shot_done).");
  // Loads one take per shot id, so an id that occurs twice keeps the media loaded first. The
  // pointers lead into run.shoot, which stays in place during the waits.
  for (const ShootShot& shot : shoot.shots)
    if (const ShootShot::Take* take = shot.chosenTake(); take && !run.media.contains(shot.id))
      run.media.emplace(shot.id, co_await director::loadTake(host, *take));
  run.vertical = shoot.aspect == "9:16";
  // The plan is made from the loaded media, so it has to wait for all of them. It is what every
  // later step reads: pieces, graphics, gaps, drone slots and notes.
  run.plan = ShootAssembly::plan(shoot, run.media, run.vertical);

  try {
    run.bundle =
        co_await ShootJoin::joinOffMainThread(run.plan, shoot, ProjectBundle::defaultFolder(host.videosFolder()));
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  run.path = run.bundle.url.string();
  host.refreshLibrary();

  const std::string agent = stringArgument(arguments, "agent").value_or(std::string("Director"));
  // From here on the tools address the project by its path, and the changes they make belong to
  // this session.
  Json beginning{{"project", run.path},
                 {"title", std::string(firstCharacters("Director: " + shoot.title, kLongestSessionTitle))},
                 {"agent", agent}};
  const ToolResult begun = co_await run.call("begin_edit_session", std::move(beginning));
  if (!begun.ok) throw ToolError(begun.text);

  {
    ProjectContext context = run.context();
    // Taken before the context is moved into changeProject. The review card lines and the session
    // lookup at the end depend on it.
    run.sessionKey = context.sessionKey;
    // The joined take's first cut: its whole timeline made anew.
    EditDocument cut = context.document;
    // This replaces the whole timeline, so it must come before the aerials, graphics, fillers and
    // music; run later, it would wipe them out.
    cut.timeline = ShootAssembly::timeline(run.plan.pieces, run.plan.graphics);
    const std::string title =
        "Cut: " + std::to_string(run.plan.pieces.size()) + " shots in story order, trimmed to their lines";
    std::vector<DocumentChange> changes{DocumentChange::ReplaceEdit{std::move(cut)}};
    co_await changeProject(std::move(changes), std::move(context), QString::fromStdString(title));
  }
  run.problems.clear();

  // The drone slots get their aerials over the cut, with a note for each placed.
  DroneAerials::Placement aerials = co_await DroneAerials::place(host, registry, run.plan.drone, run.path);
  // A record without a clip gets no card line here. The records stay in `aerials` and are moved
  // into the answer at the very end, so they must not be given away earlier.
  for (const Json& record : aerials.records) {
    if (record.contains("clip")) run.addSessionStep(director::aerialCardLine(record));
  }
  for (std::string& line : aerials.lines) run.problems.push_back(std::move(line));

  co_await addGraphics(run);
  co_await fillGaps(run);
  for (const std::string& note : run.plan.notes) run.addSessionStep(note);
  co_await addMusic(run);
  // Comes after addMusic because it is told whether a music title was set.
  std::vector<std::string> aerialSound =
      co_await DroneAerials::addSound(host, run.plan.drone, run.path, !run.musicTitle.is_null());
  if (auto line = director::aerialSoundCardLine(aerialSound)) run.addSessionStep(std::move(*line));
  Json captionsOn{{"project", run.path}, {"on", true}, {"look", "classic"}};
  const ToolResult captions = co_await run.call("set_captions", std::move(captionsOn));
  if (!captions.ok) run.problems.push_back("Captions weren't turned on: " + captions.text);
  co_await addClickZooms(run);
  // The last step that edits. Versions are copies of the document as it stands, so anything added
  // to the cut after this would be absent from them.
  co_await placeCalloutsAndSaveVersions(run);
  // At least two shapes have been saved by now, so the list is not empty. A typical line is "Saved
  // versions: 9:16, 4:5, Teaser 15 s".
  std::string saved = "Saved versions: ";
  for (std::size_t i = 0; i < run.versions.size(); ++i)
    saved += (i == 0 ? "" : ", ") + run.versions[i]["name"].get<std::string>();
  run.addSessionStep(saved);

  // The shoot remembers its cut; linked after the merge, so that a shoot assembled
  // before links the new project.
  Shoot merged = shoot.mergedProgress(Shoot::load(Shoot::fileURL(shoot.id, model->folder())).content);
  merged.project = run.path;
  try {
    merged.save(model->folder());
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  // Makes the model take up the file just written, so it knows the new project link.
  model->reload();
  shoot.project = run.path;
  std::map<std::string, double> lengths;
  // Only pieces that come from a take count as filmed lengths; other pieces are left out. The
  // report then reads the local `shoot`, which is why that one is given the project link as well.
  for (const ShootAssembly::Piece& piece : run.plan.pieces)
    if (std::holds_alternative<ShootAssembly::TakeSource>(piece.source)) lengths[piece.shotID] = piece.durationMs;
  const ShootAssembly::Report report = ShootAssembly::statusReport(shoot, lengths);

  qCInfo(Log::app, "Assembled shoot %s: %ld pieces, %ld gaps", printable(shoot.id).c_str(),
         static_cast<long>(run.plan.pieces.size()), static_cast<long>(run.plan.gaps.size()));

  Json pieces = Json::array();
  for (const ShootAssembly::Piece& piece : run.plan.pieces) pieces.push_back(director::pieceRecord(piece));
  const EditDrafts* drafts = host.drafts();
  // The session may have been closed during the run, or there may be no drafts at all. The answer
  // then carries null for it.
  const EditSession* session = drafts && run.sessionKey ? drafts->find(*run.sessionKey) : nullptr;
  co_return Json{{"project", run.path},
                 {"session", session ? Json(session->id) : Json(nullptr)},
                 {"seconds", director::tenths(ShootAssembly::totalMs(run.plan.pieces) / 1000)},
                 {"target_seconds", shoot.seconds},
                 {"pieces", std::move(pieces)},
                 {"graphics", run.graphicsAdded},
                 {"music", run.musicTitle},
                 {"aerials", std::move(aerials.records)},
                 {"aerial_sound", std::move(aerialSound)},
                 {"gaps", run.gapEntries},
                 {"versions", run.versions},
                 {"problems", run.problems},
                 {"missing", report.missing},
                 {"next", std::string(kNext)}};
}

}  // namespace

namespace director {

// Works on its own copy of the document, so the caller's cut is untouched. Each segment gets the
// layout of its shot for the new shape, then the overlay items are fitted from the old canvas size
// to the new one.
EditDocument aspectVersion(EditDocument document, const std::vector<ShootAssembly::Piece>& pieces, const Shoot& shoot,
                           CanvasStyle::Aspect aspect, double sourceWidth, double sourceHeight) {
  const bool tall = aspect == CanvasStyle::Aspect::vertical || aspect == CanvasStyle::Aspect::portrait;
  for (Timeline::Segment& segment : document.timeline.segments) {
    // Finds the piece a segment starts in, with half a millisecond of tolerance for rounding. A
    // piece from 4000 lasting 3000 takes starts from 3999.5 up to but not including 6999.5; a
    // segment starting at 6999.8 belongs to the next piece. A segment that matches no piece or no
    // shot keeps its layout.
    const auto piece = std::ranges::find_if(pieces, [&](const ShootAssembly::Piece& p) {
      return p.startMs - 0.5 <= segment.sourceStartMs && segment.sourceStartMs < p.startMs + p.durationMs - 0.5;
    });
    if (piece == pieces.end()) continue;
    const auto shot = std::ranges::find(shoot.shots, piece->shotID, &ShootShot::id);
    if (shot == shoot.shots.end()) continue;
    ShootAssembly::applyLayout(ShootAssembly::layout(*shot, tall), segment);
  }
  // Must be taken before the aspect is set, since renderSize depends on the canvas as it is then;
  // otherwise both sizes would be equal and nothing would be refitted.
  const CanvasStyle::Size before = document.canvas.renderSize({sourceWidth, sourceHeight});
  document.canvas.aspect = aspect;
  const CanvasStyle::Size after = document.canvas.renderSize({sourceWidth, sourceHeight});
  document.timeline.fitOverlayItems({}, before.width, before.height, after.width, after.height);
  return document;
}

// Builds a short cut out of the long one by keeping the parts of its segments that lie in the
// teaser's spans, in the order of the spans. Works on its own copy of the document.
EditDocument teaserDocument(EditDocument document, const std::vector<ShootAssembly::Piece>& pieces,
                            const std::vector<std::pair<std::string, double>>& cut) {
  std::vector<Timeline::Segment> segments;
  for (const auto& [start, end] : ShootAssembly::teaserSpans(pieces, cut))
    for (const Timeline::Segment& segment : document.timeline.segments) {
      // Overlaps of a millisecond or less at an edge are dropped, so rounding leaves no sliver.
      // With a span from 2000 to 5000, a segment ending at 2001 is skipped.
      if (!(segment.sourceEndMs > start + 1 && segment.sourceStartMs < end - 1)) continue;
      Timeline::Segment piece = segment;
      // Trims the copy to the span: a segment from 1000 to 4000 in a span from 2000 to 5000
      // becomes 2000 to 4000.
      piece.sourceStartMs = std::max(segment.sourceStartMs, start);
      piece.sourceEndMs = std::min(segment.sourceEndMs, end);
      // One segment can fall into several spans, so its old id could occur twice. Counting the
      // pieces made so far gives t1, t2 and so on.
      piece.id = "t" + std::to_string(segments.size() + 1);
      // A transition belongs to the segment that used to come before, which may not be the
      // neighbour any more.
      piece.transitionIn.reset();
      segments.push_back(std::move(piece));
    }
  document.timeline.segments = std::move(segments);
  // Measured after the segments are replaced, so items meant to fill the edit shrink to the
  // teaser's length. Other items keep their duration.
  const double length = document.timeline.durationMs();
  for (Track& track : document.timeline.tracks)
    for (TrackItem& item : track.items)
      if (item.fillsEdit) item.durationMs = length;
  document.timeline.markers.clear();
  return document;
}

}  // namespace director

AgentTool assembleShootTool(ToolHost& host, ToolRegistry& registry) {
  AgentTool tool = coreFamilyTool(
      "assemble_shoot", "Assemble a shoot",
      "Build the edit from a Director shoot's takes, as an edit session the person reviews (one undo, a card in the "
      "editor): the kept take of each shot (else the newest not marked bad) in story order, trimmed to its lines "
      "with its transcript; the layout per shot (camera full, the walkthrough in a corner card); each beat's graphic "
      "from its cue (the \"Backed by\" lockup over the intro with the person's logo and backer files copied in, the "
      "problem frame full screen, feature callouts top right while talking, the end card with the URL); music under "
      "the voice; captions; and saved versions 9:16, 4:5 and the 15 s teaser (if the shoot asked for it). Shots with "
      "no take are filled from the person's own footage (Story Board), then stock, or listed as missing. The takes "
      "are copied, never changed. Returns the new project, the session and what was missing; then "
      "review_edit_session / apply_edit_session, export_project (with `version` for 9:16).",
      false, false);
  tool.declare({param::string("shoot", "Shoot id (default: the newest)"),
                param::boolean("music", "Add music under the voice").defaultsTo(true),
                param::boolean("fill_gaps", "Fill missing shots from your footage, then stock").defaultsTo(true),
                param::string("agent", "Your name, for the review card")});
  // The run function keeps these pointers, so the host and the registry must outlive the tool. It
  // reads both while making the call, before any wait.
  ToolHost* h = &host;
  ToolRegistry* r = &registry;
  tool.run = [h, r](Json arguments, ToolCallContext) -> QCoro::Task<ToolValue> {
    co_return co_await assembleShoot(*h, *r, std::move(arguments));
  };
  return tool;
}

}  // namespace brevanto
