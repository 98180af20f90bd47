// PipeWire's headers come before Qt's, whose keyword macros they must not meet.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include "capture/screen/PipeWireScreenStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include <QFuture>

#include "capture/Timebase.h"
#include "capture/screen/ShareableContent.h"
#include "capture/screen/StreamSound.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// How long a start waits for the portal's stream to flow.
constexpr int kStartLimitSeconds = 15;

// Has to run before any other PipeWire call, so open() begins with it. The once_flag lets several
// streams, on different threads, share a single pw_init for the process.
void initialisePipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Which of the offered formats holds its red and blue the other way round from BGRA.
bool swapsRedAndBlue(spa_video_format format) {
  // The x and A variants are treated alike, because only bytes 0 and 2 of a pixel change places
  // and the fourth byte is copied as it came. The two BGR formats need no change.
  return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}

}  // namespace

// Everything one stream owns, shared by the owner's thread and PipeWire's loop thread. open()
// builds loop, context, core and stream in that order and waits until pictures flow; from then on
// the loop thread enters through stateChanged(), paramChanged() and process(), and close() takes
// it all down once. The listeners hold a raw pointer to this object, so it must neither move nor
// die between open() and the end of close().
struct PipeWireScreenStream::State {
  // Ours to close only until open() hands it to the core, which is marked by -1. The destructor
  // closes it when the start never got that far.
  int fd;
  const std::uint32_t node;
  const StreamConfiguration configuration;
  const std::function<void(const std::string&)> didStop;
  StreamSound sound;
  // Called at the end of the first close(), which also follows a failed start, so the portal's
  // session does not outlive an attempt that never gave a picture.
  std::function<void()> onClosed;  // set by the factory: ends the portal's session

  struct ScreenOutput {
    // Not owned: the queue has to outlive the stream, as process() posts to it from the loop
    // thread.
    SerialQueue* queue = nullptr;
    ScreenHandler handler;
  };
  std::optional<ScreenOutput> screenOutput;

  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook streamListener{};
  spa_hook coreListener{};

  // The loop thread's.
  spa_video_info_raw format{};
  // Written by the callbacks, which run with the loop's lock held, and read by open() under the
  // same lock. That is why neither flag is atomic.
  bool streaming = false;
  bool failed = false;

  // Atomic because close() sets it before it takes the loop's lock, while stateChanged() may be
  // reading it on the loop thread.
  std::atomic<bool> stopping{false};
  bool started = false;
  bool closed = false;
  // Counted on the loop thread and read by counts() from elsewhere without the loop's lock.
  std::atomic<long> pictures{0}, skipped{0};

  State(int descriptor, std::uint32_t n, StreamConfiguration c, std::function<void(const std::string&)> stop,
        AudioSystem* audio)
      : fd(descriptor), node(n), configuration(std::move(c)), didStop(std::move(stop)), sound(audio) {}
  // close() returns at once if the stream was already stopped, so this matters for a state dropped
  // without a stop.
  ~State() {
    close();
    if (fd >= 0) ::close(fd);
  }

  void open();
  void close();
  void stateChanged(pw_stream_state old, pw_stream_state now, const char* error);
  void paramChanged(std::uint32_t id, const spa_pod* param);
  void process();
};

namespace {

// PipeWire keeps a pointer to this table for as long as the listener is hooked up, so it has
// static lifetime. Events left null by the zero initialisation are not delivered; the three set
// here pass on to the State given as data.
const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = [](void* data, pw_stream_state old, pw_stream_state now, const char* error) {
    static_cast<PipeWireScreenStream::State*>(data)->stateChanged(old, now, error);
  };
  events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
    static_cast<PipeWireScreenStream::State*>(data)->paramChanged(id, param);
  };
  events.process = [](void* data) { static_cast<PipeWireScreenStream::State*>(data)->process(); };
  return events;
}();

