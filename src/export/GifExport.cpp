#include "export/GifExport.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "compositor/CompositionReader.h"
#include "export/ExportError.h"
#include "export/ExportJob.h"
#include "export/Exporter.h"
#include "foundation/PartialFiles.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace GIF {

double intervalMs(double fps) {
  if (fps > kFastestFps) return 1000.0 / kFastestFps;
  if (fps >= 1) return 1000.0 / fps;
  return 1000.0;
}

std::vector<double> frameTimes(double editDurationMs, const GIFOptions& options) {
  const double end = options.toMs ? std::min(editDurationMs, *options.toMs) : editDurationMs;
  const double limit = std::min(options.fromMs + kLongestMs, end);
  const double step = intervalMs(options.fps);
  std::vector<double> times;
  if (!std::isfinite(options.fromMs) || !std::isfinite(limit)) return times;
  // Each time from its index, not by adding the interval again and again: the sums'
  // rounding would let a frame at the very limit in (a 19th frame in 1.5 s at 12 fps).
  constexpr double kSlackMs = 1e-6;
  for (std::size_t i = 0;; ++i) {
    const double t = options.fromMs + double(i) * step;
    if (!(t < limit - kSlackMs)) break;
    times.push_back(t);
  }
  return times;
}

std::vector<int> delaysCentiseconds(const std::vector<double>& timesMs, double intervalMs) {
  std::vector<int> delays;
  if (timesMs.empty()) return delays;
  const double from = timesMs.front();
  const auto at = [&](double ms) { return std::llround((ms - from) / 10); };
  delays.reserve(timesMs.size());
  for (std::size_t i = 0; i + 1 < timesMs.size(); ++i) delays.push_back(int(at(timesMs[i + 1]) - at(timesMs[i])));
  delays.push_back(int(at(timesMs.back() + intervalMs) - at(timesMs.back())));
  return delays;
}

std::pair<int, int> frameSize(double canvasWidth, double canvasHeight, double width) {
  const double cw = std::max(canvasWidth, 1.0);
  double w = std::min(cw, std::isfinite(width) ? width : cw);
  w = std::max(1.0, std::floor(w));
  const double h = std::max(1.0, std::round(std::max(canvasHeight, 1.0) * w / cw));
  return {int(w), int(h)};
}

}  // namespace GIF

