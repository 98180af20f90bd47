#pragma once
// Thread: any; narration(), the voice choice and folderName() are pure, the others
// block on the disk and the encoders and belong off the main thread. Films made
// without a recording: the spoken lines of a script, narrated by the voice on this
// computer (espeak-ng, one narration at a time in the process), over a plain stage
// of the film's shape, written as a new project; and the stand-in silhouette that
// a draft shows on camera until the person records the script.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "foundation/Error.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

struct Script;

namespace FilmMaker {

inline constexpr std::string_view kNoSpokenLines = "The script has no spoken lines to narrate.";
inline constexpr std::string_view kVoiceStopped =
    "This computer's voice stopped answering, so the narration was stopped.";
inline constexpr std::string_view kEmptyNarration = "The narration came back empty.";
inline constexpr std::string_view kCouldntWrite = "Couldn't write the film: ";
// The name of a film whose title leaves nothing to name its folder by.
inline constexpr std::string_view kUntitled = "Film";
inline constexpr std::size_t kLongestName = 80;
// The screen still runs this much past the narration's end.
inline constexpr double kTailSeconds = 0.6;
// The stand-in on camera and its size.
inline constexpr int kStandInWidth = 1280, kStandInHeight = 720;
inline constexpr std::string_view kStandInName = "Stand-in";
// Still clips run at the films' own rate, so they cut and mix like any take.
inline constexpr int kStillFramesPerSecond = 30;

// One sentence for the person: a failed narration or a film that couldn't be written.
class FilmError : public Error {
 public:
  using Error::Error;
};

// The frame shapes, in the order of their index: wide 1920 x 1080, vertical
// 1080 x 1920, square 1080 x 1080.
enum class Shape { wide, vertical, square };
inline constexpr std::string_view kShapeNames[] = {"wide", "vertical", "square"};
struct FrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const FrameSize&) const = default;
};
FrameSize frameSize(Shape shape);
// The shape a tool's argument names exactly; vertical for anything else or none.
Shape shapeNamed(const std::optional<std::string>& name);

// A stage colour, components 0 to 1: "light" (0.93, 0.93, 0.94); "dark" and any
// other name (0.035, 0.035, 0.04).
struct Colour {
  double red = 0, green = 0, blue = 0;
  bool operator==(const Colour&) const = default;
};
Colour stageColour(std::string_view stage);
// A picture of one stage colour, width x height: a film's screen, and the screen a
// take without one gets from its draft.
QImage stageStill(Colour stage, int width, int height);

// The spoken text of a script: each beat's read and typed lines joined with single
// blanks, list bullets, pause marks and "[fill: …]" blanks taken out, trimmed, and
// the beats that say something joined by a blank line; empty when nothing is spoken.
std::string narration(const Script& script);

// A voice on this computer: its identifier ("gmw/en-US"), its name ("English
// (America)") and the language tag it speaks first ("en-US").
struct ComputerVoice {
  std::string identifier;
  std::string name;
  std::string language;
  bool operator==(const ComputerVoice&) const = default;
};
// The voices espeak-ng offers here.
std::vector<ComputerVoice> computerVoices();
// Whether a voice argument names a voice on this computer by its identifier: one
// with a "/" in it, or beginning "espeak:".
bool isComputerVoiceIdentifier(std::string_view voice);
// The voice a wanted identifier or name picks: first as an identifier ("espeak:"
// taken off), then as an exact name, "_" standing for a blank on either side; none
// (the default US-English voice) without a wish or when nothing matches.
std::optional<ComputerVoice> chooseComputerVoice(const std::optional<std::string>& wanted,
                                                 const std::vector<ComputerVoice>& voices);

// What speaks a narration: the voice on this computer unless a test gives another.
class Synthesizer {
 public:
  virtual ~Synthesizer() = default;
  // The sample rate of what synthesize() delivers; none when it can't speak.
  virtual std::optional<int> sampleRate() = 0;
  // Speaks the text with the voice (its identifier; none: US English) at `rate`
  // times the default speed, handing each piece of mono samples to `deliver`, which
  // answers false once no more are wanted. Returns when speech ended or was
  // stopped; false when the synthesizer refused.
  virtual bool synthesize(const std::string& text, const std::optional<std::string>& voice, double rate,
                          const std::function<bool(std::span<const std::int16_t>)>& deliver) = 0;
};
// espeak-ng, one narration at a time in the process.
std::shared_ptr<Synthesizer> computerSynthesizer();

// How long a narration of `characters` at `rate` times the default speed may take
// before its voice counts as stalled: three times its time at 14 characters a
// second, never under 10 s.
std::chrono::milliseconds narrationLimit(std::size_t characters, double rate = 1.0);

// Speaks the text with the voice on this computer into a Core Audio Format file of
// 32-bit float samples at the synthesiser's rate. The synthesizer runs on a worker
// thread against the limit (narrationLimit unless `timeout` is given); a voice that
// stalls past it is stopped. Throws FilmError with kVoiceStopped or
// kEmptyNarration; no file is left then. A text starting "<speak>" is read as SSML;
// `speed` times the voice's default speed.
void speak(std::string_view text, const std::optional<std::string>& voice, const std::filesystem::path& to,
           std::shared_ptr<Synthesizer> synthesizer = nullptr,
           std::optional<std::chrono::milliseconds> timeout = std::nullopt, double speed = 1.0);

// The project folder's name for a title: "/", ":" and control characters replaced by
// "-", trimmed, at most 80 characters (whole graphemes), "Film" when that leaves
// nothing.
std::string folderName(std::string_view title);

struct FilmRequest {
  std::filesystem::path parent;     // made when missing
  std::string title;                // names the folder
  std::string markdown;             // kept as script.md
  std::filesystem::path narration;  // any audio file FFmpeg reads
  Shape shape = Shape::vertical;
  Colour stage;
};
// Makes a new project in the parent folder named after the title (" 2", " 3" ...
// when taken): the narration as the microphone track (AAC, 48 kHz mono), a still of the
// stage for the narration's length + 0.6 s as the screen track, the script as
// script.md and a manifest of that length. Throws FilmError ("Couldn't write the
// film: " and the reason) or naming the parent folder that can't be made; a
// project given up on half way is removed again.
ProjectBundle makeFilm(const FilmRequest& request);

// The sound of any media file as a film's microphone track: AAC at 128 kbit/s,
// 48 kHz in one channel, in a QuickTime movie written beside `file` and renamed onto
// it once whole. Returns its length in seconds. Throws FilmError (kEmptyNarration for
// no sound) or the reader's Error.
double transcodeToAAC(const std::filesystem::path& source, const std::filesystem::path& file);

// The frames of a still clip `seconds` long: ⌈30 × seconds⌉, at least one.
std::int64_t stillFrameCount(double seconds);
// A QuickTime movie of one picture at width x height (odd sizes rounded down to
// even) for `seconds` (H.264 at 30 frames a second and 400 kbit/s), replacing a file
// there only once it is complete. Throws Error.
void writeStillClip(const QImage& picture, int width, int height, double seconds, const std::filesystem::path& file);

// The stand-in on camera: a dark head-and-shoulders figure with a warm rim before a
// warm radial glow, 1280 x 720.
QImage standInSilhouette();

// Puts the stand-in on the project's camera for `seconds`: camera.mov, and a
// manifest with a camera track of 1280 x 720 named "Stand-in". Throws Error.
void addStandInCamera(const std::filesystem::path& bundle, double seconds);

}  // namespace FilmMaker

}  // namespace brevanto
