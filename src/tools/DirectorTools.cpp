// list_formats, shoot_questions, plan_shoot, update_shot and list_shoot: the
// Director's formats and questionnaire, planning a shoot with its lines, changing
// one shot and reading plans back. Every call reads the Shoots folder again, so a
// plan another program wrote a moment ago is seen, and every save reloads the list
// the Director's windows show.
#include "tools/DirectorTools.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "assistant/ToolParameter.h"
#include "compositor/CompositionImages.h"
#include "director/DirectorModel.h"
#include "foundation/Dates.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"
#include "memory/CreatorMemory.h"
#include "model/composition/LookRules.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The planShoot handler and the plan_shoot schema share this sentence, so a call refused by the
// schema and one refused by the handler read the same. The schema also gives it for a missing
// product, unless a format came beside it.
constexpr std::string_view kPassFormat = "Pass `format`.";

// Used by both updateShot and the update_shot schema, so a missing shot id is refused in one
// wording whichever of them notices it.
constexpr std::string_view kPassShot = "Pass `shot`.";

// Walks arrays and objects depth first and stops at the first NaN or infinity. Integers, strings,
// booleans and null pass, and so does an empty container. JSON has no way to write a non-finite
// number, which is why recordJson asks this before handing a record out.
bool allFinite(const Json& j) {
  if (j.is_number_float()) return std::isfinite(j.get<double>());
  if (j.is_structured())
    for (const auto& element : j)
      if (!allFinite(element)) return false;
  return true;
}

// Keeps the key in the answer with null for an unset value, so a reader can tell "not set" from a
// text that is set but empty, which stays "".
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Copies the views into owned strings, as the schema and the JSON answers take vectors of strings.
// N is deduced, so a table that grows needs no change here.
template <std::size_t N>
std::vector<std::string> texts(const std::array<std::string_view, N>& values) {
  return {values.begin(), values.end()};
}

// Read from the enum's own table, so the grammar in list_formats, the schema's suggestions and
// update_shot's refusal all follow when a size is added.
std::vector<std::string> sizeNames() {
  std::vector<std::string> out;
  for (const auto& [size, name] : EnumTable<ShotSize>::entries) out.emplace_back(name);
  return out;
}

// The one source for the format ids shown in list_formats' refusal, in the questionnaire's options
// and in the plan_shoot schema; their order is the catalogue's.
std::vector<std::string> catalogIDs() {
  std::vector<std::string> ids;
  for (const auto& format : DirectorInfo::catalog()) ids.push_back(format.id);
  return ids;
}

// planShoot treats these lists differently: a setting or drone word outside its list is refused
// with the list in the message, while an unknown device is dropped in silence.
const std::vector<std::string> kSettings{"couch", "office", "cafe", "street", "park", "landmark", "home"};
const std::vector<std::string> kDrones{"none", "own", "stock", "pilot"};
const std::vector<std::string> kDevices{"mac", "continuity", "iphone-angle", "iphone"};

// Keeps the order of the cut, which is the order the teaser plays in. Lengths are rounded one by
// one, so their sum can differ slightly from the cut's exact length.
Json teaserRecord(const std::vector<Direction::TeaserShot>& cut) {
  Json list = Json::array();
  for (const auto& shot : cut) list.push_back({{"shot", shot.id}, {"seconds", director::tenths(shot.seconds)}});
  return list;
}

using director::modelOf;

