#include "capture/screen/X11ScreenStream.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <QFuture>

#include "capture/Timebase.h"
#include "capture/screen/OwnWindows.h"
#include "capture/screen/ScreenComposition.h"
#include "capture/screen/ShareableContent.h"
#include "capture/screen/StreamSound.h"
#include "capture/screen/X11Compositor.h"
#include "capture/screen/XcbSupport.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// Buffers in flight at most: the writer's queue (5), the held picture, the one
// being encoded, the one being grabbed and one on its way between them.
constexpr std::size_t kMostBuffers = 9;

ScreenRect rounded(const CaptureGeometry::Rect& r) {
  const int x = static_cast<int>(std::lround(r.x)), y = static_cast<int>(std::lround(r.y));
  return {x, y, static_cast<int>(std::lround(r.x + r.width)) - x, static_cast<int>(std::lround(r.y + r.height)) - y};
}

// Memory the server writes pictures into: a shared-memory segment attached to
// the connection, or (without MIT-SHM) memory of our own that replies are copied
// into.
struct Segment {
  std::uint8_t* pixels = nullptr;
  int shmid = -1;
  xcb_shm_seg_t seg = 0;
  std::unique_ptr<PixelBuffer> picture;
};

// Pictures of one size, reused: a picture released by its last holder (the writer,
// usually) goes back to the free list. The pool lives while any picture does.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(int width, int height) : width_(width), height_(height) {}
  ~Pool() {
    for (auto& s : all_) {
      if (s->shmid >= 0)
        ::shmdt(s->pixels);
      else
        std::free(s->pixels);
    }
  }
  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t bytes() const { return static_cast<std::size_t>(width_) * 4 * static_cast<std::size_t>(height_); }

  // A free segment, or a new one while fewer than the most exist; none otherwise.
  Segment* acquire(xcb_connection_t* c, bool shared, long& made) {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        Segment* s = free_.back();
        free_.pop_back();
        return s;
      }
      if (all_.size() >= kMostBuffers) return nullptr;
    }
    auto s = std::make_unique<Segment>();
    if (shared) {
      s->shmid = ::shmget(IPC_PRIVATE, bytes(), IPC_CREAT | 0600);
      if (s->shmid < 0) return nullptr;
      void* at = ::shmat(s->shmid, nullptr, 0);
      if (at == reinterpret_cast<void*>(-1)) {
        ::shmctl(s->shmid, IPC_RMID, nullptr);
        return nullptr;
      }
      s->pixels = static_cast<std::uint8_t*>(at);
      s->seg = xcb_generate_id(c);
      const xcb::Reply<xcb_generic_error_t> error(xcb_request_check(c, xcb_shm_attach_checked(c, s->seg, s->shmid, 0)));
      // Marked for removal now: it goes once both sides have let go, whatever happens.
      ::shmctl(s->shmid, IPC_RMID, nullptr);
      if (error) {
        ::shmdt(s->pixels);
        return nullptr;
      }
    } else {
      s->pixels = static_cast<std::uint8_t*>(std::aligned_alloc(64, (bytes() + 63) / 64 * 64));
      if (s->pixels == nullptr) return nullptr;
    }
    s->picture = std::make_unique<PixelBuffer>(width_, height_, width_ * 4, s->pixels);
    ++made;
    std::lock_guard lock(mutex_);
    all_.push_back(std::move(s));
    return all_.back().get();
  }

  // The segment's picture, handed back to the pool when its last holder lets go.
  PixelBufferRef share(Segment* s) {
    return PixelBufferRef(s->picture.get(), [pool = shared_from_this(), s](const PixelBuffer*) {
      std::lock_guard lock(pool->mutex_);
      pool->free_.push_back(s);
    });
  }
  void giveBack(Segment* s) {
    std::lock_guard lock(mutex_);
    free_.push_back(s);
  }
  // The server lets go of every segment (the pictures stay readable here).
  void detach(xcb_connection_t* c) {
    std::lock_guard lock(mutex_);
    for (auto& s : all_)
      if (s->shmid >= 0) xcb_shm_detach(c, s->seg);
  }

 private:
  const int width_, height_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Segment>> all_;
  std::vector<Segment*> free_;
};

