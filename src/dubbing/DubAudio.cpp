/*
 * Reads, stretches, measures and writes the samples of a dub in one mono float form. The Reader
 * pulls decoded blocks into a pending buffer and hands them out in whatever sizes the caller asks
 * for. The Writer gathers samples in a temporary file that takes the target's place in finish(),
 * and its destructor removes the file if that never happened. Errors thrown by the underlying
 * audio classes inside the guarded calls are turned into AudioError.
 */
#include "dubbing/DubAudio.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "foundation/Uuid.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/CafFileWriter.h"
#include "platform/audio/PcmAudioFile.h"
#include "platform/audio/TempoChanger.h"

namespace brevanto::DubAudio {

namespace fs = std::filesystem;

namespace {

// refill() reinterprets the delivered bytes as floats and counts one sample per frame, so the
// sample type and the single channel here can't change without it.
const AudioFormat kWorking{kSampleRate, 1, AudioFormat::SampleType::float32, true};

// The stretch keeps a rate this close to 1 as it is.
constexpr double kUnchangedRate = 0.005;
constexpr std::size_t kWindow = 480;

std::int64_t roundedFrames(double frames) { return static_cast<std::int64_t>(std::llround(frames)); }

}  // namespace

AudioError AudioError::unreadable(const fs::path& file) {
  return {Case::unreadable, "Couldn't read the audio in " + file.filename().string() + "."};
}

AudioError AudioError::renderFailed() { return {Case::renderFailed, "Couldn't process the dubbed audio."}; }

// ---- reading ------------------------------------------------------------------------------

Reader::Reader(const fs::path& file, double startMs) : file_(file) {
  try {
    reader_ = std::make_unique<AudioTrackReader>(file);
    const auto seconds = reader_->declaredSeconds();
    reader_->start(kWorking);
    // A file that declares no length reports 0 frames, though its samples can still be read.
    frames_ = seconds ? roundedFrames(*seconds * kSampleRate) : 0;
  } catch (const Error&) {
    throw AudioError::unreadable(file);
  }
  // A start at 250 ms skips 48000 * 250 / 1000 = 12000 frames. They are decoded and dropped in
  // refill(), not jumped over.
  if (startMs > 0) toSkip_ = static_cast<std::int64_t>(kSampleRate * startMs / 1000.0);
}

// Defined here because the header only declares AudioTrackReader, and unique_ptr needs the full
// type to delete it.
Reader::~Reader() = default;

// Returns true only with at least one unread sample in pending_, which read() counts on. Once
// ended_ is set, by the end or by an error, the track reader isn't asked again: after a throw,
// further reads come back empty.
bool Reader::refill() {
  std::vector<std::uint8_t> bytes;
  std::size_t frames = 0;
  while (!ended_) {
    try {
      if (!reader_->next(bytes, frames)) {
        ended_ = true;
        return false;
      }
    } catch (const Error&) {
      ended_ = true;
      throw AudioError::unreadable(file_);
    }
    std::size_t from = 0;
    // The skip may stretch over several blocks: with 12000 to skip and blocks of 5000, two are
    // dropped whole and the third starts at 2000.
    if (toSkip_ > 0) {
      from = static_cast<std::size_t>(std::min<std::int64_t>(toSkip_, static_cast<std::int64_t>(frames)));
      toSkip_ -= static_cast<std::int64_t>(from);
    }
    // Nothing is left of this block, or it was empty to begin with; go on to the next.
    if (from == frames) continue;
    const auto* samples = reinterpret_cast<const float*>(bytes.data());
    pending_.assign(samples + from, samples + frames);
    pendingAt_ = 0;
    return true;
  }
  return false;
}

std::vector<float> Reader::read(std::int64_t most) {
  std::vector<float> out;
  if (most < 1) return out;
  // The reservation stops at 4194304 samples, so a caller asking for a huge number doesn't claim
  // that memory before there is anything to fill it.
  out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(most, 1 << 22)));
  while (static_cast<std::int64_t>(out.size()) < most) {
    // Refills only when the pending samples are used up; what this call doesn't take waits for the
    // next one.
    if (pendingAt_ >= pending_.size() && !refill()) break;
    const std::size_t take =
        std::min(pending_.size() - pendingAt_, static_cast<std::size_t>(most - static_cast<std::int64_t>(out.size())));
    out.insert(out.end(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_),
               pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_ + take));
    pendingAt_ += take;
  }
  return out;
}