// A number given as any JSON number (a boolean is none), kept even when it is not
// finite: the shot edit refuses such a length in its own words.
std::optional<double> anyNumber(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Gives the text as sent, and an empty string counts as given. That lets update_shot pass "" on as
// new lines or a new note, while a missing key or a value that isn't a string leaves the field out
// of the edit.
std::optional<std::string> rawText(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A whole decimal number: an optional sign, then digits only, within range.
std::optional<std::int64_t> beatIndex(const std::string& key) {
  // Reads the keys of `graphics`, which JSON only allows as text. "3" and "+3" give 3, "-2" gives
  // -2 and "007" gives 7; "", "-", "1.5" and " 3" give none.
  std::string_view digits = key;
  const bool negative = !digits.empty() && digits.front() == '-';
  // The sign is taken off by hand because from_chars refuses a leading plus.
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  // Without this check "--5" would pass: after one sign is removed "-5" is left, and from_chars
  // reads that as a number.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits ends here. The parsed value is thus between 0 and the largest
  // int64, so negating it below can't overflow; the smallest int64 is refused, since its digits
  // alone don't fit.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

// Values that aren't strings are left out without an error, while empty strings are kept. Callers
// check that the value is an object first.
std::map<std::string, std::string> stringValues(const Json& object) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : object.items())
    if (value.is_string()) out[key] = value.get<std::string>();
  return out;
}

// ---- list_formats and shoot_questions ---------------------------------------------------

Json listFormats(const Json& arguments) {
  if (const auto id = stringArgument(arguments, "id")) {
    // Two cases share one refusal: an id nobody knows, and a format that exists but isn't one of
    // the Director's. The message lists the ids that would work.
    const auto format = Direction::find(*id);
    if (!format || !format->isDirectorFormat())
      throw ToolError("No Director format " + printable(*id) + ". Ids: " + joinedTexts(catalogIDs(), ", ") + ".");
    // `seconds` counts only together with `id`; the full list below shows each format at its own
    // length.
    return director::formatRecord(*format, numberArgument(arguments, "seconds"));
  }
  Json formats = Json::array();
  for (const auto& format : DirectorInfo::catalog()) formats.push_back(director::formatRecord(format));
  // The grammar carries the same word lists that update_shot's schema suggests, so a caller can
  // read here what to send there.
  return {{"formats", std::move(formats)},
          {"grammar",
           {{"sizes", sizeNames()},
            {"angles", texts(ShotSpec::kAngles)},
            {"eyelines", texts(ShotSpec::kEyelines)},
            {"movements", texts(ShotSpec::kMovements)},
            {"supports", texts(ShotSpec::kSupports)},
            {"cameras", texts(ShotSpec::kCameraLetters)}}}};
}

// Each question's key is the name of the plan_shoot argument that takes its answer, so answers can
// be passed on under the same keys. Rename one and the other has to follow. The drone, write,
// lines, graphics and shoot arguments have no question.
Json shootQuestions(ToolHost& host) {
  const auto brand = host.creatorMemory().preferences.brand;
  // Stays empty when no brand is remembered or the brand has no name, and the product question
  // then offers an empty default.
  const std::string brandName = brand ? brand->name.value_or("") : "";
  const auto question = [](const char* key, const char* text) { return Json{{"key", key}, {"question", text}}; };
  Json format = question("format", "Which format?");
  format["options"] = catalogIDs();
  format["default"] = "yc-launch";
  Json product = question("product", "What are you launching?");
  product["default"] = brandName;
  Json logo = question("logo", "Your logo (an image file path)");
  logo["optional"] = true;
  Json backers = question("backers",
                          "Backed by: investor names and logo files the person supplies; only if true. Brevanto ships "
                          "no third-party logos.");
  backers["optional"] = true;
  Json city = question("city", "Which city?");
  city["optional"] = true;
  Json setting = question("setting", "Where will you shoot?");
  setting["options"] = kSettings;
  setting["default"] = "couch";
  Json people = question("people", "How many people on camera?");
  people["options"] = {1, 2};
  people["default"] = 1;
  Json names = question("names", "Their names, the founder first (for lower thirds)");
  names["optional"] = true;
  Json devices = question("devices", "Which cameras?");
  devices["options"] = kDevices;
  // A list even for one device, because plan_shoot reads `devices` as a list of strings.
  devices["default"] = Json::array({"mac"});
  Json seconds = question("seconds", "How long?");
  // A phrase for the person to read, not a value to send back. planShoot takes only a number for
  // `seconds` and otherwise leaves the answer unset; the aspect default below is a phrase too.
  seconds["default"] = "the format's length";
  Json aspect = question("aspect", "Which shape first?");
  aspect["options"] = {"16:9", "9:16"};
  aspect["default"] = "the format's first shape";
  Json teaser = question("teaser", "Also a 15 s teaser from the same shoot?");
  teaser["default"] = true;
  return {{"questions", Json::array({format, product, question("one_line", "In one line, what does it do?"),
                                     question("audience", "Who is it for?"), logo, backers,
                                     question("url", "Where should people go?"), city, setting, people, names, devices,
                                     seconds, aspect, teaser})}};
}

// ---- plan_shoot ---------------------------------------------------------------------------

QCoro::Task<ToolValue> planShoot(ToolHost& host, Json arguments, ToolCallContext call) {
  // Host and call checks run in a fixed order, and the format comes first, so a call lacking
  // several things hears about the format. The arguments are held by value because this coroutine
  // pauses at the planner's co_await, and a reference to the caller's JSON might not last that
  // long.
  const auto format = stringArgument(arguments, "format");
  if (!format) throw ToolError(std::string(kPassFormat));
  DirectorModel& model = modelOf(host);
  ShootAnswers answers;
  answers.product = stringArgument(arguments, "product").value_or("");
  answers.oneLine = stringArgument(arguments, "one_line").value_or("");
  answers.audience = stringArgument(arguments, "audience").value_or("");
  // A logo is a file on this computer: whether one exists is not a remote caller's to learn.
  const auto logoFile = [&call](const std::string& path) {
    // The shoot's own logo and every named backer's logo pass through here, so a remote call is
    // turned away before the disk is looked at.
    if (call.remote) throw ToolError("Remote callers can't hand in logo files; leave out `logo`.");
    return director::checkImageFile(path);
  };
  if (const auto logo = stringArgument(arguments, "logo")) answers.logo = logoFile(*logo);
  // All or nothing on shape: one element that isn't an object, such as a bare name in ["Acme",
  // {"name": "Birch"}], makes the whole list count as not given.
  if (const auto given = arguments.find("backers");
      given != arguments.end() && given->is_array() &&
      std::ranges::all_of(*given, [](const Json& b) { return b.is_object(); })) {
    for (const Json& backer : *given) {
      const auto name = stringArgument(backer, "name");
      // A backer without a name is skipped before its logo is looked at, so a bad logo path on it
      // raises no error.
      if (!name) continue;
      ShootAnswers::Backer kept{*name, std::nullopt};
      if (const auto logo = stringArgument(backer, "logo")) kept.logo = logoFile(*logo);
      answers.backers.push_back(std::move(kept));
    }
  }
  answers.url = stringArgument(arguments, "url").value_or("");
  answers.city = stringArgument(arguments, "city").value_or("");
  if (const auto setting = stringArgument(arguments, "setting")) {
    if (std::ranges::find(kSettings, *setting) == kSettings.end())
      throw ToolError("setting is one of " + joinedTexts(kSettings, ", ") + ".");
    answers.setting = *setting;
  }
  answers.names = stringListArgument(arguments, "names");
  // An explicit count wins, then the number of names, and the result is never below 1. Two names
  // and no `people` give 2; no names and no `people` give 0, raised to 1; `people` 0 also becomes
  // 1. The names must therefore be read first.
  answers.people =
      std::max<std::int64_t>(1, intArgument(arguments, "people").value_or(std::int64_t(answers.names.size())));
  // Emptied first so that only devices from this call remain. ["iphone", "webcam"] keeps just
  // "iphone"; if nothing known is left, or nothing was passed, the Mac's camera stands in. Order
  // and repeats stay as given.
  answers.devices.clear();
  for (const auto& device : stringListArgument(arguments, "devices"))
    if (std::ranges::find(kDevices, device) != kDevices.end()) answers.devices.push_back(device);
  if (answers.devices.empty()) answers.devices = {"mac"};
  answers.seconds = numberArgument(arguments, "seconds");
  answers.aspect = stringArgument(arguments, "aspect");
  answers.teaser = boolArgument(arguments, "teaser").value_or(true);
  if (const auto drone = stringArgument(arguments, "drone")) {
    if (std::ranges::find(kDrones, *drone) == kDrones.end())
      throw ToolError("drone is one of " + joinedTexts(kDrones, ", ") + ".");
    answers.drone = *drone;
  }

  DirectorModel::GivenLines given;
  if (const auto lines = arguments.find("lines"); lines != arguments.end() && lines->is_object())
    given.lines = stringValues(*lines);
  // Entries whose key isn't a whole number or whose value isn't an object are passed over. Keys
  // such as "1" and "01" name the same beat, and the one visited last stays.
  if (const auto graphics = arguments.find("graphics"); graphics != arguments.end() && graphics->is_object())
    for (const auto& [key, value] : graphics->items())
      if (const auto beat = beatIndex(key); beat && value.is_object()) given.graphics[*beat] = stringValues(value);
  // Lines or graphics of the caller's own win over `write`. An empty object, or one holding no
  // usable text, doesn't count as given. After that "none" asks for a plan without lines, and in
  // every other case, an unknown word included, the writer keeps its initial state, which is the
  // default.
  DirectorModel::PlanLines writer;
  if (!given.lines.empty() || !given.graphics.empty())
    writer = std::move(given);
  else if (stringArgument(arguments, "write") == "none")
    writer = DirectorModel::NoLines{};
  // A copy, not a reference, so a change to the memory while the planner is awaited doesn't reach
  // into this plan.
  const auto brand = host.creatorMemory().preferences.brand;
  const auto replace = stringArgument(arguments, "shoot");

  Shoot saved;
  // The planner's refusals become tool errors in their own words. Exceptions of another type pass
  // through as they are.
  try {
    saved = co_await model.plan(*format, std::move(answers), brand, std::move(writer), replace, call.stop);
  } catch (const Shoot::PlanError& e) {
    throw ToolError(e.what());
  }
  co_return director::shootRecord(saved, "story");
}

// ---- update_shot and list_shoot -----------------------------------------------------------

Json updateShot(ToolHost& host, const Json& arguments) {
  DirectorModel& model = modelOf(host);
  // Works on a copy taken after a fresh read, so the list in the model is untouched until the edit
  // has been accepted and saved. The shoot is looked up before the shot id is checked, so a wrong
  // shoot is reported first.
  Shoot shoot = director::resolveShoot(model, arguments);
  const auto shotID = stringArgument(arguments, "shot");
  if (!shotID) throw ToolError(std::string(kPassShot));
  ShotEdit edit;
  if (const auto size = stringArgument(arguments, "size")) {
    // Size is turned into its enum value here, so an unknown word has to be caught here, or the
    // edit would lose it. The other grammar words go to editShot as plain text.
    edit.size = shotSizeNamed(*size);
    if (!edit.size) throw ToolError("size is one of " + joinedTexts(sizeNames(), ", ") + ".");
  }
  edit.angle = stringArgument(arguments, "angle");
  edit.eyeline = stringArgument(arguments, "eyeline");
  edit.movement = stringArgument(arguments, "movement");
  edit.support = stringArgument(arguments, "support");
  edit.camera = stringArgument(arguments, "camera");
  edit.layout = stringArgument(arguments, "layout");
  edit.location = stringArgument(arguments, "location");
  edit.lines = rawText(arguments, "lines");
  edit.seconds = anyNumber(arguments, "seconds");
  edit.note = rawText(arguments, "note");
  edit.words = intArgument(arguments, "words");
  // A call with only `shoot` and `shot`, or with values of the wrong type, ends here, so no save
  // happens for nothing.
  if (edit.isEmpty())
    throw ToolError(
        "Nothing to change: pass lines, seconds, size, angle, eyeline, movement, support, camera, layout, location, "
        "words or note.");
  try {
    // A refused edit throws before the save below, which leaves the stored plan as it was.
    DirectorModel::editShot(shoot, *shotID, edit);
  } catch (const ShootEditError& e) {
    throw ToolError(e.what());
  }
  // The order matters: save first, then reload, so that the model reads the new version. The
  // answer is built from the shoot that save returned, not from the edited copy.
  const Shoot saved = shoot.save(model.folder());
  model.reload();
  const auto shot = std::ranges::find(saved.shots, *shotID, &ShootShot::id);
  // The problems cover the whole shoot, since a change to one shot can affect others: new
  // `seconds`, for example, are taken from the next shot in the beat.
  return {{"shot", shot == saved.shots.end() ? Json(nullptr) : director::shotRecord(*shot, saved)},
          {"problems", saved.planWarnings()}};
}

Json listShoot(ToolHost& host, const Json& arguments) {
  DirectorModel& model = modelOf(host);
  // Leaving out `shoot` means the list here, whereas in update_shot it means the newest shoot;
  // "latest" asks for the newest one here. This branch reloads by itself because it doesn't go
  // through resolveShoot.
  if (!stringArgument(arguments, "shoot")) {
    model.reload();
    Json list = Json::array();
    for (const auto& shoot : model.shoots()) list.push_back(director::shootSummary(shoot));
    return {{"shoots", std::move(list)}};
  }
  const Shoot shoot = director::resolveShoot(model, arguments);
  // `json` goes before `order`: the stored document has one form, so an order sent along is not
  // looked at.
  if (boolArgument(arguments, "json").value_or(false)) return parseJson(shoot.encoded());
  return director::shootRecord(shoot, stringArgument(arguments, "order").value_or("story"));
}

// Words the schema shows; the handler reads any other text itself and refuses it in
// its own sentence (or, like an unknown `write` or `order`, takes its default).
ToolParameter suggested(std::string name, std::string text, std::vector<std::string> words) {
  return param::string(std::move(name), std::move(text)).suggesting(std::move(words));
}

// Sets up everything but the handler. directorTools must assign `run` to each tool before handing
// it out.
AgentTool directorTool(std::string name, std::string title, std::string description,
                       std::vector<ToolParameter> parameters, bool readOnly) {
  AgentTool tool = coreFamilyTool(std::move(name), std::move(title), std::move(description), readOnly);
  tool.declare(std::move(parameters));
  return tool;
}

}  // namespace

