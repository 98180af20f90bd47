/*
 * Simulates cameras whose behaviour is driven by calls on the system. Those calls change a device
 * record under one shared mutex and signal a condition variable; the reader thread of an input
 * sleeps on it between frames and checks the record each time it wakes. Frames are drawn and
 * delivered without the mutex, and connect and disconnect notices are posted without it too. A
 * camera must be added before an input can be made for it, and reading uses the format that is
 * active when it starts.
 */
#include "capture/camera/SyntheticCamera.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace brevanto {

namespace {

using Clock = std::chrono::steady_clock;

// Seventy-five per cent colour bars as Y, Cb, Cr in video range: white, yellow,
// cyan, green, magenta, red, blue, black.
constexpr std::array<std::array<std::uint8_t, 3>, 8> kBars{{{180, 128, 128},
                                                            {162, 44, 142},
                                                            {131, 156, 44},
                                                            {112, 72, 58},
                                                            {84, 184, 198},
                                                            {65, 100, 212},
                                                            {35, 212, 114},
                                                            {16, 128, 128}}};

// One row of bars twice over, so that any scroll offset reads a whole row from it.
struct Pattern {
  int width = 0;
  std::vector<std::uint8_t> luma;    // 2 x width
  std::vector<std::uint8_t> chroma;  // 2 x width: width/2 pairs twice

  // The bar at x is (x % w) * 8 / w: with w = 640, x = 100 gives 1, the second bar, and x = 740
  // gives the same in the second copy. Chroma bytes alternate Cb and Cr, as NV12 stores them.
  explicit Pattern(int w) : width(w), luma(2 * static_cast<std::size_t>(w)), chroma(2 * static_cast<std::size_t>(w)) {
    for (int x = 0; x < 2 * w; ++x) {
      const auto& bar = kBars[static_cast<std::size_t>((x % w) * 8 / w)];
      luma[static_cast<std::size_t>(x)] = bar[0];
      chroma[static_cast<std::size_t>(x)] = (x % 2 == 0) ? bar[1] : bar[2];
    }
  }

  void draw(PixelBuffer& b, long frame) const {
    const int w = b.width();
    const int h = b.height();
    // Below w, so offset + w stays inside the doubled row, and even, so the chroma row still
    // begins with a Cb byte. With w = 640, frame 200 gives 800 % 640 = 160.
    const int offset = static_cast<int>((frame * 4) % w) & ~1;
    for (int y = 0; y < h; ++y)
      std::memcpy(b.luma() + static_cast<std::ptrdiff_t>(y) * b.lumaStride(), &luma[offset], w);
    for (int y = 0; y < h / 2; ++y)
      std::memcpy(b.chroma() + static_cast<std::ptrdiff_t>(y) * b.chromaStride(), &chroma[offset], w);
    // A white square crossing the bars the other way.
    const int side = std::max(2, h / 6) & ~1;
    // With a 640 x 480 picture the side is 80 and the square starts again after 560 pixels: frame
    // 100 puts it at 800 % 560 = 240. Even positions keep it on whole chroma pairs.
    const int bx = static_cast<int>((frame * 8) % std::max(1, w - side)) & ~1;
    const int by = ((h - side) / 2) & ~1;
    for (int y = by; y < by + side; ++y)
      std::memset(b.luma() + static_cast<std::ptrdiff_t>(y) * b.lumaStride() + bx, 235, side);
    // Chroma has half the rows but the same bytes per row, so y is halved while bx and side are
    // not. The value 128 is neutral, which leaves the square without colour.
    for (int y = by / 2; y < (by + side) / 2; ++y)
      std::memset(b.chroma() + static_cast<std::ptrdiff_t>(y) * b.chromaStride() + bx, 128, side);
  }
};

struct Device {
  SyntheticCamera camera;
  bool plugged = true;
  bool busy = false;
  bool frozen = false;
  bool failPending = false;
  // Counted so that a read notices an unplug or a takeover even when the camera
  // came back before the read looked.
  int unplugs = 0;
  int takeovers = 0;
  // Empty until setActiveFormat or the first start chooses one; a replug with new formats empties
  // it again.
  std::optional<std::pair<CameraFormat, FrameDuration>> active;
  int readsStarted = 0;
  int readsRunning = 0;
  int peakReadsRunning = 0;
  long buffersCreatedBefore = 0;  // by pools replaced after a size change
  std::shared_ptr<PixelBufferPool> pool;
  std::shared_ptr<const Pattern> pattern;
};

}  // namespace

