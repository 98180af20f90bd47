/*
 * Reads a finished export back and puts what is wrong with it into sentences. The run method first
 * measures length, sample frames and sound, then compares these with what the edit leads one to
 * expect, and last adds findings about joins and captions. A file that cannot be measured gives
 * one problem and no measurements, while a cancelled check leaves as an exception. The sentences
 * are also the state: failed and toolJSON judge by the problems list, so their wording matters.
 */
#include "export/ExportCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "audio/Loudness.h"
#include "export/ExportError.h"
#include "export/JoinCheck.h"
#include "foundation/Json.h"
#include "model/captions/CaptionPage.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/video/MediaAsset.h"
#include "platform/video/VideoDecoder.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr int kCells = ExportCheck::kStatWidth * ExportCheck::kStatHeight;
constexpr std::int32_t kFrameTimescale = 600;
constexpr float kFullScale = 0.999f;
constexpr double kSilentLevel = 0.00316;  // about -50 dBFS
const double kSilentPeakDB = 20 * std::log10(kSilentLevel);
// Integrated loudness is measured over blocks of four 100 ms sub-blocks.
constexpr std::size_t kSubBlocksForLoudness = 4;
// Keeps the logarithm away from zero; complete silence then reads as -180 dB.
constexpr double kSmallestPeak = 1e-9;

// Black: dark and even. Blank: even, of any other colour.
constexpr double kBlackMean = 0.03, kBlackSpread = 0.02, kBlankSpread = 0.01;
constexpr double kLengthShare = 0.02, kLengthSlack = 0.5;
// One second of 48 kHz stereo has 96000 samples, so more than 48 of them at full scale are
// reported.
constexpr double kClippedShare = 0.0005;
constexpr double kLoudnessSlack = 2;
constexpr double kSpeechForSilence = 10, kLongestSilence = 5;

// The weights add up to 1, so white gives 1 and black 0. They are applied to the stored bytes as
// they are.
double luminance(double r, double g, double b) { return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255; }

std::string frameTimes(const std::vector<double>& seconds) {
  std::string out;
  for (std::size_t i = 0; i < seconds.size(); ++i) out += fmt::format("{}{:.1f} s", i ? ", " : "", seconds[i]);
  return out + ".";
}

double oneDecimal(double x) { return std::round(x * 10) / 10; }

// Called between frames and blocks of sound, so a long measurement can end early; run lets this
// error through.
void stopIfAsked(const std::stop_token& stop) {
  if (stop.stop_requested()) throw ExportError::cancelled();
}

}  // namespace

// Shrinks the upright picture to a small grid and returns the mean and spread of its luminance.
// Without pixels, or with a transform that flattens the picture, both stay 0.
ExportCheck::FrameStat ExportCheck::frameStat(const std::uint8_t* rgba, int width, int height,
                                              std::ptrdiff_t bytesPerRow, double seconds,
                                              const std::array<double, 4>& transform) {
  FrameStat stat{seconds, 0, 0};
  if (!rgba || width <= 0 || height <= 0) return stat;
  const double a = transform[0], b = transform[1], c = transform[2], d = transform[3];
  // The upright picture: x' = a x + c y, y' = b x + d y, moved to start at zero.
  const double xs[] = {0, a * width, c * height, a * width + c * height};
  const double ys[] = {0, b * width, d * height, b * width + d * height};
  // The four numbers hold no shift, so the smallest corner becomes the origin. For a quarter turn
  // (0, 1, -1, 0) of 1920 × 1080, x runs from -1080 to 0 and y from 0 to 1920, giving an upright
  // picture of 1080 × 1920.
  const double minX = *std::min_element(std::begin(xs), std::end(xs));
  const double minY = *std::min_element(std::begin(ys), std::end(ys));
  const double uprightW = *std::max_element(std::begin(xs), std::end(xs)) - minX;
  const double uprightH = *std::max_element(std::begin(ys), std::end(ys)) - minY;
  if (!(uprightW > 0) || !(uprightH > 0)) return stat;
  const auto cellOf = [&](double x, double y) {
    const double ux = a * x + c * y - minX, uy = b * x + d * y - minY;
    // The clamp keeps a point that rounds onto the far edge inside the last column.
    const int cx = std::clamp(int(ux * kStatWidth / uprightW), 0, kStatWidth - 1);
    const int cy = std::clamp(int(uy * kStatHeight / uprightH), 0, kStatHeight - 1);
    return cy * kStatWidth + cx;
  };

  // Each cell is the average of the pixels whose centres fall in it.
  std::array<double, 3 * kCells> sums{};
  std::array<int, kCells> counts{};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba + y * bytesPerRow;
    for (int x = 0; x < width; ++x) {
      const int cell = cellOf(x + 0.5, y + 0.5);
      sums[3 * cell] += row[4 * x];
      sums[3 * cell + 1] += row[4 * x + 1];
      sums[3 * cell + 2] += row[4 * x + 2];
      ++counts[cell];
    }
  }
  // A picture smaller than the grid leaves cells empty: they take the pixel under
  // their centre.
  const double det = a * d - b * c;
  std::array<double, kCells> lum{};
  for (int cell = 0; cell < kCells; ++cell) {
    if (counts[cell] > 0) {
      lum[cell] = luminance(sums[3 * cell] / counts[cell], sums[3 * cell + 1] / counts[cell],
                            sums[3 * cell + 2] / counts[cell]);
      continue;
    }
    const double ux = (cell % kStatWidth + 0.5) * uprightW / kStatWidth + minX;
    const double uy = (cell / kStatWidth + 0.5) * uprightH / kStatHeight + minY;
    // The inverse of the 2 × 2 transform leads from the cell's centre back to a source pixel. The
    // clamp below keeps that pixel inside the picture.
    const double sx = det != 0 ? (d * ux - c * uy) / det : ux;
    const double sy = det != 0 ? (-b * ux + a * uy) / det : uy;
    const int px = std::clamp(int(sx), 0, width - 1), py = std::clamp(int(sy), 0, height - 1);
    const std::uint8_t* p = rgba + py * bytesPerRow + 4 * px;
    lum[cell] = luminance(p[0], p[1], p[2]);
  }
  double total = 0;
  for (double l : lum) total += l;
  // Every cell weighs the same, however many pixels fell in it.
  stat.mean = total / kCells;
  double squares = 0;
  for (double l : lum) squares += (l - stat.mean) * (l - stat.mean);
  // The standard deviation over the cells: 0 for an even picture, 0.5 for one that is half black
  // and half white.
  stat.spread = std::sqrt(squares / kCells);
  return stat;
}

