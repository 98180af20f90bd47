/*
 * Measures how an exported video sounds at its cuts and reads at its captions, and turns the
 * results into sentences of advice. Cut times, which joinTimes derives from the timeline, go to
 * measureJoins; it reads a window of mono sound around each through one Input and has
 * measureWindow compare the two sides and the cut itself. sampleCaptions decodes a frame for a
 * selection of caption pages and sets the picture's luminance beside the text's. findings takes
 * both lists and applies the thresholds. A file that cannot be opened gives an empty list, not an
 * error, so no findings does not prove that anything was measured.
 */
#include "export/JoinCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/video/MediaAsset.h"
#include "platform/video/VideoDecoder.h"

namespace brevanto::JoinCheck {

namespace fs = std::filesystem;

namespace {

constexpr double kSmallestJumpMs = 40;
// 5 ms either side of the cut, which lies at sample 120 000 of the window.
constexpr std::size_t kCutFrom = 119760, kCutTo = 120240;
// The background stops 20 ms short of the cut and resumes 20 ms after it (960 samples at 48 kHz),
// so a click smeared past the 5 ms zone does not raise the level it is compared with.
constexpr std::size_t kBackgroundEnd = 119040, kBackgroundFrom = 120960;
// Speech is measured from 0.1 to 2.4 s and from 2.6 to 4.9 s of the window, keeping clear of the
// cut and of the window's ends.
constexpr std::ptrdiff_t kBeforeFrom = 4800, kBeforeTo = 115200, kAfterFrom = 124800, kAfterTo = 235200;
// Mean square of a 20 ms slice, so 0.0001 is -40 dB.
constexpr double kActiveEnergy = 0.0001;
constexpr double kClickRatio = 2, kClickPeak = 0.1;
constexpr double kLoudVoice = -45, kVoiceJump = 9;
constexpr double kBandFactor = 1.4;
// Sum of the differences in red, green and blue, each from 0 to 1.
constexpr double kColourDistance = 0.25;
constexpr double kHardToRead = 2.2;
constexpr std::size_t kListedTimes = 4;
// Decoding starts this much before a window, so that a decoder that needs the
// packets before a seek point has them.
constexpr double kPreRollSeconds = 0.1;

// Owns the FFmpeg objects for one file's best audio stream. The destructor also serves a
// half-finished open, since FFmpeg's free functions accept null pointers. readMono needs an open
// that returned true, and may then be called again for further windows.
struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int stream = -1;
  ~Input() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  bool open(const fs::path& file) {
    if (!packet || !frame) return false;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return false;
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, par) < 0) return false;
    codec->thread_count = 1;
    return avcodec_open2(codec, decoder, nullptr) >= 0;
  }

  // `seconds` of mono float samples at 48 kHz from `from` (file time), reached by
  // seeking. Short at the end of the file; nothing when the reader cannot be made.
  std::optional<std::vector<float>> readMono(double from, double seconds) {
    const AVStream* st = format->streams[stream];
    const double tb = av_q2d(st->time_base);
    // Seconds become stream ticks. The backward flag lands at or before the target, and what is
    // decoded too early is dropped in take below.
    const auto target = static_cast<std::int64_t>(std::floor((from - kPreRollSeconds) / tb));
    if (av_seek_frame(format, stream, std::max<std::int64_t>(target, 0), AVSEEK_FLAG_BACKWARD) < 0) {
      if (av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD) < 0) return std::nullopt;
    }
    // Drops what the decoder still holds from the previous window, and lets it accept packets
    // again if that window ran to the end of the file.
    avcodec_flush_buffers(codec);
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, int(kRate), &codec->ch_layout, codec->sample_fmt,
                            codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
      swr_free(&swr);
      return std::nullopt;
    }
    const auto wanted = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out;
    out.reserve(wanted);
    std::vector<float> converted;
    std::optional<double> firstTime;  // file time of the first converted sample
    std::size_t convertedCount = 0;
    // Only the first frame's timestamp is used; later times follow from counting converted
    // samples. For a window from 7.5 s whose first frame is at 7.4 s, the first 4800 samples are
    // counted but not kept.
    const auto take = [&](const std::uint8_t** data, int count, double at) {
      if (!firstTime) firstTime = at;
      const int room = swr_get_out_samples(swr, count);
      if (room <= 0) return;
      converted.resize(std::size_t(room));
      auto* dst = reinterpret_cast<std::uint8_t*>(converted.data());
      const int n = swr_convert(swr, &dst, room, data, count);
      for (int i = 0; i < n && out.size() < wanted; ++i) {
        const double t = *firstTime + double(convertedCount++) / kRate;
        // Half a sample of tolerance, so that rounding in the time does not drop the window's
        // first sample.
        if (t >= from - 0.5 / kRate) out.push_back(converted[std::size_t(i)]);
      }
    };
    bool ended = false;
    while (out.size() < wanted && !ended) {
      const int read = av_read_frame(format, packet);
      if (read < 0) {
        ended = true;
        // An empty packet makes the decoder release the frames it still holds, which the loop
        // below collects before the outer loop ends.
        avcodec_send_packet(codec, nullptr);
      } else if (packet->stream_index != stream) {
        av_packet_unref(packet);
        continue;
      } else {
        avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
      }
      while (out.size() < wanted && avcodec_receive_frame(codec, frame) >= 0) {
        const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
        take(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples, double(pts) * tb);
        av_frame_unref(frame);
      }
    }
    swr_free(&swr);
    return out;
  }
};