namespace {

const std::string kGif = "GIF";
const std::string kFinalize = "GIF finalize";
// Frames kept between the palette's pass and the writing pass; beyond this the
// frames are drawn a second time instead.
constexpr std::size_t kKeptFrameBytes = std::size_t{1} << 30;

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

FramePtr newFrame() {
  FramePtr f(av_frame_alloc());
  if (!f) throw std::bad_alloc();
  return f;
}

struct Graph {
  AVFilterGraph* graph = avfilter_graph_alloc();
  ~Graph() { avfilter_graph_free(&graph); }
  Graph() = default;
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  AVFilterContext* add(const char* filter, const char* name, const std::string& args) {
    AVFilterContext* ctx = nullptr;
    if (!graph || avfilter_graph_create_filter(&ctx, avfilter_get_by_name(filter), name,
                                               args.empty() ? nullptr : args.c_str(), nullptr, graph) < 0)
      throw ExportError::cannotWrite(kGif);
    return ctx;
  }
  AVFilterContext* buffer(const char* name, int w, int h, AVPixelFormat format) {
    return add("buffer", name,
               fmt::format("video_size={}x{}:pix_fmt={}:time_base=1/100:pixel_aspect=1/1", w, h, int(format)));
  }
  static void link(AVFilterContext* from, unsigned out, AVFilterContext* to, unsigned in) {
    if (avfilter_link(from, out, to, in) < 0) throw ExportError::cannotWrite(kGif);
  }
  void configure() {
    if (avfilter_graph_config(graph, nullptr) < 0) throw ExportError::cannotWrite(kGif);
  }
};

void push(AVFilterContext* source, AVFrame* frame) {
  if (av_buffersrc_add_frame_flags(source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) throw ExportError::cannotWrite(kGif);
}

// One paletteuse graph over a given palette, fed frames in time order.
class PaletteUse {
 public:
  PaletteUse(int width, int height, const AVFrame& palette) {
    in_ = graph_.buffer("in", width, height, AV_PIX_FMT_RGBA);
    AVFilterContext* colours = graph_.buffer("palette", palette.width, palette.height, AVPixelFormat(palette.format));
    AVFilterContext* use = graph_.add("paletteuse", "use", "");
    out_ = graph_.add("buffersink", "out", "");
    Graph::link(in_, 0, use, 0);
    Graph::link(colours, 0, use, 1);
    Graph::link(use, 0, out_, 0);
    graph_.configure();
    FramePtr copy = newFrame();
    if (av_frame_ref(copy.get(), &palette) < 0) throw std::bad_alloc();
    push(colours, copy.get());
    if (av_buffersrc_add_frame(colours, nullptr) < 0) throw ExportError::cannotWrite(kGif);
  }
  // Pushes a frame (none: the end) and hands on each mapped frame the graph lets out.
  void map(AVFrame* frame, const std::function<void(FramePtr)>& mapped) {
    if (frame)
      push(in_, frame);
    else if (av_buffersrc_add_frame(in_, nullptr) < 0)
      throw ExportError::cannotWrite(kFinalize);
    for (;;) {
      FramePtr out = newFrame();
      const int got = av_buffersink_get_frame(out_, out.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) throw ExportError::cannotWrite(frame ? kGif : kFinalize);
      mapped(std::move(out));
    }
  }

 private:
  Graph graph_;
  AVFilterContext* in_ = nullptr;
  AVFilterContext* out_ = nullptr;
};

// Frames mapped onto the palette on threads of their own, each with its graph (with
// no diff mode a frame's mapping depends on nothing but the frame and the palette),
// and taken back in order for the encoder, which needs each after the one before.
class PaletteMapping {
 public:
  PaletteMapping(int width, int height, const AVFrame& palette, std::size_t frames, int threads) : mapped_(frames) {
    for (int t = 0; t < threads; ++t)
      workers_.emplace_back([this, width, height, &palette] { work(width, height, palette); });
  }
  ~PaletteMapping() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }  // the workers are joined as they go
  PaletteMapping(const PaletteMapping&) = delete;
  PaletteMapping& operator=(const PaletteMapping&) = delete;

  // The next frame in time order; waits while many frames wait for a worker.
  void add(FramePtr frame) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_.size() < 2 * workers_.size() || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    waiting_.emplace_back(added_++, std::move(frame));
    wake_.notify_one();
  }
  // The mapped frames that are next in order, each to `write`; with `all` (once every
  // frame is added) every frame still to come. Counts what it wrote.
  std::size_t take(bool all, const std::function<void(AVFrame*)>& write) {
    std::unique_lock lock(mutex_);
    if (all) {
      closed_ = true;
      wake_.notify_all();
    }
    std::size_t written = 0;
    for (;;) {
      if (failure_) std::rethrow_exception(failure_);
      if (taken_ < added_ && mapped_[taken_]) {
        FramePtr frame = std::move(mapped_[taken_++]);
        lock.unlock();
        write(frame.get());
        ++written;
        lock.lock();
        continue;
      }
      if (!all || (taken_ == added_ && finished_ == workers_.size())) return written;
      done_.wait(lock);
    }
  }

