#pragma once
// Thread: any; a build works on threads of its own (one per core, at low priority)
// and the calling thread waits for it.
//
// Building a project's footage index: frames of the screen and of the main camera
// sampled at a steady pace, decoded and read (text lines and headings by
// Tesseract, labels by the person's classifier when one is installed; a picture
// that did not change since the one read before it is not read again), written
// once to "footage-index.json" and reused while its version is current. One build
// per project runs at a time: a second request for a project joins the build
// that is running. Sampling waits while a take is being recorded. Each build is a
// job on the board (kind "footage", keyed by the project's folder): the track being
// sampled and the share of samples read, then the index's file and frame count; a
// cancel there stops it as the caller's stop does.

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QImage>

#include "foundation/Jobs.h"
#include "model/analysis/FootageIndex.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

class ImageClassifier;
class ScreenTextReader;
struct ReadLine;

// What reads the pictures. Readers are made per worker thread; either may be
// missing (no labels, no text).
struct FootageReaders {
  std::shared_ptr<ImageClassifier> classifier;
  std::function<std::unique_ptr<ScreenTextReader>()> makeTextReader;
  int threads = 0;  // 0: one per core

  // Tesseract's English reader and the person's classifier, if installed.
  static FootageReaders standard();
};

// The sample times of a movie D ms long: the first at min(D / 2, 1000), then every
// max(minStepMs, D / 2000) while below D, at most 2000.
std::vector<double> footageSampleTimes(double durationMs, double minStepMs);

// A frame's labels (confidence at least 0.25, the first 10) and, for a screen
// frame, its text lines and headings (lines not reaching into the top 3.5 % of the
// picture, tallest first, readable ones, at most 3).
FootageIndex::Frame analyseFootageFrame(double ms, const std::string& track, bool screen, const QImage& picture,
                                        ImageClassifier* classifier, ScreenTextReader* reader);
std::vector<std::string> footageHeadings(const std::vector<ReadLine>& lines);

struct SampledFrames {
  std::vector<FootageIndex::Frame> frames;  // in time order
  bool opened = false;                      // false when the movie could not be opened or timed
  bool complete = true;                     // false when stopped before the last sample
};

// Told of the share of a build's samples read so far, from any of its threads.
using FootageProgress = std::function<void(const std::string& track, double fraction)>;

// Samples one movie: screen pictures at up to 4096 px, camera ones at up to 960.
// `progress` hears the share of this movie's samples done.
SampledFrames sampleFootageFrames(const std::filesystem::path& movie, const std::string& track, bool screen,
                                  double minStepMs, const FootageReaders& readers, std::stop_token stop = {},
                                  const std::function<void(double)>& progress = {});

// The stored index when it reads and is current; none otherwise.
std::optional<FootageIndex> storedFootageIndex(const ProjectBundle& project);

// The stored index when current, otherwise a new one, sampled and stored. An index
// is not stored when a track it should hold could not be opened or sampling was
// stopped, so that the next build samples again.
// `progress` hears the track being sampled and the share of all tracks done.
FootageIndex buildFootageIndex(const ProjectBundle& project, const FootageReaders& readers, std::stop_token stop = {},
                               const FootageProgress& progress = {});

class FootageIndexBuilds {
 public:
  using Builder = std::function<FootageIndex(const ProjectBundle&, std::stop_token)>;

  static FootageIndexBuilds& shared();

  static constexpr std::string_view kJobKind = "footage";
  static constexpr std::string_view kSamplingPhase = "sampling";  // then "sampling screen", "sampling camera"
  static constexpr std::string_view kStoppedSentence = "The footage index build was stopped.";

  // The project's index: joins the build of the project that is running, else
  // starts one. Blocks until it is done; never throws. A build this call started
  // ends early, its index incomplete and not stored, once `stop` is requested or
  // its job is cancelled.
  FootageIndex build(const ProjectBundle& project, std::stop_token stop = {});
  // The build itself (by default the stored index or buildFootageIndex with the
  // standard readers, telling the job its progress); for tests.
  void setBuilder(Builder builder);
  // Where the builds are listed; null: the process's board.
  void setBoard(JobBoard* board);
  // Builds started so far.
  int builds() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_future<FootageIndex>> running_;
  Builder builder_;
  JobBoard* board_ = nullptr;
  int builds_ = 0;
};

}  // namespace brevanto
