#pragma once
// Thread: any; join() blocks for as long as the encoders work, so it runs on a
// worker (joinOffMainThread). Turning the plan of a filmed shoot's cut into a new
// project bundle that the editor opens like any recording: the bundle's folder
// named after the shoot, the stretches each joined track reads from the takes, the
// screen and camera re-encoded at 1920 by 1080 and 30 frames a second with filler
// where no take covers, the voice with silence where a piece has none, and the
// takes' pointer events, cursor images and words moved onto the joined timeline.
// The takes are only read, also when the join fails; a failed join leaves no bundle.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "director/ShootAssembly.h"
#include "foundation/Error.h"
#include "model/project/CaptureGeometry.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/Transcript.h"

namespace brevanto::ShootJoin {

// One stretch of one joined track: read from `file` (none: filled) at `fromMs`,
// placed at `startMs` for `durationMs` on the joined timeline.
struct Span {
  std::optional<std::filesystem::path> file{};
  double fromMs{0};
  double startMs{0};
  double durationMs{0};
  bool operator==(const Span&) const = default;
};

// What() is the sentence for the person.
class JoinError : public Error {
 public:
  enum class Kind { writer, noPieces, tooLong, cancelled };
  static JoinError writer(const std::string& text);
  static JoinError noPieces();
  // A cut that is not a finite length or longer than kLongestCutMs.
  static JoinError tooLong();
  static JoinError cancelled();
  Kind kind() const { return kind_; }

