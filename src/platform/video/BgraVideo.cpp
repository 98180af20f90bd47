/*
 * Reads the pictures of a video as BGRA frames with their times, writes BGRA frames as H.264 in an
 * MPEG-4 file, and joins a video's pictures with another file's sound. The reader pulls packets
 * through FFmpeg's demuxer and decoder and converts a picture, whole or in wanted rows, into a
 * buffer the caller may reuse. The writer brings frames to an even size, converts them to 4:2:0
 * and passes them through the encoder to the file; it needs finish after the last append to keep
 * that file. The sound step copies packets in time order into a partial file, then moves it into
 * place.
 */
#include "platform/video/BgraVideo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "foundation/PartialFiles.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/video/Upright.h"
#include "platform/video/VideoEncoding.h"

namespace brevanto {

namespace {

struct CloseInput {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// avformat_free_context leaves the file handle in pb open, so it is closed first. After a normal
// finish pb is already null and only the context remains to be freed.
struct FreeOutput {
  void operator()(AVFormatContext* f) const {
    if (f->pb != nullptr) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
using InputPtr = std::unique_ptr<AVFormatContext, CloseInput>;
using OutputPtr = std::unique_ptr<AVFormatContext, FreeOutput>;

// Returns the first stream of the type in file order, or null when there is none. Cover art is
// stored as a video stream with the attached-picture flag, so it is passed over; otherwise a music
// file with a cover would count as a video.
AVStream* firstStream(AVFormatContext* f, AVMediaType type) {
  for (unsigned i = 0; i < f->nb_streams; ++i)
    if (f->streams[i]->codecpar->codec_type == type &&
        (type != AVMEDIA_TYPE_VIDEO || (f->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0))
      return f->streams[i];
  return nullptr;
}

// The linear part of the stream's 3 × 3 display matrix, whose entries here are 16.16 fixed point:
// 65536 becomes 1.0, so 0, 65536, -65536, 0 gives {0, 1, -1, 0}, a quarter turn. Entries 2 and 5
// belong to the third column and are left out. Missing or short side data counts as the identity.
std::array<double, 4> displayTransform(const AVStream* st) {
  std::size_t size = 0;
  const auto* matrix =
      reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size));
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return {1, 0, 0, 1};
  return {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0, matrix[4] / 65536.0};
}

// Being noreturn, it can end a failed check with no return after it. The detail follows the fixed
// opening of VideoFileError::writer, so "can't start" reads "Couldn't write the face video: can't
// start".
[[noreturn]] void writeFailed(const std::string& detail) { throw VideoFileError::writer(detail); }

// The picture of a `width` × `height` writer at the encoder's size in `padded`: the
// frame's top-left part, black where it is smaller, and an odd side's last row or
// column repeated.
void padTo(std::vector<std::uint8_t>& padded, int width, int height, const BgraFrame& frame, int ew, int eh) {
  padded.assign(static_cast<std::size_t>(ew) * eh * 4, 0);
  // Byte 3 of each BGRA pixel is alpha: the ground is opaque black rather than transparent.
  for (std::size_t i = 3; i < padded.size(); i += 4) padded[i] = 255;
  const int rows = std::min(height, frame.height), cols = std::min(width, frame.width);
  // A frame with fewer bytes than its own width and height call for is not read at all, and the
  // picture stays black. Rows are copied one by one because the two pictures may differ in row
  // length.
  if (frame.bytes.size() >= static_cast<std::size_t>(frame.width) * frame.height * 4)
    for (int y = 0; y < rows; ++y)
      std::memcpy(padded.data() + static_cast<std::size_t>(y) * ew * 4,
                  frame.bytes.data() + static_cast<std::size_t>(y) * frame.width * 4,
                  static_cast<std::size_t>(cols) * 4);
  // The encoder's side is at most one larger than the writer's: at a width of 101 it is 102, and
  // pixel 100 is copied to pixel 101. Columns go before the row below, so that the repeated last
  // row already has its corner pixel.
  if (ew > width)
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = padded.data() + static_cast<std::size_t>(y) * ew * 4;
      std::memcpy(row + static_cast<std::size_t>(width) * 4, row + static_cast<std::size_t>(width - 1) * 4, 4);
    }
  if (eh > height)
    std::memcpy(padded.data() + static_cast<std::size_t>(height) * ew * 4,
                padded.data() + static_cast<std::size_t>(height - 1) * ew * 4, static_cast<std::size_t>(ew) * 4);
}

}  // namespace

VideoFileError VideoFileError::noVideo(const std::string& fileName) {
  return {Case::noVideo, fileName + " has no video track."};
}
VideoFileError VideoFileError::writer(const std::string& detail) {
  return {Case::writer, "Couldn't write the face video: " + detail};
}
VideoFileError VideoFileError::rotated() {
  return {Case::rotated, "The video is rotated; face refine needs an upright video."};
}

// Rates outside 1 to 240, and NaN or infinity, become 30: 0 gives 30, 29.97 stays, 1000 gives 30.
// Callers divide by the result, so it must never be zero.
double usableFrameRate(double rate) { return std::isfinite(rate) && rate >= 1 && rate <= 240 ? rate : 30; }

// --- reading ---

struct BgraVideoReader::State {
  std::filesystem::path file;
  Options options;
  InputPtr input;
  // Belongs to `input` and is valid only as long as that is open.
  AVStream* stream = nullptr;
  ffmpeg::CodecPtr decoder;
  // Allocation may give null here; the constructor checks both this and `decoded` before it
  // returns.
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  ffmpeg::FramePtr decoded{av_frame_alloc()};
  SwsContext* scaler = nullptr;
  SwsContext* pairScaler = nullptr;  // two rows at a time, for frames read in part
  std::array<double, 4> transform{1, 0, 0, 1};
  bool turn = false;
  // `flushed`: the end of the file was reached and the decoder told so. `drained`: the decoder has
  // given its last picture, and every later decodeNext returns false without touching it again.
  bool flushed = false, drained = false;
  double rate = 30;
  ~State() {
    sws_freeContext(scaler);
    sws_freeContext(pairScaler);
  }