// The sRGB curve undone: a channel from 0 to 1 becomes linear light.
double lin(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

// A join counts only where the source jumps more than 40 ms, forwards or backwards. A segment
// ending at 5000 ms followed by one from 5030 is passed over; one from 5100 is listed, at its
// start on the edit's timeline in seconds.
std::vector<double> joinTimes(std::span<const Timeline::Segment> segments) {
  std::vector<double> out;
  if (segments.size() < 2) return out;
  const auto starts = Timeline::segmentStartsMs(segments);
  for (std::size_t i = 1; i < segments.size(); ++i) {
    if (std::fabs(segments[i].sourceStartMs - segments[i - 1].sourceEndMs) > kSmallestJumpMs)
      out.push_back(starts[i] / 1000);
  }
  return out;
}

// The level of the loudest quarter of the 20 ms slices, so that pauses between words do not pull
// it down. The range is clamped to the samples, and one too short for a slice gives kSilenceDB.
double speechLevelDB(std::ptrdiff_t from, std::ptrdiff_t to, std::span<const float> samples, double rate) {
  from = std::max<std::ptrdiff_t>(from, 0);
  to = std::min<std::ptrdiff_t>(to, std::ptrdiff_t(samples.size()));
  const auto w = static_cast<std::ptrdiff_t>(rate * 0.02);
  const std::ptrdiff_t n = to - from;
  std::vector<double> energies;
  if (w > 0) {
    for (std::ptrdiff_t start = 0; start < n - w; start += w) {
      double sum = 0;
      for (std::ptrdiff_t k = 0; k < w; ++k) {
        const double x = samples[std::size_t(from + start + k)];
        sum += x * x;
      }
      energies.push_back(sum / double(w));
    }
  }
  if (energies.empty()) return kSilenceDB;
  std::sort(energies.begin(), energies.end(), std::greater<>());
  const auto active = std::count_if(energies.begin(), energies.end(), [](double e) { return e > kActiveEnergy; });
  // Less than a quarter active counts as silence. Of 114 slices at least 29 must be active, and
  // the loudest 28 are then averaged, so a level that passes here lies above -40 dB.
  if (4 * std::size_t(active) < energies.size()) return kSilenceDB;
  const std::size_t top = std::max<std::size_t>(energies.size() / 4, 1);
  double m = 0;
  for (std::size_t i = 0; i < top; ++i) m += energies[i];
  m /= double(top);
  return m > 0 ? 10 * std::log10(m) : kSilenceDB;
}

Join measureWindow(std::span<const float> x, double seconds) {
  Join j;
  j.seconds = seconds;
  // A click shows as a large step between neighbouring samples. Indices without a predecessor or
  // past the end give 0, so a short window can be measured too.
  const auto stepAt = [&](std::size_t i) { return i == 0 || i >= x.size() ? 0.0f : std::fabs(x[i] - x[i - 1]); };
  const auto largest = [&](std::size_t from, std::size_t to) {
    float best = 0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) best = std::max(best, stepAt(i));
    return best;
  };
  const float peak = largest(kCutFrom, kCutTo);
  const float background = std::max(largest(1, kBackgroundEnd), largest(kBackgroundFrom, x.size()));
  j.clickPeak = peak;
  // With no steps at all in the background the ratio is set to 0, which findings never reports as
  // a click.
  j.clickRatio = background > 0 ? double(peak / background) : 0.0;
  j.beforeDB = speechLevelDB(kBeforeFrom, kBeforeTo, x, kRate);
  j.afterDB = speechLevelDB(kAfterFrom, kAfterTo, x, kRate);
  return j;
}

