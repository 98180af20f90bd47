/*
 * Holds the state of a video shoot, from the answers and planned shots to the recorded takes, and
 * keeps each shoot as one JSON file. Tables of fields drive reading and writing alike. Takes enter
 * through addTake() or addPhoneTake() and are judged by pickTake(), which keeps a shot's status
 * and picked take in step. Callers name a take by its number, while `picked` is a position in the
 * list of takes, so reordering or removing takes would break it. save() and load() agree on file
 * names through isValidID(), fileURL() and the mark for files kept aside.
 */
#include "director/Shoot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// A whole number from a file, held within 64 bits: one beyond them is taken as the
// nearest that fits, so no later sum or conversion overflows.
struct SaturatedInteger {
  // Accepts whole numbers in each form JSON may hold them. 3 and 3.0 both give 3, while 3.5, a
  // text or a boolean throws.
  static std::int64_t decode(const Json& j) {
    // is_number_integer() is also true for unsigned values, so those are excluded here and get
    // their own range check below.
    if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
    if (j.is_number_unsigned()) {
      const auto u = j.get<std::uint64_t>();
      // Casting a larger value directly would turn it negative: 18446744073709551615 would become
      // -1, and is held at 9223372036854775807 instead.
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    if (j.is_number_float()) {
      const double v = j.get<double>();
      if (std::isfinite(v) && v == std::floor(v)) {
        // The bounds are not symmetric. 2^63 is one more than the largest 64-bit integer, and that
        // largest value has no exact double, so equality already counts as too big. -2^63 fits
        // exactly, so only values below it are held. Casting a double outside the range would be
        // undefined behaviour.
        if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(v);
      }
    }
    throw DecodingError::typeMismatch("a whole number");
  }
  static Json encode(std::int64_t v) { return Json(v); }
};

const auto kBackerFields = std::tuple{
    field("name", &ShootAnswers::Backer::name),
    field("logo", &ShootAnswers::Backer::logo),
};

// `people` goes through SaturatedInteger, so a count of 1e30 in a file reads as the largest 64-bit
// value.
const auto kAnswerFields = std::tuple{
    fieldOr("product", &ShootAnswers::product),   fieldOr("oneLine", &ShootAnswers::oneLine),
    fieldOr("audience", &ShootAnswers::audience), field("logo", &ShootAnswers::logo),
    fieldOr("backers", &ShootAnswers::backers),   fieldOr("url", &ShootAnswers::url),
    fieldOr("city", &ShootAnswers::city),         fieldOr("setting", &ShootAnswers::setting),
    fieldOr("names", &ShootAnswers::names),       fieldOr("people", &ShootAnswers::people, SaturatedInteger{}),
    fieldOr("devices", &ShootAnswers::devices),   field("seconds", &ShootAnswers::seconds),
    field("aspect", &ShootAnswers::aspect),       fieldOr("teaser", &ShootAnswers::teaser),
    fieldOr("drone", &ShootAnswers::drone),
};

// `number` may be any 64-bit value after reading, the largest included, which is why
// nextTakeNumber() has a case for running out. A take read from a file may also have no number.
const auto kTakeFields = std::tuple{
    field("project", &ShootShot::Take::project),
    field("camera", &ShootShot::Take::camera),
    field("startMs", &ShootShot::Take::startMs),
    field("endMs", &ShootShot::Take::endMs),
    field("good", &ShootShot::Take::good),
    field("number", &ShootShot::Take::number, SaturatedInteger{}),
    field("roles", &ShootShot::Take::roles),
    field("slateMs", &ShootShot::Take::slateMs),
    field("recorded", &ShootShot::Take::recorded, InternetDateCodec{}),
    field("framing", &ShootShot::Take::framing),
    field("phoneItem", &ShootShot::Take::phoneItem),
};

}  // namespace

// Must stand before kShotFields and the other uses of the status words, because a specialisation
// has to be declared before the template is first used for that type.
template <>
struct EnumTable<ShootShot::Status> {
  using K = ShootShot::Status;
  // These words are what shoot files store, so changing one changes how existing files read. The
  // size in the type has to grow with the list.
  static constexpr std::array<std::pair<K, std::string_view>, 4> entries{{
      {K::pending, "pending"},
      {K::recorded, "recorded"},
      {K::picked, "picked"},
      {K::skipped, "skipped"},
  }};
};