  // A converter from the frame's storage to BGRA for `rows` rows of its width.
  SwsContext* converter(SwsContext* cached, const AVFrame* f, int rows) {
    // Source and target have the same size, so only the pixel format changes. The context is kept
    // from call to call while size and format stay the same, and set up anew when a frame differs.
    cached = sws_getCachedContext(cached, f->width, rows, static_cast<AVPixelFormat>(f->format), f->width, rows,
                                  AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (cached == nullptr) throw MediaError("Couldn't convert the pictures of " + file.filename().string() + ".");
    // The matrix and range the pictures were stored with (BT.601 when untold), so
    // that what the writer stores in BT.709 reads back as it was given.
    const bool bt709 = f->colorspace == AVCOL_SPC_BT709;
    const int* coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    const int fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // The target is full-range BGR. The last three values are neutral: no change of brightness,
    // and contrast and saturation of 1 in 16.16 fixed point.
    sws_setColorspaceDetails(cached, coefficients, fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                             1 << 16);
    return cached;
  }

  // Converts only the pairs of rows (from an even row) that hold `rows`. Planar 4:2:0
  // converts without scaling, each pair from its own line of colour, so a pair comes
  // out as the whole picture's conversion gives it; false for any other storage, a
  // turned frame or an odd height, which are converted whole.
  bool convertRows(const AVFrame* f, const std::vector<int>& rows, BgraFrame& out) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    // In 4:2:0 two rows share one line of colour, so an odd height would leave a last row without
    // its partner. A turned frame is out because its wanted rows are columns, or rows at the other
    // end, of the stored picture.
    if (turn || (f->height & 1) != 0 || (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P)) return false;
    std::vector<int> pairs;
    // Rows outside the picture are dropped and the others rounded down to even: 4, 5 and 9 give 4,
    // 4 and 8, and after sorting and removing doubles 4 and 8, so no pair is converted twice.
    for (const int y : rows)
      if (y >= 0 && y < f->height) pairs.push_back(y & ~1);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    pairScaler = converter(pairScaler, f, 2);
    const int dstStride[4] = {f->width * 4, 0, 0, 0};
    for (const int y : pairs) {
      const std::uint8_t* src[4] = {f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0],
                                    f->data[1] + static_cast<std::ptrdiff_t>(y / 2) * f->linesize[1],
                                    f->data[2] + static_cast<std::ptrdiff_t>(y / 2) * f->linesize[2], nullptr};
      std::uint8_t* dst[4] = {out.bytes.data() + static_cast<std::size_t>(y) * f->width * 4, nullptr, nullptr, nullptr};
      sws_scale(pairScaler, src, f->linesize, 0, 2, dst, dstStride);
    }
    return true;
  }