// One bad number turns the whole record into null, not just its field. In a list the null keeps
// its place, so the beats after it still sit at their own index.
Json recordJson(const Json& encoded) { return allFinite(encoded) ? encoded : Json(nullptr); }

namespace director {

DirectorModel& modelOf(ToolHost& host) {
  // Asked for when a tool is called, not when the tools are made, so directorTools can also be
  // built for a host without shoot plans. The reference is borrowed from the host.
  DirectorModel* model = host.director();
  if (!model) throw ToolError("Shoot plans aren't kept here.");
  return *model;
}

// 2.25 becomes 22.5, rounds to 23 and gives 2.3; -2.25 gives -2.3.
double tenths(double seconds) { return std::round(seconds * 10) / 10; }

Shoot resolveShoot(DirectorModel& model, const Json& arguments) {
  model.reload();
  const auto id = stringArgument(arguments, "shoot");
  // The word is matched exactly, so "Latest" is looked up as an id and refused if no shoot has it.
  if (id && *id != "latest") {
    auto shoot = model.shoot(*id);
    if (!shoot) throw ToolError("No shoot " + printable(*id) + "; see list_shoot.");
    return std::move(*shoot);
  }
  if (model.shoots().empty()) throw ToolError("No shoots yet; make one with plan_shoot.");
  // Relies on the model keeping its shoots newest first. The caller gets a copy that later reloads
  // don't change.
  return model.shoots().front();
}

// The shot should belong to the shoot: its start, its device and its beat's graphic are all looked
// up there. A shot the shoot has no start for is shown at 0.
Json shotRecord(const ShootShot& shot, const Shoot& shoot) {
  const auto starts = shoot.shotStarts();
  const auto start = starts.find(shot.id);
  Json record{{"id", shot.id},
              {"title", shot.title},
              {"source", shot.source},
              {"beat", textOrNull(shot.beatRole)},
              {"start", start == starts.end() ? 0.0 : tenths(start->second)},
              {"seconds", tenths(shot.seconds.value_or(0))},
              {"lines", shot.lines},
              {"words", spokenWordCount(shot.lines)},
              {"status", std::string(shotStatusName(shot.status))}};
  if (shot.spec) {
    const ShotSpec& spec = *shot.spec;
    record["spec"] = recordJson(spec);
    // The budget is the number of words the spec allows, null when it sets none, and `words` above
    // counts what the lines hold now. Together they show whether the lines run over.
    record["budget"] = spec.words ? Json(*spec.words) : Json(nullptr);
    record["device"] = textOrNull(
        shoot.device(spec.camera ? std::optional<std::string_view>(*spec.camera) : std::optional<std::string_view>()));
  }
  // A graphic cue belongs to a beat, and a beat can have several shots, so only the first of them
  // in story order carries it. If shots "a" and "b" share beat 0, "a" gets `graphic` and "b"
  // doesn't, which keeps a reader from placing the graphic twice. A beat index that is negative or
  // past the end is skipped.
  if (shot.beat && *shot.beat >= 0 && static_cast<std::size_t>(*shot.beat) < shoot.beats.size())
    if (const auto& cue = shoot.beats[static_cast<std::size_t>(*shot.beat)].graphic) {
      const auto first = std::ranges::find_if(shoot.shots, [&](const ShootShot& s) { return s.beat == shot.beat; });
      if (first != shoot.shots.end() && first->id == shot.id) record["graphic"] = recordJson(*cue);
    }
  if (shot.note) record["note"] = *shot.note;
  // Extra flying details for aerial shots. The length here is the spec's own, not rounded, and may
  // differ from the shot's `seconds` above. Height, pace, frame rate, fill and subject appear only
  // when set, while a missing movement is given as "static".
  if (shot.source == "drone" && shot.spec) {
    const ShotSpec& spec = *shot.spec;
    Json aerial{{"move", spec.movement.value_or("static")},
                {"seconds", spec.seconds},
                {"plays", spec.over.value_or(false) ? "over the beat's start" : "its own time"}};
    if (spec.heightM) aerial["height_m"] = *spec.heightM;
    if (spec.pace) aerial["pace"] = *spec.pace;
    if (spec.fps) aerial["fps"] = *spec.fps;
    if (spec.fill) aerial["fill"] = *spec.fill;
    if (spec.subject) aerial["subject"] = *spec.subject;
    record["drone"] = recordJson(aerial);
  }
  return record;
}

// Shots in a group have the same full record as in story order, so a reader can handle both orders
// alike; their `start` is still the place in the cut, not the time of filming.
Json setupGroupRecord(const Shoot::SetupGroup& group, const Shoot& shoot) {
  Json shots = Json::array();
  for (const auto& shot : group.shots) shots.push_back(shotRecord(shot, shoot));
  return {{"location", group.location}, {"setup", group.setup}, {"shots", std::move(shots)}};
}

Json shootRecord(const Shoot& shoot, const std::string& order) {
  // A saved shoot can name a format that isn't found; its record is still given, with "lines" as
  // the prompter style.
  const auto format = Direction::find(shoot.formatID);
  Json beats = Json::array();
  for (const auto& beat : shoot.beats) beats.push_back(recordJson(beat));
  Json record{{"id", shoot.id},
              {"title", shoot.title},
              {"format", shoot.formatID},
              {"seconds", shoot.seconds},
              {"aspect", shoot.aspect},
              {"prompter_style", format && format->director ? format->director->prompter : "lines"},
              {"lines_by", textOrNull(shoot.linesBy)},
              {"note", textOrNull(shoot.note)},
              {"answers", recordJson(shoot.answers)},
              {"problems", shoot.planWarnings()},
              {"beats", std::move(beats)},
              {"teaser", teaserRecord(shoot.teaserCut())},
              {"prompter", shoot.scriptText()}};
  Json list = Json::array();
  // Only one of the two keys is present, so a reader has to look for the one matching the order it
  // asked for.
  if (order == "shooting") {
    for (const auto& group : shoot.setupGroups()) list.push_back(setupGroupRecord(group, shoot));
    record["shooting_order"] = std::move(list);
  } else {
    for (const auto& shot : shoot.shots) list.push_back(shotRecord(shot, shoot));
    record["shots"] = std::move(list);
  }
  return record;
}

// `shots` is a count here, while shootRecord gives a list under the same key.
Json shootSummary(const Shoot& shoot) {
  return {{"id", shoot.id},
          {"title", shoot.title},
          {"format", shoot.formatID},
          {"seconds", shoot.seconds},
          {"aspect", shoot.aspect},
          {"shots", shoot.shots.size()},
          {"updated", encodeInternetDate(shoot.updated)}};
}

// The beats are scaled to the requested length, and `seconds` repeats that length: asking for 30
// gives 30 and beats scaled to 30. The teaser is the format's own cut and doesn't change with it.
// A format without Director details gets one camera, one person, "lines" and empty texts.
Json formatRecord(const Direction& format, std::optional<double> seconds) {
  const double length = seconds.value_or(format.defaultDurationS);
  const auto& info = format.director;
  Json beats = Json::array();
  for (const auto& beat : format.scaledBeats(length)) beats.push_back(recordJson(beat));
  return {{"id", format.id},
          {"title", format.title},
          {"promise", format.promise},
          {"tagline", info ? info->tagline : ""},
          {"seconds", length},
          {"aspect", format.aspect},
          {"wpm", format.wpm},
          {"cameras", info ? Json(info->cameras) : Json::object()},
          {"min_cameras", info ? info->minCameras : 1},
          {"people", info ? info->people : 1},
          {"prompter", info ? info->prompter : "lines"},
          {"reframe", info ? info->reframe : ""},
          {"beats", std::move(beats)},
          {"teaser", teaserRecord(format.teaserCut())}};
}

std::string checkImageFile(const std::string& path) {
  std::string expanded = path;
  if (expanded.starts_with('~')) {
    const char* home = std::getenv("HOME");
    expanded = std::string(home ? home : "") + expanded.substr(1);
  }
  // A relative path is taken from the process's working folder, and "logos/../mark.png" is
  // shortened to "mark.png" in it by text alone. The plan thus stores a path that doesn't depend
  // on where the app is started later.
  const fs::path file = fs::absolute(fs::path(expanded)).lexically_normal();
  std::error_code error;
  // The overload with an error code is used so that a missing file or a closed folder leads to the
  // tool's own message instead of a filesystem exception. Links are followed, so a link to a
  // regular file is accepted.
  const auto status = fs::status(file, error);
  const bool regular = !error && fs::is_regular_file(status);
  std::ifstream probe;
  // Permission to read is tested by opening the file. Only a regular file is opened, because
  // opening something like a named pipe could block the main thread.
  if (regular) probe.open(file, std::ios::binary);
  if (!regular || !probe) throw ToolError("No readable file at " + printable(path) + ".");
  if (!CompositionImages::isImageFileWithin(file, kLargestImageBytes))
    throw ToolError(printable(file.filename().string()) + " isn't an image (png, jpg, heic, gif, webp, svg).");
  return file.string();
}

}  // namespace director