namespace {

// `picked` is stored as a position in `takes`, not as a take number, and nothing checks it on
// reading; pickedTake() does that at the time of use.
const auto kShotFields = std::tuple{
    field("id", &ShootShot::id),
    fieldOr("title", &ShootShot::title),
    fieldOr("source", &ShootShot::source),
    field("beat", &ShootShot::beat, SaturatedInteger{}),
    field("beatRole", &ShootShot::beatRole),
    field("spec", &ShootShot::spec),
    fieldOr("lines", &ShootShot::lines),
    field("app", &ShootShot::app),
    fieldOr("actions", &ShootShot::actions),
    field("seconds", &ShootShot::seconds),
    fieldOr("status", &ShootShot::status),
    field("recording", &ShootShot::recording),
    field("note", &ShootShot::note),
    fieldOr("takes", &ShootShot::takes),
    field("picked", &ShootShot::picked, SaturatedInteger{}),
    field("slate", &ShootShot::slate, SaturatedInteger{}),
};

const auto kBeatFields = std::tuple{
    field("role", &Shoot::Beat::role),
    field("seconds", &Shoot::Beat::seconds),
    field("maxWords", &Shoot::Beat::maxWords, SaturatedInteger{}),
    field("graphic", &Shoot::Beat::graphic),
};

// Both dates pass through the same codec. save() writes `updated` in whole seconds, and loadAll()
// sorts by it.
const auto kShootFields = std::tuple{
    field("id", &Shoot::id),
    field("title", &Shoot::title),
    field("formatID", &Shoot::formatID),
    field("answers", &Shoot::answers),
    field("seconds", &Shoot::seconds),
    field("aspect", &Shoot::aspect),
    field("beats", &Shoot::beats),
    field("shots", &Shoot::shots),
    field("linesBy", &Shoot::linesBy),
    field("note", &Shoot::note),
    field("project", &Shoot::project),
    field("coach", &Shoot::coach),
    field("created", &Shoot::created, InternetDateCodec{}),
    field("updated", &Shoot::updated, InternetDateCodec{}),
};

}  // namespace

// ---- answers -------------------------------------------------------------------------

ShootAnswers::Backer ShootAnswers::Backer::fromJson(const Json& j) { return decodeFields<Backer>(j, kBackerFields); }
Json ShootAnswers::Backer::toJson() const { return encodeFields(*this, kBackerFields); }
ShootAnswers ShootAnswers::fromJson(const Json& j) { return decodeFields<ShootAnswers>(j, kAnswerFields); }
Json ShootAnswers::toJson() const { return encodeFields(*this, kAnswerFields); }

bool ShootAnswers::isCamera(std::string_view device) {
  return device == "mac" || device == "continuity" || device == "iphone-angle" || device == "iphone";
}

// Counts distinct kinds of camera, not entries, and never returns 0. "mac", "mac", "iphone" and an
// unknown device give 2, and an empty list gives 1.
std::int64_t ShootAnswers::cameraCount(const std::vector<std::string>& devices) {
  std::set<std::string_view> known;
  for (const auto& device : devices)
    if (isCamera(device)) known.insert(device);
  return known.empty() ? 1 : static_cast<std::int64_t>(known.size());
}

// A setting outside the table is shown in its own words through capitalizedWords(), so free text
// works as well as a code.
std::string ShootAnswers::settingPhrase(std::string_view setting) {
  static constexpr std::pair<std::string_view, std::string_view> kPhrases[] = {
      {"couch", "A couch"},     {"office", "The office"},   {"cafe", "A caf\u00E9"}, {"street", "A street walk"},
      {"park", "A park bench"}, {"landmark", "A landmark"}, {"home", "At home"},
  };
  for (const auto& [code, phrase] : kPhrases)
    if (code == setting) return std::string(phrase);
  return capitalizedWords(setting);
}

// A device without a label here is shown by its code, so a new one still appears in some form.
std::string ShootAnswers::deviceLabel(std::string_view device) {
  if (device == "mac") return "This computer's camera";
  if (device == "continuity") return "iPhone as this computer's camera";
  if (device == "iphone-angle") return "iPhone camera angle";
  if (device == "iphone") return "iPhone on its own";
  return std::string(device);
}