  // The frame into `out`. A frame read in part goes over the picture `out` held when
  // that is of its size, so a pass reading a few rows of every frame fills no new
  // buffer each time; a whole frame is converted entire.
  void convert(const AVFrame* f, const std::vector<int>* rows, BgraFrame& out) {
    const std::size_t size = static_cast<std::size_t>(f->width) * f->height * 4;
    // With a reused buffer, rows that were not asked for keep what an earlier frame left there;
    // with a new one they are zero. A caller must therefore read only the rows it asked for.
    const bool reused = rows != nullptr && out.width == f->width && out.height == f->height && out.bytes.size() == size;
    out.width = f->width;
    out.height = f->height;
    if (!reused) out.bytes.assign(size, 0);
    // An early return leaves just the wanted pairs converted. When convertRows declines, it has
    // written nothing, and the whole picture is converted below.
    if (rows != nullptr && convertRows(f, *rows, out)) return;
    scaler = converter(scaler, f, f->height);
    std::uint8_t* dst[4] = {out.bytes.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {f->width * 4, 0, 0, 0};
    sws_scale(scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
    if (turn) {
      // The bytes are moved out and replaced by the turned picture, whose width and height may be
      // swapped. The check for reuse compares against the stored size, so after a quarter turn of
      // a picture that is not square the next call fills a new buffer.
      PackedPixels turned = turnedUpright({out.width, out.height, std::move(out.bytes)}, transform);
      out = {turned.width, turned.height, std::move(turned.bytes)};
    }
  }
};

BgraVideoReader::BgraVideoReader(const std::filesystem::path& file, Options options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.file = file;
  s.options = options;
  s.input.reset(openMediaInput(file));
  s.stream = firstStream(s.input.get(), AVMEDIA_TYPE_VIDEO);
  if (s.stream == nullptr) throw VideoFileError::noVideo(file.filename().string());
  const AVCodecParameters* par = s.stream->codecpar;
  // A limit of zero or less is taken as 1, so it refuses practically every picture rather than
  // lifting the limit.
  const int largest = std::max(1, options.largestSide);
  if (par->width <= 0 || par->height <= 0)
    throw MediaError("Couldn't read the pictures of " + file.filename().string() + ".");
  // The stated size is checked before a decoder is opened, so a file over the limit fails before
  // any picture memory is asked for.
  if (par->width > largest || par->height > largest)
    throw MediaError("The pictures of " + file.filename().string() + " are larger than " + std::to_string(largest) +
                     " pixels a side.");
  s.transform = displayTransform(s.stream);
  if (!isIdentityTransform(s.transform)) {
    if (options.turned == Turned::refuse) throw VideoFileError::rotated();
    s.turn = true;
  }
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) throw MediaError("There is no decoder for the pictures of " + file.filename().string() + ".");
  s.decoder.reset(avcodec_alloc_context3(codec));
  if (!s.decoder || avcodec_parameters_to_context(s.decoder.get(), par) < 0)
    throw MediaError("Couldn't read the pictures of " + file.filename().string() + ".");
  // Has to be set before avcodec_open2, which starts the threads. Zero lets FFmpeg choose the
  // number; negative values are raised to it.
  s.decoder->thread_count = std::max(0, options.decoderThreads);
  AVDictionary* dict = boundedDecoderOptions();
  const int opened = avcodec_open2(s.decoder.get(), codec, &dict);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
  // not opening worked, and before the check that may throw.
  av_dict_free(&dict);
  if (opened < 0) throw MediaError("Couldn't read the pictures of " + file.filename().string() + ".");
  // The average rate comes first, then FFmpeg's guess at the base rate. 30000/1001 gives about
  // 29.97; when neither is usable, 0 is passed on and becomes 30.
  const AVRational r = s.stream->avg_frame_rate.num > 0 ? s.stream->avg_frame_rate : s.stream->r_frame_rate;
  s.rate = usableFrameRate(r.num > 0 && r.den > 0 ? av_q2d(r) : 0);
  if (!s.packet || !s.decoded) throw MediaError("Out of memory for a frame");
}

BgraVideoReader::~BgraVideoReader() = default;

// The width after turning. A quarter turn has 0 as the first entry of its transform, so the stored
// sides swap: 1920 × 1080 is reported as 1080 × 1920. A half turn has -1 there and keeps them.
int BgraVideoReader::width() const {
  const bool quarter = state_->turn && std::lround(state_->transform[0]) == 0;
  return quarter ? state_->stream->codecpar->height : state_->stream->codecpar->width;
}
int BgraVideoReader::height() const {
  const bool quarter = state_->turn && std::lround(state_->transform[0]) == 0;
  return quarter ? state_->stream->codecpar->width : state_->stream->codecpar->height;
}
double BgraVideoReader::frameRate() const { return state_->rate; }
// The timescale of the times that read() gives, chosen by the same test: a time base of 1/15360
// gives 15360, while 1001/30000 has no whole number of ticks a second and falls back to 90000. The
// two tests must stay alike.
std::int32_t BgraVideoReader::timescale() const {
  const AVRational tb = state_->stream->time_base;
  return tb.num == 1 && tb.den > 0 ? tb.den : 90000;
}

// Decodes the next picture into `decoded`; false at the end of the file.
bool BgraVideoReader::decodeNext() {
  State& s = *state_;
  const auto cannotRead = [&] {
    throw MediaError("Couldn't read the pictures of " + s.file.filename().string() + ".");
  };
  for (;;) {
    if (s.drained) return false;
    // The decoder is asked for a picture before it is fed, since one packet may yield none or
    // several. EAGAIN means it needs more input.
    const int got = avcodec_receive_frame(s.decoder.get(), s.decoded.get());
    if (got == 0) return true;
    if (got == AVERROR_EOF) {
      s.drained = true;
      return false;
    }
    if (got != AVERROR(EAGAIN)) cannotRead();
    // Nothing more can be fed after the flush, so a decoder that still asks for input is treated
    // as finished instead of looping for ever.
    if (s.flushed) {
      s.drained = true;
      return false;
    }
    const int r = av_read_frame(s.input.get(), s.packet.get());
    if (r == AVERROR_EOF) {
      // A null packet puts the decoder into draining: the pictures it held back for reordering
      // come out of the next receive calls, so reading goes on after the end of the file.
      avcodec_send_packet(s.decoder.get(), nullptr);
      s.flushed = true;
      continue;
    }
    if (r < 0) cannotRead();
    if (s.packet->stream_index == s.stream->index) {
      const int sent = avcodec_send_packet(s.decoder.get(), s.packet.get());
      av_packet_unref(s.packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) cannotRead();
    } else {
      av_packet_unref(s.packet.get());
    }
  }
}

std::optional<BgraVideoReader::Timed> BgraVideoReader::next() {
  Timed out;
  if (!read(nullptr, out)) return std::nullopt;
  return out;
}

bool BgraVideoReader::next(const std::vector<int>& rows, Timed& into) { return read(&rows, into); }

// Both next() forms end here: null `rows` means the whole picture. At the end of the file it
// returns false and leaves `out` as it was.
bool BgraVideoReader::read(const std::vector<int>* rows, Timed& out) {
  if (!decodeNext()) return false;
  State& s = *state_;
  const std::int64_t ts =
      s.decoded->best_effort_timestamp != AV_NOPTS_VALUE ? s.decoded->best_effort_timestamp : s.decoded->pts;
  const std::int64_t start = s.stream->start_time != AV_NOPTS_VALUE ? s.stream->start_time : 0;
  const AVRational tb = s.stream->time_base;
  s.convert(s.decoded.get(), rows, out.frame);
  // Only a negative start is shifted to zero; a positive one stays as a delay. With a start of
  // -1024 a picture at -1024 gets time 0, while with a start of 3000 the first picture stays at
  // 3000. A picture without any timestamp gets 0.
  const std::int64_t raw = ts == AV_NOPTS_VALUE ? 0 : ts - std::min<std::int64_t>(start, 0);
  out.time = tb.num == 1 && tb.den > 0 ? MediaTime{raw, tb.den}
                                       : MediaTime{av_rescale_q(raw, tb, AVRational{1, 90000}), 90000};
  av_frame_unref(s.decoded.get());
  return true;
}

// Still decodes, because later pictures may be predicted from this one; what it saves is the
// conversion to BGRA.
bool BgraVideoReader::skip() {
  if (!decodeNext()) return false;
  av_frame_unref(state_->decoded.get());
  return true;
}

// --- writing ---

struct BgraVideoWriter::State {
  std::filesystem::path file;
  int width = 0, height = 0;
  std::int32_t timescale = 90000;
  // Not owned: when given, it has to outlive the writer. It is looked at only on entry to append,
  // and null means the writing can't be cancelled.
  const std::atomic<bool>* cancelled = nullptr;
  ffmpeg::CodecPtr encoder;
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  ffmpeg::FramePtr picture{av_frame_alloc()};
  OutputPtr output;
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> padded;  // the frame at the encoder's even size
  // Empty until the first picture; from then on the timestamp the next one must exceed.
  std::optional<std::int64_t> lastPts;
  std::int64_t frameLength = 1;  // one frame at the rate, in the timescale
  long frames = 0;
  bool finished = false;
  ~State() { sws_freeContext(scaler); }