// Owned jointly by the system and its inputs, so an input can still read or stop after the system
// object is gone.
struct SyntheticCameraSystem::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  // The ids in the order they were added; the map would list them sorted by id.
  std::vector<std::string> order;
  std::map<std::string, Device> devices;
  bool paced = true;
  bool accessDenied = false;

  // Null for an unknown id. Call it with the mutex held, and use the result only while holding it.
  Device* find(const std::string& id) {
    const auto it = devices.find(id);
    return it == devices.end() ? nullptr : &it->second;
  }
};

namespace {

// One input reads on one thread of its own. Several inputs may exist for the same camera; they
// share its pool and its counters.
class SyntheticInput : public CameraInput {
 public:
  SyntheticInput(std::shared_ptr<SyntheticCameraSystem::State> state, std::string id)
      : state_(std::move(state)), id_(std::move(id)) {}
  ~SyntheticInput() override { stopReading(); }

  const std::string& deviceID() const override { return id_; }

  void startReading(FrameHandler onFrame, EndHandler onEnd) override {
    // Joins an earlier reader first: assigning to a std::thread that is still joinable would
    // terminate the program.
    stopReading();
    std::shared_ptr<PixelBufferPool> pool;
    std::shared_ptr<const Pattern> pattern;
    FrameDuration duration;
    std::function<void(PixelBuffer&, long)> draw;
    {
      std::lock_guard lock(state_->mutex);
      Device* d = state_->find(id_);
      // The refusals come before the counters change and before a thread exists, so a start that
      // throws leaves nothing to undo and is not counted.
      if (d == nullptr || !d->plugged) throw CameraDeviceError(CameraDeviceError::Kind::gone);
      if (state_->accessDenied) throw CameraDeviceError(CameraDeviceError::Kind::accessDenied);
      if (d->busy) throw CameraDeviceError(CameraDeviceError::Kind::busy);
      if (d->camera.formats.empty()) throw CameraDeviceError(CameraDeviceError::Kind::failed, "no format");
      if (!d->active) d->active = {d->camera.formats.front(), FrameDuration{1, 30}};
      // NV12 shares one chroma pair among 2 x 2 pixels, so odd sizes are rounded down: 641 becomes
      // 640.
      const int w = d->active->first.width & ~1;
      const int h = d->active->first.height & ~1;
      // Restarting at the same size reuses the pool. When the size changes, the old pool's count
      // is saved first, so that buffersCreated never loses it.
      if (!d->pool || d->pool->width() != w || d->pool->height() != h) {
        if (d->pool) d->buffersCreatedBefore += d->pool->created();
        d->pool = std::make_shared<PixelBufferPool>(w, h);
        d->pattern = std::make_shared<Pattern>(w);
      }
      // A failure asked for before this start does not carry over into the new read.
      d->failPending = false;
      // The read compares these with the live counters, so only unplugs and takeovers after this
      // point end it.
      unplugsAtStart_ = d->unplugs;
      takeoversAtStart_ = d->takeovers;
      ++d->readsStarted;
      d->peakReadsRunning = std::max(d->peakReadsRunning, ++d->readsRunning);
      pool = d->pool;
      pattern = d->pattern;
      draw = d->camera.draw;
      duration = d->active->second;
      stop_ = false;
    }
    reader_ = std::thread([this, pool, pattern, duration, draw = std::move(draw), onFrame = std::move(onFrame),
                           onEnd = std::move(onEnd)] {
      const auto end = read(*pool, *pattern, draw, duration, onFrame);
      {
        std::lock_guard lock(state_->mutex);
        // Counted down before onEnd, so whoever is told of the end already sees this read as over.
        if (Device* d = state_->find(id_)) --d->readsRunning;
      }
      // A read ended by stopReading gives no reason, so onEnd is not called for it.
      if (end) onEnd(end->first, end->second);
    });
  }

  void stopReading() override {
    {
      std::lock_guard lock(state_->mutex);
      // Set under the mutex, so the reader cannot check it, miss the signal and then go to sleep.
      stop_ = true;
    }
    state_->changed.notify_all();
    // Once this returns, no more frames or end notices come from this input. The handlers run on
    // the thread being joined, so they must not call this.
    if (reader_.joinable()) reader_.join();
  }

  bool isAvailable() override {
    std::lock_guard lock(state_->mutex);
    const Device* d = state_->find(id_);
    return d != nullptr && d->plugged && !d->busy;
  }

