#pragma once
// Thread: any (no state; each call touches only its own files). Video files from
// outside the program (phone clips, screen captures made elsewhere, drone clips)
// made into project bundles the editor and the library treat like recordings:
// "screen.mov" with the video, "camera.mov" when it shows a person, "mic.mov"
// with its sound as AAC, and a manifest. The video is copied track for track into
// QuickTime unless it is HDR or rotated; then it is turned upright and mapped to
// standard-range BT.709 (libavfilter: transpose, zscale, tonemap) and encoded as
// HEVC tagged "hvc1". Every file is written under a temporary name and renamed
// when whole, and the source is never changed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

class FaceDetector;

namespace VideoImporter {

// The facts of one video file.
struct Facts {
  struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
  };
  Size size;             // the first video track's coded picture size
  Size displaySize;      // that size turned by the track's display matrix: the upright picture
  bool rotated = false;  // the display matrix is not the identity
  bool hdr = false;      // the transfer is PQ (SMPTE ST 2084) or HLG
  double fps = 0;        // the average frame rate; 1 when the file gives none (0/0)
  double seconds = 0;    // the file's length; from its last packet when it states none
  bool hasAudio = false;
  bool hlg = false;
  bool operator==(const Facts&) const = default;
};

// An import's failure; what() is the sentence shown to the person and the assistant.
class ImportError : public Error {
 public:
  using Error::Error;
  // "<name> has no video track Brevanto can read."
  static ImportError noVideo(std::string_view fileName);
  // "Couldn't import the video: <message>"
  static ImportError exportFailed(std::string_view message);
  // "<name> is cut short: only <present> s of its <whole> s of video are in the file. …"
  static ImportError cutShort(std::string_view fileName, double presentSeconds, double wholeSeconds);
};

// The speed preset and quality of the HEVC encode of rotated and HDR videos: x265's
// "fast", as the exporter uses, at a constant quality close to the source.
inline constexpr const char* kHevcPreset = "fast";
inline constexpr int kHevcQuality = 20;  // x265 crf

// The libavfilter graph that turns a video with these facts upright and into BT.709
// at video range, 8-bit 4:2:0; "null" when nothing needs changing.
std::string conformFilter(double rotationDegrees, bool hdr);

// The whole frame rate a manifest records: halves away from zero, at least 1 (a rate
// that is 0 or not a number counts 1), at most 1000.
std::int64_t wholeFrameRate(double fps);

// Measures a video file. Throws ImportError::noVideo without a video track,
// ImportError::cutShort when pictures its index names lie past the file's end (a
// copy that stopped part way), and MediaError when the file is missing, not a
// regular file (a FIFO is refused, not waited on) or not readable as media.
Facts facts(const std::filesystem::path& file);

// Writes `destination` from `source`: a track-for-track copy into QuickTime, or a
// re-encode (upright, BT.709, HEVC) when the facts say rotated or HDR, or when
// QuickTime cannot hold the video as it is. Written under a temporary name beside
// the destination and renamed over it when complete; a failure leaves what was
// at the destination. Refuses a destination that is the source. Throws
// ImportError::exportFailed.
void writeVideo(const std::filesystem::path& source, const Facts& facts, const std::filesystem::path& destination);

// The first audio track of `source` as AAC-LC at 48 kHz (mono stays mono, more
// channels become stereo) in a QuickTime movie, written as writeVideo writes.
// Throws ImportError::exportFailed.
void writeSoundAsAac(const std::filesystem::path& source, const std::filesystem::path& destination);

// Whether a person shows: frames at 0.1, 0.3, 0.5, 0.7 and 0.9 of `seconds`,
// upright and at most 640 pixels a side, until one holds a face taller than 0.05
// of the frame. A frame or detection that fails counts as no face.
bool showsFace(const std::filesystem::path& file, double seconds, FaceDetector& detector);

// The base of a bundle's name: the project name given, else the source file's name
// without its extension; "/" and ":" become "-", control characters are dropped,
// then leading dots and white space at both ends, and the first 80 characters (as
// the person sees them) are kept. "Imported video" when nothing is left.
std::string bundleBaseName(const std::filesystem::path& source, const std::optional<std::string>& name);

// Creates "<base>.brevn" in `folder`, or "<base> 2.brevn", " 3" ... when the name is
// taken, also by an import running at the same moment (the folder is made without
// reusing one that exists). Throws FileError.
ProjectBundle createBundle(const std::filesystem::path& folder, const std::string& base);

struct Options {
  // Treat the video as showing a person without looking; then no mic.mov is made.
  bool asCamera = false;
  std::optional<std::string> name;
  // Finds faces; the shared Haar detector when empty (no face when it is missing).
  std::shared_ptr<FaceDetector> faces;
};

// Makes a new project bundle from a video in `folder` (made with its parents).
// Throws ImportError, MediaError or FileError; nothing is left of the bundle then.
ProjectBundle makeProject(const std::filesystem::path& source, const std::filesystem::path& folder,
                          const Options& options = {});

// Writes a Rec. 709, upright copy of a rotated or HDR video to `destination` and
// answers true; answers false and writes nothing for a video that needs none.
bool conformToRec709(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace VideoImporter

}  // namespace brevanto