std::string ShootAnswers::droneLabel(std::string_view drone) {
  if (drone == "none") return "No aerials";
  if (drone == "own") return "I fly, or have drone footage";
  if (drone == "stock") return "Stock aerials";
  if (drone == "pilot") return "A hired pilot flies";
  return std::string(drone);
}

// ---- shots ---------------------------------------------------------------------------

std::string_view shotStatusName(ShootShot::Status status) { return toText(status); }
std::optional<ShootShot::Status> shotStatusNamed(std::string_view word) { return fromText<ShootShot::Status>(word); }

ShootShot::Take ShootShot::Take::fromJson(const Json& j) { return decodeFields<Take>(j, kTakeFields); }
Json ShootShot::Take::toJson() const { return encodeFields(*this, kTakeFields); }

ShootShot ShootShot::fromJson(const Json& j) {
  ShootShot shot = decodeFields<ShootShot>(j, kShotFields);
  // Looks at the JSON itself, so only a missing or null title is replaced by the id. A title that
  // is present but empty stays empty.
  const Json* title = findKey(j, "title");
  if (title == nullptr || title->is_null()) shot.title = shot.id;
  return shot;
}

Json ShootShot::toJson() const { return encodeFields(*this, kShotFields); }

// Gives 0 when no take has a number. Since the search starts at 0, negative numbers from a file
// don't show; nextTakeNumber() does take them into account.
std::int64_t ShootShot::lastTakeNumber() const {
  std::int64_t last = 0;
  for (const auto& take : takes)
    if (take.number) last = std::max(last, *take.number);
  return last;
}

// The position may come from a file and lie outside the list, in which case there is no picked
// take. The pointer leads into `takes` and must not be kept across a change to that list.
const ShootShot::Take* ShootShot::pickedTake() const {
  if (!picked || *picked < 0 || *picked >= static_cast<std::int64_t>(takes.size())) return nullptr;
  return &takes[static_cast<std::size_t>(*picked)];
}

ShootShot::Capture ShootShot::captureKind() const {
  if (source == "camera" || source == "broll") return Capture::camera;
  if (source == "screen") return Capture::screen;
  // A graphic is recorded as voice only when its spec asks for at least one word and there are
  // lines to read; lines of mere blanks count as none.
  if (source == "graphic")
    return spec && spec->words.value_or(0) >= 1 && !trimWhitespace(lines).empty() ? Capture::voice : Capture::none;
  return Capture::none;
}

