#pragma once
// Thread: a segmenter may be shared by any threads; a sequence belongs to one caller
// at a time (the compositor's serial queue). Where the person is in a picture: a
// grey mask, close to 1 on the person and 0 elsewhere. A sequence is kept while the
// frames it is given follow one another, so that it may steady the mask from frame
// to frame; a caller starts a new one after a seek. The network runs on OpenCV's dnn
// module from ONNX files installed with the program; without them there is no
// segmenter and callers draw without a person mask.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevanto {

enum class SegmentationQuality { balanced, accurate };

// 8-bit RGBA rows, top row first (straight alpha, which the segmenter ignores).
struct RgbaView {
  int width = 0;
  int height = 0;
  std::ptrdiff_t bytesPerRow = 0;
  const std::uint8_t* pixels = nullptr;
};

// A mask of floats 0...1, top row first.
struct GreyMask {
  int width = 0;
  int height = 0;
  std::vector<float> values;
  float at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

class SegmentationSequence {
 public:
  virtual ~SegmentationSequence() = default;
  virtual SegmentationQuality quality() const = 0;
  // The mask of the next frame of the sequence; none when it could not be made.
  virtual std::optional<GreyMask> segment(const RgbaView& picture) = 0;
  // The same into `mask`, its values reused from frame to frame where the sequence
  // allows; false (the mask left as it may be) when none could be made.
  virtual bool segmentInto(const RgbaView& picture, GreyMask& mask) {
    auto made = segment(picture);
    if (!made) return false;
    mask = std::move(*made);
    return true;
  }
};

// A box in pixels of a picture, top row first.
struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Where one person is: the box round the body, and the face inside it when one was
// seen.
struct PersonBox {
  PixelBox body;
  std::optional<PixelBox> face;
  friend bool operator==(const PersonBox&, const PersonBox&) = default;
};

// The people of a picture from what the finders saw (boxes in its pixels, any of
// them partly or wholly outside it): every box clamped to the picture, slivers under
// 2 pixels dropped. Each face is a person, whose body is four faces wide (arms out) from half
// a face above it down to the bottom of the picture, widened by a whole
// body or upper body round that face alone. A body or upper body (the latter also
// reaching down to the bottom) round several faces is dropped, as it would join
// them; one round no face is a person of its own unless half of it lies on a person
// already found (merged into one without a face, dropped beside one with a face).
// Faces overlapping by more than 0.3 are one. Left to right, then top to bottom.
std::vector<PersonBox> mergePersonBoxes(const std::vector<PixelBox>& bodies, const std::vector<PixelBox>& faces,
                                        const std::vector<PixelBox>& upperBodies, int width, int height);

// One mask per person box (boxes in the picture's pixels), cut out of the picture
// by GrabCut inside the box, with the ring round it as the background it learns
// from and the middle of the face as certainly the person; `personMask`, when
// given, tells it which pixels of the box are probably the person, and a person
// whose face it leaves mostly bare (under 30 % of the middle) is dropped. A box that
// leaves no background (the whole picture) learns it from its outermost pixels; a
// box too small for GrabCut keeps what it was started with. A pixel claimed by two
// people goes to the one whose box is centred nearer. Each mask is one byte a pixel
// (1 inside) at the picture's size; empty ones are dropped; left to right.
std::vector<GreyMask> cutPersonInstances(const RgbaView& picture, const std::vector<PersonBox>& boxes,
                                         const GreyMask* personMask);

// The person boxes of a picture, in its pixels.
using PersonBoxSource = std::function<std::vector<PersonBox>(const RgbaView& picture)>;

class PersonSegmenter {
 public:
  // Pictures are cut into people at most this many pixels on their longer side.
  static constexpr int kInstanceSide = 640;

  virtual ~PersonSegmenter() = default;
  virtual std::unique_ptr<SegmentationSequence> startSequence(SegmentationQuality quality) = 0;

  // The people of a picture one by one, left to right, each one byte a pixel (1
  // inside) at the picture's size. The picture is shrunk to kInstanceSide, the
  // people found in it (HOG bodies, faces and upper bodies, merged), cut out one by
  // one, and the masks scaled back. When the segmenter makes a person mask, its
  // separate regions (the smallest, under 0.2 % of the picture, dropped) that the
  // cut people share less than a fifth of are people too, less the shared part:
  // those the finders missed, or everybody when they found nobody.
  std::vector<GreyMask> instances(const RgbaView& picture);
  // The same with the boxes from `boxes` (called on the shrunk picture).
  std::vector<GreyMask> instances(const RgbaView& picture, const PersonBoxSource& boxes);