ExportCheck ExportCheck::measure(const fs::path& file, std::stop_token stop) {
  stopIfAsked(stop);
  ExportCheck m;
  const auto asset = MediaAsset::open(file);
  // The length is the latest end of any track, so sound running on past the picture counts.
  MediaTime end = MediaTime::zero();
  for (const auto& track : asset->tracks()) end = std::max(end, track.timeRange.end());
  m.durationSeconds = end.seconds();

  const auto videos = asset->tracks(MediaType::video);
  m.hasVideo = !videos.empty();
  if (m.hasVideo) {
    // A frame that cannot be decoded is left out, as is every frame of a track
    // that cannot be decoded at all.
    std::unique_ptr<VideoDecoder> decoder;
    // If the decoder cannot be made, no frames are sampled, but hasVideo stays true: the track is
    // there, and no missing picture is reported.
    try {
      decoder = std::make_unique<VideoDecoder>(file, videos.front().stream, VideoDecoder::Options{0, 1});
    } catch (const Error&) {
    }
    for (const double fraction : kFrameFractions) {
      if (!decoder) break;
      stopIfAsked(stop);
      const double t = fraction * m.durationSeconds;
      try {
        const auto frame = decoder->frameAt(MediaTime::fromSeconds(t, kFrameTimescale));
        if (!frame || frame->width <= 0 || frame->height <= 0) continue;
        m.frames.push_back(
            frameStat(frame->pixels, frame->width, frame->height, frame->bytesPerRow, t, videos.front().transform));
      } catch (const Error&) {
      }
    }
  }

  // Without a sound track, hasAudio stays false and the loudness and peak stay unset.
  if (asset->tracks(MediaType::audio).empty()) return m;
  AudioTrackReader reader(file);
  reader.start(AudioFormat{48000, 2, AudioFormat::SampleType::float32, true});
  LoudnessMeter meter(2);
  std::int64_t all = 0, clipped = 0;
  int inWindow = 0, silentRun = 0, longestRun = 0;
  float windowPeak = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<float> samples;
  std::size_t frames = 0;
  for (;;) {
    stopIfAsked(stop);
    try {
      if (!reader.next(bytes, frames)) break;
    } catch (const Error&) {
      break;  // what was read so far stands
    }
    // Counts single float samples over both channels, not frames.
    const std::size_t n = bytes.size() / 4;
    if (n == 0) continue;
    samples.resize(n);
    std::memcpy(samples.data(), bytes.data(), n * 4);
    meter.add(samples.data(), n);
    for (const float x : samples) {
      const float magnitude = std::fabs(x);
      ++all;
      if (magnitude >= kFullScale) ++clipped;
      windowPeak = std::max(windowPeak, magnitude);
      // The window's counters live outside the read loop, so a window can span two blocks. An
      // unfinished window at the end is not counted.
      if (++inWindow == kSilenceWindow) {
        // One sample at or above the level makes the whole window heard and ends the silent run.
        if (windowPeak < kSilentLevel) {
          longestRun = std::max(longestRun, ++silentRun);
        } else {
          silentRun = 0;
        }
        inWindow = 0;
        windowPeak = 0;
      }
    }
  }
  // Set once reading ends, even if it broke off early or gave no samples.
  m.hasAudio = true;
  m.loudness = meter.integratedLUFS();
  m.tooShortForLoudness = meter.subBlockCount() < kSubBlocksForLoudness;
  m.peakDB = 20 * std::log10(std::max(meter.peak(), kSmallestPeak));
  m.clippedShare = all > 0 ? double(clipped) / double(all) : 0;
  // Each window counts as a tenth of a second, so a run of 57 gives 5.7 s.
  m.longestSilence = longestRun / 10.0;
  return m;
}