 private:
  JoinError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
  Kind kind_;
};

// A colour with components from 0 to 1 (sRGB).
struct Colour {
  double red{0}, green{0}, blue{0};
  bool operator==(const Colour&) const = default;
};
// The colour of screen frames and borders that no take covers.
const Colour& screenFill();
inline constexpr Colour kCameraFill{0, 0, 0};

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;
inline constexpr int kFramesPerSecond = 30;
inline constexpr double kFrameMs = 1000.0 / 30;
inline constexpr double kHalfFrameMs = 1000.0 / 60;
inline constexpr std::int64_t kCameraBitRate = 10'000'000;
inline constexpr std::int64_t kScreenBitRate = 6'000'000;
// x264's speed preset for the joined tracks, by measurement: 90 frames of 1080p30
// at 10 Mbit/s took 1.08 s with "faster", 1.30 s with "fast", 1.62 s with "medium"
// and 1.78 s with "veryfast" (whose frame threads wait on each other here).
inline constexpr const char* kH264Preset = "faster";
// How far past a span's end its file is read for a last picture.
inline constexpr double kReadMarginMs = 200;
inline constexpr int kAudioRate = 48'000;
inline constexpr int kAudioBitRate = 128'000;
// The longest cut assembled: six hours. A longer (or not finite) plan would write
// filler until the disk is full; it is refused before anything is made.
inline constexpr double kLongestCutMs = 6.0 * 3600 * 1000;
// The largest take events log and cursor picture merged.
inline constexpr std::uintmax_t kLargestEventsBytes = 512ull * 1024 * 1024;
inline constexpr std::uintmax_t kLargestCursorBytes = 16ull * 1024 * 1024;
inline constexpr const char* kCameraName = "Director";
// The joined bundle's link to its shoot: {"format": …, "shoot": …}.
inline constexpr const char* kDirectorFile = "director.json";

// How many characters of the title name the bundle.
inline constexpr std::size_t kLongestName = 70;
// The longest file name the file systems take, in bytes.
inline constexpr std::size_t kLongestFileNameBytes = 255;

// The name the bundle is called by: "/", ":" and control characters made "-",
// blanks trimmed, the first 70 characters, "Shoot" when nothing is left.
std::string bundleName(std::string_view title);
// Makes "<name> · Cut.brevn" in the folder (made when missing), or the first of
// "<name> · Cut 2.brevn", 3, … not taken; the whole file name within 255 bytes, cut
// at a character. Throws FileError.
ProjectBundle makeBundle(std::string_view title, const std::filesystem::path& folder);

// The spans of each joined track, one per piece.
std::vector<Span> screenSpans(const std::vector<ShootAssembly::Piece>& pieces);
std::vector<Span> cameraSpans(const std::vector<ShootAssembly::Piece>& pieces);
std::vector<Span> voiceSpans(const std::vector<ShootAssembly::Piece>& pieces);

// Runs one labelled pass: a JoinError passes unchanged, any other failure becomes
// `writer` with the label, ": ", its sentence and a space.
void step(std::string_view label, const std::function<void()>& body);

// The joined video's frames: ceil(totalMs / frame).
std::int64_t totalFrames(double totalMs);
// The frame a span ends before: its end over the frame, halves away from zero, at
// most `total`.
std::int64_t endFrame(const Span& span, std::int64_t total);

// Which of a span's decoded pictures (their times on the joined timeline, in
// order) the output frames from `next` up to `end` show: each picture's index, or
// -1 for filler when the span gives none. A picture within half a frame of a
// frame's time is that frame's; one further before it is dropped but held; frames
// before a picture show it unless one is held; after the last, the last repeats.
std::vector<int> frameSources(const std::vector<double>& pictureMs, std::int64_t next, std::int64_t end);

// Where a track's pictures go on the frame: its displayed size (the natural size
// turned by the display matrix), the scale (the camera fills the frame and is cut
// at the centre, the screen shows whole between filler bars) and the offset of the
// scaled picture's top-left corner.
struct Placement {
  double displayWidth{0}, displayHeight{0};
  double scale{1};
  double offsetX{0}, offsetY{0};
  bool operator==(const Placement&) const = default;
};
// `transform` is the display matrix's linear part (a, b, c, d): x' = a x + c y,
// y' = b x + d y, origin at the top left.
Placement placement(double naturalWidth, double naturalHeight, const std::array<double, 4>& transform, bool isCamera,
                    double width, double height);

// BT.709 video-range Y, Cb, Cr of a colour.
std::array<std::uint8_t, 3> yuv(const Colour& colour);

// Writes one video track: `totalFrames(totalMs)` frames, frame n at n/30 s, H.264
// in a QuickTime movie; each span's pictures from its file (decoded from the key
// frame before fromMs, turned upright and placed), filler where no take covers. A
// file already at `to` is replaced. Throws JoinError (cancelled when `stop` is
// asked for, checked every frame) or MediaError naming the failing call.
void writeVideo(const std::vector<Span>& spans, bool isCamera, const Colour& filler, const std::filesystem::path& to,
                int width, int height, double totalMs, std::stop_token stop = {});

// Writes the voice track: each span's sound from its file at fromMs on, placed at
// its start for its length (a track whose sound starts late starts as late after
// the span's start, silence before it; silence where the file has none), AAC at
// 48 kHz in one channel in a QuickTime movie, up to at least totalMs. Throws
// JoinError (cancelled), AudioError or MediaError.
void writeAudio(const std::vector<Span>& spans, const std::filesystem::path& to, double totalMs,
                std::stop_token stop = {});

// Where a span's samples go on the joined track: [first, end) at 48 kHz, the time
// to the nearest sample, halves away from zero.
std::int64_t sampleAt(double ms);

// Writes the takes' pointer events (cursor kinds only, within each screen piece,
// fitted onto the joined frame) and their cursor pictures (regular files with plain
// names; the first take to bring a name supplies it) into the bundle, and returns
// the joined screen's geometry; none when no screen take could be read. Throws
// FileError when the bundle's files cannot be written.
std::optional<CaptureGeometry> mergeEvents(const std::vector<ShootAssembly::Piece>& pieces,
                                           const std::filesystem::path& bundle);

// The takes' words that lie inside their pieces (within 1 ms), moved onto the
// joined timeline and kept inside their piece; the locale of the last readable
// transcript, else "en-US".
Transcript mergeTranscript(const std::vector<ShootAssembly::Piece>& pieces);

// The plan's pieces joined into a new bundle in `folder` with its manifest, the
// shoot's script and director.json linking it to the shoot. Throws JoinError,
// FileError or the encoders' errors; after a failure no new bundle is left. The
// shoot and its takes are not changed.
ProjectBundle join(const ShootAssembly::Plan& plan, const Shoot& shoot, const std::filesystem::path& folder,
                   std::stop_token stop = {});
// The same on a worker, awaited from the main thread.
QCoro::Task<ProjectBundle> joinOffMainThread(ShootAssembly::Plan plan, Shoot shoot, std::filesystem::path folder,
                                             std::stop_token stop = {});

}  // namespace brevanto::ShootJoin