std::vector<float> readAll(const fs::path& file) {
  Reader reader(file);
  std::vector<float> all;
  for (auto chunk = reader.read(kChunk); !chunk.empty(); chunk = reader.read(kChunk))
    all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

// ---- speed --------------------------------------------------------------------------------

std::vector<float> stretch(std::span<const float> samples, double rate) {
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(rate > 0) || !std::isfinite(rate)) throw AudioError::renderFailed();
  if (std::abs(rate - 1) <= kUnchangedRate || samples.empty()) return {samples.begin(), samples.end()};
  // 48000 samples at a rate of 1.25 come to 38400.
  const auto target = static_cast<std::size_t>(roundedFrames(static_cast<double>(samples.size()) / rate));
  std::vector<float> out;
  out.reserve(target + 4096);
  try {
    TempoChanger tempo(rate, kSampleRate, 1);
    constexpr std::size_t kSlice = 4096;
    for (std::size_t at = 0; at < samples.size(); at += kSlice)
      tempo.push(samples.data() + at, std::min(kSlice, samples.size() - at), out);
    tempo.finish(out);
  } catch (const Error&) {
    throw AudioError::renderFailed();
  }
  // The filter's own length differs by a window at most: the callers rely on the exact one.
  out.resize(target, 0.0f);
  return out;
}

std::pair<std::size_t, std::size_t> voicedSpan(std::span<const float> samples) {
  const std::size_t n = samples.size();
  if (n <= kWindow) return {0, n};
  std::vector<float> levels;
  for (std::size_t start = 0; start == 0 || start < n - kWindow; start += kWindow) {
    const std::size_t end = std::min(start + kWindow, n);
    double sum = 0;
    for (std::size_t i = start; i < end; ++i) sum += double(samples[i]) * samples[i];
    levels.push_back(static_cast<float>(std::sqrt(sum / double(end - start))));
  }
  const float loudest = *std::max_element(levels.begin(), levels.end());
  // The levels are root mean squares, so amplitudes: 30 dB down is a factor of 10^(-30/20), about
  // 0.0316.
  const float threshold = loudest * 0.0316f;
  // An index past the end marks that no window was found yet. In pure silence the threshold is 0
  // and no level lies above it, so the mark stays and the whole range is returned.
  std::size_t first = levels.size(), last = 0;
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i] > threshold) {
      if (first == levels.size()) first = i;
      last = i;
    }
  if (first == levels.size()) return {0, n};
  // Quiet windows between the first and the last loud one stay inside the span. With windows 3 and
  // 7 as the outermost, the result is 1440 to 3840.
  return {first * kWindow, std::min((last + 1) * kWindow, n)};
}

// ---- writing ------------------------------------------------------------------------------

Writer::Writer(const fs::path& target)
    : target_(target), temporary_(target.parent_path() / ("." + randomUUID() + ".caf")) {
  try {
    writer_ = std::make_unique<CafFileWriter>(temporary_, kSampleRate, 1);
  } catch (const Error&) {
    // A constructor that throws gets no destructor call, so the file has to be removed here.
    std::error_code ec;
    fs::remove(temporary_, ec);
    throw AudioError::renderFailed();
  }
}

Writer::~Writer() {
  if (finished_) return;
  // The writer goes before its file does, since some systems refuse to remove a file that is still
  // open.
  writer_.reset();
  std::error_code ec;
  fs::remove(temporary_, ec);
}

void Writer::write(std::span<const float> samples) {
  // An empty span is accepted even after finish(); real samples are refused then, because the file
  // is already in place.
  if (samples.empty()) return;
  if (finished_) throw AudioError::renderFailed();
  try {
    writer_->append(samples.data(), samples.size());
  } catch (const Error&) {
    throw AudioError::renderFailed();
  }
}

void Writer::writeSilence(std::int64_t frames) {
  if (frames <= 0) return;
  if (finished_) throw AudioError::renderFailed();
  try {
    writer_->appendSilence(static_cast<std::size_t>(frames));
  } catch (const Error&) {
    throw AudioError::renderFailed();
  }
}

std::int64_t Writer::framesWritten() const { return static_cast<std::int64_t>(writer_->framesWritten()); }

void Writer::finish() {
  if (finished_) return;
  try {
    writer_->finish();
  } catch (const Error&) {
    throw AudioError::renderFailed();
  }
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) throw AudioError::renderFailed();
  // Set last, so that after a failed finish or rename the destructor still removes the temporary
  // file. A second finish() after success does nothing.
  finished_ = true;
}

}  // namespace brevanto::DubAudio
