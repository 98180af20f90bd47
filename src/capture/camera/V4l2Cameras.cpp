/*
 * Lists Video4Linux cameras, streams a chosen one as NV12 pictures and reports newly plugged ones.
 * The system object turns identifiers into nodes and back, keeps the chosen format of each camera
 * under a mutex and hands it to a V4l2Input, which opens its stream when reading starts. A started
 * input has a reader thread that reads, converts and calls the handlers, and that thread is joined
 * before the stream is closed. A second thread, owned by the system object, waits on inotify and
 * an eventfd. Inputs keep a reference to the system object, so it must outlive them.
 */
#include "capture/camera/V4l2Cameras.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "foundation/Text.h"
#include "log/Log.h"

namespace fs = std::filesystem;

namespace brevanto {

namespace {

// How long udev is given to set a new node's rights and links before it is looked at.
constexpr auto kSettleTime = std::chrono::milliseconds(500);
// Short beside a frame's time (about 33 ms at 30 frames a second), so polling adds little delay
// without spinning the processor.
constexpr auto kNoFrameYetPause = std::chrono::milliseconds(2);

// Owns one descriptor and closes it at the end of the scope; a negative value, as a failed open
// returns, means none. Copying is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Repeats a call that a signal broke off. After any other failure errno is still as ioctl set it,
// which isAvailable relies on.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// The lowest byte is the first letter, so V4L2_PIX_FMT_MJPEG gives "MJPG". Names shorter than four
// letters are padded with spaces, which are trimmed.
std::string fourcc(std::uint32_t code) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((code >> (8 * i)) & 0xff));
  return std::string(trimWhitespace(s));
}

// The pixel formats this input can read, with libavdevice's name for each.
struct Readable {
  std::uint32_t code;
  const char* inputFormat;
};
constexpr Readable kReadable[] = {{V4L2_PIX_FMT_MJPEG, "mjpeg"},
                                  {V4L2_PIX_FMT_YUYV, "yuyv422"},
                                  {V4L2_PIX_FMT_NV12, "nv12"},
                                  {V4L2_PIX_FMT_YUV420, "yuv420p"}};

// Null makes formatsOf skip the format, and makes open leave the input format unset.
const Readable* readable(std::uint32_t code) {
  for (const auto& r : kReadable)
    if (r.code == code) return &r;
  return nullptr;
}

// NV12 is the 4:2:0 bi-planar format; its range is video range unless told otherwise.
std::string subtypeOf(std::uint32_t code) {
  return code == V4L2_PIX_FMT_NV12 ? std::string(kBiPlanarVideoRange) : fourcc(code);
}

// Reverses subtypeOf and also accepts the full-range NV12 name. Zero stands for an unknown
// subtype; it matches no entry of kReadable.
std::uint32_t codeOf(const std::string& subtype) {
  if (subtype == kBiPlanarVideoRange || subtype == kBiPlanarFullRange) return V4L2_PIX_FMT_NV12;
  for (const auto& r : kReadable)
    if (fourcc(r.code) == subtype) return r.code;
  return 0;
}

// An interval is seconds per frame, so the rate is its inverse: 1/30 gives 30, 1001/30000 about
// 29.97. A zero numerator gives rate 0 instead of a division by zero.
FrameRateRange fixedRate(const v4l2_fract& interval) {
  const double rate = interval.numerator == 0 ? 0 : static_cast<double>(interval.denominator) / interval.numerator;
  return FrameRateRange{rate, rate, FrameDuration{interval.numerator, static_cast<std::int32_t>(interval.denominator)}};
}