 private:
  // Reads until stopped (nothing) or until the camera ends the read (why).
  std::optional<std::pair<End, std::string>> read(PixelBufferPool& pool, const Pattern& pattern,
                                                  const std::function<void(PixelBuffer&, long)>& draw,
                                                  FrameDuration duration, const FrameHandler& onFrame) {
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration.seconds()));
    auto next = Clock::now();
    long frame = 0;
    std::weak_ptr<const PixelBuffer> previous;
    std::unique_lock lock(state_->mutex);
    for (;;) {
      // Looked up again on each pass, because the mutex was released while the last frame was
      // delivered.
      Device* d = state_->find(id_);
      const auto unplugged = [&] { return d == nullptr || !d->plugged || d->unplugs != unplugsAtStart_; };
      const auto taken = [&] { return d->busy || d->takeovers != takeoversAtStart_; };
      const auto interrupting = [&] { return stop_ || unplugged() || taken() || d->failPending; };
      if (state_->paced) state_->changed.wait_until(lock, next, interrupting);
      if (stop_) return std::nullopt;
      // Must come before taken(), which reads d: unplugged() is what catches a null device.
      if (unplugged()) return std::pair{End::disconnected, std::string()};
      if (taken()) return std::pair{End::interrupted, std::string()};
      if (d->failPending) {
        d->failPending = false;
        return std::pair{End::failed, std::string("Input/output error")};
      }
      const bool frozen = d->frozen;
      if (state_->paced) {
        const auto now = Clock::now();
        if (now < next) continue;
        // Due times advance by whole intervals, so small delays do not add up. With 33 ms frames,
        // a frame due at 100 but handled at 180 would make the next due at 133, already past, so
        // it becomes 213.
        next += interval;
        if (next < now) next = now + interval;  // fell behind: no burst to catch up
      } else if (!previous.expired()) {
        // Unpaced: the next frame waits until the consumers let go of this one.
        state_->changed.wait_for(lock, std::chrono::microseconds(100), interrupting);
        continue;
      }
      // The frame number stands still while frozen, so the pattern goes on from where it stopped.
      // Unpaced, the wait keeps this loop from spinning.
      if (frozen) {
        if (!state_->paced) state_->changed.wait_for(lock, interval, interrupting);
        continue;
      }
      // Drawing and consumers may take long, and a consumer may call the system, which locks this
      // same mutex.
      lock.unlock();
      auto buffer = pool.acquire();
      if (draw)
        draw(*buffer, frame++);
      else
        pattern.draw(*buffer, frame++);
      // A weak reference, taken before the buffer is moved away: it expires once the consumers
      // have dropped the frame, which is what unpaced reading waits for.
      previous = buffer;
      onFrame(CameraSample{std::move(buffer), hostTimeNs()});
      lock.lock();
    }
  }

  std::shared_ptr<SyntheticCameraSystem::State> state_;
  std::string id_;
  // Guarded by the state's mutex.
  bool stop_ = false;
  int unplugsAtStart_ = 0;
  int takeoversAtStart_ = 0;
  std::thread reader_;
};

}  // namespace

CameraFormat syntheticFormat(int width, int height, double minRate, double maxRate, std::string mediaSubtype) {
  // The shortest frame as an exact fraction: 1/30 for 30 fps, 1001/30000 for 29.97.
  FrameDuration shortest{1, static_cast<std::int32_t>(maxRate)};
  // A rate that is not whole is taken as a multiple of 1/1001: 59.94 * 1001 rounds to 60000,
  // giving 1001/60000.
  if (maxRate != static_cast<double>(static_cast<std::int32_t>(maxRate)))
    shortest = FrameDuration{1001, static_cast<std::int32_t>(std::lround(maxRate * 1001))};
  return CameraFormat{width, height, std::move(mediaSubtype), {FrameRateRange{minRate, maxRate, shortest}}};
}

SyntheticCameraSystem::SyntheticCameraSystem() : state_(std::make_shared<State>()) {}

SyntheticCameraSystem::~SyntheticCameraSystem() = default;

// Adding a known id again keeps its place in the list but resets the rest of its record, counters
// and active format included. No connect notice is posted.
void SyntheticCameraSystem::add(SyntheticCamera camera) {
  std::lock_guard lock(state_->mutex);
  const std::string id = camera.uniqueID;
  if (!state_->devices.contains(id)) state_->order.push_back(id);
  Device device;
  device.camera = std::move(camera);
  state_->devices[id] = std::move(device);
}

void SyntheticCameraSystem::setPaced(bool paced) {
  {
    std::lock_guard lock(state_->mutex);
    state_->paced = paced;
  }
  state_->changed.notify_all();
}

// Freezing does not cut a wait short: a paced reader notices it when its next frame is due.
void SyntheticCameraSystem::freeze(const std::string& id, bool frozen) {
  {
    std::lock_guard lock(state_->mutex);
    if (Device* d = state_->find(id)) d->frozen = frozen;
  }
  state_->changed.notify_all();
}

