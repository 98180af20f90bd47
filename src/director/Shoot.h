#pragma once
// Thread: any (plain values). A planned shoot: the questionnaire's answers, the story
// beats fitted to its length, the shots in story order with their framing and
// lines, and every take filmed of each shot. One shoot is one file, "<id>.json" in
// the Shoots folder of the application data; the store below reads the whole folder
// anew on every listing and writes whole files atomically.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "director/ShootCoach.h"
#include "foundation/Dates.h"
#include "foundation/Error.h"
#include "foundation/JsonFwd.h"
#include "foundation/OwnFiles.h"
#include "foundation/StoredJson.h"
#include "model/directions/Direction.h"
#include "model/directions/ShotSpec.h"

namespace brevanto {

struct CreatorBrand;

// The questionnaire's answers a shoot is planned from.
struct ShootAnswers {
  struct Backer {
    std::string name;
    std::optional<std::string> logo;  // the backer's logo file
    bool operator==(const Backer&) const = default;
    static Backer fromJson(const Json& j);
    Json toJson() const;
  };

  std::string product;
  std::string oneLine;
  std::string audience;
  std::optional<std::string> logo;
  std::vector<Backer> backers;
  std::string url;
  std::string city;
  std::string setting = "couch";   // "couch", "office", "cafe", "street", "park", "landmark", "home"
  std::vector<std::string> names;  // the people on camera
  std::int64_t people = 1;
  std::vector<std::string> devices{"mac"};  // "mac", "continuity", "iphone-angle", "iphone"
  std::optional<double> seconds;            // none: the format's own length
  std::optional<std::string> aspect;        // none: the format's own shape
  bool teaser = true;
  std::string drone = "none";  // "none", "own", "stock", "pilot"

  bool operator==(const ShootAnswers&) const = default;
  // Every key may be missing and takes the default above.
  static ShootAnswers fromJson(const Json& j);
  Json toJson() const;

  // One of the cameras the questionnaire offers: "mac", "continuity",
  // "iphone-angle", "iphone".
  static bool isCamera(std::string_view device);
  // The distinct known cameras among the devices, at least 1.
  static std::int64_t cameraCount(const std::vector<std::string>& devices);
  // "A couch" for "couch"; an unknown code capitalised.
  static std::string settingPhrase(std::string_view setting);
  // "This computer's camera" for "mac"; an unknown code as it is.
  static std::string deviceLabel(std::string_view device);
  // "No aerials" for "none"; an unknown code as it is.
  static std::string droneLabel(std::string_view drone);
};

struct ShootShot {
  // Where a shot stands: planned, filmed, chosen among its takes, or left out;
  // stored as these words.
  enum class Status { pending, recorded, picked, skipped };

  // One recording of the shot.
  struct Take {
    std::string project{};  // the project bundle holding the recording
    std::optional<std::string> camera{};
    std::optional<double> startMs{};
    std::optional<double> endMs{};
    std::optional<bool> good{};  // the person's verdict
    std::optional<std::int64_t> number{};
    std::optional<std::map<std::string, std::string>> roles{};  // camera letter to the camera that filmed it
    std::optional<double> slateMs{};
    std::optional<InternetDate> recorded{};
    std::optional<std::string> framing{};
    std::optional<std::string> phoneItem{};  // set for a take shared from the companion phone
    bool operator==(const Take&) const = default;
    static Take fromJson(const Json& j);  // "project" required
    Json toJson() const;
  };

  std::string id;
  std::string title;
  ShotSource source = "screen";
  std::optional<std::int64_t> beat;  // index into the shoot's beats
  std::optional<std::string> beatRole;
  std::optional<ShotSpec> spec;
  std::string lines;               // what is said in it
  std::optional<std::string> app;  // a screen shot's app
  std::vector<std::string> actions;
  std::optional<double> seconds;  // the planned length
  Status status = Status::pending;
  std::optional<std::string> recording;  // the project holding its latest take
  std::optional<std::string> note;
  std::vector<Take> takes;
  std::optional<std::int64_t> picked;  // index into takes
  std::optional<std::int64_t> slate;

  bool operator==(const ShootShot&) const = default;
  // Only "id" is required: a missing title is the id, the source "screen", the
  // status "pending". A status that is none of the four fails.
  static ShootShot fromJson(const Json& j);
  Json toJson() const;

  // The highest number of its takes; 0 before the first.
  std::int64_t lastTakeNumber() const;
  // The picked take; none when `picked` is unset or lies outside the takes.
  const Take* pickedTake() const;

  // What filming the shot records; stored as these words ("camera").
  enum class Capture { camera, screen, voice, none };
  // Camera and b-roll shots film a camera, screen shots the screen, a graphic with
  // words to read a voice-over; anything else (drone, generated, a graphic without
  // words) nothing here.
  Capture captureKind() const;
  // The number the next take gets: one past the highest numbered take, else one past
  // the count of takes. None when the highest number is the largest there is.
  std::optional<std::int64_t> nextTakeNumber() const;
  // The take that stands for the shot: the picked one, else the latest not marked
  // bad; none when every take is bad or there are none.
  const Take* chosenTake() const;