// Asks index by index until a call fails, which is how V4L2 marks the end of a list. If the first
// call fails the result is empty.
std::vector<FrameRateRange> rangesOf(int fd, std::uint32_t code, std::uint32_t width, std::uint32_t height) {
  std::vector<FrameRateRange> out;
  v4l2_frmivalenum fi{};
  fi.pixel_format = code;
  fi.width = width;
  fi.height = height;
  for (fi.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &fi) == 0; ++fi.index) {
    if (fi.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      out.push_back(fixedRate(fi.discrete));
      continue;
    }
    // The shortest interval is the highest rate, so the ends swap: intervals from 1/30 to 1/5
    // second become 5 to 30 frames a second, with 1/30 as the duration.
    const auto& shortest = fi.stepwise.min;
    const auto& longest = fi.stepwise.max;
    const double maxRate = shortest.numerator == 0 ? 0 : static_cast<double>(shortest.denominator) / shortest.numerator;
    const double minRate = longest.numerator == 0 ? 0 : static_cast<double>(longest.denominator) / longest.numerator;
    out.push_back(FrameRateRange{minRate, maxRate,
                                 FrameDuration{shortest.numerator, static_cast<std::int32_t>(shortest.denominator)}});
    break;  // a stepwise answer is the only one
  }
  return out;
}

// Keeps the driver's order of formats and sizes, which matters because makeInput falls back on the
// first entry.
std::vector<CameraFormat> formatsOf(int fd) {
  std::vector<CameraFormat> out;
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    if (readable(desc.pixelformat) == nullptr) continue;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    // Hides the namespace alias fs until the end of this loop's body.
    v4l2_frmsizeenum fs{};
    fs.pixel_format = desc.pixelformat;
    for (fs.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) == 0; ++fs.index) {
      if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.emplace_back(fs.discrete.width, fs.discrete.height);
        continue;
      }
      // A range of sizes is offered as its two ends only, the largest first.
      sizes.emplace_back(fs.stepwise.max_width, fs.stepwise.max_height);
      sizes.emplace_back(fs.stepwise.min_width, fs.stepwise.min_height);
      break;
    }
    for (const auto& [w, h] : sizes)
      out.push_back(CameraFormat{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                 subtypeOf(desc.pixelformat), rangesOf(fd, desc.pixelformat, w, h)});
  }
  return out;
}

std::string readLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return std::string(trimWhitespace(line));
}