  // Sends one picture, or null to flush, and writes every packet that is ready. EAGAIN is the
  // normal end after a picture, as the encoder may hold some back; end-of-file is the end after a
  // flush.
  void drain(const AVFrame* f) {
    if (avcodec_send_frame(encoder.get(), f) < 0) writeFailed("the encoder refused a frame");
    for (;;) {
      const int got = avcodec_receive_packet(encoder.get(), packet.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) writeFailed("the encoder failed");
      // Every picture lasts one frame: the file's length then counts the last one.
      if (packet->duration <= 0) packet->duration = frameLength;
      // Writing the header may change the stream's time base from the one asked for, so packets
      // are converted to the stream's actual one.
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(output.get(), packet.get()) < 0) writeFailed("the file can't be written");
    }
  }
};

// 0.4 bits per pixel, but at least 6 million a second: 1920 × 1080 at 30 gives 24,883,200, while
// 640 × 480 at 30 gives 3,686,400 and is raised to 6,000,000. The product is checked as a double
// first, because converting one beyond the 64-bit range, or NaN, to an integer is undefined.
std::int64_t BgraVideoWriter::bitRate(int width, int height, double frameRate) {
  const double product =
      static_cast<double>(static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height)) * frameRate * 0.4;
  if (!std::isfinite(product) || product >= 9e18) return std::numeric_limits<std::int64_t>::max() / 2;
  const auto bits = static_cast<std::int64_t>(product);
  return bits < 6'000'001 ? 6'000'000 : bits;
}