  // What to do to record this shot as a walkthrough of the project at that folder,
  // step by step: the six lines an outside agent follows.
  std::vector<std::string> walkthroughSteps(const std::string& project) const;
};

std::string_view captureName(ShootShot::Capture capture);

// The status's stored word ("pending"); a word that is none is nothing.
std::string_view shotStatusName(ShootShot::Status status);
std::optional<ShootShot::Status> shotStatusNamed(std::string_view word);

struct Shoot {
  struct Beat {
    std::string role;
    double seconds = 0;
    std::int64_t maxWords = 0;
    std::optional<GraphicCue> graphic;
    bool operator==(const Beat&) const = default;
    static Beat fromJson(const Json& j);
    Json toJson() const;
  };

  // Shots filmed in one place with one setup.
  struct SetupGroup {
    std::string location;
    std::string setup;
    std::vector<ShootShot> shots;
    // "location|setup".
    std::string id() const { return location + "|" + setup; }
  };

  // Why a plan cannot be built; what() is the sentence for the person.
  class PlanError : public Error {
   public:
    enum class Kind { notAFormat, noProduct };
    static PlanError notAFormat(const std::string& formatID);
    static PlanError noProduct();
    Kind kind() const { return kind_; }
    const std::string& formatID() const { return formatID_; }
    bool operator==(const PlanError& other) const { return kind_ == other.kind_ && formatID_ == other.formatID_; }

   private:
    PlanError(Kind kind, std::string formatID, const std::string& sentence)
        : Error(sentence), kind_(kind), formatID_(std::move(formatID)) {}
    Kind kind_;
    std::string formatID_;
  };

  std::string id;
  std::string title;
  std::string formatID;
  ShootAnswers answers;
  double seconds = 0;  // the planned length of the video
  std::string aspect = "16:9";
  std::vector<Beat> beats;
  std::vector<ShootShot> shots;        // in story order
  std::optional<std::string> linesBy;  // the model that wrote the lines, "person" or "agent"
  std::optional<std::string> note;
  std::optional<std::string> project;  // the project the takes were put together in
  // The shoot day, a place per setup, gear ticks, drone and crew.
  std::optional<ShootCoach> coach;
  InternetDate created{};
  InternetDate updated{};

  bool operator==(const Shoot&) const = default;
  // Every key of the first ten required; shots, answers and takes as their own
  // records read them. Throws DecodingError.
  static Shoot fromJson(const Json& j);
  Json toJson() const;
  // The file's text: pretty-printed, keys sorted, dates in whole seconds.
  std::string encoded() const;

  // ---- takes ---------------------------------------------------------------------------
  // Why a take could not be added or picked.
  class TakeError : public Error {
   public:
    static TakeError noShot(const std::string& shotID);
    static TakeError noTake(const std::string& shotID, std::int64_t number);
    static TakeError noNumber(const std::string& shotID);

   private:
    using Error::Error;
  };
  // Adds a take to the first shot of that id: one without a number gets the next
  // one; a pending or skipped shot becomes recorded, and its recording the take's
  // project. Returns the take's number. Throws TakeError (also when the numbers are
  // used up).
  std::int64_t addTake(ShootShot::Take take, const std::string& shotID);
  // Gives a take its verdict (good, bad or unjudged): a good one becomes the picked
  // take; a picked one that is no longer good stops being picked. Throws TakeError.
  void pickTake(const std::string& shotID, std::int64_t number, std::optional<bool> good);
  // Marks the shot skipped; a note that is not empty replaces its note. Throws
  // TakeError.
  void skipShot(const std::string& shotID, const std::optional<std::string>& why);
  struct PhoneTake {
    std::int64_t number = 0;
    bool added = false;  // false: the phone had shared this take before
  };
  // A take the companion phone shares: added once however often it comes, its
  // verdict applied. Throws TakeError.
  PhoneTake addPhoneTake(ShootShot::Take take, const std::string& shotID);
  // This plan with the filming progress of the stored one carried over: each shot's
  // status, recording, takes and picked take from the stored shot of its id, and
  // the stored project when there is one. Nothing stored: the plan unchanged.
  Shoot mergedProgress(const std::optional<Shoot>& stored) const;

  // ---- the filming queue --------------------------------------------------------------
  // Shooting order keeps the shots of one place and setup together; story order is
  // the order of the video. Stored as these words.
  enum class QueueOrder { shooting, story };
  struct Progress {
    struct Place {
      std::string location;
      std::int64_t done = 0;   // filmable shots there that are picked
      std::int64_t total = 0;  // filmable shots there
      bool operator==(const Place&) const = default;
    };
    std::int64_t toRecord = 0;  // queued shots without a usable take
    std::int64_t recorded = 0;  // queued shots with one
    std::int64_t picked = 0;    // queued shots that are picked
    std::int64_t skipped = 0;   // skipped shots of the whole shoot
    std::vector<Place> places;  // per location, as the setup groups first name them
    bool operator==(const Progress&) const = default;
  };
  // The shots to film in that order: those that record something and are not
  // skipped, filmed or not.
  std::vector<ShootShot> orderedShots(QueueOrder order) const;
  // The first queued shot without a usable take, looking at the shots after the
  // current one first and at the current one last; none when every one has a take.
  std::optional<ShootShot> nextShot(QueueOrder order, const std::optional<std::string>& after) const;
  // The shot's place in the queue from 1, with the queue's length.
  std::optional<std::pair<std::int64_t, std::int64_t>> position(const std::string& shotID, QueueOrder order) const;
  Progress progress() const;