 private:
  void work(int width, int height, const AVFrame& palette) {
    try {
      PaletteUse use(width, height, palette);
      std::deque<std::size_t> inGraph;  // the frames pushed, in order, not yet let out
      const auto keep = [&](FramePtr frame) {
        const std::lock_guard lock(mutex_);
        if (inGraph.empty()) throw ExportError::cannotWrite(kFinalize);
        mapped_[inGraph.front()] = std::move(frame);
        inGraph.pop_front();
        done_.notify_all();
      };
      for (;;) {
        std::pair<std::size_t, FramePtr> next;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [&] { return !waiting_.empty() || closed_ || failure_; });
          if (failure_ || waiting_.empty()) break;
          next = std::move(waiting_.front());
          waiting_.pop_front();
          inGraph.push_back(next.first);
          room_.notify_one();
        }
        use.map(next.second.get(), keep);
      }
      use.map(nullptr, keep);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    ++finished_;
    done_.notify_all();
    room_.notify_all();
    wake_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_, room_, done_;
  std::deque<std::pair<std::size_t, FramePtr>> waiting_;
  std::vector<FramePtr> mapped_;
  std::size_t added_ = 0, taken_ = 0, finished_ = 0;
  bool closed_ = false;
  std::exception_ptr failure_;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// The GIF file: the encoder and the muxer, with every frame's delay given by its
// time in centiseconds.
class GifFile {
 public:
  GifFile(const fs::path& path, int width, int height, int finalDelay) {
    if (avformat_alloc_output_context2(&out_, nullptr, "gif", path.c_str()) < 0 || !out_)
      throw ExportError::cannotWrite(kGif);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!codec) throw ExportError::cannotWrite(kGif);
    encoder_ = avcodec_alloc_context3(codec);
    if (!encoder_) throw std::bad_alloc();
    encoder_->width = width;
    encoder_->height = height;
    encoder_->pix_fmt = AV_PIX_FMT_PAL8;
    encoder_->time_base = AVRational{1, 100};
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder_, codec, nullptr) < 0) throw ExportError::cannotWrite(kGif);
    stream_ = avformat_new_stream(out_, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, encoder_) < 0)
      throw ExportError::cannotWrite(kGif);
    stream_->time_base = encoder_->time_base;
    if (avio_open(&out_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) throw ExportError::cannotWrite(kGif);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "loop", "0", 0);  // for ever
    av_dict_set(&options, "final_delay", std::to_string(finalDelay).c_str(), 0);
    const int header = avformat_write_header(out_, &options);
    av_dict_free(&options);
    if (header < 0) throw ExportError::cannotWrite(kGif);
    packet_ = av_packet_alloc();
    if (!packet_) throw std::bad_alloc();
  }
  ~GifFile() {
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    if (out_) {
      if (out_->pb) avio_closep(&out_->pb);
      avformat_free_context(out_);
    }
  }
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;

  void add(AVFrame* frame) {
    if (avcodec_send_frame(encoder_, frame) < 0) throw ExportError::cannotWrite(kGif);
    drain(kGif);
  }

  void finish() {
    if (avcodec_send_frame(encoder_, nullptr) < 0) throw ExportError::cannotWrite(kFinalize);
    drain(kFinalize);
    if (av_write_trailer(out_) < 0) throw ExportError::cannotWrite(kFinalize);
    if (avio_closep(&out_->pb) < 0) throw ExportError::cannotWrite(kFinalize);
  }

 private:
  void drain(const std::string& failure) {
    for (;;) {
      const int got = avcodec_receive_packet(encoder_, packet_);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) throw ExportError::cannotWrite(failure);
      packet_->stream_index = stream_->index;
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      const int written = av_write_frame(out_, packet_);
      av_packet_unref(packet_);
      if (written < 0) throw ExportError::cannotWrite(failure);
    }
  }

  AVFormatContext* out_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
};

// The palette filter tells every GIF's colour count at FFmpeg's default level of
// information; only warnings and errors are worth a line.
void quietenPaletteNotes() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_WARNING);
  });
}

using FrameSink = std::function<void(FramePtr, std::size_t)>;
// Draws every frame, in time order, and hands each on with its index.
using DrawFrames = std::function<void(const FrameSink&)>;

// A composed frame copied into an RGBA frame with the given time in centiseconds.
FramePtr rgbaFrame(const ComposedFrame& f, std::int64_t pts) {
  FramePtr frame = newFrame();
  frame->format = AV_PIX_FMT_RGBA;
  frame->width = f.width;
  frame->height = f.height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
  for (int y = 0; y < f.height; ++y)
    std::memcpy(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0], f.pixels() + y * f.bytesPerRow,
                std::size_t(f.width) * 4);
  frame->pts = pts;
  return frame;
}

// The frames drawn for the palette, kept for the mapping while together they stay
// under kKeptFrameBytes; past that none are kept and the mapping draws them again.
struct KeptFrames {
  std::vector<FramePtr> frames;
  bool keeping = true;
};

// The palette: the colours of every frame, drawn here.
FramePtr paletteOf(const DrawFrames& draw, int width, int height, KeptFrames& kept) {
  Graph paletteGraph;
  AVFilterContext* paletteIn = paletteGraph.buffer("in", width, height, AV_PIX_FMT_RGBA);
  AVFilterContext* generate = paletteGraph.add("palettegen", "palette", "");
  AVFilterContext* paletteOut = paletteGraph.add("buffersink", "out", "");
  Graph::link(paletteIn, 0, generate, 0);
  Graph::link(generate, 0, paletteOut, 0);
  paletteGraph.configure();

  std::size_t keptBytes = 0;
  draw([&](FramePtr frame, std::size_t) {
    if (frame->width != width || frame->height != height) throw ExportError::cannotWrite(kGif);
    push(paletteIn, frame.get());
    if (!kept.keeping) return;
    keptBytes += std::size_t(frame->linesize[0]) * std::size_t(height);
    if (keptBytes > kKeptFrameBytes) {
      kept.keeping = false;
      kept.frames.clear();
      return;
    }
    kept.frames.push_back(std::move(frame));
  });
  if (av_buffersrc_add_frame(paletteIn, nullptr) < 0) throw ExportError::cannotWrite(kGif);
  FramePtr palette = newFrame();
  if (av_buffersink_get_frame(paletteOut, palette.get()) < 0) throw ExportError::cannotWrite(kGif);
  palette->pts = 0;
  return palette;
}