  // The boxes of PersonBoxFinder::shared(), merged; none without the finder.
  static std::vector<PersonBox> foundPeople(const RgbaView& picture);

 protected:
  // The mask of everybody in the picture, when this segmenter makes one.
  virtual std::optional<GreyMask> personMask(const RgbaView&) { return std::nullopt; }
};

// The networks' files: "selfie_segmentation.onnx" (square input) and
// "selfie_segmentation_landscape.onnx" (wide input) in one folder.
class DnnPersonSegmenter : public PersonSegmenter {
 public:
  static constexpr const char* kSquareFile = "selfie_segmentation.onnx";
  static constexpr const char* kWideFile = "selfie_segmentation_landscape.onnx";

  // Throws brevanto::Error when a file is missing, does not load, or its input or
  // output shapes are not those of a segmentation network.
  explicit DnnPersonSegmenter(const std::filesystem::path& folder);
  ~DnnPersonSegmenter() override;
  std::unique_ptr<SegmentationSequence> startSequence(SegmentationQuality quality) override;

  // One mask of a picture, outside any sequence.
  std::optional<GreyMask> segment(const RgbaView& picture, SegmentationQuality quality);
  // The same into `mask`, its values reused; false when none could be made.
  bool segmentInto(const RgbaView& picture, SegmentationQuality quality, GreyMask& mask);

  // The folders searched for the installed networks, first match wins.
  static std::vector<std::filesystem::path> modelFolders();
  // One segmenter for the process, made on first use; none when the networks are
  // missing or refused (logged once).
  static std::shared_ptr<DnnPersonSegmenter> shared();

 protected:
  std::optional<GreyMask> personMask(const RgbaView& picture) override;

 private:
  struct Nets;
  std::unique_ptr<Nets> nets_;
};

// Edge-preserving upsampling of a small mask to the guide picture's size (a guided
// filter whose coefficients are found at the mask's size and applied at the
// guide's), then hardened around 0.5, shrunk by `shrink` pixels and softened with
// a Gaussian of `sigma`. The result is top row first, the guide's size.
GreyMask refineMask(const GreyMask& small, const RgbaView& guide, double shrink, double sigma);
// The same into `out`, whose values are reused when it is already the guide's size.
void refineMask(const GreyMask& small, const RgbaView& guide, double shrink, double sigma, GreyMask& out);

// A 32-bit picture shrunk (or kept) to `width` x `height` into `out`: averaged over
// whole blocks first, then sampled bilinearly the rest of the way, so that every
// source pixel counts without the cost of a fractional area filter. The red and
// blue bytes swap places when `swapRedBlue` is set (BGRA in, RGBA out). Scratch is
// kept per thread: the same sizes come every frame.
void shrinkPicture(const RgbaView& source, bool swapRedBlue, int width, int height, std::uint8_t* out,
                   std::ptrdiff_t outBytesPerRow);

// A camera picture in NV12: a luma plane of `width` x `height` and a plane of
// interleaved chroma pairs at half the width and height, both sides even.
struct Nv12View {
  int width = 0;
  int height = 0;
  const std::uint8_t* luma = nullptr;
  std::ptrdiff_t lumaBytesPerRow = 0;
  const std::uint8_t* chroma = nullptr;
  std::ptrdiff_t chromaBytesPerRow = 0;
};

// An NV12 picture (video range, BT.601, as the scaler reads it by default) shrunk
// (or kept) to `width` x `height` 8-bit RGBA into `out`: both planes averaged over
// whole blocks and sampled bilinearly the rest of the way (in one pass a plane when
// the blocks cover it whole), then converted, so that only a quarter or less of the
// pixels is converted.
void shrinkNv12Picture(const Nv12View& source, int width, int height, std::uint8_t* out, std::ptrdiff_t outBytesPerRow);

// The value of the hardening curve through (0, 0), (0.35, 0), (0.5, 0.5),
// (0.65, 1), (1, 1).
float hardenedMaskValue(float v);

}  // namespace brevanto
