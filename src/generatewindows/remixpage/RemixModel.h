#pragma once
// Thread: main. Everything of the Remix page: the reference video in which a person
// is swapped for a character, the character pictures, the prompt and options, the
// dot on the person, the queue of swaps asked for, the result on show and the
// project's earlier results. One press of Make becomes one queued swap that keeps
// everything it was made from (values, reference, dot, pictures, output size), so a
// swap waiting behind another never swaps the person of a later reference. The
// queue runs one swap at a time: the person-animation flow on the person's GPU pod
// through the generate center, then, when asked, the two follow-up steps (keeping
// everyone else as filmed, sharpening the face), reached through `FollowUps`.
//
// Every observed field tells its own signal, only when the new value differs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>

#include "generate/GenerateCenter.h"
#include "generatewindows/remixpage/RemixHistory.h"
#include "platform/async/JobWatch.h"

namespace brevanto {

class SecretStore;
class Settings;

class RemixModel : public QObject {
  Q_OBJECT
 public:
  using Clock = std::chrono::system_clock;
  using Files = GenerateCenter::Files;

  enum class Engine { wan, scail };
  enum class Fix { addKey, retry };
  struct Point {
    double x = 0, y = 0;  // output pixels from the top-left corner
    bool operator==(const Point&) const = default;
  };
  struct Size {
    std::int64_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
  };
  struct Reference {
    std::filesystem::path url;
    QImage frame;                  // null while unknown
    double width = 0, height = 0;  // upright frame size; 0 when unknown
    double seconds = 0;            // 0 when unknown
    bool operator==(const Reference& o) const {
      return url == o.url && frame.cacheKey() == o.frame.cacheKey() && width == o.width && height == o.height &&
             seconds == o.seconds;
    }
  };
  using Result = RemixHistory::Result;
  struct Failure {
    std::string message;
    std::optional<Fix> fix;
    bool operator==(const Failure&) const = default;
  };
  struct Display {
    enum class Kind { working, result, failed, editing };
    Kind kind = Kind::editing;
    int stage = 0;  // working: 0 … 4
    std::optional<std::string> detail;
    std::optional<double> percent;  // working: 0 … 1
    std::optional<Result> result;   // result
    std::string message;            // failed
    std::optional<Fix> fix;         // failed
    bool operator==(const Display&) const = default;
  };
  struct Estimate {
    double seconds = 0;
    double dollars = 0;
    bool operator==(const Estimate&) const = default;
  };

  // What the follow-up steps tell of themselves while they run.
  enum class FaceStage { tracking, refining, pasting, done, skipped, failed };
  struct StepStatuses {
    std::optional<double> keepingOthers;  // set while keeping the others works: its progress
    std::optional<FaceStage> face;
  };
  // The two steps after a swap and their statuses. A step returns the video to carry
  // on with (its input when it skipped) and throws RunCancelled when `stop` asks.
  struct FollowUps {
    // The swapped video, its reference video, the person's points in output pixels
    // with the output size, and whether the background goes back too.
    std::function<QCoro::Task<std::filesystem::path>(std::filesystem::path swapped, std::filesystem::path reference,
                                                     std::vector<Point> points, Size output, bool keepBackground,
                                                     std::stop_token stop)>
        keepOthers;
    // The video, the face picture (none without characters) and the pod's server.
    std::function<QCoro::Task<std::filesystem::path>(std::filesystem::path video,
                                                     std::optional<std::filesystem::path> face, ComfyServer server,
                                                     std::stop_token stop)>
        faceRefine;
    std::function<std::optional<ComfyFlow>()> refinerFlow;  // the catalogue's face refiner
    std::function<StepStatuses()> statuses;
    std::function<void()> clearStatuses;  // both statuses become none
  };

  struct Frame {
    QImage image;
    double width = 0, height = 0;
  };
  // What the model reaches beyond the center; tests replace each. Empty ones fall
  // back to the center (run, flows, person finder) or to the platform's own.
  struct Services {
    Settings* settings = nullptr;    // the history; the person's settings when none
    SecretStore* secrets = nullptr;  // the RunPod key; none: no key
    std::function<QCoro::Task<std::vector<std::filesystem::path>>(ComfyFlow, RunValues, Files,
                                                                  std::vector<std::string> further, std::stop_token)>
        run;
    std::function<std::optional<ComfyFlow>(const std::string& id)> flow;
    std::function<QCoro::Task<double>(std::filesystem::path)> duration;   // throws when unreadable
    std::function<QCoro::Task<Frame>(std::filesystem::path)> firstFrame;  // throws when unreadable
    std::function<QCoro::Task<std::vector<std::pair<double, double>>>(std::filesystem::path, double width,
                                                                      double height)>
        findPerson;
    std::function<QCoro::Task<int>(std::filesystem::path, double limitSeconds)> peopleCount;  // throws on failure
    std::filesystem::path scratch;  // where composites go; the private work folder when empty
    FollowUps followUps;
  };