// Looks at the first kMostJoins times only; those skipped below count towards that number, so the
// result can be shorter than `times`.
std::vector<Join> measureJoins(const fs::path& file, const std::vector<double>& times) {
  std::vector<Join> out;
  Input input;
  if (!input.open(file)) return out;
  for (std::size_t i = 0; i < times.size() && i < kMostJoins; ++i) {
    const double t = times[i];
    // The window would otherwise start before the file does, and the cut would not lie at the
    // sample the constants expect.
    if (!(t > kLeadSeconds)) continue;
    const auto samples = input.readMono(t - kLeadSeconds, kWindowSeconds);
    if (!samples || samples->size() <= kFewestSamples) continue;
    out.push_back(measureWindow(*samples, t));
  }
  return out;
}

double relativeLuminance(double r, double g, double b) { return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b); }

// Mean luminance of the picture behind a caption: a band of rows centred at the fraction `y` of
// the height, reaching `factor` times the shorter side each way. At 480 x 270 with y 0.9 and
// factor 0.07 that is rows 224 to 260.
std::optional<double> bandLuminance(const std::uint8_t* rgba, int width, int height, std::ptrdiff_t bytesPerRow,
                                    double y, double factor, const RGBA& colour) {
  if (!rgba || width <= 0 || height <= 0) return std::nullopt;
  const double centre = y * height;
  const double half = std::min(width, height) * factor;
  const int lo = std::max(static_cast<int>(centre - half), 0);
  const int hi = std::min(static_cast<int>(centre + half), height);
  if (hi - lo < 3) return std::nullopt;
  std::int64_t visited = 0, background = 0;
  double sum = 0;
  for (int row = lo; row < hi; ++row) {
    const std::uint8_t* p = rgba + std::ptrdiff_t(row) * bytesPerRow;
    for (int x = 0; x < width; x += 2) {
      ++visited;
      const double r = p[4 * x] / 255.0, g = p[4 * x + 1] / 255.0, b = p[4 * x + 2] / 255.0;
      // Pixels near the text's colour are taken for the caption itself and left out of the mean.
      if (std::fabs(r - colour.r) + std::fabs(g - colour.g) + std::fabs(b - colour.b) >= kColourDistance) {
        ++background;
        sum += relativeLuminance(r, g, b);
      }
    }
  }
  // When no more than a third of the visited pixels differ from the text's colour, too little
  // background is left to judge.
  if (background <= visited / 3) return std::nullopt;
  return sum / double(background);
}