void SyntheticCameraSystem::failReading(const std::string& id) {
  {
    std::lock_guard lock(state_->mutex);
    if (Device* d = state_->find(id)) d->failPending = true;
  }
  state_->changed.notify_all();
}

void SyntheticCameraSystem::setBusy(const std::string& id, bool busy) {
  {
    std::lock_guard lock(state_->mutex);
    if (Device* d = state_->find(id)) {
      // Only the step from free to busy counts, so a repeated call is one takeover. A quick take
      // and release still ends the read, since the counter has moved on.
      if (busy && !d->busy) ++d->takeovers;
      d->busy = busy;
    }
  }
  state_->changed.notify_all();
}

void SyntheticCameraSystem::unplug(const std::string& id) {
  {
    std::lock_guard lock(state_->mutex);
    Device* d = state_->find(id);
    if (d == nullptr || !d->plugged) return;
    d->plugged = false;
    ++d->unplugs;
  }
  state_->changed.notify_all();
  // Posted after the mutex is released, so a handler may call back into the system, for example to
  // list the cameras.
  disconnected.post(id);
}

void SyntheticCameraSystem::replug(const std::string& id, std::optional<std::vector<CameraFormat>> formats) {
  {
    std::lock_guard lock(state_->mutex);
    Device* d = state_->find(id);
    if (d == nullptr || d->plugged) return;
    d->plugged = true;
    // The camera comes back free. Its active format survives unless new formats are given; then
    // the next start falls back to the first of them unless one is set.
    d->busy = false;
    if (formats) {
      d->camera.formats = std::move(*formats);
      d->active.reset();
    }
  }
  state_->changed.notify_all();
  connected.post(id);
}

// Checked when a format is set, an input is made or a read starts; a read already running goes on.
void SyntheticCameraSystem::setAccessDenied(bool denied) {
  std::lock_guard lock(state_->mutex);
  state_->accessDenied = denied;
}

int SyntheticCameraSystem::readsStarted(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  const Device* d = state_->find(id);
  return d ? d->readsStarted : 0;
}

int SyntheticCameraSystem::peakReadsRunning(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  const Device* d = state_->find(id);
  return d ? d->peakReadsRunning : 0;
}

long SyntheticCameraSystem::buffersCreated(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  const Device* d = state_->find(id);
  if (d == nullptr) return 0;
  // If a first pool made 3 buffers and its replacement 2 so far, the result is 5.
  return d->buffersCreatedBefore + (d->pool ? d->pool->created() : 0);
}

std::optional<std::pair<CameraFormat, FrameDuration>> SyntheticCameraSystem::activeFormat(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  const Device* d = state_->find(id);
  return d ? d->active : std::nullopt;
}

std::vector<CameraDeviceInfo> SyntheticCameraSystem::cameras() {
  std::lock_guard lock(state_->mutex);
  std::vector<CameraDeviceInfo> out;
  for (const auto& id : state_->order) {
    const Device& d = state_->devices.at(id);
    if (!d.plugged) continue;
    out.push_back(CameraDeviceInfo{d.camera.uniqueID, d.camera.name, d.camera.bus, d.camera.type,
                                   d.camera.type == CameraDeviceType::continuity, d.camera.formats,
                                   d.camera.backgroundReplacementActive, d.camera.portraitEffectActive});
  }
  return out;
}

void SyntheticCameraSystem::setActiveFormat(const std::string& id, const CameraFormat& format, FrameDuration duration) {
  std::lock_guard lock(state_->mutex);
  Device* d = state_->find(id);
  if (d == nullptr || !d->plugged) throw CameraDeviceError(CameraDeviceError::Kind::gone);
  if (state_->accessDenied) throw CameraDeviceError(CameraDeviceError::Kind::accessDenied);
  // A running read keeps the size and rate it started with; the change applies from the next
  // startReading.
  d->active = {format, duration};
}

std::unique_ptr<CameraInput> SyntheticCameraSystem::makeInput(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  const Device* d = state_->find(id);
  // A busy camera still yields an input: the refusal comes from startReading, and the session
  // needs the input to watch for the release.
  if (d == nullptr || !d->plugged) throw CameraDeviceError(CameraDeviceError::Kind::gone);
  if (state_->accessDenied) throw CameraDeviceError(CameraDeviceError::Kind::accessDenied);
  return std::make_unique<SyntheticInput>(state_, id);
}

AuthorizationStatus SyntheticCameraSystem::authorization() {
  std::lock_guard lock(state_->mutex);
  if (state_->accessDenied) return AuthorizationStatus::denied;
  // Unplugged cameras still count here, since their records stay in the map.
  return state_->devices.empty() ? AuthorizationStatus::notDetermined : AuthorizationStatus::authorized;
}

}  // namespace brevanto