  static constexpr std::string_view kNoKey = "Add your RunPod key to use your own GPU.";
  static constexpr std::string_view kLockedKeyring =
      "Couldn't read your RunPod key: the keyring is locked or didn't answer. Unlock it and try again.";
  static constexpr std::string_view kDefaultPrompt = "The character";
  static constexpr std::string_view kNoVideo = "no video came back";
  static constexpr std::string_view kUnreachable =
      "Couldn't reach the GPU service. Check your connection and try again.";
  static constexpr int kMostCharacters = 3;
  static constexpr int kMostPasses = 4;
  static constexpr std::size_t kHistoryLength = 12;

  RemixModel(GenerateCenter& center, std::optional<std::filesystem::path> project, Services services,
             QObject* parent = nullptr);
  ~RemixModel() override;

  GenerateCenter& center() const { return center_; }
  const std::optional<std::filesystem::path>& project() const { return project_; }

  const std::optional<Reference>& reference() const { return reference_; }
  const std::vector<std::filesystem::path>& characters() const { return characters_; }
  const std::map<std::filesystem::path, QImage>& characterImages() const { return characterImages_; }
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string prompt);
  Engine engine() const { return engine_; }
  void setEngine(Engine engine);
  const std::string& size() const { return size_; }
  void setSize(std::string size);
  bool smooth() const { return smooth_; }
  void setSmooth(bool on);
  bool faceRefine() const { return faceRefine_; }
  void setFaceRefine(bool on);
  bool keepOthers() const { return keepOthers_; }
  void setKeepOthers(bool on);
  bool manyPeople() const { return manyPeople_; }
  std::int64_t seed() const { return seed_; }
  void setSeed(std::int64_t seed);
  int passes() const { return passes_; }
  void setPasses(int passes);
  const std::vector<Point>& points() const { return points_; }
  bool findingPerson() const { return findingPerson_; }
  int queued() const { return queued_; }
  const std::optional<Failure>& error() const { return error_; }
  void setError(std::optional<Failure> error);
  const std::optional<Result>& shown() const { return shown_; }
  void setShown(std::optional<Result> shown);
  const std::vector<Result>& history() const { return history_; }
  const std::optional<Clock::time_point>& startedAt() const { return startedAt_; }
  bool working() const { return working_.has_value(); }
  std::size_t pendingCount() const { return pending_.size(); }

  // ---- derived values -----------------------------------------------------------------
  bool canMake() const { return reference_.has_value() && !characters_.empty(); }
  Size outputSize() const;
  double videoSeconds() const { return videoSeconds(engine_, passes_); }
  Estimate estimate() const;
  std::string makeTitle() const;
  Display display() const;

  // ---- the reference, the dot and the pictures ------------------------------------------
  // The video becomes the reference at once; its length, first frame, dot and people
  // count follow, each dropped when another video was chosen meanwhile.
  QCoro::Task<> setReference(std::filesystem::path url);
  void removeReference();
  QCoro::Task<> locatePerson();
  // A click at fractions of the shown frame, from its top-left corner.
  void placePoint(double x, double y);
  void addCharacters(const std::vector<std::filesystem::path>& urls);
  void removeCharacter(const std::filesystem::path& url);
  void appendToPrompt(const std::string& text);

  // ---- swaps ----------------------------------------------------------------------------
  void make();
  // Drops the queue and stops this page's own swap and steps (never another page's).
  void cancel();
  void tryAgain();
  void makeLonger();
  // The flow values one press of Make sends now, the steering keys included.
  RunValues flowValues() const;

