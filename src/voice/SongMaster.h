#pragma once
// Thread: any. Mastering of one song take held whole in memory: measured, run
// through a clean-up EQ (with a softer top for a harsh take), gentle compression
// and a look-ahead peak limiter that carries the loudness make-up, then trimmed to
// -14 LUFS integrated without its true peak passing -1 dBTP. The effects are our
// own, rendered offline in blocks of 4096 frames with their latency cut so the
// result lines up with the take sample for sample.

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Json.h"

namespace brevanto::SongMaster {

// Planar 32-bit float audio: one vector per channel, all of one length.
struct Buffer {
  double sampleRate = 48000;
  std::vector<std::vector<float>> channels;
  std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

struct Report {
  double inputLUFS = 0;
  double inputTruePeak = 0;
  double outputLUFS = 0;
  double outputTruePeak = 0;
  bool harsh = false;
  // Negative infinity is written as null and read back as negative infinity.
  static Report fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Report&) const = default;
};

class MasterError : public Error {
 public:
  static MasterError render(const std::string& message) { return MasterError("Mastering failed: " + message + "."); }
  static MasterError unreadable() { return MasterError("The take couldn't be read for mastering."); }

 private:
  explicit MasterError(const std::string& sentence) : Error(sentence) {}
};

// One effect of the offline chain: a block of planar samples processed in place,
// and the delay it adds, in frames.
class AudioEffect {
 public:
  virtual ~AudioEffect() = default;
  virtual void process(std::vector<float*>& channels, std::size_t frames) = 0;
  virtual std::size_t latencyFrames() const { return 0; }
};

// A high-pass at 30 Hz, and a high shelf of -1.5 dB at 9000 Hz for a harsh take.
std::unique_ptr<AudioEffect> parametricEq(double sampleRate, std::size_t channels, bool harsh);
// Threshold -12 dB, head room 12 dB, attack 0.015 s, release 0.2 s, no make-up gain.
std::unique_ptr<AudioEffect> compressor(double sampleRate, std::size_t channels);
// Attack (its look-ahead) 0.005 s, decay 0.04 s, driven by `preGainDB`; holds samples under full scale.
std::unique_ptr<AudioEffect> peakLimiter(double sampleRate, std::size_t channels, double preGainDB);

inline constexpr std::size_t kRenderBlock = 4096;
// The buffer through the effects in order, their summed latency cut from the start
// and the tail pulled through: the result has the buffer's length and lines up with it.
Buffer render(const Buffer& buffer, const std::vector<AudioEffect*>& effects);
void applyGain(Buffer& buffer, double dB);
// The limiter's drive for a stage-1 loudness: clamp(-14 - L1, -30, 30) + 1.5, or 1.5 without one.
double limiterPreGain(double stageOneLUFS);
// The last trim: to -14 LUFS unless the true peak would pass -1 dBTP; never above 0 dB
// when the loudness is not finite, so silence and a too-short take are never raised.
double finalGain(double loudness, double truePeak);

struct Mastered {
  Buffer buffer;
  Report report;
};
// Throws MasterError::unreadable for a buffer without channels or frames.
Mastered process(Buffer take);

// The whole audio track of a file, decoded at its own rate and channel count (at
// most 8). Throws AudioError for a file that can't be opened or decoded.
Buffer readTake(const std::filesystem::path& file);
// Masters the take file into `output`, an AAC .m4a (128 kb/s mono, 256 kb/s
// otherwise) written as a hidden file in the output's folder and renamed over it,
// so that nothing is at the output unless every step succeeded. Throws AudioError
// for a take that can't be read or a file that can't be written, MasterError
// unreadable for a take without frames, and Error "Mastering was stopped." when
// `stop` is asked for at a checkpoint.
Report master(const std::filesystem::path& take, const std::filesystem::path& output, std::stop_token stop = {});
// The file's playing time from its container; 0 when it can't be read or isn't finite.
double mediaSeconds(const std::filesystem::path& file);

}  // namespace brevanto::SongMaster
