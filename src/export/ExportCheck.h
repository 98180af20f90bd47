#pragma once
// Thread: any; run() and measure() occupy the caller's thread (callers on the main
// thread run them on a worker). The check of a written export: a few measures of
// the file that reveal a broken export (its length, four small frames, the sound's
// loudness, peak, clipping and silence) compared with the edit it was made from,
// turned into sentences for the person. It only reads; a problem never undoes the
// export, it is only told.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct ExportCheck {
  struct FrameStat {
    double seconds = 0;  // when the frame was asked for, in the file
    double mean = 0;     // mean relative luminance, 0 black to 1 white
    double spread = 0;   // its standard deviation over the frame
    bool operator==(const FrameStat&) const = default;
  };

  // The sentences, each used once here.
  static constexpr const char* kUnreadable = "The file can't be read: ";
  static constexpr const char* kLength = "The file runs {:.1f} s but the edit is {:.1f} s.";
  static constexpr const char* kBlackFrames = "Black frames at ";
  static constexpr const char* kBlankFrames = "Blank (one-colour) frames at ";
  static constexpr const char* kNoPicture = "The file has no picture.";
  static constexpr const char* kNoSound = "The file has no sound.";
  static constexpr const char* kSilent = "The sound is silent.";
  static constexpr const char* kTooShort = "The sound is too short to measure its loudness (under 0.4 s).";
  static constexpr const char* kClips = "The sound clips ({:.2f} % of samples at full scale).";
  static constexpr const char* kLoudness = "Loudness is {:.1f} LUFS; {:.0f} was asked for.";
  static constexpr const char* kDeadSilence = "{:.0f} s of dead silence in a row.";
  static constexpr const char* kNoSubtitles = "The subtitle files weren't written.";

  // Where the four frames are taken, as fractions of the file's duration.
  static constexpr double kFrameFractions[] = {0.1, 0.35, 0.6, 0.9};
  // Frames are judged at this size.
  static constexpr int kStatWidth = 32, kStatHeight = 18;
  // Silence is judged in windows of 100 ms of 48 kHz stereo samples.
  static constexpr int kSilenceWindow = 9600;

  double durationSeconds = 0;
  std::vector<FrameStat> frames;   // the frames that could be decoded, in time order
  std::optional<double> loudness;  // LUFS; absent without sound or for silence
  std::optional<double> peakDB;    // sample peak in dBFS; absent without sound
  double clippedShare = 0;         // share of samples at full scale
  double longestSilence = 0;       // seconds, in steps of 0.1
  bool hasAudio = false;           // an audio track was read
  // Less sound was read than the 400 ms one loudness block takes: no loudness, which
  // then says nothing about silence.
  bool tooShortForLoudness = false;
  // A video track exists. Without one there are no frames to judge, which must not
  // read as a clean picture.
  bool hasVideo = false;
  std::vector<std::string> problems;

  bool operator==(const ExportCheck&) const = default;

  // Measures the written file and compares it with the edit. `targetLUFS` is the
  // loudness the export asked for (none: the recorded level was kept);
  // `subtitlesWritten` whether .srt and .vtt files were meant to be written beside
  // it. A file that cannot be read gives the one sentence kUnreadable followed by
  // the reason. Throws only ExportError (cancelled), once `stop` asks.
  static ExportCheck run(const std::filesystem::path& file, const EditDocument& document, const Manifest& manifest,
                         const Transcript* transcript, std::optional<double> targetLUFS, bool subtitlesWritten,
                         std::stop_token stop = {});

  // The measures alone, with no problems. Throws (MediaError, AudioError) when the
  // file, its duration or its tracks cannot be read, and ExportError (cancelled)
  // once `stop` asks; a sound that stops early keeps what was read.
  static ExportCheck measure(const std::filesystem::path& file, std::stop_token stop = {});

  // One frame's statistics from 8-bit RGBA rows (alpha ignored), reduced to 32 x 18
  // by averaging. `transform` is the display matrix's linear part (a, b, c, d) that
  // turns the stored picture upright.
  static FrameStat frameStat(const std::uint8_t* rgba, int width, int height, std::ptrdiff_t bytesPerRow,
                             double seconds, const std::array<double, 4>& transform = {1, 0, 0, 1});

  // The sentences for the measures, in a fixed order: length, picture, sound,
  // subtitles. Every bound is strict.
  static std::vector<std::string> problemsFor(const ExportCheck& measures, bool editHasSound,
                                              std::optional<double> targetLUFS, bool subtitlesMissing,
                                              double editSeconds, double speechSeconds);

  // Whether the edit should be heard: a recorded microphone or system sound, a
  // sound item, or a video item whose volume is above 0.
  static bool editHasSound(const EditDocument& document, const Manifest& manifest);
  // The seconds of speech the edit keeps: its transcript's words mapped onto the
  // edit (hidden captions included), their lengths summed.
  static double speechSeconds(const EditDocument& document, const Transcript* transcript);
  // The file beside the video with this extension ("srt") in place of its own.
  static std::filesystem::path sibling(const std::filesystem::path& video, std::string_view extension);

  // The sentences of the join checks (JoinCheck.h): clicks and jumps in the voice's
  // level at the edit's joins when the file has sound, and captions that are hard
  // to read when the edit shows captions of a transcript.
  static std::vector<std::string> joinFindings(const std::filesystem::path& file, const EditDocument& document,
                                               const Transcript* transcript, const ExportCheck& measures,
                                               const std::stop_token& stop = {});

  // Whether a problem says the file does not hold the edit: it could not be read,
  // runs another length, or lacks the picture, the sound or the subtitle files it
  // should have. The other problems tell what its picture and sound are like.
  bool failed() const;

  // Puts the sentences of the items the render left out (LeftOutItems) before the
  // file's own problems: what an export lacks is not in the file to be found.
  void addLeftOut(const std::vector<std::string>& leftOut);

  // The check as a tool's answer: "durationSeconds", "ok", "problems", and "lufs"
  // and "peakDB" when measured; numbers to one decimal.
  Json toolJSON() const;
};

}  // namespace brevanto