void sleepUntil(HostTime t) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(t.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(t.count() % 1'000'000'000);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

struct X11ScreenStream::State {
  CaptureTarget::Filter filter;  // guarded by mutex
  bool filterChanged = true;     // guarded by mutex
  const StreamConfiguration configuration;
  const std::function<void(const std::string&)> didStop;
  AudioSystem* const audio;
  const std::string displayName;
  std::mutex mutex;

  struct ScreenOutput {
    SerialQueue* queue = nullptr;
    ScreenHandler handler;
  };
  std::optional<ScreenOutput> screenOutput;
  StreamSound sound;

  // The grabber thread's, once started.
  xcb::Connection connection;
  xcb_screen_t* screen = nullptr;
  bool sharedMemory = false;
  xcb_drawable_t drawable = 0;  // the root, a window, or the window's named pixmap
  std::optional<xcb_window_t> window;
  bool redirected = false;
  ScreenRect region;  // display or area, in root pixels
  std::shared_ptr<Pool> pool;
  std::vector<ScreenRect> masks;  // within the region's picture
  bool masksDirty = true;
  int shapeEvents = -1;  // the first event of the shape extension; -1 without it
  bool noticeSent = false;
  // Displays and areas: the picture without our own windows, once a filter leaves
  // them out; none where the display can't compose it.
  std::unique_ptr<X11Compositor> compositor;
  bool cannotCompose = false;
  bool ownNoticeSent = false;

  std::thread thread;
  std::atomic<bool> stopping{false};
  bool started = false;
  bool stopped = false;

  std::atomic<long> grabbed{0}, skipped{0}, buffers{0}, copies{0}, composed{0};
  Notice<std::string> notices;

  State(CaptureTarget::Filter f, StreamConfiguration c, std::function<void(const std::string&)> stop, AudioSystem* a,
        std::string name)
      : filter(std::move(f)),
        configuration(std::move(c)),
        didStop(std::move(stop)),
        audio(a),
        displayName(std::move(name)),
        sound(a) {}

  void open();
  bool namePixmap();
  void run();
  // Follows the changes the server told of; `queuedOnly`: those read already. Whether
  // there were any.
  bool watchEvents(bool queuedOnly = false);
  bool read(Segment* segment, const X11Compositor::Source& source);
  void leaveOutOwnWindows(const CaptureTarget::Filter& current);
  void sayOwnWindowsShow();
  void computeMasks(const CaptureTarget::Filter& current);
  std::vector<ScreenRect> shownParts(xcb_window_t shaped, const ScreenRect& outer, const ScreenRect& client);
  bool grab();
  void stopBySelf(const std::string& reason);
  void close();
};

X11ScreenStream::X11ScreenStream(CaptureTarget::Filter filter, StreamConfiguration configuration,
                                 std::function<void(const std::string&)> didStop, AudioSystem* audio,
                                 std::string displayName)
    : state_(std::make_shared<State>(std::move(filter), std::move(configuration), std::move(didStop), audio,
                                     std::move(displayName))) {}

X11ScreenStream::~X11ScreenStream() { state_->close(); }

void X11ScreenStream::addScreenOutput(SerialQueue& queue, ScreenHandler handler) {
  state_->screenOutput = State::ScreenOutput{&queue, std::move(handler)};
}

void X11ScreenStream::addAudioOutput(OutputType type, SerialQueue& queue, AudioHandler handler) {
  state_->sound.addOutput(type, queue, std::move(handler));
}

QFuture<void> X11ScreenStream::startCapture() {
  try {
    if (state_->started) throw Error("The screen capture has already started.");
    state_->started = true;
    state_->open();
    state_->sound.open(state_->configuration);
  } catch (const std::exception&) {
    state_->close();
    return QtFuture::makeExceptionalFuture(std::current_exception());
  }
  state_->thread = std::thread([state = state_] { state->run(); });
  // A take starts once this has returned: whatever is said from then on is recorded.
  state_->sound.waitForFirstSound();
  return QtFuture::makeReadyFuture();
}

QFuture<void> X11ScreenStream::stopCapture() {
  state_->close();
  return QtFuture::makeReadyFuture();
}

QFuture<void> X11ScreenStream::updateContentFilter(const CaptureTarget::Filter& filter) {
  std::lock_guard lock(state_->mutex);
  if (filter.value.index() != state_->filter.value.index())
    return QtFuture::makeExceptionalFuture(
        std::make_exception_ptr(Error("A recording can't change between a display and a window.")));
  state_->filter = filter;
  state_->filterChanged = true;
  return QtFuture::makeReadyFuture();
}

X11ScreenStream::Counts X11ScreenStream::counts() const {
  return {state_->grabbed.load(), state_->skipped.load(), state_->buffers.load(), state_->copies.load(),
          state_->composed.load()};
}

Notice<std::string>& X11ScreenStream::notices() { return state_->notices; }

ScreenStreamFactory X11ScreenStream::factory(AudioSystem* audio, std::string displayName,
                                             std::function<void(X11ScreenStream&)> made) {
  return [audio, displayName, made](const CaptureTarget::Filter& filter, const StreamConfiguration& configuration,
                                    std::function<void(const std::string&)> didStop) -> std::unique_ptr<ScreenStream> {
    auto stream = std::make_unique<X11ScreenStream>(filter, configuration, std::move(didStop), audio, displayName);
    if (made) made(*stream);
    return stream;
  };
}

void X11ScreenStream::State::open() {
  auto opened = xcb::open(displayName);
  if (!opened.connection) throw ScreenUnavailable();
  connection = std::move(opened.connection);
  screen = opened.screen;
  xcb_connection_t* c = connection.get();

  const auto* shm = xcb_get_extension_data(c, &xcb_shm_id);
  sharedMemory = shm != nullptr && shm->present;
  if (const auto* shape = xcb_get_extension_data(c, &xcb_shape_id); shape != nullptr && shape->present)
    shapeEvents = shape->first_event;
  if (!sharedMemory)
    qCWarning(Log::capture, "The display has no shared memory (MIT-SHM): each picture of the screen is copied");

  const CaptureTarget::Filter current = [this] {
    std::lock_guard lock(mutex);
    return filter;
  }();
  if (const auto* w = std::get_if<CaptureTarget::Filter::Window>(&current.value)) {
    window = w->window;
    const auto* composite = xcb_get_extension_data(c, &xcb_composite_id);
    if (composite != nullptr && composite->present) {
      // Automatic redirection keeps the window on screen as before and gives it
      // storage of its own, which holds it whole even where others cover it.
      const xcb::Reply<xcb_composite_query_version_reply_t> version(
          xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
      const xcb::Reply<xcb_generic_error_t> error(
          xcb_request_check(c, xcb_composite_redirect_window_checked(c, *window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
      redirected = version && !error;
    }
    if (!redirected) {
      qCWarning(Log::capture, "The display has no Composite: covered parts of the window are recorded as they show");
      drawable = *window;
      // Our controls float above every window: where they cover this one, they show.
      sayOwnWindowsShow();
    }
    if (!namePixmap()) throw CaptureTargetError(CaptureTarget::ResolveError::windowNotFound);
  } else {
    const auto& display = std::get<CaptureTarget::Filter::Display>(current.value);
    const auto content = ShareableContent::fetch(c, screen);
    const auto it = std::find_if(content.displays.begin(), content.displays.end(),
                                 [&](const auto& d) { return d.displayID == display.display; });
    if (it == content.displays.end()) throw CaptureTargetError(CaptureTarget::ResolveError::displayNotFound);
    ScreenRect bounds = rounded(it->bounds);
    if (configuration.sourceRect) {
      ScreenRect area = rounded(*configuration.sourceRect);
      area.x += bounds.x;
      area.y += bounds.y;
      bounds = intersect(area, bounds);
    }
    region = intersect(bounds, {0, 0, screen->width_in_pixels, screen->height_in_pixels});
    if (region.empty()) throw Error("The area to record lies outside the screen.");
    drawable = screen->root;
    pool = std::make_shared<Pool>(region.width, region.height);
    // Windows moving, opening and closing change what must be blanked or composed.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    leaveOutOwnWindows(current);
  }
  // Pictures are 32 bits a pixel; a deeper or shallower screen is not recorded.
  const xcb::Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), nullptr));
  if (!geometry) throw CaptureTargetError(CaptureTarget::ResolveError::windowNotFound);
  bool thirtyTwo = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); it.rem > 0; xcb_format_next(&it))
    if (it.data->depth == geometry->depth) thirtyTwo = it.data->bits_per_pixel == 32;
  if (!thirtyTwo) throw Error("This screen's colour depth can't be recorded.");
  xcb_flush(c);
}

// The window's current picture: its storage (renamed when its size changed) or the
// window itself. False when the window is gone.
bool X11ScreenStream::State::namePixmap() {
  xcb_connection_t* c = connection.get();
  const xcb::Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, *window), nullptr));
  if (!geometry) return false;
  const int width = geometry->width & ~1, height = geometry->height & ~1;
  if (width <= 0 || height <= 0) return false;
  if (pool && pool->width() == width && pool->height() == height && drawable != 0) return true;
  if (redirected) {
    if (drawable != 0 && drawable != *window) xcb_free_pixmap(c, drawable);
    drawable = xcb_generate_id(c);
    const xcb::Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, *window, drawable)));
    if (error) {
      drawable = 0;
      return false;  // not mapped (any more)
    }
  }
  if (pool) pool->detach(c);
  pool = std::make_shared<Pool>(width, height);
  region = {0, 0, width, height};
  return true;
}

