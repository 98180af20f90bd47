#pragma once
// Thread: a landmarker may be shared by any threads: each picture is read by a copy
// of the networks no other thread uses meanwhile, up to copies() pictures at once. Hands in a picture: a palm detector
// finds where hands are, a landmark network reads the 21 joints of each hand from a square cut around it, turned so
// that the fingers point up. Both networks run on OpenCV's dnn module from ONNX files
// converted at build time; without them there is no landmarker.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace brevanto {

namespace hands {

struct Point {
  double x = 0, y = 0;
};

// The palm detector's input is a square picture of this side, its answer one row
// of 18 values and one score for each of its anchors.
inline constexpr int kPalmInputSide = 192;
inline constexpr int kPalmAnchorCount = 2016;
inline constexpr int kPalmValuesPerAnchor = 18;
inline constexpr int kLandmarkInputSide = 224;
inline constexpr int kJointCount = 21;

// Anchor centres as shares of the detector's input: a 24 x 24 grid with two anchors
// a cell, then a 12 x 12 grid with six, row by row.
std::vector<Point> palmAnchors();

// A palm in the detector's input, in shares of its side.
struct Palm {
  double score = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  // The wrist's centre, the index, middle, ring and little fingers' knuckles and two
  // points on the thumb; index 0 and 2 give the hand's direction.
  std::array<Point, 7> keypoints{};
};

// The palms whose score (a logistic of the raw value, clipped to ±100) reaches
// minScore. boxes holds kPalmValuesPerAnchor values an anchor: centre x, centre y,
// width, height, then the seven keypoints' x and y, in input pixels off the anchor.
std::vector<Palm> decodePalms(const float* boxes, const float* scores, double minScore);

// Overlapping palms (intersection over union above minOverlap) merged into one whose
// box and keypoints are their mean weighted by score and whose score is the best
// one's; the results by falling score.
std::vector<Palm> mergePalms(std::vector<Palm> palms, double minOverlap);

// The square around a hand in picture pixels: its centre, side and turn (radians,
// clockwise on screen) from upright.
struct HandRegion {
  double centreX = 0, centreY = 0, side = 0, rotation = 0;
};

// The region of a palm found in a picture of width x height that was fitted into the
// detector's square input, centred with even bands: the palm's box moved half its
// height towards the fingers, made square on its longer side and enlarged 2.6 times.
HandRegion handRegion(const Palm& palm, int width, int height);

// Where a point of the region's kLandmarkInputSide-square cut lies in the picture.
Point fromRegion(const HandRegion& region, Point inCut);

// One hand's joints in the landmark model's order (wrist; thumb CMC, MCP, IP, tip;
// then index, middle, ring and little finger: MCP, PIP, DIP, tip), in picture pixels.
struct Hand {
  double score = 0;
  std::array<Point, kJointCount> joints{};
};

class HandLandmarker {
 public:
  static constexpr const char* kPalmFile = "palm_detection.onnx";
  static constexpr const char* kLandmarkFile = "hand_landmark.onnx";

  // Throws brevanto::Error when a file is missing, does not load or does not give
  // the shapes of these networks. Up to `copies` copies of the networks are made,
  // the first at once, the others as calls overlap.
  explicit HandLandmarker(const std::filesystem::path& folder, std::size_t copies = 1);
  ~HandLandmarker();

  // At most `most` hands in an 8-bit RGBA picture (top row first), surest first:
  // of the `most` surest palms scoring 0.5 or more, those whose cut the landmark
  // network holds for a hand.
  std::vector<Hand> hands(int width, int height, std::ptrdiff_t bytesPerRow, const std::uint8_t* rgba,
                          std::size_t most = 2);

  // The hand in one region of the picture, when the landmark network holds its cut
  // for one.
  std::optional<Hand> handIn(int width, int height, std::ptrdiff_t bytesPerRow, const std::uint8_t* rgba,
                             const HandRegion& region);

  // The networks' raw answers for a picture already made to their input (RGB floats
  // 0...1, channels first): the detector's boxes and scores, the landmarks' joints
  // (x, y, z a joint in input pixels) and hand score.
  void runPalmDetector(const float* input, std::vector<float>& boxes, std::vector<float>& scores);
  void runLandmarks(const float* input, std::vector<float>& joints, float& handScore);

  // Landmark passes run so far (for measuring what a scan costs).
  long landmarkPasses() const;

  // How many pictures it reads at once at most.
  std::size_t copies() const;
  // The copies the shared landmarker makes: half the cores, the other half left to
  // the decoding beside it and to the passes' own splitting of their layers; at most
  // kMostCopies, since each copy holds the networks' buffers (about 30 MB).
  static constexpr std::size_t kMostCopies = 8;
  static std::size_t copiesForThisComputer();

  // The folders searched for the converted networks, first match wins.
  static std::vector<std::filesystem::path> modelFolders();
  // One landmarker for the process, made on first use; none when the networks are
  // missing or refused (logged once).
  static std::shared_ptr<HandLandmarker> shared();

 private:
  struct Nets;
  std::unique_ptr<Nets> nets_;
};

}  // namespace hands

}  // namespace brevanto