// Looks with a box or outline are not sampled. A page whose frame cannot be decoded or judged is
// skipped, so the samples need not match the pages one for one.
std::vector<CaptionSample> sampleCaptions(const fs::path& file, const std::vector<CaptionPage>& pages,
                                          const CaptionLook& look, double y) {
  std::vector<CaptionSample> out;
  if (look.box || look.outline || pages.empty()) return out;
  std::shared_ptr<const MediaAsset> asset;
  std::unique_ptr<VideoDecoder> decoder;
  std::array<double, 4> m{1, 0, 0, 1};
  try {
    asset = MediaAsset::open(file);
    const auto videos = asset->tracks(MediaType::video);
    if (videos.empty()) return out;
    m = videos.front().transform;
    decoder = std::make_unique<VideoDecoder>(file, videos.front().stream, VideoDecoder::Options{0, 1});
  } catch (const std::exception&) {
    return out;
  }
  // Spreads the choice over the pages; as the division rounds down, the loop's own limit is what
  // holds it to kMostPages.
  const std::size_t step = pages.size() >= kMostPages ? pages.size() / kMostPages : 1;
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < pages.size() && chosen.size() < kMostPages; i += step) chosen.push_back(i);
  const double textLum = relativeLuminance(look.textColor.r, look.textColor.g, look.textColor.b);
  std::vector<std::uint8_t> upright;
  for (const std::size_t index : chosen) {
    // The middle of the page, in seconds: 4000 to 6000 ms gives 5.
    const double t = (pages[index].startMs + pages[index].endMs) / 2000;
    std::shared_ptr<const VideoFrame> frame;
    try {
      frame = decoder->frameAt(MediaTime::fromSeconds(t, 600));
    } catch (const std::exception&) {
      continue;
    }
    if (!frame || frame->width <= 0 || frame->height <= 0) continue;
    // The picture turned upright by the display matrix and fitted within 480 x 480,
    // top row first.
    const int sw = frame->width, sh = frame->height;
    const bool turned = std::fabs(m[0]) < 0.5;  // a quarter turn swaps the sides
    const int uw = turned ? sh : sw, uh = turned ? sw : sh;
    const double scale = std::min({1.0, double(kLargestSide) / uw, double(kLargestSide) / uh});
    const int w = std::max(1, int(uw * scale)), h = std::max(1, int(uh * scale));
    upright.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    // Upright point (u, v) of the unit square comes from the stored point through
    // the inverse of the matrix, with the picture moved back to start at zero.
    const double a = m[0], b = m[1], c = m[2], d = m[3];
    // Example: a 1920 x 1080 frame with the matrix 0, 1, -1, 0 has det 1 and minX -1080, and
    // becomes 270 x 480. Its top left pixel has ux -1078 and uy 2, so it is taken from stored
    // column 2, row 1078.
    const double det = a * d - b * c;
    const double xs[] = {0, a * sw, c * sh, a * sw + c * sh};
    const double ys[] = {0, b * sw, d * sh, b * sw + d * sh};
    const double minX = *std::min_element(std::begin(xs), std::end(xs));
    const double minY = *std::min_element(std::begin(ys), std::end(ys));
    for (int vy = 0; vy < h; ++vy) {
      for (int vx = 0; vx < w; ++vx) {
        const double ux = (vx + 0.5) * uw / w + minX, uy = (vy + 0.5) * uh / h + minY;
        const double sx = det != 0 ? (d * ux - c * uy) / det : ux;
        const double sy = det != 0 ? (-b * ux + a * uy) / det : uy;
        const int px = std::clamp(int(sx), 0, sw - 1), py = std::clamp(int(sy), 0, sh - 1);
        std::memcpy(&upright[(std::size_t(vy) * std::size_t(w) + std::size_t(vx)) * 4],
                    frame->pixels + std::ptrdiff_t(py) * frame->bytesPerRow + 4 * px, 4);
      }
    }
    const auto behind =
        bandLuminance(upright.data(), w, h, std::ptrdiff_t(w) * 4, y, look.size * kBandFactor, look.textColor);
    if (!behind) continue;
    // The WCAG contrast ratio, lighter over darker: 1 for equal luminances, 21 for black on white.
    const double ratio = (std::max(*behind, textLum) + 0.05) / (std::min(*behind, textLum) + 0.05);
    out.push_back(CaptionSample{t, ratio});
  }
  return out;
}

// Minutes and whole seconds, cut rather than rounded: 75.9 becomes 1:15. Times past the fourth are
// only counted.
std::string timeList(const std::vector<double>& seconds) {
  std::string out;
  for (std::size_t i = 0; i < seconds.size() && i < kListedTimes; ++i) {
    const auto whole = static_cast<std::int64_t>(seconds[i]);
    out += fmt::format("{}{}:{:02d}", i ? ", " : "", whole / 60, whole % 60);
  }
  if (seconds.size() > kListedTimes) out += fmt::format(" and {} more", seconds.size() - kListedTimes);
  return out;
}

// At most one sentence for each kind of finding, in a fixed order: clicks, volume jumps, captions.
std::vector<std::string> findings(const std::vector<Join>& joins, const std::vector<CaptionSample>& captions) {
  std::vector<std::string> out;
  std::vector<double> clicks, jumps, unreadable;
  double largestJump = 0;
  for (const auto& j : joins) {
    if (j.clickRatio > kClickRatio && j.clickPeak > kClickPeak) clicks.push_back(j.seconds);
    const double difference = std::fabs(j.beforeDB - j.afterDB);
    // Both sides must hold speech; a cut from talk into a pause is no jump in volume.
    if (j.beforeDB > kLoudVoice && j.afterDB > kLoudVoice && difference > kVoiceJump) {
      jumps.push_back(j.seconds);
      largestJump = std::max(largestJump, difference);
    }
  }
  for (const auto& c : captions)
    if (c.ratio < kHardToRead) unreadable.push_back(c.seconds);
  if (!clicks.empty()) out.push_back("A click at the cut at " + timeList(clicks) + ".");
  if (!jumps.empty())
    out.push_back(fmt::format(
        "The voice jumps in volume at the cut at {} (up to {:.0f} dB); turn on loudness levelling or cleanup.",
        timeList(jumps), largestJump));
  if (!unreadable.empty())
    out.push_back("Captions are hard to read against the picture at " + timeList(unreadable) +
                  "; a caption look with a box or outline would help.");
  return out;
}

}  // namespace brevanto::JoinCheck