// Whether a node is the picture node of its device (metadata nodes sit beside it).
bool isCaptureNode(int fd) {
  v4l2_capability cap{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
  // With V4L2_CAP_DEVICE_CAPS set, capabilities describes the whole device and device_caps this
  // node alone. Testing the former would let a metadata node pass as a picture node.
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

std::string errorText(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return text;
}

// Expects a positive errno; FFmpeg's negative codes must go through AVUNERROR first.
CameraDeviceError::Kind kindOf(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return CameraDeviceError::Kind::accessDenied;
    case EBUSY:
      return CameraDeviceError::Kind::busy;
    case ENODEV:
    case ENOENT:
    case ENXIO:
      return CameraDeviceError::Kind::gone;
    default:
      return CameraDeviceError::Kind::failed;
  }
}

// Reads one camera through libavdevice and turns every picture into NV12, once.
class V4l2Input : public CameraInput {
 public:
  V4l2Input(V4l2CameraSystem& system, std::string id, fs::path node, CameraFormat format, FrameDuration duration)
      : system_(system), id_(std::move(id)), node_(std::move(node)), format_(std::move(format)), duration_(duration) {}
  ~V4l2Input() override { stopReading(); }

  const std::string& deviceID() const override { return id_; }

  // The stream is opened on the caller's thread, so a failure is thrown here and no reader starts.
  // The flag is cleared only after stopReading, which sets it, and the old reader is gone before
  // open replaces the contexts and the pool.
  void startReading(FrameHandler onFrame, EndHandler onEnd) override {
    stopReading();
    open();
    stop_ = false;
    reader_ = std::thread([this, onFrame = std::move(onFrame), onEnd = std::move(onEnd)] { read(onFrame, onEnd); });
  }

  // The order matters: the reader uses the contexts until it is joined, so they are freed last.
  // Must not be called from a frame or end handler, since those run on the reader thread and a
  // thread cannot join itself. Calling it again, or before any start, does nothing more.
  void stopReading() override {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    close();
  }

  bool isAvailable() override {
    Fd fd(::open(node_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    // Another program streaming from the camera holds its buffers.
    v4l2_requestbuffers req{};
    req.count = 1;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // Asking for a buffer is the test. Only EBUSY counts as taken; a driver that refuses for
    // another reason is reported as available.
    if (xioctl(fd.get(), VIDIOC_REQBUFS, &req) != 0) return errno != EBUSY;
    // A count of zero gives the buffer back, so the test does not itself hold the camera.
    req.count = 0;
    xioctl(fd.get(), VIDIOC_REQBUFS, &req);
    return true;
  }

 private:
  void open() {
    const AVInputFormat* v4l2 = av_find_input_format("v4l2");
    if (v4l2 == nullptr) throw CameraDeviceError(CameraDeviceError::Kind::failed, "no video input in this FFmpeg");
    AVDictionary* options = nullptr;
    const std::string size = std::to_string(format_.width) + "x" + std::to_string(format_.height);
    // The rate is the frame duration turned over: value 1 with timescale 30 becomes "30/1".
    const std::string rate = std::to_string(duration_.timescale) + "/" + std::to_string(duration_.value);
    av_dict_set(&options, "video_size", size.c_str(), 0);
    av_dict_set(&options, "framerate", rate.c_str(), 0);
    if (const auto* r = readable(codeOf(format_.mediaSubtype)))
      av_dict_set(&options, "input_format", r->inputFormat, 0);
    format_ctx_ = avformat_alloc_context();
    // Reads return EAGAIN rather than block, so a stop never waits on a silent camera.
    format_ctx_->flags |= AVFMT_FLAG_NONBLOCK;
    const int r = avformat_open_input(&format_ctx_, node_.c_str(), v4l2, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the open succeeded.
    av_dict_free(&options);
    if (r < 0) {
      // A failed avformat_open_input has already freed the context, so the pointer is only
      // cleared, not closed again.
      format_ctx_ = nullptr;
      throw CameraDeviceError(kindOf(AVUNERROR(r)), errorText(r));
    }
    if (format_ctx_->nb_streams < 1) {
      close();
      throw CameraDeviceError(CameraDeviceError::Kind::failed, "no picture stream");
    }
    const AVCodecParameters* par = format_ctx_->streams[0]->codecpar;
    // Raw pictures need no decoder; decoder_ then stays null, and picture uses that to choose its
    // path.
    if (par->codec_id != AV_CODEC_ID_RAWVIDEO) {
      const AVCodec* codec = avcodec_find_decoder(par->codec_id);
      decoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
      if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, par) < 0 ||
          avcodec_open2(decoder_, codec, nullptr) < 0) {
        close();
        throw CameraDeviceError(CameraDeviceError::Kind::failed, "the camera's pictures cannot be decoded");
      }
    }
    // NV12 holds one chroma pair for each 2 by 2 block, so odd sizes are rounded down: 641 becomes
    // 640.
    pool_ = std::make_unique<PixelBufferPool>(par->width & ~1, par->height & ~1);
  }

  // Each pointer is null afterwards, so a second call is harmless. The reader must not be running.
  void close() {
    if (decoder_) avcodec_free_context(&decoder_);
    if (format_ctx_) avformat_close_input(&format_ctx_);
    if (scaler_) {
      sws_freeContext(scaler_);
      scaler_ = nullptr;
    }
  }

  // The one conversion of a frame: from the camera's pixels into a pooled NV12 buffer.
  PixelBufferRef convert(const std::uint8_t* const planes[], const int strides[], int width, int height,
                         AVPixelFormat from) {
    // The cached context is reused while size and format stay the same and rebuilt when they
    // change. Output keeps the pool's size even if a decoded frame differs from it.
    scaler_ = sws_getCachedContext(scaler_, width, height, from, pool_->width(), pool_->height(), AV_PIX_FMT_NV12,
                                   SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return nullptr;
    auto buffer = pool_->acquire();
    std::uint8_t* dst[4] = {buffer->luma(), buffer->chroma(), nullptr, nullptr};
    const int dstStrides[4] = {buffer->lumaStride(), buffer->chromaStride(), 0, 0};
    sws_scale(scaler_, planes, strides, 0, height, dst, dstStrides);
    return buffer;
  }

  // Null means this one picture is dropped; read carries on with the next packet.
  PixelBufferRef picture(AVPacket* packet, AVFrame* frame) {
    const AVCodecParameters* par = format_ctx_->streams[0]->codecpar;
    if (decoder_ == nullptr) {
      std::uint8_t* planes[4] = {};
      int strides[4] = {};
      const auto pixfmt = static_cast<AVPixelFormat>(par->format);
      // The planes point into the packet without a copy, so the packet must stay alive until
      // convert returns. One too short for its format is rejected before being read past its end:
      // 640 by 480 yuyv422 needs 614400 bytes.
      if (av_image_fill_arrays(planes, strides, packet->data, pixfmt, par->width, par->height, 1) < 0 ||
          static_cast<int>(av_image_get_buffer_size(pixfmt, par->width, par->height, 1)) > packet->size)
        return nullptr;
      return convert(planes, strides, par->width, par->height, pixfmt);
    }
    if (avcodec_send_packet(decoder_, packet) < 0 || avcodec_receive_frame(decoder_, frame) < 0) return nullptr;
    PixelBufferRef out =
        convert(frame->data, frame->linesize, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format));
    av_frame_unref(frame);
    return out;
  }

  // Runs on the reader thread. A requested stop leaves the loop without calling onEnd; a read
  // error calls it once and ends the thread, while the contexts stay open until stopReading.
  void read(const FrameHandler& onFrame, const EndHandler& onEnd) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (!stop_) {
      const int r = av_read_frame(format_ctx_, packet);
      if (r == AVERROR(EAGAIN)) {
        std::this_thread::sleep_for(kNoFrameYetPause);
        continue;
      }
      if (r < 0) {
        const auto kind = kindOf(AVUNERROR(r));
        // Freed before the handlers are called, because this path returns without reaching the
        // frees below the loop.
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (kind == CameraDeviceError::Kind::gone) {
          system_.disconnected.post(id_);
          onEnd(End::disconnected, {});
        } else if (kind == CameraDeviceError::Kind::busy) {
          onEnd(End::interrupted, {});
        } else {
          onEnd(End::failed, errorText(r));
        }
        return;
      }
      // Stamped on arrival with the host clock, the clock of every other source.
      const std::int64_t stamp = hostTimeNs();
      // Comes after the time stamp, so decoding and conversion time does not shift it. The packet
      // is released only afterwards, since raw planes point into it.
      PixelBufferRef buffer = picture(packet, frame);
      av_packet_unref(packet);
      if (buffer) onFrame(CameraSample{std::move(buffer), stamp});
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  V4l2CameraSystem& system_;
  std::string id_;
  fs::path node_;
  CameraFormat format_;
  FrameDuration duration_;
  // No lock guards the contexts and the pool: the starting thread sets them up before the reader
  // exists and frees them after joining it.
  AVFormatContext* format_ctx_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::unique_ptr<PixelBufferPool> pool_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace

V4l2CameraSystem::V4l2CameraSystem(fs::path devices) : devices_(std::move(devices)) {
  avdevice_register_all();
  // Without the eventfd the watcher could not be woken to end, so it is not started; listing and
  // capture still work.
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ >= 0) watcher_ = std::thread([this] { watchHotplug(); });
}

// The write wakes the watcher even from an endless poll. The descriptor is closed only after the
// join, because the watcher polls it until then.
V4l2CameraSystem::~V4l2CameraSystem() {
  if (stopFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
  }
  if (watcher_.joinable()) watcher_.join();
  if (stopFd_ >= 0) ::close(stopFd_);
}

// Accepts "video" followed by digits only. Sorting by the number puts video2 before video10, which
// sorting by name would not. A folder that cannot be read gives an empty list.
std::vector<fs::path> V4l2CameraSystem::deviceNodes() const {
  std::vector<std::pair<int, fs::path>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(devices_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) != 0) continue;
    const std::string digits = name.substr(5);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    found.emplace_back(std::stoi(digits), entry.path());
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  for (auto& [_, path] : found) out.push_back(std::move(path));
  return out;
}

// Compares resolved paths, since the links point at the node by relative paths. by-id is searched
// before by-path, and a missing folder is simply passed over.
std::string V4l2CameraSystem::identifierFor(const fs::path& node) const {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(node, ec);
  for (const char* folder : {"v4l/by-id", "v4l/by-path"})
    for (const auto& link : fs::directory_iterator(devices_ / folder, ec))
      if (fs::weakly_canonical(link.path(), ec) == target) return link.path().string();
  return node.string();
}

std::optional<fs::path> V4l2CameraSystem::nodeFor(const std::string& uniqueID) const {
  std::error_code ec;
  // Resolves links and fails if the target is absent, so the by-id link of an unplugged camera
  // gives no node.
  const fs::path node = fs::canonical(uniqueID, ec);
  if (ec) return std::nullopt;
  // Only nodes of the device folder: an identifier is never a way to open another file.
  if (node.parent_path() != fs::weakly_canonical(devices_, ec) || node.filename().string().rfind("video", 0) != 0)
    return std::nullopt;
  return node;
}

std::vector<CameraDeviceInfo> V4l2CameraSystem::cameras() {
  std::vector<CameraDeviceInfo> out;
  for (const auto& node : deviceNodes()) {
    const fs::path sysfs = fs::path("/sys/class/video4linux") / node.filename();
    CameraDeviceInfo info;
    info.uniqueID = identifierFor(node);
    info.localizedName = readLine(sysfs / "name");
    Fd fd(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd) {
      // A device may have several nodes; the ones without pictures are left out.
      if (!isCaptureNode(fd.get())) continue;
      v4l2_capability cap{};
      if (xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) == 0) {
        info.localizedName = std::string(trimWhitespace(reinterpret_cast<const char*>(cap.card)));
        const std::string bus(reinterpret_cast<const char*>(cap.bus_info));
        info.bus = bus.rfind("usb-", 0) == 0 ? DeviceBus::usb : DeviceBus::builtIn;
      }
      // Only an opened node gets formats; one listed without access keeps an empty list and its
      // sysfs name.
      info.formats = formatsOf(fd.get());
    } else if (readLine(sysfs / "index") != "0") {
      continue;  // a node we may not open is listed only when it is a device's first
    }
    info.type = info.bus == DeviceBus::builtIn ? CameraDeviceType::builtInWideAngle : CameraDeviceType::external;
    if (info.localizedName.empty()) info.localizedName = node.filename().string();
    out.push_back(std::move(info));
  }
  return out;
}

void V4l2CameraSystem::setActiveFormat(const std::string& uniqueID, const CameraFormat& format,
                                       FrameDuration duration) {
  if (!nodeFor(uniqueID)) throw CameraDeviceError(CameraDeviceError::Kind::gone);
  std::lock_guard lock(mutex_);
  // Only remembered here: an input copies its format when made, so a change reaches the next
  // makeInput, not an existing input. The key is the identifier as given, so another path to the
  // same camera has its own entry.
  active_[uniqueID] = {format, duration};
}

std::unique_ptr<CameraInput> V4l2CameraSystem::makeInput(const std::string& uniqueID) {
  const auto node = nodeFor(uniqueID);
  if (!node) throw CameraDeviceError(CameraDeviceError::Kind::gone);
  // Brings a refused or missing node to light now rather than at the start of reading. This
  // descriptor closes on return, and V4l2Input opens the node anew.
  Fd fd(::open(node->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw CameraDeviceError(kindOf(errno), std::strerror(errno));
  std::pair<CameraFormat, FrameDuration> active;
  {
    std::lock_guard lock(mutex_);
    const auto it = active_.find(uniqueID);
    if (it != active_.end()) active = it->second;
  }
  // Width 0 stands for no format set; the first listed format is then taken at 1/30 second per
  // frame.
  if (active.first.width == 0) {
    const auto formats = formatsOf(fd.get());
    if (formats.empty()) throw CameraDeviceError(CameraDeviceError::Kind::failed, "no format it can deliver");
    active = {formats.front(), FrameDuration{1, 30}};
  }
  return std::make_unique<V4l2Input>(*this, uniqueID, *node, active.first, active.second);
}

// One node that opens is enough for authorized. Denied needs a refusal and no success; with no
// nodes, or only other errors, the answer is notDetermined.
AuthorizationStatus V4l2CameraSystem::authorization() {
  bool refused = false;
  for (const auto& node : deviceNodes()) {
    Fd fd(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd) return AuthorizationStatus::authorized;
    if (errno == EACCES || errno == EPERM) refused = true;
  }
  return refused ? AuthorizationStatus::denied : AuthorizationStatus::notDetermined;
}

void V4l2CameraSystem::watchHotplug() {
  Fd notify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!notify || ::inotify_add_watch(notify.get(), devices_.c_str(), IN_CREATE | IN_ATTRIB | IN_DELETE) < 0) {
    qCWarning(Log::capture, "Camera hot-plug watch unavailable: %s", std::strerror(errno));
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::map<std::string, Clock::time_point> pending;  // node name -> when to look at it
  std::set<std::string> announced;                   // nodes there, or posted, and not removed since
  // Listed after the watch is set, so a node appearing in between is either in this list or brings
  // an event. Nodes already here are not posted as new.
  for (const auto& node : deviceNodes()) announced.insert(node.filename().string());
  for (;;) {
    int timeout = -1;
    if (!pending.empty()) {
      const auto first = std::min_element(pending.begin(), pending.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
      // An overdue entry gives 0, as a negative timeout would make poll wait without end.
      timeout = static_cast<int>(std::max<long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(first->second - Clock::now()).count()));
    }
    pollfd fds[2] = {{notify.get(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    if (fds[0].revents & POLLIN) {
      alignas(inotify_event) char buffer[4096];
      ssize_t n;
      // Reads until the non-blocking descriptor has nothing left. One read can return several
      // events.
      while ((n = ::read(notify.get(), buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(p);
          const std::string name = event->len ? event->name : "";
          if (name.rfind("video", 0) == 0) {
            if (event->mask & IN_DELETE) {
              // Forgetting the name lets the same node be posted again when it comes back, and
              // drops one removed before it settled.
              announced.erase(name);
              pending.erase(name);
            } else if (!announced.contains(name)) {
              // Each further event restarts the wait: created at 0 ms with rights changed at 200
              // ms, a node is looked at from 700 ms.
              pending[name] = Clock::now() + kSettleTime;
            }
          }
          // Records vary in length: len counts the name with its padding and is 0 without a name.
          p += sizeof(inotify_event) + event->len;
        }
      }
    }
    const auto now = Clock::now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second > now) {
        ++it;
        continue;
      }
      const fs::path node = devices_ / it->first;
      std::error_code ec;
      // The identifier is looked up only now, when the links should be in place. A node that has
      // vanished is dropped without being posted.
      if (fs::exists(node, ec)) {
        announced.insert(it->first);
        connected.post(identifierFor(node));
      }
      it = pending.erase(it);
    }
  }
}

}  // namespace brevanto
