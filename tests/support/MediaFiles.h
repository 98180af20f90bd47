#pragma once
// Media for tests: FFmpeg's command-line tool to make recordings, espeak-ng and flite
// to speak, and the recorded speech that Debian's pocketsphinx-testdata installs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevanto::testing {

// Real recorded speech, 16 kHz mono: "he was not an ill disposed young man" (3 s)
// and "he might even have been made amiable himself" (3.3 s).
inline const std::filesystem::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";
inline const std::filesystem::path kSpeechShort = kLibrivox / "sense_and_sensibility_01_austen_64kb-0880.wav";
inline const std::filesystem::path kSpeechOther = kLibrivox / "sense_and_sensibility_01_austen_64kb-0930.wav";

// ffmpeg with the given arguments, overwriting its output quietly; throws when it fails.
void ffmpeg(std::vector<std::string> args);

// A file's sound mixed down to mono 48 kHz float samples from `fromSeconds` on,
// decoded by ffmpeg through `raw`, a scratch file it writes.
std::vector<float> monoSamples(const std::filesystem::path& file, const std::filesystem::path& raw,
                               double fromSeconds = 0);

// A sine tone: `seconds` long at `rate` Hz with `channels`, amplitude 0.5, in a
// file whose extension picks the container; `codec` picks the audio codec.
std::filesystem::path makeTone(const std::filesystem::path& file, double seconds, int rate, int channels,
                               const std::string& codec = "pcm_s16le");

// A WAVE file of 16-bit mono samples (a quiet saw tooth) that declares any sample
// rate, written byte by byte: FFmpeg refuses to make absurd ones.
std::filesystem::path makeWave(const std::filesystem::path& file, std::uint32_t rate, std::uint32_t samples);

// What ffprobe says of a file, as JSON: `args` choose what it shows
// ("-show_streams", "-show_entries", "frame=pts_time" ...).
nlohmann::json ffprobe(const std::filesystem::path& file, std::vector<std::string> args);

// A file's first audio stream as ffprobe reads it, and the file's length.
struct AudioProbe {
  std::string codec;
  int channels = 0;
  int sampleRate = 0;
  double seconds = 0;
};
AudioProbe probeAudio(const std::filesystem::path& file);

// Speech rendered by espeak-ng (US English, 160 words a minute) into a WAVE file.
std::filesystem::path renderSpeech(const std::filesystem::path& file, const std::string& text);
// Speech rendered by flite's US-English voice "slt" into a WAVE file: the
// recogniser hears its words more reliably than espeak-ng's.
std::filesystem::path renderClearSpeech(const std::filesystem::path& file, const std::string& text);

// A take's sound track as the recorder writes it (48 kHz mono Apple Lossless in
// MOV) from an audio file, its sound starting `startSeconds` into the take: the
// track's edit list holds the empty stretch before it.
std::filesystem::path makeTakeSound(const std::filesystem::path& file, const std::filesystem::path& audio,
                                    double startSeconds);

// The names of the top-level boxes of an MPEG-4 or QuickTime file, in order.
std::vector<std::string> topLevelBoxes(const std::filesystem::path& file);
// Fast start: the movie's index ("moov") comes before its media data ("mdat").
bool indexFirst(const std::filesystem::path& file);

// A video without any audio track.
std::filesystem::path makeSilentVideo(const std::filesystem::path& file);
// A short 160 × 90 H.264 test picture at 30 fps, its folder made; `extra` goes before
// the encoder's options (a filter, metadata, colour tags).
std::filesystem::path makeTestPicture(const std::filesystem::path& file, double seconds,
                                      const std::vector<std::string>& extra = {});

}  // namespace brevanto::testing