void X11ScreenStream::State::run() {
  const HostTime interval(1'000'000'000 / std::max(1, configuration.framesPerSecond));
  HostTime due = hostTimeNow();
  while (!stopping.load()) {
    sleepUntil(due);
    if (stopping.load()) break;
    due += interval;
    // Behind by more than a tick (a stalled server): the missed ticks are dropped,
    // not made up in a burst.
    if (const HostTime now = hostTimeNow(); due < now) due = now;
    watchEvents();
    if (!grab()) break;
  }
}

// A filter that leaves our own windows out of a display or an area gets the
// compositor, made once; where the display can't compose, the person is told once.
void X11ScreenStream::State::leaveOutOwnWindows(const CaptureTarget::Filter& current) {
  const auto* display = std::get_if<CaptureTarget::Filter::Display>(&current.value);
  if (display == nullptr || !display->exclusions.ownWindows || compositor || cannotCompose) return;
  compositor = X11Compositor::make(connection.get(), screen, region, shapeEvents);
  if (compositor) {
    if (!compositor->hasBackground())
      qCInfo(Log::capture, "Another program composes the screen: black stands in for the desktop behind our windows");
    return;
  }
  cannotCompose = true;
  qCWarning(Log::capture, "The display can't compose the screen (Composite, Render, Shape): our windows are blanked");
  sayOwnWindowsShow();
}

void X11ScreenStream::State::sayOwnWindowsShow() {
  if (std::exchange(ownNoticeSent, true)) return;
  notices.post(std::string(kOwnWindowsShowText));
}

bool X11ScreenStream::State::watchEvents(bool queuedOnly) {
  xcb_connection_t* c = connection.get();
  bool any = false;
  while (xcb::Reply<xcb_generic_event_t> event{queuedOnly ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c)}) {
    any = true;
    if (compositor) compositor->follow(event.get());
    // A left-out window that takes a new shape blanks a new outline.
    if (shapeEvents >= 0 && (event->response_type & 0x7f) == shapeEvents + XCB_SHAPE_NOTIFY) masksDirty = true;
    switch (event->response_type & 0x7f) {
      case XCB_CONFIGURE_NOTIFY:
      case XCB_MAP_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_DESTROY_NOTIFY:
      case XCB_REPARENT_NOTIFY:
      case XCB_PROPERTY_NOTIFY:
        masksDirty = true;
        break;
      default:
        break;
    }
  }
  return any;
}