BgraVideoWriter::BgraVideoWriter(const std::filesystem::path& file, int width, int height, double frameRate,
                                 std::int32_t timescale, const std::atomic<bool>* cancelled)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.file = file;
  s.width = width;
  s.height = height;
  s.timescale = std::max<std::int32_t>(1, timescale);
  s.cancelled = cancelled;
  // Tested before the sides are rounded up and multiplied below. Nothing on disk has been touched
  // yet, so a refused size leaves an existing file in place.
  if (width <= 0 || height <= 0 || width > kLargestVideoSide || height > kLargestVideoSide)
    writeFailed("the size " + std::to_string(width) + " × " + std::to_string(height) + " can't be written");
  const double rate = usableFrameRate(frameRate);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  VideoEncoderSetup setup;
  setup.kind = VideoEncoderKind::h264;
  // 4:2:0 needs even sides: 101 becomes 102 and 100 stays. append fills the extra row or column.
  setup.width = width + (width & 1);
  setup.height = height + (height & 1);
  setup.fps = std::max(1, static_cast<int>(std::lround(rate)));
  setup.timeBase = {1, s.timescale};
  try {
    s.encoder = makeVideoEncoder(setup);
  } catch (const MediaError& e) {
    writeFailed(e.what());
  }
  AVCodecContext* c = s.encoder.get();
  // Keeps a fractional rate that the whole number in setup.fps loses: 29.97 is 30 there. One frame
  // at that rate is 3003 ticks of a timescale of 90000.
  c->framerate = av_d2q(rate, 100000);
  s.frameLength = std::max<std::int64_t>(1, std::llround(s.timescale / rate));
  c->bit_rate = bitRate(width, height, rate);
  c->profile = FF_PROFILE_H264_HIGH;
  av_opt_set(c->priv_data, "profile", "high", 0);
  av_opt_set(c->priv_data, "preset", "medium", 0);
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "mp4", file.c_str()) < 0 || raw == nullptr)
    writeFailed("can't start");
  s.output.reset(raw);
  // MPEG-4 keeps the codec's parameter sets in the file header, not in the stream. The flag has to
  // be set before the encoder opens, and the parameters copied to the stream after it, when they
  // exist.
  if (s.output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, c->codec, nullptr) < 0) writeFailed("can't start");
  s.stream = avformat_new_stream(s.output.get(), nullptr);
  if (s.stream == nullptr || avcodec_parameters_from_context(s.stream->codecpar, c) < 0) writeFailed("can't start");
  s.stream->time_base = c->time_base;
  s.stream->avg_frame_rate = c->framerate;
  s.stream->codecpar->codec_tag = sampleEntryTag(setup);
  if (avio_open(&s.output->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) writeFailed("can't start");
  if (avformat_write_header(s.output.get(), nullptr) < 0) {
    std::filesystem::remove(file, ignored);
    writeFailed("can't start");
  }
  if (!s.packet || !s.picture) writeFailed("no pixel buffer");
}