  // ---- the store ---------------------------------------------------------------------
  // An id names a file of the Shoots folder: 1 to 64 letters, digits, ".", "_" or
  // "-", not starting with ".".
  static bool isValidID(std::string_view id);
  // "Shoots" in the application data folder.
  static std::filesystem::path folderURL(const std::filesystem::path& applicationSupport);
  static std::filesystem::path fileURL(std::string_view id, const std::filesystem::path& folder);
  // The largest shoot file read; a larger one (or a FIFO, a folder) is skipped.
  static constexpr std::uintmax_t kLargestFileBytes = 16'000'000;
  // A shoot file that does not decode is kept beside it as "<id>-unreadable-<unix
  // seconds>.json", a name no shoot is read from.
  static bool isKeptAside(const std::filesystem::path& file);
  // One shoot file; absent when its name is not a valid id (or one kept aside) or
  // nothing is there. One that does not decode is set aside and the answer says
  // where (foundation/OwnFiles.h). Throws FileError when it is there but is not a
  // regular readable file within the bound.
  static OwnFile<Shoot> load(const std::filesystem::path& file);
  // Every readable shoot of the folder, latest `updated` first (equal times in name
  // order); a missing folder gives none. Files that do not read are passed over
  // (those that do not decode set aside).
  static std::vector<Shoot> loadAll(const std::filesystem::path& folder);
  // Writes "<id>.json" atomically with `updated` stamped now (the caller's value is
  // not changed), making the folder when missing; an earlier file that does not
  // decode is set aside first (writeOwnFile). Returns the saved copy. Throws
  // Error for an invalid id, FileError (also when the earlier file is there but
  // cannot be read) or EncodingError.
  Shoot save(const std::filesystem::path& folder) const;
  // Removes "<id>.json". Throws FileError (also for a missing file) or Error for an
  // invalid id.
  static void remove(std::string_view id, const std::filesystem::path& folder);

  // ---- what the plan says ------------------------------------------------------------
  // The sum of the shots' lengths; shots laid over others add nothing.
  double plannedSeconds() const;
  std::int64_t phoneTakeCount() const;
  // Whether a drone flies: the coach says so, or some shot is aerial.
  bool usesDrone() const;
  // The drone moves to pack for: the aerial shots, or 1 when only the coach asks.
  std::int64_t droneMoveCount() const;

  // ---- building a plan ---------------------------------------------------------------
  // A new plan of the format for the answers: its beats fitted to the answered
  // length (15 s to 10 min), every shot of its template (B shots moved to A as
  // second takes with one camera, tall framings for 9:16), the aerial shots the
  // drone answer asks for, the graphics' words from the answers, and slates. No
  // lines yet. Throws PlanError.
  static Shoot plan(std::string_view formatID, const ShootAnswers& answers, const CreatorBrand* brand, std::string id);
  // The cue with the words of its template filled from the answers.
  static GraphicCue fillGraphic(GraphicCue cue, const ShootAnswers& answers, std::string_view product,
                                const CreatorBrand* brand);
  // "Problem Solution · MCU A": the beat role, then the framing or the source.
  static std::string shotTitle(const ShotSpec& spec, std::string_view beatRole);

  // ---- what the plan still lacks, and how it is filmed --------------------------------
  // Shots without lines, lines over their budget, an end card without a URL, too
  // few cameras; in that order.
  std::vector<std::string> planWarnings() const;
  // Where each shot starts in the cut, in seconds.
  std::map<std::string, double> shotStarts() const;
  // The device planned for a camera letter: "A" the main one, "B" the second, "W"
  // the walking one, "S" "screen"; none for others or without such a device.
  std::optional<std::string> device(std::optional<std::string_view> camera) const;
  // The format's teaser cut, kept to the shots this plan has; none when the answers
  // turn the teaser off.
  std::vector<Direction::TeaserShot> teaserCut() const;
  // The shots grouped by place and setup in the order to film them: the format's
  // own places first, then the others as the story reaches them, the graphics last.
  std::vector<SetupGroup> setupGroups() const;
  // The setup roles: the distinct location roles of the camera, B-roll, drone and
  // screen shots, in the order of the format's places, then the others as the story
  // reaches them.
  std::vector<std::string> setupRoles() const;
  // The plan as a Markdown script: the title, then every shot that has lines.
  std::string scriptText(const std::optional<std::vector<ShootShot>>& only = std::nullopt) const;
};

std::string_view queueOrderName(Shoot::QueueOrder order);
// "story" is story order; every other word shooting order.
Shoot::QueueOrder queueOrderNamed(std::string_view word);

// The spoken words of lines: words holding a letter or a digit, outside square and
// round brackets.
std::int64_t spokenWordCount(std::string_view text);

}  // namespace brevanto