// Every frame mapped onto the palette on several threads and written in order into
// `path`: the kept frames, else the frames drawn again. `wroteKept` is told of each
// kept frame written.
void writeGif(const fs::path& path, int width, int height, int finalDelay, const AVFrame& palette, std::size_t count,
              KeptFrames& kept, const DrawFrames& draw, const std::function<void()>& wroteKept) {
  std::int64_t written = 0;
  GifFile file(path, width, height, finalDelay);
  const int mappers = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
  PaletteMapping mapping(width, height, palette, count, mappers);
  const auto write = [&](AVFrame* mapped) {
    file.add(mapped);
    ++written;
    if (kept.keeping) wroteKept();
  };
  const auto map = [&](FramePtr frame, std::size_t) {
    mapping.add(std::move(frame));
    mapping.take(false, write);
  };
  if (kept.keeping) {
    for (auto& frame : kept.frames) map(std::move(frame), 0);
    kept.frames.clear();
  } else {
    draw(map);
  }
  mapping.take(true, write);
  if (written != std::int64_t(count)) throw ExportError::cannotWrite(kFinalize);
  file.finish();
}

}  // namespace

GIFResult Exporter::exportGIF(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                              const GIFOptions& gif, const fs::path& destination, const Progress& progress,
                              const Options& options) {
  ExportJob::checkDestination(ExportDestination{destination, options.replaceExisting, options.name});
  quietenPaletteNotes();
  const auto times = GIF::frameTimes(document.timeline.durationMs(), gif);
  if (times.empty()) throw ExportError::cannotWrite(kGif);
  const double interval = GIF::intervalMs(gif.fps);
  const auto delays = GIF::delaysCentiseconds(times, interval);

  const CanvasStyle::Size screen{double(manifest.screenSize.width), double(manifest.screenSize.height)};
  const CanvasStyle::Size canvas = evenCanvasSize(document.canvas, screen);
  // Plain names rather than a structured binding: the lambdas below capture them.
  const auto frameSize = GIF::frameSize(canvas.width, canvas.height, gif.width);
  const int width = frameSize.first, height = frameSize.second;
  BuildOptions build;
  build.renderSize = CanvasStyle::Size{double(width), double(height)};
  build.stop = options.stop;
  BuildServices standIns;
  const BuiltComposition built = [&] {
    try {
      return buildComposition(bundle, manifest, document, build, options.services ? *options.services : standIns);
    } catch (const BuildCancelled&) {
      throw ExportError::cancelled();
    }
  }();

  std::vector<MediaTime> at;
  at.reserve(times.size());
  for (const double t : times) at.push_back(MediaTime::fromMs(t, 600));
  std::vector<std::int64_t> pts(times.size());
  for (std::size_t i = 1; i < times.size(); ++i) pts[i] = pts[i - 1] + delays[i - 1];

  // Each frame is told twice: as it is drawn, and as it is written (a frame drawn
  // again for the writing told its progress as it was drawn).
  const double steps = double(times.size()) * 2;
  double done = 0;
  const auto tell = [&] {
    if (progress) progress(++done / steps);
  };
  const DrawFrames draw = [&](const FrameSink& sink) {
    CompositionReader::Options reading;
    reading.size = RenderContext{width, height, FrameLayout::rgba8};
    CompositionReader reader(built, reading);
    try {
      reader.read(at, [&](std::size_t index, const RenderResult& r) {
        if (options.stop.stop_requested()) throw ExportError::cancelled();
        if (!r.frame) throw ExportError::cannotRead(r.error ? r.error->what() : ExportError::kUnknown);
        sink(rgbaFrame(*r.frame, pts[index]), index);
        tell();
      });
    } catch (const MediaError& e) {
      throw ExportError::cannotRead(e.what());
    }
  };

  KeptFrames kept;
  const FramePtr palette = paletteOf(draw, width, height, kept);

  // Written under a partial name.
  std::optional<PartialFile> partial;
  try {
    partial.emplace(destination);
  } catch (const std::system_error&) {
    throw ExportError::cannotWrite(kGif);
  }
  writeGif(partial->path(), width, height, delays.back(), *palette, times.size(), kept, draw, tell);
  try {
    ExportJob::finish(*partial, ExportDestination{destination, options.replaceExisting, options.name});
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::file_exists) throw ExportError::fileInTheWay(destination.string());
    throw ExportError::cannotWrite(kFinalize);
  }
  std::error_code ec;
  const auto bytes = fs::file_size(destination, ec);
  return GIFResult{std::int64_t(times.size()), ec ? 0 : std::int64_t(bytes), built.leftOut};
}

}  // namespace brevanto
