#pragma once
// Thread: a source is read by one thread at a time. What an export job reads: the
// pictures of a composition drawn by the compositor, or of a movie file's video
// track; and the mixed sound, as 48 kHz stereo float.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compositor/CompositionPlan.h"
#include "compositor/CompositionReader.h"
#include "compositor/Compositor.h"
#include "platform/video/CompositionAudio.h"
#include "platform/video/MediaAsset.h"

namespace brevanto {

// One picture shown at a time: 8-bit RGBA rows (sRGB, top row first), or, with
// chroma planes, YUV 4:2:0 (BT.709, video range) whose luma plane `pixels` is; the
// pixels live as long as `owner`.
struct SourcePicture {
  int width = 0;
  int height = 0;
  std::ptrdiff_t bytesPerRow = 0;
  const std::uint8_t* pixels = nullptr;
  std::shared_ptr<const void> owner;
  MediaTime time;
  const std::uint8_t* chromaU = nullptr;  // null for RGBA
  const std::uint8_t* chromaV = nullptr;
  std::ptrdiff_t chromaBytesPerRow = 0;
};

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // Hands every picture in time order to `sink`, on this thread, and returns at the
  // end. A sink that throws stops the reading; its exception comes out of read().
  // Throws ExportError (cannotRead) when a picture cannot be had.
  virtual void read(const std::function<void(SourcePicture)>& sink) = 0;
};

class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // The next buffer of interleaved stereo frames at 48 kHz and the frame it starts
  // at (from the source's zero); buffers rise in time and may leave gaps. False at
  // the end. Throws ExportError (cannotRead).
  virtual bool next(std::vector<float>& samples, std::int64_t& startFrame) = 0;
};

// The frames of a built composition drawn at a size, one every frame duration from
// zero to its end.
class CompositionPictures : public PictureSource {
 public:
  CompositionPictures(const BuiltComposition& built, RenderContext size);
  void read(const std::function<void(SourcePicture)>& sink) override;
  // How an export has the composition read: paced by its encoder.
  static CompositionReader::Options readerOptions(RenderContext size);

 private:
  const BuiltComposition& built_;
  RenderContext size_;
};

// The pictures of a movie's first video track turned upright by its display
// matrix, one at every 1/fps from zero to the duration.
class FilePictures : public PictureSource {
 public:
  FilePictures(const MediaAsset& asset, const MediaTrack& track, int fps, MediaTime duration);
  void read(const std::function<void(SourcePicture)>& sink) override;
  // The size of the pictures once upright.
  static std::pair<int, int> uprightSize(const MediaTrack& track);

 private:
  MediaTrack track_;
  std::filesystem::path file_;
  int fps_;
  MediaTime duration_;
};

// The mixed sound of a composition's audio tracks with its mix, faded briefly on
// both sides of each cut so that no join clicks.
class CompositionSound : public SoundSource {
 public:
  CompositionSound(const MediaComposition& composition, std::optional<AudioMix> mix);
  bool next(std::vector<float>& samples, std::int64_t& startFrame) override;

 private:
  CompositionAudioReader reader_;
};

// A movie file's audio tracks, each from its start, summed as they are (no mix).
MediaComposition fileComposition(const MediaAsset& asset);

}  // namespace brevanto
