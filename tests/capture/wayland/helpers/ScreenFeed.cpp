// The tests' screen-cast feed: a PipeWire video stream (BGRx, ten pictures a
// second) of what the headless sway output shows, each picture taken with grim
// through wlroots' screencopy. It prints "NODE WIDTH HEIGHT" once the stream is
// there and runs until terminated.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Rows follow each other without padding, so a line is width * 4 bytes and bgrx holds width *
// height * 4. The stride given to PipeWire relies on this.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgrx;
};

// One picture of the output as grim writes it (binary PPM), in BGRx.
bool grab(Picture& picture) {
  // The picture is written only once grim's whole output has been read, so a failed grab leaves
  // the caller's picture as it was.
  FILE* grim = ::popen("grim -t ppm -", "r");
  if (!grim) return false;
  int width = 0, height = 0, largest = 0;
  // fscanf stops right after the largest value; fgetc takes the one whitespace byte that ends a
  // PPM header. Without it every sample would sit one byte off and the colours would be wrong.
  const bool header = std::fscanf(grim, "P6 %d %d %d", &width, &height, &largest) == 3 && std::fgetc(grim) != EOF;
  bool ok = header && width > 0 && height > 0 && largest == 255;
  std::vector<std::uint8_t> rgb;
  if (ok) {
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    ok = std::fread(rgb.data(), 1, rgb.size(), grim) == rgb.size();
  }
  ::pclose(grim);
  if (!ok) return false;
  picture.width = width;
  picture.height = height;
  picture.bgrx.resize(static_cast<std::size_t>(width) * height * 4);
  // PPM stores red first, BGRx blue first: the pixel e0 20 20 becomes 20 20 e0 ff.
  for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
    picture.bgrx[i * 4] = rgb[i * 3 + 2];
    picture.bgrx[i * 4 + 1] = rgb[i * 3 + 1];
    picture.bgrx[i * 4 + 2] = rgb[i * 3];
    picture.bgrx[i * 4 + 3] = 255;
  }
  return true;
}

// Shared by main and the thread of the PipeWire loop. The mutex guards the swap of latest in main
// against the copy in process; calls on the stream from main need the loop's lock instead. main
// lets go of the mutex before it takes that lock, so the two never wait for each other.
struct Feed {
  pw_thread_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  std::mutex mutex;
  Picture latest;
  bool told = false;
};

Feed feed;
volatile std::sig_atomic_t stopping = 0;

// Runs once main triggers the stream and sends whatever latest holds, so a picture can go out
// twice when grim failed in between. With no free buffer this round is skipped.
void process(void*) {
  pw_buffer* buffer = pw_stream_dequeue_buffer(feed.stream);
  if (!buffer) return;
  spa_data& data = buffer->buffer->datas[0];
  if (data.data) {
    std::lock_guard lock(feed.mutex);
    // Never copies past the mapped memory; chunk->size tells the receiver how many bytes really
    // count.
    const std::size_t bytes = std::min<std::size_t>(feed.latest.bgrx.size(), data.maxsize);
    std::memcpy(data.data, feed.latest.bgrx.data(), bytes);
    data.chunk->offset = 0;
    data.chunk->stride = feed.latest.width * 4;
    data.chunk->size = static_cast<std::uint32_t>(bytes);
  }
  // Queued even when nothing was copied, since a buffer kept back would be lost to the stream's
  // pool.
  pw_stream_queue_buffer(feed.stream, buffer);
}

// Answers the agreed format with the buffers it needs: one block in shared memory, four buffers
// preferred, two to eight accepted. At 1280x720 the stride is 5120 and the size 5120 * 720 =
// 3686400 bytes. A null param means the format was cleared and needs no answer.
void paramChanged(void*, std::uint32_t id, const spa_pod* param) {
  if (!param || id != SPA_PARAM_Format) return;
  std::uint8_t bytes[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
  const int stride = feed.latest.width * 4;
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(stride * feed.latest.height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)))};
  pw_stream_update_params(feed.stream, params, 1);
}

// The node id is known by the time the stream is paused. told keeps later changes between paused
// and streaming from printing the line again, and the flush matters because stdout into a pipe is
// held back until its buffer fills.
void stateChanged(void*, pw_stream_state, pw_stream_state now, const char*) {
  if ((now == PW_STREAM_STATE_PAUSED || now == PW_STREAM_STATE_STREAMING) && !feed.told) {
    feed.told = true;
    std::printf("%u %d %d\n", pw_stream_get_node_id(feed.stream), feed.latest.width, feed.latest.height);
    std::fflush(stdout);
  }
}

}  // namespace

int main() {
  std::signal(SIGTERM, [](int) { stopping = 1; });
  std::signal(SIGINT, [](int) { stopping = 1; });
  Picture first;
  // Gives the compositor time to come up: 51 waits of 100 ms, so a little over five seconds plus
  // grim's own time, before it gives up.
  for (int tries = 0; !grab(first); ++tries) {
    if (tries > 50) {
      std::fprintf(stderr, "grim gives no picture of the output\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Set before the loop's thread starts: the callbacks read the size from here, and no lock is
  // needed yet.
  feed.latest = first;

  pw_init(nullptr, nullptr);
  feed.loop = pw_thread_loop_new("screen-feed", nullptr);
  static pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.process = process;
  events.param_changed = paramChanged;
  events.state_changed = stateChanged;
  pw_thread_loop_lock(feed.loop);
  feed.stream = pw_stream_new_simple(pw_thread_loop_get_loop(feed.loop), "Brevanto test screen",
                                     pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                       PW_KEY_MEDIA_CATEGORY, "Source", nullptr),
                                     &events, nullptr);
  std::uint8_t bytes[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
  spa_rectangle size{static_cast<std::uint32_t>(first.width), static_cast<std::uint32_t>(first.height)};
  spa_fraction rate{10, 1};
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_Fraction(&rate)))};
  // As the driver, the stream sends a picture only when main triggers it. MAP_BUFFERS is what
  // gives process a data pointer to write to.
  pw_stream_connect(feed.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  pw_thread_loop_unlock(feed.loop);
  pw_thread_loop_start(feed.loop);

  while (!stopping) {
    Picture next;
    // The format and buffers were agreed for the first picture's size, so one of another size is
    // dropped and the last fitting one stays.
    if (grab(next) && next.width == first.width && next.height == first.height) {
      std::lock_guard lock(feed.mutex);
      feed.latest = std::move(next);
    }
    pw_thread_loop_lock(feed.loop);
    pw_stream_trigger_process(feed.stream);
    pw_thread_loop_unlock(feed.loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The stream goes while the lock is held, but stopping waits for the loop's thread to end, which
  // needs that lock, so it must be released first.
  pw_thread_loop_lock(feed.loop);
  pw_stream_destroy(feed.stream);
  pw_thread_loop_unlock(feed.loop);
  pw_thread_loop_stop(feed.loop);
  pw_thread_loop_destroy(feed.loop);
  return 0;
}