// Works from the measurements alone and opens no file. The sound is judged only when the edit
// should have some, so an edit without sound is not blamed for silence.
std::vector<std::string> ExportCheck::problemsFor(const ExportCheck& m, bool editHasSound,
                                                  std::optional<double> targetLUFS, bool subtitlesMissing,
                                                  double editSeconds, double speechSeconds) {
  std::vector<std::string> out;
  // The slack is the larger of 2% and half a second: a 10 s edit may be off by 0.5 s, a 60 s edit
  // by 1.2 s.
  if (std::fabs(m.durationSeconds - editSeconds) > std::max(kLengthShare * editSeconds, kLengthSlack))
    out.push_back(fmt::format(fmt::runtime(kLength), m.durationSeconds, editSeconds));

  std::vector<double> black, blank;
  for (const auto& f : m.frames) {
    // Black is tested first, because an even black frame would pass the blank test too. A dark
    // frame with some detail, say mean 0.02 and spread 0.03, is neither.
    if (f.mean < kBlackMean && f.spread < kBlackSpread) {
      black.push_back(f.seconds);
    } else if (f.spread < kBlankSpread) {
      blank.push_back(f.seconds);
    }
  }
  if (!black.empty()) out.push_back(kBlackFrames + frameTimes(black));
  if (!blank.empty()) out.push_back(kBlankFrames + frameTimes(blank));
  if (!m.hasVideo) out.emplace_back(kNoPicture);

  if (editHasSound) {
    if (!m.hasAudio) {
      out.emplace_back(kNoSound);
    } else if (!m.loudness) {
      // A short sound with a peak above the silence level is heard, only not measured.
      const bool heard = m.peakDB && *m.peakDB >= kSilentPeakDB;
      out.emplace_back(m.tooShortForLoudness && heard ? kTooShort : kSilent);
    } else {
      // Clipping, loudness and long silence are judged only once a loudness could be measured.
      if (m.clippedShare > kClippedShare) out.push_back(fmt::format(fmt::runtime(kClips), m.clippedShare * 100));
      if (targetLUFS && std::fabs(*m.loudness - *targetLUFS) > kLoudnessSlack)
        out.push_back(fmt::format(fmt::runtime(kLoudness), *m.loudness, *targetLUFS));
      // Long silence counts as a problem only beside enough speech, so an edit with few words may
      // have long pauses.
      if (speechSeconds > kSpeechForSilence && m.longestSilence > kLongestSilence)
        out.push_back(fmt::format(fmt::runtime(kDeadSilence), m.longestSilence));
    }
  }
  if (subtitlesMissing) out.emplace_back(kNoSubtitles);
  return out;
}

// A recorded sound track is enough by itself. Failing that, an audio item counts at any volume, a
// video item only above 0.
bool ExportCheck::editHasSound(const EditDocument& document, const Manifest& manifest) {
  using T = ProjectBundle::Track;
  const auto& tracks = manifest.tracks;
  if (std::find(tracks.begin(), tracks.end(), T::microphone) != tracks.end() ||
      std::find(tracks.begin(), tracks.end(), T::systemAudio) != tracks.end())
    return true;
  const auto items = document.allItems();
  return std::any_of(items.begin(), items.end(), [](const TrackItem& item) {
    return item.kind == TrackItem::Kind::audio || (item.kind == TrackItem::Kind::video && item.volume > 0);
  });
}

