/*
 * Builds a dub's sound in two stages that meet on disk. prepareBed lines the microphone up with
 * the cleaned voice, subtracts one from the other and keeps the remainder as the bed; mix later
 * lays the rendered takes over it. mix reads the bed when the file is there but does not make it,
 * so prepareBed has to run first for a dub with background. Long recordings pass through in blocks
 * of one second instead of being held whole.
 */
#include "dubbing/DubMix.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <system_error>

#include "audio/VoiceCleanup.h"
#include "dubbing/DubAudio.h"

namespace brevanto::DubMix {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kBlock = DubAudio::kSampleRate;
constexpr std::int64_t kLagWindow = 2400;  // 50 ms either way
constexpr std::int64_t kLookedAt = 30 * DubAudio::kSampleRate;
constexpr std::int64_t kFade = 2880;  // 60 ms
constexpr double kGapBeforeNextMs = 80;

double rms(std::span<const float> s) {
  if (s.empty()) return 0;
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return std::sqrt(sum / double(s.size()));
}

std::vector<float> readFirst(const fs::path& file, std::int64_t most) {
  DubAudio::Reader reader(file);
  std::vector<float> out;
  while (std::int64_t(out.size()) < most) {
    auto chunk = reader.read(std::min<std::int64_t>(kBlock, most - std::int64_t(out.size())));
    if (chunk.empty()) break;
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// Writes microphone minus voice, for as long as the voice lasts. A positive offset puts that many
// zero frames before the microphone, a negative one drops frames from its start. With 1200, voice
// frame 1200 meets microphone frame 0; with -1200, voice frame 0 meets microphone frame 1200.
void renderBed(const fs::path& mic, const fs::path& clean, std::int64_t offset, const fs::path& bed) {
  DubAudio::Reader micReader(mic), voiceReader(clean);
  DubAudio::Writer writer(bed);
  std::deque<float> aligned(static_cast<std::size_t>(std::max<std::int64_t>(offset, 0)), 0.0f);
  std::int64_t toDrop = offset < 0 ? -offset : 0;
  bool micEnded = false;
  std::vector<float> block;
  for (auto voice = voiceReader.read(kBlock); !voice.empty(); voice = voiceReader.read(kBlock)) {
    // The queue carries what one read leaves over into the next block, as the offset keeps the
    // blocks of the two files from lining up.
    while (!micEnded && aligned.size() < voice.size()) {
      auto more = micReader.read(kBlock);
      if (more.empty()) {
        micEnded = true;
        break;
      }
      std::size_t from = 0;
      if (toDrop > 0) {
        from = static_cast<std::size_t>(std::min<std::int64_t>(toDrop, std::int64_t(more.size())));
        toDrop -= std::int64_t(from);
      }
      aligned.insert(aligned.end(), more.begin() + std::ptrdiff_t(from), more.end());
    }
    block.resize(voice.size());
    for (std::size_t i = 0; i < voice.size(); ++i) {
      float m = 0;
      if (!aligned.empty()) {
        m = aligned.front();
        aligned.pop_front();
      }
      block[i] = m - voice[i];
    }
    writer.write(block);
  }
  writer.finish();
}

}  // namespace

std::int64_t frameOf(double ms) { return std::llround(ms / 1000.0 * DubAudio::kSampleRate); }

// Voice frame p is compared with microphone frame p - s, so s is where the microphone's first
// frame should fall in the voice. Input too short or silent gives 0, and the caller then relies on
// the start time alone.
int measureLag(std::span<const float> mic, std::span<const float> voice, std::int64_t s) {
  const auto v = voice.first(std::min<std::size_t>(voice.size(), std::size_t(kLookedAt)));
  const auto m = mic.first(std::min<std::size_t>(mic.size(), std::size_t(kLookedAt)));
  const auto count = std::int64_t(v.size());
  // 52,800 is a margin of 2400 frames, the second itself (48,000) and another 2400. With less, the
  // loop below would have no place to try.
  if (count <= s + 52800) return 0;
  std::int64_t best = -1;
  double loudest = 0;
  for (std::int64_t p = s + kLagWindow; p < count - 50400; p += 24000) {
    const double level = rms(v.subspan(std::size_t(p), 48000));
    if (level > loudest) {
      loudest = level;
      best = p;
    }
  }
  if (best < 0) return 0;
  const std::int64_t d = best - s;
  if (d - kLagWindow < 0 || std::int64_t(m.size()) < d + 50400) return 0;
  const float* a = m.data() + (d - kLagWindow);
  const float* f = v.data() + best;
  std::int64_t bestN = 0;
  double bestC = -INFINITY;
  // Tries 4801 positions and keeps the one with the greatest correlation. n = 2400 means no lag; a
  // best n of 2000 means the voice runs 400 frames behind, so 400 is returned.
  for (std::int64_t n = 0; n <= 2 * kLagWindow; ++n) {
    double c = 0;
    for (std::int64_t p = 0; p < 48000; ++p) c += double(a[n + p]) * f[p];
    if (c > bestC) {
      bestC = c;
      bestN = n;
    }
  }
  return int(kLagWindow - bestN);
}

// An existing bed is returned without comparing it with its sources, so after a change to either
// recording the old file has to go before a new bed is made.
fs::path prepareBed(const fs::path& bundle) {
  const fs::path bed = bundle / DubScript::kBedFile;
  std::error_code ec;
  if (fs::exists(bed, ec)) return bed;
  const fs::path clean = VoiceCleanup::clean(bundle, 1.0);
  const fs::path mic = bundle / VoiceCleanup::kMicrophoneFile;
  const std::int64_t start = frameOf(VoiceCleanup::audioStartSeconds(mic) * 1000);
  fs::create_directories(bed.parent_path());
  const int lag = measureLag(readFirst(mic, kLookedAt), readFirst(clean, kLookedAt), start);
  renderBed(mic, clean, start + lag, bed);
  return bed;
}

// The order matters: trim, stretch, level, cut. The cut comes last because its room is counted in
// frames of the finished sound, after stretching has changed the length. A line without a take
// gives no samples.
Rendered render(const DubLine& line, std::string_view voiceModel, double nextStartMs, bool isLast,
                const std::optional<fs::path>& cleanMic, const fs::path& bundle) {
  Rendered out{frameOf(line.sourceStartMs), {}};
  if (!line.take) return out;
  const DubTake& take = *line.take;
  std::vector<float> all = DubAudio::readAll(bundle / take.file);
  const auto first =
      std::min<std::size_t>(all.size(), std::size_t(std::max<std::int64_t>(0, frameOf(take.speechStartMs))));
  const auto end =
      std::min<std::size_t>(first + std::size_t(std::max<std::int64_t>(0, frameOf(take.spokenMs))), all.size());
  // Has to stay the same as in DubLine::outputWords, or the words drift from the sound. With such
  // a model, a rate of 1.1 and a pace of 1.3 stretch by 1.1 * 1.15 = 1.265.
  const double factor = speaksWithoutSpeed(voiceModel) ? std::clamp(line.pace, 0.85, 1.15) : 1.0;
  out.samples =
      DubAudio::stretch(std::span<const float>(all).subspan(first, end - first), take.placement.rate * factor);

  if (cleanMic) {
    try {
      DubAudio::Reader recorded(*cleanMic, line.sourceStartMs);
      const auto voice = recorded.read(std::max<std::int64_t>(0, frameOf(line.sourceEndMs - line.sourceStartMs)));
      const double want = rms(voice), have = rms(out.samples);
      // A ratio with near silence says nothing, so such levels are left alone. A recorded 0.1
      // against a take at 0.02 asks for 5 and gets 4.
      if (want > 0.0005 && have > 0.0005) {
        const float gain = float(std::clamp(want / have, 0.25, 4.0));
        for (float& s : out.samples) s *= gain;
      }
    } catch (const std::exception&) {
      // The take keeps its level.
    }
  }

  // With this line at 2000 ms and the next at 5000, the room is 2920 ms, or 140,160 frames. The
  // fade falls from 1 to 1/2880 over the last 2880 of them; a shorter room fades from its first
  // sample.
  if (!isLast) {
    const std::int64_t room = frameOf(nextStartMs - kGapBeforeNextMs - line.sourceStartMs);
    if (room > 0 && room < std::int64_t(out.samples.size())) {
      out.samples.resize(std::size_t(room));
      const std::int64_t k = std::min<std::int64_t>(room, kFade);
      for (std::int64_t i = 0; i < k; ++i) out.samples[std::size_t(room - k + i)] *= float(k - i) / float(k);
    }
  }
  return out;
}

fs::path mix(const DubScript& script, const fs::path& bundle, double lengthMs,
             const std::function<void()>& checkCancelled) {
  const fs::path target = bundle / DubScript::mixPath(script.targetLanguage);
  fs::create_directories(target.parent_path());
  const fs::path bedFile = bundle / DubScript::kBedFile;
  std::optional<DubAudio::Reader> bed;
  std::error_code ec;
  if (script.background != DubBackground::off && fs::exists(bedFile, ec)) bed.emplace(bedFile);
  const float level = script.background == DubBackground::kept ? 1.0f : 0.5f;
  std::optional<fs::path> clean;
  if (fs::exists(bundle / VoiceCleanup::kCleanFile, ec)) clean = bundle / VoiceCleanup::kCleanFile;

  std::vector<const DubLine*> lines;
  // Lines without a current take drop out here, so the next start given to render is that of a
  // line that will be heard.
  for (const auto& l : script.lines)
    if (l.hasCurrentTake()) lines.push_back(&l);
  std::stable_sort(lines.begin(), lines.end(),
                   [](const DubLine* a, const DubLine* b) { return a->sourceStartMs < b->sourceStartMs; });

  const std::int64_t total = std::max<std::int64_t>(0, frameOf(lengthMs));
  DubAudio::Writer writer(target);
  std::vector<Rendered> pending;
  std::size_t next = 0;
  std::vector<float> block;
  for (std::int64_t position = 0; position < total;) {
    // The callback returns nothing, so a cancel has to arrive as an exception, which leaves before
    // writer.finish.
    if (checkCancelled) checkCancelled();
    const std::int64_t n = std::min(total - position, kBlock);
    block.assign(std::size_t(n), 0.0f);
    if (bed) {
      auto got = bed->read(n);
      for (std::size_t i = 0; i < got.size(); ++i) block[i] = got[i] * level;
    }
    while (next < lines.size() && frameOf(lines[next]->sourceStartMs) < position + n) {
      const bool last = next + 1 == lines.size();
      pending.push_back(
          render(*lines[next], script.voice.model, last ? 0 : lines[next + 1]->sourceStartMs, last, clean, bundle));
      ++next;
    }
    // A take may begin in an earlier block or run past this one, so just the overlap is added.
    // Frames 40,000 to 100,000 give 8,000 to the first block, 48,000 to the second and 4,000 to
    // the third.
    for (const auto& take : pending) {
      const std::int64_t from = std::max(take.start, position);
      const std::int64_t to = std::min(position + n, take.start + std::int64_t(take.samples.size()));
      for (std::int64_t f = from; f < to; ++f)
        block[std::size_t(f - position)] += take.samples[std::size_t(f - take.start)];
    }
    std::erase_if(pending, [&](const Rendered& t) { return t.start + std::int64_t(t.samples.size()) <= position + n; });
    writer.write(block);
    position += n;
  }
  writer.finish();
  return target;
}

}  // namespace brevanto::DubMix
