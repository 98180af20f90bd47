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
// that is running. Sampling waits while a take is being recorded.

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

// Samples one movie: screen pictures at up to 4096 px, camera ones at up to 960.
SampledFrames sampleFootageFrames(const std::filesystem::path& movie, const std::string& track, bool screen,
                                  double minStepMs, const FootageReaders& readers, std::stop_token stop = {});

// The stored index when it reads and is current; none otherwise.
std::optional<FootageIndex> storedFootageIndex(const ProjectBundle& project);

// The stored index when current, otherwise a new one, sampled and stored. An index
// is not stored when a track it should hold could not be opened or sampling was
// stopped, so that the next build samples again.
FootageIndex buildFootageIndex(const ProjectBundle& project, const FootageReaders& readers, std::stop_token stop = {});

class FootageIndexBuilds {
 public:
  using Builder = std::function<FootageIndex(const ProjectBundle&, std::stop_token)>;

  static FootageIndexBuilds& shared();

  // The project's index: joins the build of the project that is running, else
  // starts one. Blocks until it is done; never throws. A build this call started
  // ends early, its index incomplete and not stored, once `stop` is requested.
  FootageIndex build(const ProjectBundle& project, std::stop_token stop = {});
  // The build itself (by default the stored index or buildFootageIndex with the
  // standard readers); for tests.
  void setBuilder(Builder builder);
  // Builds started so far.
  int builds() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_future<FootageIndex>> running_;
  Builder builder_;
  int builds_ = 0;
};

}  // namespace brevanto