// Adds up the lengths of the words that land on the timeline, without the pauses between them. No
// transcript gives 0, which turns off the long-silence check.
double ExportCheck::speechSeconds(const EditDocument& document, const Transcript* transcript) {
  if (!transcript) return 0;
  double ms = 0;
  for (const auto& word : CaptionWord::mapToTimeline(transcript->words, document.timeline.segments, false))
    ms += word.endMs - word.startMs;
  return ms / 1000;
}

// Changes a copy of the path: clip.mp4 with "srt" gives clip.srt in the same folder.
fs::path ExportCheck::sibling(const fs::path& video, std::string_view extension) {
  fs::path file = video;
  file.replace_extension(fs::path(extension));
  return file;
}

// Joins are measured only when the export has sound and the edit has joins; captions are sampled
// only with caption settings, a transcript and a picture. What is not measured goes on as an empty
// list.
std::vector<std::string> ExportCheck::joinFindings(const fs::path& file, const EditDocument& document,
                                                   const Transcript* transcript, const ExportCheck& measures,
                                                   const std::stop_token& stop) {
  const auto& segments = document.timeline.segments;
  const auto times = JoinCheck::joinTimes(segments);
  std::vector<JoinCheck::Join> joins;
  if (measures.hasAudio && !times.empty()) joins = JoinCheck::measureJoins(file, times);
  // The join and caption measurements are not given the stop token, so a stop is noticed only
  // after each.
  stopIfAsked(stop);
  std::vector<JoinCheck::CaptionSample> captions;
  if (document.captions && transcript && measures.hasVideo) {
    const CaptionLook look = document.captions->look();
    const auto words = CaptionWord::mapToTimeline(transcript->words, segments, true);
    captions = JoinCheck::sampleCaptions(file, CaptionPage::paginate(words, look), look, look.verticalPosition);
  }
  stopIfAsked(stop);
  return JoinCheck::findings(joins, captions);
}

ExportCheck ExportCheck::run(const fs::path& file, const EditDocument& document, const Manifest& manifest,
                             const Transcript* transcript, std::optional<double> targetLUFS, bool subtitlesWritten,
                             std::stop_token stop) {
  ExportCheck check;
  try {
    check = measure(file, stop);
  } catch (const std::exception& e) {
    // A cancelled check is no verdict on the file, so it goes on to the caller instead of becoming
    // a problem.
    if (const auto* stopped = dynamic_cast<const ExportError*>(&e);
        stopped && stopped->kind() == ExportError::Kind::cancelled)
      throw;
    // A fresh value, so the caller gets the single problem with no measurements beside it.
    ExportCheck unreadable;
    unreadable.problems.push_back(kUnreadable + std::string(e.what()));
    return unreadable;
  }
  const auto exists = [&](std::string_view extension) {
    // With an error code the lookup does not throw; a file that cannot be looked up counts as
    // missing.
    std::error_code ec;
    return fs::is_regular_file(sibling(file, extension), ec);
  };
  // Both subtitle files must be there, but only when subtitles were to be written.
  const bool subtitlesMissing = subtitlesWritten && !(exists("srt") && exists("vtt"));
  check.problems = problemsFor(check, editHasSound(document, manifest), targetLUFS, subtitlesMissing,
                               document.timeline.durationMs() / 1000, speechSeconds(document, transcript));
  for (auto& sentence : joinFindings(file, document, transcript, check, stop)) check.problems.push_back(sentence);
  return check;
}

// Tells failures from remarks by their text: clipping, loudness, or black and blank frames alone
// do not fail an export. The length sentence has numbers filled in, so only its wording before the
// first brace is compared. That wording must not be empty, or every problem would match.
bool ExportCheck::failed() const {
  const std::string_view length(kLength);
  const std::string_view lengthStart = length.substr(0, length.find('{'));
  return std::ranges::any_of(problems, [&](const std::string& p) {
    return p.starts_with(kUnreadable) || p.starts_with(lengthStart) || p == kNoPicture || p == kNoSound ||
           p == kNoSubtitles;
  });
}

// Puts these sentences ahead of the measured problems, in their given order. Any of them turns
// "ok" false in toolJSON.
void ExportCheck::addLeftOut(const std::vector<std::string>& leftOut) {
  problems.insert(problems.begin(), leftOut.begin(), leftOut.end());
}

// "ok" is stricter than failed: a single remark, such as one on loudness, makes it false. Loudness
// and peak are written only when they were measured.
Json ExportCheck::toolJSON() const {
  Json j = Json::object();
  j["durationSeconds"] = oneDecimal(durationSeconds);
  j["ok"] = problems.empty();
  j["problems"] = problems;
  if (loudness) j["lufs"] = oneDecimal(*loudness);
  if (peakDB) j["peakDB"] = oneDecimal(*peakDB);
  return j;
}

}  // namespace brevanto