// Covers a cancelled pass, a failed one and a writer dropped early. The output is closed before
// its file is removed; errors of the removal are ignored, as a destructor must not throw.
BgraVideoWriter::~BgraVideoWriter() {
  if (state_->finished) return;
  state_->output.reset();
  std::error_code ignored;
  std::filesystem::remove(state_->file, ignored);
}

long BgraVideoWriter::framesWritten() const { return state_->frames; }

void BgraVideoWriter::append(const BgraFrame& frame, MediaTime time) {
  State& s = *state_;
  // Checked before any work on the frame; the exception leaves the writer unfinished, so its
  // destructor removes what was written.
  if (s.cancelled != nullptr && s.cancelled->load()) throw FramePassCancelled();
  if (s.finished) writeFailed("append failed");
  const int ew = s.encoder->width, eh = s.encoder->height;
  // A frame of the encoder's size is converted as it is (the conversion reads no
  // alpha); any other is first put at that size.
  const bool asGiven = frame.width == ew && frame.height == eh &&
                       frame.bytes.size() >= static_cast<std::size_t>(ew) * static_cast<std::size_t>(eh) * 4;
  if (!asGiven) padTo(s.padded, s.width, s.height, frame, ew, eh);
  // The encoder may still hold its own reference to the last picture's buffers, so this one lets
  // go of them and gets fresh ones instead of drawing over them.
  av_frame_unref(s.picture.get());
  try {
    prepareVideoFrame(s.picture.get(), s.encoder.get());
  } catch (const MediaError&) {
    writeFailed("no pixel buffer");
  }
  s.scaler = sws_getCachedContext(s.scaler, ew, eh, AV_PIX_FMT_BGRA, ew, eh, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (s.scaler == nullptr) writeFailed("no pixel buffer");
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  // From full-range BGR to limited-range BT.709. Set on every call, because the line above may
  // have returned a new context with default colours.
  sws_setColorspaceDetails(s.scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  const std::uint8_t* src[4] = {asGiven ? frame.bytes.data() : s.padded.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {ew * 4, 0, 0, 0};
  sws_scale(s.scaler, src, srcStride, 0, eh, s.picture->data, s.picture->linesize);
  // Timestamps must rise strictly or the encoder or muxer may refuse them. Rounding to a coarser
  // timescale can make two equal: times 300, 300, 301 are written as 300, 301, 302.
  std::int64_t pts = time.timescale == s.timescale ? time.value : time.converted(s.timescale).value;
  if (s.lastPts && pts <= *s.lastPts) pts = *s.lastPts + 1;
  s.picture->pts = pts;
  s.lastPts = pts;
  s.drain(s.picture.get());
  ++s.frames;
}

// The order matters: the encoder's held-back packets go first, then the trailer with the index,
// then the close, which reports late write errors. `finished` is set last, so a failure on the way
// still has the destructor remove the file. A second call after success does nothing.
void BgraVideoWriter::finish() {
  State& s = *state_;
  if (s.finished) return;
  s.drain(nullptr);
  if (av_write_trailer(s.output.get()) < 0) writeFailed("didn't finish");
  if (avio_closep(&s.output->pb) < 0) writeFailed("didn't finish");
  s.finished = true;
}

// --- sound ---

namespace {

// Codecs whose packets are copied unchanged; sound in any other, such as PCM or Vorbis, is encoded
// as AAC.
bool mp4Holds(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_FLAC:
      return true;
    default:
      return false;
  }
}

// The first audio track of `from` as AAC in an .m4a at `to`.
void encodeAac(const std::filesystem::path& from, const std::filesystem::path& to) {
  AudioTrackReader reader(from);
  const auto format = reader.trackFormat();
  // The source's rate is kept within 8000 to 96000 and its channels within one or two: 44100
  // stereo stays as it is, while 192000 with six channels is asked for as 96000 with two. An
  // unknown format is read as 48000 stereo.
  const int rate = format ? std::clamp(static_cast<int>(format->sampleRate), 8000, 96000) : 48000;
  const int channels = format ? std::clamp(format->channels, 1, 2) : 2;
  AudioFormat wanted;
  wanted.sampleRate = rate;
  wanted.channels = channels;
  wanted.sampleType = AudioFormat::SampleType::float32;
  wanted.interleaved = true;
  reader.start(wanted);
  AacFileWriter writer(to, rate, 192000, "ipod", "the sound", channels);
  std::vector<std::uint8_t> samples;
  std::vector<std::vector<float>> planes(channels);
  std::size_t frames = 0;
  while (reader.next(samples, frames)) {
    if (frames == 0) continue;
    const auto* interleaved = reinterpret_cast<const float*>(samples.data());
    std::vector<const float*> pointers(channels);
    for (int c = 0; c < channels; ++c) {
      planes[c].resize(frames);
      // Interleaved samples are split into one plane per channel: in stereo, frame 3 of the second
      // channel is sample 3 × 2 + 1 = 7. The pointers are taken anew for each block because a
      // resize may move a plane.
      for (std::size_t i = 0; i < frames; ++i) planes[c][i] = interleaved[i * channels + c];
      pointers[c] = planes[c].data();
    }
    writer.writePlanar(pointers, frames);
  }
  writer.finish();
}

// Names the file the caller asked for, not the partial file being written.
[[noreturn]] void failWriting(const std::filesystem::path& out) {
  throw MediaError("Couldn't write " + out.filename().string() + ".");
}

// An MPEG-4 file at `path` whose header is written, with a video stream (0) and a
// sound stream (1) that take the two inputs' packets as they are.
OutputPtr streamCopyOutput(const std::filesystem::path& path, const std::filesystem::path& out, AVStream* videoIn,
                           AVStream* audioIn) {
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str()) < 0 || raw == nullptr) failWriting(out);
  OutputPtr output(raw);
  AVStream* videoOut = avformat_new_stream(raw, nullptr);
  AVStream* audioOut = avformat_new_stream(raw, nullptr);
  if (videoOut == nullptr || audioOut == nullptr ||
      avcodec_parameters_copy(videoOut->codecpar, videoIn->codecpar) < 0 ||
      avcodec_parameters_copy(audioOut->codecpar, audioIn->codecpar) < 0)
    failWriting(out);
  // A tag from the source container may not be valid in MPEG-4; zero lets the muxer choose the one
  // that fits the codec.
  videoOut->codecpar->codec_tag = 0;
  audioOut->codecpar->codec_tag = 0;
  videoOut->time_base = videoIn->time_base;
  audioOut->time_base = audioIn->time_base;
  if (avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(raw, nullptr) < 0)
    failWriting(out);
  return output;
}

// The pictures' end: the latest presentation end of their packets, in
// microseconds, from the video's index when it has one, else as they are read.
std::int64_t picturesEnd(const AVFormatContext* pictures, const AVStream* videoIn) {
  // The stream's own length is preferred, then the whole file's, which is already in microseconds.
  // 900000 ticks of 1/90000 give 10,000,000. When neither is known the largest value is returned,
  // so the sound is not cut.
  if (videoIn->duration != AV_NOPTS_VALUE && videoIn->duration > 0)
    return av_rescale_q(videoIn->duration, videoIn->time_base, AV_TIME_BASE_Q);
  if (pictures->duration != AV_NOPTS_VALUE && pictures->duration > 0) return pictures->duration;
  return std::numeric_limits<std::int64_t>::max();
}

// The next packet of one input's stream; both are written in time order.
struct PacketSide {
  AVFormatContext* in;
  AVStream* from;
  AVStream* to;
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  // `has`: a packet is waiting to be written. `ended`: no more will be read from this side, even
  // if its file goes on.
  bool has = false, ended = false;
  std::int64_t at = 0;  // dts in microseconds
};

// Where the sound starts, and where the pictures end (a sound packet from there on ends the sound).
struct SoundSpan {
  std::int64_t audioStart = 0;
  std::int64_t videoEnd = 0;
};

// Fills a side that has no waiting packet, skipping other streams. A side that still has one is
// left alone, so the packet not chosen in one round competes again in the next.
void pullPacket(PacketSide& side, bool audio, const SoundSpan& span, const std::filesystem::path& out) {
  while (!side.has && !side.ended) {
    const int r = av_read_frame(side.in, side.packet.get());
    if (r == AVERROR_EOF) {
      side.ended = true;
      return;
    }
    if (r < 0) failWriting(out);
    AVPacket* p = side.packet.get();
    if (p->stream_index != side.from->index) {
      av_packet_unref(p);
      continue;
    }
    if (audio && p->pts != AV_NOPTS_VALUE) {
      // Sound from the track's own start on, cut where the pictures end.
      p->pts -= span.audioStart;
      if (p->dts != AV_NOPTS_VALUE) p->dts -= span.audioStart;
      // The test looks at a packet's start, after the shift: one that begins just before the end
      // is kept whole, so the sound may outlast the pictures by part of a packet.
      if (av_rescale_q(p->pts, side.from->time_base, AV_TIME_BASE_Q) >= span.videoEnd) {
        av_packet_unref(p);
        side.ended = true;
        return;
      }
    }
    const std::int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    // A packet with neither timestamp keeps the time of the one before it, and so its place in the
    // order.
    side.at = t == AV_NOPTS_VALUE ? side.at : av_rescale_q(t, side.from->time_base, AV_TIME_BASE_Q);
    side.has = true;
  }
}

// Writes the pictures' (sides[0]) and the sound's (sides[1]) packets, earliest first, until both end.
void interleavePackets(AVFormatContext* raw, PacketSide (&sides)[2], const SoundSpan& span,
                       const std::filesystem::path& out) {
  for (;;) {
    pullPacket(sides[0], false, span, out);
    pullPacket(sides[1], true, span, out);
    PacketSide* next = nullptr;
    // On equal times the picture goes first, because the comparison is strict. With a picture at
    // 40,000 and sound at 42,667 the picture is written and the sound waits.
    for (PacketSide& side : sides)
      if (side.has && (next == nullptr || side.at < next->at)) next = &side;
    if (next == nullptr) break;
    AVPacket* p = next->packet.get();
    // A picture without a length would leave the last one out of the file's length.
    if (p->duration <= 0 && next == &sides[0]) {
      const AVRational rate = next->from->avg_frame_rate;
      // One frame in the source's time base: at 25 a second and 1/12800 it is 512. It is set
      // before the rescaling below, which converts the length along with the timestamps.
      if (rate.num > 0 && rate.den > 0)
        p->duration = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), next->from->time_base));
    }
    av_packet_rescale_ts(p, next->from->time_base, next->to->time_base);
    p->stream_index = next->to->index;
    // The byte position in the source file means nothing in the new one; -1 marks it unknown.
    p->pos = -1;
    if (av_interleaved_write_frame(raw, p) < 0) failWriting(out);
    next->has = false;
  }
}

}  // namespace