// Where a window shows on the screen, in root pixels: its outer frame; or, for a
// window with no frame of the window manager's around it and a shape of its own
// (a round panel, say), the rectangles of that shape, so that what shows through
// its cut-away corners stays in the picture. Its shape changes are watched from
// here on.
std::vector<ScreenRect> X11ScreenStream::State::shownParts(xcb_window_t shaped, const ScreenRect& outer,
                                                           const ScreenRect& client) {
  xcb_connection_t* c = connection.get();
  if (shapeEvents < 0 || outer.x != client.x || outer.y != client.y || outer.width != client.width ||
      outer.height != client.height)
    return {outer};
  xcb_shape_select_input(c, shaped, 1);
  const xcb::Reply<xcb_shape_query_extents_reply_t> extents(
      xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, shaped), nullptr));
  if (!extents || !extents->bounding_shaped) return {outer};
  const xcb::Reply<xcb_shape_get_rectangles_reply_t> shape(
      xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, shaped, XCB_SHAPE_SK_BOUNDING), nullptr));
  if (!shape) return {outer};
  const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(shape.get());
  const int n = xcb_shape_get_rectangles_rectangles_length(shape.get());
  std::vector<ScreenRect> parts;
  parts.reserve(std::size_t(std::max(0, n)));
  for (int k = 0; k < n; ++k)
    if (const ScreenRect part = intersect({client.x + r[k].x, client.y + r[k].y, r[k].width, r[k].height}, outer);
        !part.empty())
      parts.push_back(part);
  return parts;
}

