#pragma once
// Thread: main (the analysis itself runs off it). What the generate center asks of
// the person finder before a person-swap run: whether a photo shows one person
// without legs, the first frame of a video, whether that frame shows legs, and
// tracking points on the person in output pixels.

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

namespace brevanto {

class PersonLooks {
 public:
  struct Frame {
    double width = 0, height = 0;  // the track's size after its transform
  };
  virtual ~PersonLooks() = default;
  // True when the photo shows exactly one person without the full body; false also
  // when it can't be read.
  virtual QCoro::Task<bool> photoNeedsFullBody(std::filesystem::path photo) = 0;
  // The size of the video's first frame; none when it can't be read.
  virtual QCoro::Task<std::optional<Frame>> firstFrame(std::filesystem::path video) = 0;
  // Whether the first body pose in the video's first frame has a knee and an ankle;
  // false when there is no pose or the frame can't be read.
  virtual QCoro::Task<bool> firstFrameShowsLegs(std::filesystem::path video) = 0;
  // Points on the person in the first frame, mapped to an output of this size (the
  // frame scaled to fill it, centred, y downwards). Throws when nobody is found.
  virtual QCoro::Task<std::vector<std::pair<double, double>>> findPerson(std::filesystem::path video, double width,
                                                                         double height) = 0;
};

}  // namespace brevanto