  // ---- the rules, for the page and the tests ---------------------------------------------
  static std::string flowID(Engine engine);
  static Size outputSizeFor(Engine engine, const std::string& size, double width, double height);
  static int passesForSeconds(double seconds);
  static double videoSeconds(Engine engine, int passes);
  // The click at fractions (x, y) of a frame mapped into the output (aspect fill,
  // rounded, held inside); the output's centre when the frame's size is unknown.
  static Point mappedPoint(double x, double y, double frameWidth, double frameHeight, Size output);
  static std::string appendedPrompt(const std::string& prompt, const std::string& text);
  struct EstimateInputs {
    Engine engine = Engine::wan;
    std::string size = "480p";
    bool smooth = true;
    int passes = 1;
    std::optional<double> refinerSeconds;  // the refiner flow's estimate, when sharpening and it exists
    bool hasPod = false;
    double podRate = 0;   // dollars an hour, with a pod
    bool loaded = false;  // the pod holds the engine's flow
    bool secureCloud = true;
  };
  static Estimate estimateFor(const EstimateInputs& in);
  static std::string makeTitleFor(bool working, double videoSeconds, const Estimate& estimate);
  struct DisplayInputs {
    std::optional<Failure> error;
    bool working = false;
    std::optional<Result> shown;
    StepStatuses steps;
    std::optional<FlowRunner::Job> job;
    // The board's record of that job, which the percentage is read from.
    std::optional<Job> record;
    PodManager::Phase podPhase;
    double setupProgress = 0;
  };
  static Display displayFor(const DisplayInputs& in);
  // The sentence a failed swap shows and its fix: a RunPod error asks for the key
  // only when there is none or it was refused (401, 403); a sentence that carries an
  // address is not shown.
  static Failure failureOf(const std::exception& e);

  // The next history after a success: the result first, at most twelve.
  static std::vector<Result> withResult(std::vector<Result> history, const Result& result);

 signals:
  void referenceChanged();
  void charactersChanged();
  void characterImagesChanged();
  void promptChanged();
  void engineChanged();
  void sizeChanged();
  void smoothChanged();
  void faceRefineChanged();
  void keepOthersChanged();
  void manyPeopleChanged();
  void seedChanged();
  void passesChanged();
  void pointsChanged();
  void findingPersonChanged();
  void queuedChanged();
  void errorChanged();
  void shownChanged();
  void historyChanged();
  void startedAtChanged();
  void workingChanged();
  // The center's runner, pod or a step changed: `display` and `estimate` may differ.
  void progressChanged();

 public slots:
  // Called by whoever publishes the steps' statuses when one changes.
  void stepsChanged() { emit progressChanged(); }

 private:
  // One press of Make, with everything it was made from.
  struct Swap {
    RunValues values;
    Reference reference;
    std::vector<Point> points;
    std::vector<std::filesystem::path> characters;
    Size output;
  };
  static QCoro::Task<> referenceTask(QPointer<RemixModel> self, std::filesystem::path url, std::uint64_t generation);
  static QCoro::Task<> locateTask(QPointer<RemixModel> self);
  static QCoro::Task<> runQueue(QPointer<RemixModel> self, std::uint64_t generation, std::stop_token stop);
  static QCoro::Task<Result> render(GenerateCenter* center, Services services, Swap swap, std::stop_token stop);
  void endRun(std::uint64_t generation);
  void setReferenceValue(std::optional<Reference> reference);
  void setPoints(std::vector<Point> points);
  void setFindingPerson(bool finding);
  void setManyPeople(bool many);
  void setQueued(int queued);
  void setHistory(std::vector<Result> history);
  void setStartedAt(std::optional<Clock::time_point> at);
  void setWorking(std::optional<std::uint64_t> generation);
  void setCharacters(std::vector<std::filesystem::path> characters);
  void setCharacterImages(std::map<std::filesystem::path, QImage> images);
  Settings& settings() const;

  GenerateCenter& center_;
  const std::optional<std::filesystem::path> project_;
  Services services_;
  std::unique_ptr<Settings> ownSettings_;
  // Tells of every change of a flow job's board record as a change of the progress.
  std::unique_ptr<JobWatch> flowWatch_;

  std::optional<Reference> reference_;
  std::vector<std::filesystem::path> characters_;
  std::map<std::filesystem::path, QImage> characterImages_;
  std::string prompt_;
  Engine engine_ = Engine::wan;
  std::string size_ = "480p";
  bool smooth_ = true;
  bool faceRefine_ = true;
  bool keepOthers_ = true;
  bool manyPeople_ = false;
  std::int64_t seed_ = 7;
  int passes_ = 1;
  std::vector<Point> points_;
  bool findingPerson_ = false;
  int queued_ = 0;
  std::optional<Failure> error_;
  std::optional<Result> shown_;
  std::vector<Result> history_;
  std::optional<Clock::time_point> startedAt_;
  std::vector<Swap> pending_;
  std::optional<std::uint64_t> working_;  // the running queue task's generation
  std::uint64_t generation_ = 0;
  std::stop_source stop_;
  std::uint64_t referenceGeneration_ = 0;  // a newer reference makes older loads stop
};

}  // namespace brevanto