// The parts of the region where windows of left-out applications show, their
// window manager's frames included.
void X11ScreenStream::State::computeMasks(const CaptureTarget::Filter& current) {
  masks.clear();
  const auto* display = std::get_if<CaptureTarget::Filter::Display>(&current.value);
  if (display == nullptr ||
      (display->exclusions.excludedProcesses.empty() && display->exclusions.excludedWindows.empty() &&
       display->exclusions.excludedTypes.empty() && !display->exclusions.ownWindows))
    return;
  xcb_connection_t* c = connection.get();
  const ShareableContent content = ShareableContent::fetch(c, screen);
  const auto& excluded = display->exclusions.excludedProcesses;
  const auto& kept = display->exclusions.keptWindows;
  const auto& outByThemselves = display->exclusions.excludedWindows;
  const auto& outByType = display->exclusions.excludedTypes;
  const bool ownOut = display->exclusions.ownWindows;
  // Composed without our windows, the picture shows what lies behind them: they
  // neither are blanked nor hide the left-out windows beneath them.
  const bool composing = ownOut && compositor != nullptr;

  // Each listed window's outermost frame: walk up to the root's child, all windows
  // a level at a time.
  std::vector<xcb_window_t> top(content.windows.size());
  for (std::size_t i = 0; i < top.size(); ++i) top[i] = content.windows[i].windowID;
  for (int level = 0; level < 4; ++level) {
    std::vector<xcb_query_tree_cookie_t> asked(top.size());
    for (std::size_t i = 0; i < top.size(); ++i) asked[i] = xcb_query_tree(c, top[i]);
    bool moved = false;
    for (std::size_t i = 0; i < top.size(); ++i) {
      const xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, asked[i], nullptr));
      if (tree && tree->parent != screen->root && tree->parent != XCB_WINDOW_NONE) {
        top[i] = tree->parent;
        moved = true;
      }
    }
    if (!moved) break;
  }
  std::vector<xcb_get_geometry_cookie_t> asked(top.size());
  for (std::size_t i = 0; i < top.size(); ++i) asked[i] = xcb_get_geometry(c, top[i]);
  std::vector<ScreenRect> outer(top.size());
  for (std::size_t i = 0; i < top.size(); ++i) {
    const xcb::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, asked[i], nullptr));
    if (g)
      outer[i] = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
    else
      outer[i] = rounded(content.windows[i].frame);
  }

  // Front to back: what a left-out window shows is its frame less the kept windows
  // in front of it.
  std::vector<ScreenRect> inFront;
  for (std::size_t i = 0; i < content.windows.size(); ++i) {
    const auto& w = content.windows[i];
    const bool own = ownOut && OwnWindows::isOwn(w.applicationID, w.processID);
    if (own && composing) continue;
    const bool byProcess =
        w.processID != 0 && std::find(excluded.begin(), excluded.end(), w.processID) != excluded.end();
    const bool byItself =
        std::find(outByThemselves.begin(), outByThemselves.end(), w.windowID) != outByThemselves.end() ||
        std::find(outByType.begin(), outByType.end(), w.type) != outByType.end();
    const bool out = (byProcess || byItself || own) && std::find(kept.begin(), kept.end(), w.windowID) == kept.end();
    if (!out) {
      // A shaped window in front hides only its shape: through its cut-away corners a
      // left-out window still shows and is blanked there.
      for (const auto& part : shownParts(w.windowID, outer[i], rounded(w.frame))) inFront.push_back(part);
      continue;
    }
    std::vector<ScreenRect> visible;
    for (const auto& part : shownParts(w.windowID, outer[i], rounded(w.frame)))
      if (const ScreenRect in = intersect(part, region); !in.empty()) visible.push_back(in);
    for (const auto& front : inFront) {
      std::vector<ScreenRect> next;
      for (const auto& part : visible) subtract(part, front, next);
      visible.swap(next);
    }
    for (const auto& part : visible)
      if (!part.empty()) masks.push_back({part.x - region.x, part.y - region.y, part.width, part.height});
  }
}