// Returns true only when the sound was encoded again; false means it was copied as it is, or that
// there was none and `out` is a plain copy of the video.
bool addSourceAudio(const std::filesystem::path& video, const std::filesystem::path& audioFrom,
                    const std::filesystem::path& out) {
  InputPtr pictures(openMediaInput(video));
  AVStream* videoIn = firstStream(pictures.get(), AVMEDIA_TYPE_VIDEO);
  if (videoIn == nullptr) throw VideoFileError::noVideo(video.filename().string());
  InputPtr sound(openMediaInput(audioFrom));
  AVStream* audioIn = firstStream(sound.get(), AVMEDIA_TYPE_AUDIO);
  if (audioIn == nullptr) {
    pictures.reset();
    copyFileAtomically(video, out);
    return false;
  }
  // Sound MPEG-4 cannot hold as it is goes through AAC first.
  std::optional<PartialFile> aac;
  bool reencoded = false;
  if (!mp4Holds(audioIn->codecpar->codec_id)) {
    aac.emplace(out.parent_path() / (out.stem().string() + ".m4a"));
    try {
      encodeAac(audioFrom, aac->path());
    } catch (const std::exception& e) {
      throw MediaError(std::string("Couldn't carry the sound over: ") + e.what());
    }
    // From here the sound is read from the new .m4a, and `audioIn` must be looked up again: the
    // old stream went with the input this closes.
    sound.reset(openMediaInput(aac->path()));
    audioIn = firstStream(sound.get(), AVMEDIA_TYPE_AUDIO);
    if (audioIn == nullptr) throw MediaError("Couldn't carry the sound over.");
    reencoded = true;
  }

  PartialFile partial(out);
  OutputPtr output = streamCopyOutput(partial.path(), out, videoIn, audioIn);
  AVFormatContext* raw = output.get();
  const SoundSpan span{audioIn->start_time != AV_NOPTS_VALUE ? audioIn->start_time : 0,
                       picturesEnd(pictures.get(), videoIn)};
  PacketSide sides[2] = {{pictures.get(), videoIn, raw->streams[0]}, {sound.get(), audioIn, raw->streams[1]}};
  interleavePackets(raw, sides, span, out);
  if (av_write_trailer(raw) < 0 || avio_closep(&raw->pb) < 0) failWriting(out);
  // Output and inputs are all closed before the move, so no handle is open on the partial file or
  // on a file it may replace.
  output.reset();
  pictures.reset();
  sound.reset();
  try {
    partial.moveTo(out, true);
  } catch (const std::system_error&) {
    failWriting(out);
  }
  return reencoded;
}

}  // namespace brevanto