// Goes on from the highest number, so gaps are not filled: takes 1 and 7 give 8. When no take has
// a number, the count decides, and three such takes give 4.
std::optional<std::int64_t> ShootShot::nextTakeNumber() const {
  std::optional<std::int64_t> highest;
  for (const auto& take : takes)
    if (take.number) highest = std::max(highest.value_or(*take.number), *take.number);
  if (!highest) return static_cast<std::int64_t>(takes.size()) + 1;
  // Adding 1 to the largest value would overflow, so the caller gets no number; addTake() turns
  // that into a TakeError.
  if (*highest == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return *highest + 1;
}

const ShootShot::Take* ShootShot::chosenTake() const {
  if (const Take* take = pickedTake()) return take;
  // With no valid pick, the latest take that wasn't marked bad is used. `good` is optional and an
  // unset one differs from false, so unjudged takes qualify. Null means there are no takes or all
  // of them are bad.
  for (auto it = takes.rbegin(); it != takes.rend(); ++it)
    if (it->good != false) return &*it;
  return nullptr;
}

std::string_view captureName(ShootShot::Capture capture) {
  switch (capture) {
    case ShootShot::Capture::camera:
      return "camera";
    case ShootShot::Capture::screen:
      return "screen";
    case ShootShot::Capture::voice:
      return "voice";
    case ShootShot::Capture::none:
      // Leaves the switch without a default, so a compiler can warn when a new Capture value has
      // no case.
      break;
  }
  return "none";
}

// The steps refer to "the actions below", which are not part of the list, so whoever shows it must
// put the shot's actions after it. The order matters: the window id from recorder_sources is used
// by recorder_start, and the path from recorder_stop goes into shot_done.
std::vector<std::string> ShootShot::walkthroughSteps(const std::string& project) const {
  return {
      "Prepare: open " + app.value_or("the app") +
          " on this computer, close or hide anything private, turn on Do Not Disturb if you can, and size the "
          "window so it isn't cramped (about 1440\u00D7900 for a laptop-sized shot). Leave the window where it is "
          "once it looks right.",
      "recorder_sources: find this window's id (or use window_title).",
      "recorder_start with source window, window (the id), camera none, microphone none, countdown false.",
      "Do the actions below at a person's pace: move the pointer to a control before clicking it, wait about 1 s "
      "after each step so the result is seen, type at a readable speed. Don't rush or retry on camera; if "
      "something goes wrong, stop, delete nothing, and start the shot again.",
      "recorder_stop. It returns the new recording's project path.",
      "shot_done with project " + project + ", shot " + id + " and recording (that path). Then next_shot.",
  };
}

// ---- the shoot -----------------------------------------------------------------------

Shoot::PlanError Shoot::PlanError::notAFormat(const std::string& formatID) {
  // The error keeps the id as given and shows a printable form in its message. The list of formats
  // is written out by hand here and must be changed along with the formats.
  return PlanError(Kind::notAFormat, formatID,
                   printable(formatID) +
                       " isn't a Director format. Formats: yc-launch, walk-talk, couch-interview, feature-tour, "
                       "problem-solution, testimonial, founder-story.");
}

Shoot::PlanError Shoot::PlanError::noProduct() {
  return PlanError(Kind::noProduct, {}, "Say what you're launching (the product's name).");
}

Shoot::Beat Shoot::Beat::fromJson(const Json& j) { return decodeFields<Beat>(j, kBeatFields); }
Json Shoot::Beat::toJson() const { return encodeFields(*this, kBeatFields); }
Shoot Shoot::fromJson(const Json& j) { return decodeFields<Shoot>(j, kShootFields); }
Json Shoot::toJson() const { return encodeFields(*this, kShootFields); }
std::string Shoot::encoded() const { return dumpPretty(toJson()) + "\n"; }

Shoot::TakeError Shoot::TakeError::noShot(const std::string& shotID) {
  return TakeError("No shot " + printable(shotID) + " in this shoot.");
}

Shoot::TakeError Shoot::TakeError::noTake(const std::string& shotID, std::int64_t number) {
  return TakeError(printable(shotID) + " has no take " + std::to_string(number) + ".");
}

Shoot::TakeError Shoot::TakeError::noNumber(const std::string& shotID) {
  return TakeError("Shot " + printable(shotID) + " has no take numbers left.");
}

namespace {

// Returns a reference into the list, good until shots are added or removed. The first shot wins if
// two share an id, and an unknown id throws, so the callers change nothing in that case.
ShootShot& shotNamed(std::vector<ShootShot>& shots, const std::string& id) {
  const auto it = std::ranges::find(shots, id, &ShootShot::id);
  if (it == shots.end()) throw Shoot::TakeError::noShot(id);
  return *it;
}

}  // namespace

// A take that brings its own number keeps it without a check for duplicates; addPhoneTake() makes
// that check before it calls here. Both errors are thrown before the shot is touched.
std::int64_t Shoot::addTake(ShootShot::Take take, const std::string& shotID) {
  ShootShot& shot = shotNamed(shots, shotID);
  if (!take.number) {
    // A number read from a file may already be the largest there is: the next one
    // would wrap round.
    const auto next = shot.nextTakeNumber();
    if (!next) throw TakeError::noNumber(shotID);
    take.number = *next;
  }
  // The number and the project are read out before the move below empties the take.
  const std::int64_t number = *take.number;
  shot.recording = take.project;
  shot.takes.push_back(std::move(take));
  // A picked shot stays picked when another take is added, so a retake doesn't undo the choice.
  if (shot.status == ShootShot::Status::pending || shot.status == ShootShot::Status::skipped)
    shot.status = ShootShot::Status::recorded;
  return number;
}

// `good` has three states: true picks the take, false marks it bad, and no value clears the
// verdict.
void Shoot::pickTake(const std::string& shotID, std::int64_t number, std::optional<bool> good) {
  ShootShot& shot = shotNamed(shots, shotID);
  // The number is wrapped in an optional to match the field's type, so a take without a number
  // never matches.
  const auto take = std::ranges::find(shot.takes, std::optional<std::int64_t>(number), &ShootShot::Take::number);
  if (take == shot.takes.end()) throw TakeError::noTake(shotID, number);
  take->good = good;
  const auto index = static_cast<std::int64_t>(take - shot.takes.begin());
  // Picking moves the shot's choice here, and a take picked earlier keeps its own good mark.
  if (good == true) {
    shot.picked = index;
    shot.status = ShootShot::Status::picked;
  } else if (shot.picked == index) {
    shot.picked.reset();
    shot.status = ShootShot::Status::recorded;
  }
}

// Takes and the picked position are left in place, and a later addTake() brings the shot back to
// recorded. Without a reason the earlier note stays.
void Shoot::skipShot(const std::string& shotID, const std::optional<std::string>& why) {
  ShootShot& shot = shotNamed(shots, shotID);
  shot.status = ShootShot::Status::skipped;
  if (why && !why->empty()) shot.note = *why;
}

// Handing over the same phone item again adds nothing once its take has a number: the caller gets
// that number back, with false to say it isn't new.
Shoot::PhoneTake Shoot::addPhoneTake(ShootShot::Take take, const std::string& shotID) {
  ShootShot& shot = shotNamed(shots, shotID);
  if (take.phoneItem) {
    const auto known = std::ranges::find(shot.takes, take.phoneItem, &ShootShot::Take::phoneItem);
    if (known != shot.takes.end() && known->number) {
      const std::int64_t number = *known->number;
      // The verdict is passed on only when it is set and differs from the stored one, so a repeat
      // without a verdict can't wipe out a choice made here.
      if (take.good && known->good != take.good) pickTake(shotID, number, *take.good);
      return {number, false};
    }
  }
  // The number that came with the take may already be used in this shot. It is then cleared so
  // that addTake() gives the next one: with takes 1 and 2 present, an incoming 2 becomes 3.
  if (take.number && std::ranges::any_of(shot.takes, [&](const ShootShot::Take& t) { return t.number == take.number; }))
    take.number.reset();
  const std::optional<bool> verdict = take.good;
  // The verdict is held back and applied through pickTake(). Left on the take, a true would mark
  // it good without setting the shot's picked position and status.
  take.good.reset();
  const std::int64_t number = addTake(std::move(take), shotID);
  if (verdict) pickTake(shotID, number, *verdict);
  return {number, true};
}

// The id becomes a file name, so it is limited to ASCII letters, digits and three signs. A slash
// would lead into another folder, and the ban on a leading dot rules out ".." and hidden files.
// "launch-2.1" passes; "my launch" and ".draft" don't.
bool Shoot::isValidID(std::string_view id) {
  if (id.empty() || id.size() > 64 || id.front() == '.') return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::filesystem::path Shoot::folderURL(const std::filesystem::path& applicationSupport) {
  return applicationSupport / "Shoots";
}

// Does no checking of its own; save() and remove() test the id with isValidID() before they call
// it.
std::filesystem::path Shoot::fileURL(std::string_view id, const std::filesystem::path& folder) {
  return folder / (std::string(id) + ".json");
}

namespace {

// Goes after the id in the names of files set aside. load() returns nothing for a name that holds
// it, so such a file isn't listed as a shoot.
constexpr std::string_view kKeptAside = "-unreadable-";

// What cannot be read at all (a folder, a FIFO, too large, no rights) is left as it
// is, and no save goes over it.
OwnFileKind ownFileOf(const std::string& prefix) { return OwnFileKind{prefix, Shoot::kLargestFileBytes, true}; }

Shoot decodeShoot(const std::string& bytes) { return Shoot::fromJson(parseJson(bytes)); }

}  // namespace

bool Shoot::isKeptAside(const std::filesystem::path& file) {
  return file.stem().string().find(kKeptAside) != std::string::npos;
}

// A name that can't belong to a shoot gives an empty result and the file isn't opened. Problems
// with the file itself can come as a FileError, which loadAll() catches for each file.
OwnFile<Shoot> Shoot::load(const std::filesystem::path& file) {
  if (file.extension() != ".json" || !isValidID(file.stem().string()) || isKeptAside(file)) return {};
  const std::string prefix = file.stem().string() + std::string(kKeptAside);
  return readOwnFile<Shoot>(file, ownFileOf(prefix), decodeShoot);
}

std::vector<Shoot> Shoot::loadAll(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // The calls that take an error code don't throw: a missing folder gives an empty list, and an
  // error partway ends the listing with the files found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".json") files.push_back(it->path());
  std::ranges::sort(files);  // the listing order, made the same on every file system
  std::vector<Shoot> shoots;
  shoots.reserve(files.size());
  for (const auto& file : files) {
    // The try is inside the loop, so one file with a FileError doesn't hide the others. Other
    // kinds of exception still reach the caller.
    try {
      if (auto shoot = load(file)) shoots.push_back(std::move(*shoot));
    } catch (const FileError&) {
      // Not a shoot this can read: passed over, and left as it is.
    }
  }
  // Newest first. The sort is stable, so shoots with the same `updated`, which is easy to get with
  // whole seconds, stay in the path order made above.
  std::ranges::stable_sort(shoots, [](const Shoot& a, const Shoot& b) { return a.updated > b.updated; });
  return shoots;
}

// The plan comes from this shoot and the progress from the stored one, matched by shot id. A shot
// that is only in the stored version is dropped, and a new one keeps what it has here. Without a
// stored version the result is a plain copy.
Shoot Shoot::mergedProgress(const std::optional<Shoot>& stored) const {
  Shoot merged = *this;
  if (!stored) return merged;
  for (ShootShot& shot : merged.shots) {
    const auto it =
        std::find_if(stored->shots.begin(), stored->shots.end(), [&](const ShootShot& s) { return s.id == shot.id; });
    if (it == stored->shots.end()) continue;
    shot.status = it->status;
    shot.recording = it->recording;
    // The takes and the picked position have to be copied together, because the position means
    // something only for that list.
    shot.takes = it->takes;
    shot.picked = it->picked;
  }
  // A project already stored wins over this one; an unset one doesn't erase it.
  if (stored->project) merged.project = stored->project;
  return merged;
}

// Leaves this object as it was and returns the copy that was written. A caller that keeps working
// with the old object still has the old `updated` time.
Shoot Shoot::save(const std::filesystem::path& folder) const {
  // Tested before the folder is made, so a bad id leaves nothing on disk.
  if (!isValidID(id))
    throw Error("The shoot id " + printable(id) +
                " can't name a file: use 1 to 64 letters, digits, \".\", \"_\" or \"-\", not starting with \".\".");
  Shoot copy = *this;
  copy.updated = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    throw FileError("The folder " + printable(folder.string()) + " couldn't be made: " + error.message() + ".",
                    error.value());
  const std::string prefix = id + std::string(kKeptAside);
  (void)writeOwnFile(fileURL(id, folder), ownFileOf(prefix), decodeShoot, copy.encoded());
  return copy;
}

void Shoot::remove(std::string_view id, const std::filesystem::path& folder) {
  if (!isValidID(id)) throw Error("No shoot " + printable(id) + ".");
  const auto file = fileURL(id, folder);
  std::error_code error;
  // remove() returns false both for a failure and for a file that isn't there, and only the first
  // sets the error. ENOENT is filled in for the second, so the FileError carries a usable code
  // either way.
  if (!std::filesystem::remove(file, error)) {
    const int code = error ? error.value() : ENOENT;
    throw FileError("The shoot " + printable(std::string(id)) + " couldn't be deleted: " +
                        (error ? error.message() : std::string("there is no such file")) + ".",
                    code);
  }
}

double Shoot::plannedSeconds() const {
  double total = 0;
  for (const auto& shot : shots) {
    // Shots without a length and those whose spec sets `over` don't add to the total: 5 seconds, 3
    // seconds with `over` and one unset give 5.
    if (!shot.seconds || (shot.spec && shot.spec->over == true)) continue;
    total += *shot.seconds;
  }
  return total;
}

std::int64_t Shoot::phoneTakeCount() const {
  std::int64_t count = 0;
  for (const auto& shot : shots)
    for (const auto& take : shot.takes)
      if (take.phoneItem) ++count;
  return count;
}

// Either sign is enough: the coach's flag, which counts as false when unset, or one shot whose
// source is "drone".
bool Shoot::usesDrone() const {
  if (coach && coach->flyDrone.value_or(false)) return true;
  return std::ranges::any_of(shots, [](const ShootShot& s) { return s.source == "drone"; });
}

// When the coach's flag is the only sign of a drone, one move is counted, so the result is 0
// exactly when usesDrone() is false.
std::int64_t Shoot::droneMoveCount() const {
  const auto aerial = std::ranges::count_if(shots, [](const ShootShot& s) { return s.source == "drone"; });
  if (aerial > 0) return static_cast<std::int64_t>(aerial);
  return usesDrone() ? 1 : 0;
}

}  // namespace brevanto