bool X11ScreenStream::State::grab() {
  xcb_connection_t* c = connection.get();
  if (xcb_connection_has_error(c) != 0) {
    stopBySelf(std::string(kScreenLostText));
    return false;
  }
  bool changed = false;
  const CaptureTarget::Filter current = [&] {
    std::lock_guard lock(mutex);
    changed = std::exchange(filterChanged, false);
    return filter;
  }();
  if (window) {
    if (!namePixmap()) {
      stopBySelf(std::string(kWindowGoneText));
      return false;
    }
  } else {
    if (changed) leaveOutOwnWindows(current);
    if (changed || masksDirty) {
      masksDirty = false;
      computeMasks(current);
    }
  }
  const auto* display = std::get_if<CaptureTarget::Filter::Display>(&current.value);
  const bool composing = compositor && display != nullptr && display->exclusions.ownWindows;

  long made = 0;
  Segment* segment = pool->acquire(c, sharedMemory, made);
  buffers += made;
  if (segment == nullptr) {
    ++skipped;  // every buffer is still held downstream: the writer is behind
    return true;
  }
  const HostTime before = hostTimeNow();
  // Composed on the server when one of our windows shows, then read like the root.
  X11Compositor::Source source =
      composing ? compositor->compose() : X11Compositor::Source{drawable, region.x, region.y};
  bool ok = read(segment, source);
  // A window that changed before the server read the screen (ours appearing or
  // growing, say) tells of it ahead of the reply: the picture is composed again
  // when the change matters to it.
  for (int again = 0; composing && ok && again < 2 && watchEvents(true) && compositor->stale(); ++again) {
    source = compositor->compose();
    ok = read(segment, source);
  }
  const HostTime after = hostTimeNow();
  if (!ok) {
    pool->giveBack(segment);
    ++skipped;
    return true;
  }
  const int stride = pool->width() * 4;
  for (const auto& m : masks)
    for (int y = m.y; y < m.bottom(); ++y) std::memset(segment->pixels + y * stride + m.x * 4, 0, m.width * 4u);
  if (source.composed) ++composed;
  if (!masks.empty() && !noticeSent) {
    noticeSent = true;
    qCInfo(Log::capture, "Windows left out of the recording are blanked where they show");
    notices.post(std::string(kBlankedWindowsNotice));
  }
  ++grabbed;
  // Stamped halfway through the request: the server reads the screen in between.
  ScreenSample sample{ScreenSample::Status::complete, pool->share(segment), before + (after - before) / 2};
  if (screenOutput)
    screenOutput->queue->async([handler = screenOutput->handler, sample = std::move(sample)] { handler(sample); });
  return true;
}

// The picture of the source into the segment; false when the server gave none.
bool X11ScreenStream::State::read(Segment* segment, const X11Compositor::Source& source) {
  xcb_connection_t* c = connection.get();
  if (sharedMemory) {
    const xcb::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, source.drawable, static_cast<std::int16_t>(source.x), static_cast<std::int16_t>(source.y),
                          static_cast<std::uint16_t>(region.width), static_cast<std::uint16_t>(region.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->seg, 0),
        nullptr));
    return reply != nullptr;
  }
  const xcb::Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, source.drawable, static_cast<std::int16_t>(source.x),
                    static_cast<std::int16_t>(source.y), static_cast<std::uint16_t>(region.width),
                    static_cast<std::uint16_t>(region.height), ~0u),
      nullptr));
  if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < pool->bytes()) return false;
  std::memcpy(segment->pixels, xcb_get_image_data(reply.get()), pool->bytes());
  ++copies;
  return true;
}

void X11ScreenStream::State::stopBySelf(const std::string& reason) {
  if (didStop) didStop(reason);
}

void X11ScreenStream::State::close() {
  if (stopped) return;
  stopped = true;
  stopping = true;
  if (thread.joinable()) thread.join();
  sound.close();
  if (connection) {
    xcb_connection_t* c = connection.get();
    compositor.reset();
    if (window && redirected && xcb_connection_has_error(c) == 0) {
      if (drawable != 0) xcb_free_pixmap(c, drawable);
      xcb_composite_unredirect_window(c, *window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
      xcb_flush(c);
    }
    // Closing the connection lets the server go of every segment; pictures still
    // held downstream stay readable on our side.
    connection.reset();
  }
}

}  // namespace brevanto