std::vector<AgentTool> directorTools(ToolHost& host) {
  // The handlers keep this pointer and run long after this function has returned, so the host must
  // outlive the tools.
  ToolHost* h = &host;
  const std::vector<std::string> settings = kSettings;

  AgentTool formats = directorTool(
      "list_formats", "Director formats",
      "Director's seven directed formats (YC launch, walk and talk, couch interview, product walkthrough, problem → "
      "solution, customer story, founder story): length, shapes, pace, cameras, people, prompter style (lines or "
      "questions), and every beat with its seconds, word budget, graphic cue and shots (id, seconds, source "
      "camera/screen/graphic/broll, size ecu…ews, angle, eyeline, movement, support, camera role A/B/W/S/G, layout, "
      "location role, words, note, vertical size/layout, teaser). Pass `id` and `seconds` for one format scaled to a "
      "length. Then shoot_questions and plan_shoot.",
      {param::string("id", "One format's id"), param::number("seconds", "Scale that format to this length")}, true);
  // Needs no host, as formats come from the built-in catalogue; list_formats therefore also
  // answers where no shoot plans are kept.
  formats.run = [](Json arguments) -> QCoro::Task<ToolValue> { co_return listFormats(arguments); };

  AgentTool questions = directorTool(
      "shoot_questions", "Shoot questionnaire",
      "The questions Director asks before planning a shoot, each with its options and the default the app picks "
      "(brand name from memory). Ask the person only what you can't infer, then call plan_shoot with the answers.",
      {}, true);
  questions.run = [h](Json) -> QCoro::Task<ToolValue> { co_return shootQuestions(*h); };

  // A call without a product is refused as the handler would refuse it: for a blank
  // format first, else in the planner's words for an empty product.
  AgentTool plan = directorTool(
      "plan_shoot", "Plan a shoot",
      "Turn the answers into a saved shoot plan for a Director format: beats scaled to the length, shots framed for "
      "the shape (size, angle, eyeline, movement, support, camera role mapped to the person's devices, layout, "
      "location), graphic cues filled from the answers (logo + \"Backed by\" lockup, end card URL), and per shot the "
      "lines for the prompter with timing. `write`: \"model\" (default; the in-app model, Claude Opus 5.5, writes "
      "the lines and graphic words), \"none\" (the person writes them), or pass your own `lines` ({shot id: text}) "
      "and `graphics` ({beat index: {key: value}}). Never invent investors: `backers` only if the person said so. "
      "Pass `shoot` to replace an existing plan. `drone` (none, own, stock, pilot) switches on the format's aerial "
      "slots (an opener, reveals between places, a closer): each drone shot names the move to fly (push-reveal, "
      "rise-reveal, top-down, tracking, pull-out, dronie…), its length, the height at the start and end, the pace, "
      "the frame rate (60, so it can be slowed) and a Part 107 note, and assemble_shoot fills it from the person's "
      "drone clips (or stock). Returns the plan with problems (lines over budget, missing URL). Opens in Home's "
      "Shoot plan.",
      {suggested("format", "Format id (list_formats)", catalogIDs()).needed().whenMissing(std::string(kPassFormat)),
       param::string("product", "Product name")
           .needed()
           .whenMissing(std::string(kPassFormat))
           .whenMissingBeside("format", Shoot::PlanError::noProduct().what()),
       param::string("one_line", "What it does, one line"),
       param::string("audience", "Who it's for"),
       param::string("logo", "Logo image file path"),
       param::list("backers", "Investors the person named, with logo files they supplied",
                   Json{{"type", "object"},
                        {"properties",
                         {{"name", {{"type", "string"}, {"description", "Name"}}},
                          {"logo", {{"type", "string"}, {"description", "Logo file path"}}}}}}),
       param::string("url", "Where people go"),
       param::string("city", "City"),
       suggested("setting", "Location type", settings).defaultsTo("couch"),
       param::integer("people", "People on camera"),
       param::strings("names", "Names on camera, founder first"),
       param::strings("devices", "Cameras available").suggesting(kDevices).defaultsTo(Json::array({"mac"})),
       param::number("seconds", "Length"),
       suggested("aspect", "Shape first", {"16:9", "9:16", "1:1"}),
       param::boolean("teaser", "Also plan the 15 s teaser").defaultsTo(true),
       suggested("drone", "Aerials: none, own, stock or pilot", kDrones).defaultsTo("none"),
       suggested("write", "Who writes the lines", {"model", "none"}).defaultsTo("model"),
       param::object("lines", "Your own lines: {shot id: text}"),
       param::object("graphics", "Your own graphic words: {beat index: {key: value}}"),
       param::string("shoot", "Replace this shoot id")},
      false);
  // Not a coroutine itself: it moves the arguments into planShoot, whose frame holds them across
  // the wait. A coroutine lambda that paused would depend on its closure staying alive for `h`.
  plan.run = [h](Json arguments, ToolCallContext call) { return planShoot(*h, std::move(arguments), std::move(call)); };

  AgentTool update = directorTool(
      "update_shot", "Change a shot",
      "Change one shot of a shoot: `lines`, `seconds` (taken from the next shot in its beat), `size` (ecu…ews), "
      "`angle`, `eyeline`, `movement`, `support`, `camera` (A/B/W/S/G), `layout`, `location`, `words` (budget), "
      "`note`. Returns the shot and the shoot's problems.",
      {param::string("shoot", "Shoot id (default: the newest)"),
       param::string("shot", "Shot id").needed().whenMissing(std::string(kPassShot)),
       param::string("lines", "What the person says"), param::number("seconds", "Length"),
       suggested("size", "Shot size", sizeNames()), suggested("angle", "Angle", texts(ShotSpec::kAngles)),
       suggested("eyeline", "Eyeline", texts(ShotSpec::kEyelines)),
       suggested("movement", "Movement", texts(ShotSpec::kMovements)),
       suggested("support", "Support", texts(ShotSpec::kSupports)),
       suggested("camera", "Camera role", texts(ShotSpec::kCameraLetters)), param::string("layout", "Layout id"),
       param::string("location", "Location role"), param::integer("words", "Word budget"),
       param::string("note", "Direction to the person")},
      false);
  // updateShot takes the arguments by reference, which holds because it finishes without pausing
  // while this coroutine's own copy is alive. Should it ever await, it would need them by value,
  // as planShoot does.
  update.run = [h](Json arguments) -> QCoro::Task<ToolValue> { co_return updateShot(*h, arguments); };

  AgentTool list = directorTool(
      "list_shoot", "Shoot plan",
      "Without `shoot`: the saved shoots (id, title, format, length, updated). With `shoot` (or \"latest\"): its "
      "shots in `order` story (as cut) or shooting (grouped by location and setup), with lines, timing, grammar, "
      "graphic cues, the prompter Markdown, the teaser cut and problems. `json: true` returns the shoot document "
      "itself (what the iPhone caches to film from offline).",
      {param::string("shoot", "Shoot id, or \"latest\""),
       suggested("order", "Order", {"story", "shooting"}).defaultsTo("story"),
       param::boolean("json", "The shoot's own JSON document instead of the summary")},
      true);
  // Marked read-only although it reloads the model, since nothing is written to the Shoots folder.
  list.run = [h](Json arguments) -> QCoro::Task<ToolValue> { co_return listShoot(*h, arguments); };

  return {std::move(formats), std::move(questions), std::move(plan), std::move(update), std::move(list)};
}

}  // namespace brevanto
