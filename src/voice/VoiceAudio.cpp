/*
 * Pulls audio out of recordings and media files and writes it in the few formats the voice
 * features need. The exporters and convert() check their input first, then pull buffers from an
 * AudioTrackReader and push frames into a writer until the reader runs dry or the stretch ends. An
 * existing output is removed only after those checks, so a rejected request leaves the old file
 * alone. PCM and CAF outputs are guarded by a PartialFile, which is marked done only after the
 * writer's finish() returns.
 */
#include "voice/VoiceAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/CafFileWriter.h"
#include "platform/audio/PcmAudioFile.h"

namespace brevanto::VoiceAudio {

namespace fs = std::filesystem;

namespace {

// Reader and writer are both given this format in exportClip, so the loop there copies bytes
// through without converting samples.
constexpr AudioFormat kUpload{double(kUploadSampleRate), 1, AudioFormat::SampleType::int16, true};

// The error code overload keeps this from throwing on a file system error, which matters because a
// destructor calls it. A missing file is no error.
void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// Removes a file being written unless the writing is marked done.
struct PartialFile {
  fs::path path;
  bool done = false;
  // Declare the PartialFile before the writer: locals are destroyed in reverse order, so the
  // writer is gone before the file is removed.
  ~PartialFile() {
    if (!done) removeQuietly(path);
  }
};

}  // namespace

VoiceAudioError VoiceAudioError::noMicrophone() {
  return {Case::noMicrophone, "This project has no microphone recording."};
}

VoiceAudioError VoiceAudioError::cannotExport() { return {Case::cannotExport, "Couldn't prepare the audio."}; }

fs::path micFile(const fs::path& project) {
  fs::path file = project / "mic.mov";
  std::error_code error;
  // With an error code, exists() returns false instead of throwing, so a folder that cannot be
  // examined is also reported as having no microphone.
  if (!fs::exists(file, error)) throw VoiceAudioError::noMicrophone();
  return file;
}

void exportClip(const fs::path& project, const fs::path& out, double fromMs, double toMs) {
  const fs::path microphone = micFile(project);
  // The negated comparisons also reject NaN, which fails every ordered comparison. An infinite
  // toMs passes, and an equal start and end gives a clip without frames.
  if (!(fromMs >= 0) || !(toMs >= fromMs)) throw VoiceAudioError::cannotExport();
  AudioTrackReader reader(microphone);
  if (reader.audioTrackCount() == 0) throw VoiceAudioError::noMicrophone();
  reader.start(kUpload, std::nullopt, 1, AudioTrackReader::Placement::onTrackClock);
  // Frame positions on the track's clock, counted in 64 bits: an hour-long take
  // holds 57.6 million frames, and a stretch's end may be unbounded.
  const auto first = std::uint64_t(std::llround(fromMs / 1000 * kUpload.sampleRate));
  const std::uint64_t last = std::isfinite(toMs) ? std::uint64_t(std::llround(toMs / 1000 * kUpload.sampleRate))
                                                 : std::numeric_limits<std::uint64_t>::max();
  removeQuietly(out);
  PartialFile partial{out};
  PcmFileWriter writer(out, kUpload);
  std::vector<std::uint8_t> samples;
  std::size_t frames = 0;
  std::uint64_t at = 0;
  while (at < last && reader.next(samples, frames)) {
    const std::uint64_t end = at + frames;
    // Clips the buffer's range [at, end) to the wanted range [first, last). For 1500 to 2000 ms at
    // 16 kHz that is 24000 to 32000; a buffer covering 20480 to 24576 then gives 576 frames,
    // starting 3520 frames in. Buffers wholly before the stretch give from >= to and are only
    // counted.
    const std::uint64_t from = std::max(at, first), to = std::min(end, last);
    if (from < to) writer.append(samples.data() + (from - at) * kUpload.bytesPerFrame(), std::size_t(to - from));
    at = end;
  }
  writer.finish();
  partial.done = true;
}

void exportSample(const fs::path& project, const fs::path& out, double fromMs, double toMs) {
  const fs::path microphone = micFile(project);
  if (!(fromMs >= 0) || !(toMs >= fromMs)) throw VoiceAudioError::cannotExport();
  AudioTrackReader reader(microphone);
  if (reader.audioTrackCount() == 0) throw VoiceAudioError::noMicrophone();
  // Mono float, so one frame is one float and the frame offsets below can be added straight to a
  // float pointer.
  constexpr AudioFormat kSample{double(kSampleRate), 1, AudioFormat::SampleType::float32, true};
  reader.start(kSample, std::nullopt, 1, AudioTrackReader::Placement::onTrackClock);
  const auto first = std::uint64_t(std::llround(fromMs / 1000 * kSampleRate));
  const std::uint64_t last = std::isfinite(toMs) ? std::uint64_t(std::llround(toMs / 1000 * kSampleRate))
                                                 : std::numeric_limits<std::uint64_t>::max();
  removeQuietly(out);
  // The writer puts the file in place only when it finishes.
  AacFileWriter writer(out, kSampleRate, 128000, "ipod", "the voice sample");
  std::vector<std::uint8_t> bytes;
  std::size_t frames = 0;
  std::uint64_t at = 0;
  while (at < last && reader.next(bytes, frames)) {
    const std::uint64_t end = at + frames;
    const std::uint64_t from = std::max(at, first), to = std::min(end, last);
    if (from < to) {
      const auto* samples = reinterpret_cast<const float*>(bytes.data()) + (from - at);
      writer.write(std::span<const float>(samples, std::size_t(to - from)));
    }
    at = end;
  }
  writer.finish();
}

void writeClip(const fs::path& out, std::span<const float> samples) {
  removeQuietly(out);
  PartialFile partial{out};
  PcmFileWriter writer(out, kUpload);
  constexpr std::size_t kChunk = 65536;
  std::vector<std::int16_t> frames;
  // One buffer of at most kChunk frames is reused, so a long clip never needs a second full-size
  // copy in memory.
  frames.reserve(std::min(kChunk, samples.size()));
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    frames.clear();
    // Clamping comes before scaling so that loud samples cannot overflow 16 bits: 1.7 becomes
    // 32767, -1.0 becomes -32767 and 0.5 rounds to 16384.
    for (const float s : samples.subspan(at, std::min(kChunk, samples.size() - at)))
      frames.push_back(std::int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    writer.append(frames.data(), frames.size());
  }
  writer.finish();
  partial.done = true;
}

std::optional<double> duration(const fs::path& media) {
  try {
    const auto seconds = AudioTrackReader(media).durationSeconds();
    // A missing, infinite, NaN or negative length counts as unknown, so callers get either nothing
    // or a non-negative number; 2.5 seconds gives 2500.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    return *seconds * 1000;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void convert(const fs::path& input, const fs::path& output) {
  AudioTrackReader reader(input);
  const auto own = reader.trackFormat();
  if (!own) throw AudioError("The file has no sound that can be read.");
  AudioFormat format{own->sampleRate, own->channels, AudioFormat::SampleType::float32, true};
  reader.start(format);
  std::string extension = output.extension().string();
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The extension was lowercased, so ".WAV" passes too. This test must stay ahead of
  // removeQuietly, or a wrong extension would cost the caller an existing file.
  if (extension != ".caf" && extension != ".wav") throw VoiceAudioError::cannotExport();
  removeQuietly(output);
  PartialFile partial{output};
  // Exactly one of the two writers is created, and the loop and the finish calls choose by which
  // pointer is set.
  std::unique_ptr<CafFileWriter> caf;
  std::unique_ptr<PcmFileWriter> wav;
  if (extension == ".caf")
    caf = std::make_unique<CafFileWriter>(output, int(format.sampleRate), format.channels);
  else
    wav = std::make_unique<PcmFileWriter>(output, format);
  std::vector<std::uint8_t> samples;
  std::size_t frames = 0;
  while (reader.next(samples, frames)) {
    if (caf)
      caf->append(reinterpret_cast<const float*>(samples.data()), frames);
    else
      wav->append(samples.data(), frames);
  }
  if (caf) caf->finish();
  if (wav) wav->finish();
  partial.done = true;
}

}  // namespace brevanto::VoiceAudio