// Like the stream's table, it must outlive the listener that refers to it.
const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
    auto* state = static_cast<PipeWireScreenStream::State*>(data);
    qCWarning(Log::capture, "PipeWire: %s (%d) on object %u", message ? message : "", res, id);
    // Only an error on the core itself means the connection is lost. Errors on other objects are
    // logged and the start goes on waiting.
    if (id == PW_ID_CORE) {
      state->failed = true;
      // Wakes open(), which then sees the failure without waiting out its current second.
      pw_thread_loop_signal(state->loop, false);
    }
  };
  return events;
}();

}  // namespace

// Runs on the caller's thread and blocks until the first streaming state, a failure or the limit.
// On failure it throws and leaves whatever it had built in the members; startCapture() answers
// with close(), which copes with any part being null.
void PipeWireScreenStream::State::open() {
  initialisePipeWire();
  loop = pw_thread_loop_new("Brevanto.screen", nullptr);
  if (!loop) throw ScreenCastUnavailable(std::string(PortalScreenCast::kFailedText));
  context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
  if (!context || pw_thread_loop_start(loop) < 0)
    throw ScreenCastUnavailable(std::string(PortalScreenCast::kFailedText));

  // The loop thread is running from here on, so PipeWire objects may be touched only under this
  // lock. Each way out below has to unlock first, or close() would hang when it takes the lock.
  pw_thread_loop_lock(loop);
  core = pw_context_connect_fd(context, fd, nullptr, 0);
  fd = -1;  // the core owns it now, also when connecting failed
  if (!core) {
    pw_thread_loop_unlock(loop);
    throw ScreenCastUnavailable(std::string(PortalScreenCast::kFailedText));
  }
  pw_core_add_listener(core, &coreListener, &kCoreEvents, this);
  stream = pw_stream_new(core, "Brevanto screen",
                         pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (!stream) {
    pw_thread_loop_unlock(loop);
    throw ScreenCastUnavailable(std::string(PortalScreenCast::kFailedText));
  }
  // Hooked up before connecting, so that the first state changes and the format are not missed.
  pw_stream_add_listener(stream, &streamListener, &kStreamEvents, this);

  std::uint8_t bytes[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
  // At least 1 by 1, since a zero or negative setting cast to unsigned would give a useless or
  // huge size.
  spa_rectangle size{static_cast<std::uint32_t>(std::max(1, configuration.width)),
                     static_cast<std::uint32_t>(std::max(1, configuration.height))};
  spa_rectangle smallest{1, 1};
  spa_rectangle largest{16384, 16384};
  // Only a preference: the range down to 0/1 admits sources with a variable rate, which send a
  // picture when something changes. A setting of 60 is offered as 60/1, between 0/1 and 1000/1.
  spa_fraction rate{static_cast<std::uint32_t>(std::max(1, configuration.framesPerSecond)), 1};
  spa_fraction slowest{0, 1};
  spa_fraction fastest{1000, 1};
  const spa_pod* params[1];
  // The first value of a choice is its default and the alternatives follow, so BGRx stands twice
  // and the count is 5 for four formats. All four have four bytes a pixel, which paramChanged()
  // and process() rely on for their strides.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
  // AUTOCONNECT has the stream linked to the portal's node. MAP_BUFFERS maps memory passed as a
  // descriptor, so that process() finds a readable pointer in data.data.
  const int connected = pw_stream_connect(
      stream, PW_DIRECTION_INPUT, node,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  if (connected < 0) {
    pw_thread_loop_unlock(loop);
    throw ScreenCastUnavailable(std::string(PortalScreenCast::kFailedText));
  }
  // Until the pictures flow, the stream fails, or the limit passes.
  for (int waited = 0; !streaming && !failed && waited < kStartLimitSeconds; ++waited)
    pw_thread_loop_timed_wait(loop, 1);
  // The timed wait gives up the lock while it sleeps, which lets the callbacks run, and holds it
  // again here, so both flags are read in a settled state. A stream that started and then failed
  // during the wait counts as not flowing.
  const bool flowing = streaming && !failed;
  pw_thread_loop_unlock(loop);
  if (!flowing) {
    qCWarning(Log::capture, "The shared screen's stream did not start");
    throw ScreenCastUnavailable(std::string(PortalScreenCast::kFailedText));
  }
}

// Runs on the loop thread. During the start it only records the outcome for open(); after it, an
// end that close() did not cause is reported through didStop. As didStop is called on this thread,
// its receiver must not call stopCapture() directly from it: close() waits for this very thread to
// finish.
void PipeWireScreenStream::State::stateChanged(pw_stream_state, pw_stream_state now, const char* error) {
  if (now == PW_STREAM_STATE_STREAMING) streaming = true;
  if (now == PW_STREAM_STATE_ERROR) {
    qCWarning(Log::capture, "The shared screen's stream failed: %s", error ? error : "");
    failed = true;
  }
  // A stream that ends while the take records: the desktop stopped sharing.
  if ((now == PW_STREAM_STATE_ERROR || now == PW_STREAM_STATE_UNCONNECTED) && started && !stopping && didStop)
    didStop(std::string(kScreenShareEndedText));
  // Wakes open() after every change; its loop checks the flags again, so changes on the way to
  // streaming do no harm.
  pw_thread_loop_signal(loop, false);
}

// Called on the loop thread when a parameter is set or cleared. Only a raw video format counts: it
// is kept in format, which process() reads on the same thread, and answered with the buffers
// wanted for it.
void PipeWireScreenStream::State::paramChanged(std::uint32_t id, const spa_pod* param) {
  if (param == nullptr || id != SPA_PARAM_Format) return;
  std::uint32_t mediaType = 0, mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
    return;
  if (spa_format_video_raw_parse(param, &format) < 0) return;
  // Four bytes a pixel in each format offered: 1920 pixels give a stride of 7680, and with 1080
  // rows a buffer of 8,294,400 bytes.
  const int stride = static_cast<int>(format.size.width) * 4;
  std::uint8_t bytes[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
  // Pictures in memory that can be read here: no DMA-BUF.
  const spa_pod* params[1];
  // Asks for 8 buffers but accepts 2 to 16, each with a single block, which is why process() looks
  // at datas[0] alone. The data types are a bit mask of the kinds accepted.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(stride * static_cast<int>(format.size.height)), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
  pw_stream_update_params(stream, params, 1);
  qCInfo(Log::capture, "The shared screen comes as %ux%u pictures", format.size.width, format.size.height);
}

// Runs on the loop thread when a buffer is ready. Each buffer taken must be queued again on every
// path, or the server runs out of buffers to fill.
void PipeWireScreenStream::State::process() {
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
  if (buffer == nullptr) return;
  const spa_data& data = buffer->buffer->datas[0];
  const int width = static_cast<int>(format.size.width), height = static_cast<int>(format.size.height);
  // A buffer may come without a picture, for instance with an empty or corrupted chunk, or before
  // a format is known, when width and height are still 0.
  const bool usable = data.data != nullptr && data.chunk != nullptr && data.chunk->size > 0 && width > 0 &&
                      height > 0 && (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0;
  // The server may pad its rows; where it names no stride the rows are taken as tightly packed.
  const int sourceStride = usable ? (data.chunk->stride > 0 ? data.chunk->stride : width * 4) : 0;
  // The rows must end within the buffer, reckoned in 64 bits so that the product can't wrap. With
  // offset 0, stride 7680 and 1080 rows, 8,294,400 bytes are needed and a maxsize of exactly that
  // passes; an offset of 64 would have the buffer skipped.
  if (!usable || static_cast<std::uint64_t>(data.chunk->offset) + std::uint64_t(sourceStride) * std::uint64_t(height) >
                     data.maxsize) {
    ++skipped;
    pw_stream_queue_buffer(stream, buffer);
    return;
  }
  // Taken before the copy, so the time spent copying does not shift the picture's stamp.
  const HostTime now = hostTimeNow();
  const int stride = width * 4;
  std::shared_ptr<std::uint8_t[]> memory(new std::uint8_t[static_cast<std::size_t>(stride) * height]);
  const auto* source = static_cast<const std::uint8_t*>(data.data) + data.chunk->offset;
  const bool swap = swapsRedAndBlue(format.format);
  for (int y = 0; y < height; ++y) {
    // Target rows are always width * 4 apart whatever the source's padding, so the two strides are
    // stepped separately.
    std::uint8_t* row = memory.get() + static_cast<std::ptrdiff_t>(y) * stride;
    std::memcpy(row, source + static_cast<std::ptrdiff_t>(y) * sourceStride, static_cast<std::size_t>(stride));
    if (swap)
      for (int x = 0; x < width; ++x) std::swap(row[x * 4], row[x * 4 + 2]);
  }
  // Only now may the server write into the buffer again; the copy no longer depends on it.
  pw_stream_queue_buffer(stream, buffer);

  ++pictures;
  auto* picture = new PixelBuffer(width, height, stride, memory.get());
  // The deleter's capture keeps the pixel memory alive until the last reference to the picture is
  // gone.
  PixelBufferRef shared(picture, [memory](const PixelBuffer* p) { delete p; });
  if (screenOutput)
    screenOutput->queue->async(
        [handler = screenOutput->handler,
         sample = ScreenSample{ScreenSample::Status::complete, std::move(shared), now}] { handler(sample); });
}

// Called by stopCapture(), a failed start and the destructors; only the first call does anything.
// It must not run on the loop thread, which it waits for.
void PipeWireScreenStream::State::close() {
  if (closed) return;
  closed = true;
  // Set before disconnecting, because the disconnect itself leads to the unconnected state, which
  // stateChanged() would otherwise report as the desktop ending the share.
  stopping = true;
  if (loop) {
    // Stream before core, since the stream lives on the core's connection, and both under the
    // lock, as the loop thread is still running.
    pw_thread_loop_lock(loop);
    if (stream) {
      pw_stream_disconnect(stream);
      pw_stream_destroy(stream);
      stream = nullptr;
    }
    if (core) {
      pw_core_disconnect(core);
      core = nullptr;
    }
    pw_thread_loop_unlock(loop);
    // Has to come after the unlock: it joins the loop thread, which may need the lock to finish.
    pw_thread_loop_stop(loop);
  }
  // The context uses the loop, so it goes first, and only once no thread runs the loop any more.
  if (context) pw_context_destroy(context);
  if (loop) pw_thread_loop_destroy(loop);
  context = nullptr;
  loop = nullptr;
  sound.close();
  if (onClosed) onClosed();
}

PipeWireScreenStream::PipeWireScreenStream(int pipeWire, std::uint32_t node, StreamConfiguration configuration,
                                           std::function<void(const std::string&)> didStop, AudioSystem* audio,
                                           std::function<void()> closed)
    : state_(std::make_shared<State>(pipeWire, node, std::move(configuration), std::move(didStop), audio)) {
  state_->onClosed = std::move(closed);
}

PipeWireScreenStream::~PipeWireScreenStream() { state_->close(); }

// To be called before startCapture(), since process() reads the output on the loop thread without
// a lock.
void PipeWireScreenStream::addScreenOutput(SerialQueue& queue, ScreenHandler handler) {
  state_->screenOutput = State::ScreenOutput{&queue, std::move(handler)};
}

void PipeWireScreenStream::addAudioOutput(OutputType type, SerialQueue& queue, AudioHandler handler) {
  state_->sound.addOutput(type, queue, std::move(handler));
}

// Errors from the start come back in the future, not as a throw. The picture comes first and the
// sound is opened only once it flows, so a share that fails opens no sound.
QFuture<void> PipeWireScreenStream::startCapture() {
  try {
    if (state_->started) throw Error("The screen capture has already started.");
    state_->open();
    // From here on stateChanged() reports an end through didStop; before, the failure reaches the
    // caller through the future alone.
    state_->started = true;
    state_->sound.open(state_->configuration);
  } catch (const std::exception&) {
    state_->close();
    return QtFuture::makeExceptionalFuture(std::current_exception());
  }
  state_->sound.waitForFirstSound();
  return QtFuture::makeReadyFuture();
}

QFuture<void> PipeWireScreenStream::stopCapture() {
  state_->close();
  return QtFuture::makeReadyFuture();
}

QFuture<void> PipeWireScreenStream::updateContentFilter(const CaptureTarget::Filter&) {
  // What the portal shares is the person's choice; nothing in it can be left out.
  return QtFuture::makeReadyFuture();
}

// Two separate loads, so a picture arriving between them may show in one number only.
PipeWireScreenStream::Counts PipeWireScreenStream::counts() const {
  return {state_->pictures.load(), state_->skipped.load()};
}

PortalScreenSource makePortalScreenSource(AudioSystem* audio, PortalScreenCast::Tokens tokens) {
  // One cast for the take: started by the first look at the content, ended by the stream.
  struct Shared {
    // Guards the fields below between the two functions of the source and the stream's closing
    // callback, which each share ownership of this struct. It stays held while the person chooses,
    // so another look at the content waits for that choice and does not open a second dialog.
    std::mutex mutex;
    std::unique_ptr<PortalScreenCast> cast;
    std::optional<PortalScreenCast::Stream> stream;
    PortalScreenCast::Tokens tokens;
    bool ended = false;  // the take's stream has stopped: no new cast is started for it
  };
  auto shared = std::make_shared<Shared>();
  shared->tokens = std::move(tokens);
  PortalScreenSource source;
  // The first call may block on the portal's dialog; later ones build the content from the stored
  // stream. After the take's stream has closed it throws, so that a late look does not ask the
  // person again.
  source.fetchContent = [shared] {
    std::lock_guard lock(shared->mutex);
    if (shared->ended) throw ScreenCastUnavailable(std::string(kScreenShareEndedText));
    if (!shared->stream) {
      if (!shared->cast) shared->cast = std::make_unique<PortalScreenCast>(shared->tokens);
      shared->stream = shared->cast->start();
    }
    // The portal may leave the size out; the display is then described as 1920 by 1080.
    const double width = shared->stream->width > 0 ? shared->stream->width : 1920;
    const double height = shared->stream->height > 0 ? shared->stream->height : 1080;
    ShareableContent content;
    content.displays.push_back({kPortalDisplayID, {0, 0, width, height}, {width, height}});
    return content;
  };
  source.makeStream = [shared, audio](
                          const CaptureTarget::Filter&, const StreamConfiguration& configuration,
                          std::function<void(const std::string&)> didStop) -> std::unique_ptr<ScreenStream> {
    // Needs an earlier fetchContent(), which is what starts the cast; without one it throws.
    std::lock_guard lock(shared->mutex);
    if (!shared->cast || !shared->stream) throw ScreenCastUnavailable(std::string(PortalScreenCast::kFailedText));
    return std::make_unique<PipeWireScreenStream>(shared->cast->openPipeWireRemote(), shared->stream->node,
                                                  configuration, std::move(didStop), audio, [shared] {
                                                    // Runs inside the stream's close(), after PipeWire
                                                    // has been taken down, so the portal's session ends
                                                    // only when nothing reads from it.
                                                    std::lock_guard closing(shared->mutex);
                                                    if (shared->cast) shared->cast->close();
                                                    shared->cast.reset();
                                                    shared->stream.reset();
                                                    shared->ended = true;
                                                  });
  };
  return source;
}

}  // namespace brevanto
